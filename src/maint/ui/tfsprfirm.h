#pragma once
// The organisation window "Данные организации": the Firm row in plain text boxes, written
// only by "Сохранить". Closing it any other way (Esc, the close box) discards what was
// typed, so that documents never print details that were not saved.
#include <QDialog>

class Dataset;
class QLineEdit;
class QPushButton;

class TFSprFirm : public QDialog
{
    Q_OBJECT
public:
    explicit TFSprFirm(QWidget *parent = nullptr);

    // The organisation list of the data module (ADOTFirm); null until the database is open.
    void setDataset(Dataset *firm) { m_firm = firm; }

    QLineEdit *edit(const QString &column) const;
    QPushButton *BitBtn1 = nullptr;

    // "Сохранить": writes the row and closes; a refused value is shown, the window stays.
    void BitBtn1Click();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();

    Dataset *m_firm = nullptr;
    bool m_placed = false;
};
