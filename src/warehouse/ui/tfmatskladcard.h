#pragma once
// The item cards "Приход" and "Расход": the receipts or issues of the current goods item,
// corrected in place or deleted. Each card reads its own rows of the item, so the journals'
// filters and order are never touched; on closing the journal and the stock figures of the
// item are brought up to date. A refused correction keeps the window open to be corrected.
#include "ui/lirvenawindow.h"

class DBGrid;
class Dataset;
class MenuStrip;
class QAction;
class QLabel;

class TFMatSkladCard : public LirvenaDialog
{
    Q_OBJECT
public:
    enum class Kind { Receipts, Issues };

    TFMatSkladCard(Kind kind, QWidget *parent = nullptr);
    ~TFMatSkladCard() override;

    Kind kind() const { return m_kind; }
    Dataset *rows() const { return m_rows; }
    qint64 item() const { return m_item; }

    void FormShow();
    void N2Click(); // "Удалить"
    void N4Click(); // "Закрыть"
    // Writes a pending correction and brings the journal and the item up to date; false
    // (after the error box) when the correction was refused.
    bool FormClose();

    DBGrid *grid() const { return m_grid; }
    QString headingText() const;
    QString footerText() const;
    QAction *command(const QString &caption) const;

protected:
    void shownAnew() override;
    bool queryClose() override;

private:
    void showFooter();

    Kind m_kind;
    Dataset *m_rows = nullptr;
    qint64 m_item = 0;
    QList<qint64> m_touched; // row ids corrected or deleted while open
    MenuStrip *m_menu = nullptr;
    DBGrid *m_grid = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_footer = nullptr;
};

class TFMatSkladPrihCard : public TFMatSkladCard
{
    Q_OBJECT
public:
    explicit TFMatSkladPrihCard(QWidget *parent = nullptr)
        : TFMatSkladCard(Kind::Receipts, parent) {}
};

class TFMatSkladRasxCard : public TFMatSkladCard
{
    Q_OBJECT
public:
    explicit TFMatSkladRasxCard(QWidget *parent = nullptr)
        : TFMatSkladCard(Kind::Issues, parent) {}
};
