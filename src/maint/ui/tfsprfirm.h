#pragma once
// The organisation window "Данные организации": the Firm row in plain text boxes, read
// afresh each time the window is shown anew (not when restored from minimised) and written
// only by "Сохранить", which writes the boxes changed in the window and no other. Closing it
// any other way (Esc, the close box) discards what was typed, so that documents never print
// details that were not saved.
#include "ui/lirvenawindow.h"

#include <QMap>

class Dataset;
class QLineEdit;
class QMenu;
class QPushButton;

class TFSprFirm : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFSprFirm(QWidget *parent = nullptr);

    // The organisation list of the data module (ADOTFirm); null until the database is open.
    void setDataset(Dataset *firm) { m_firm = firm; }
    // The main window's about menu, opened by a right click on the window's background.
    void setAboutMenu(QMenu *menu) { m_aboutMenu = menu; }

    QLineEdit *edit(const QString &column) const;
    QPushButton *BitBtn1 = nullptr;

    // "Сохранить": writes the row and closes; a refused value is shown, the window stays.
    void BitBtn1Click();

Q_SIGNALS:
    // The row was written: whatever shows the organisation reads it again.
    void saved();

protected:
    void shownAnew() override;
    bool queryClose() override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void load();

    Dataset *m_firm = nullptr;
    QMap<QString, QString> m_shown; // column -> the text its box showed when read
    QMenu *m_aboutMenu = nullptr;
};
