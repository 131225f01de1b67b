#pragma once
// "Архив месяцев": the months closed so far, and for the chosen one, read only, its goods
// with their opening and closing figures, its clients with their points and money, its
// purchase and sales journals with their filters and sorting, and every statement of the
// month. The month is read on a connection of its own that shows it in place of the current
// tables, so each view and statement is the program's own, printing as it did before the
// close; nothing there can be changed.
#include "ui/lirvenawindow.h"

#include <memory>

class DBGrid;
class Dataset;
class DateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class TDMN;
class TFGur;
class TFReport;

class TFArxMonths : public LirvenaDialog
{
    Q_OBJECT
public:
    static constexpr const char *BannerText = "Месяц закрыт — только просмотр";

    explicit TFArxMonths(QWidget *parent = nullptr);
    ~TFArxMonths() override;

    // Reads the list of closed months afresh and shows the latest one.
    void refreshMonths();
    // Shows closed month id; false (and the user told why) when it cannot be read.
    bool showMonth(qint64 id);
    qint64 shownMonth() const { return m_shown; }
    // Lets go of the month shown and its connection (before the database is replaced).
    void releaseBooks();

    // The documents of the "Документы" tab, in their order.
    static QStringList documentTitles();
    void printDocument(int index);

    DBGrid *monthsGrid() const { return m_monthsGrid; }
    QTabWidget *tabs() const { return m_tabs; }
    QLabel *banner() const { return m_banner; }
    DBGrid *goodsGrid() const { return m_goodsGrid; }
    DBGrid *clientsGrid() const { return m_clientsGrid; }
    TFGur *purchases() const { return m_purchases; }
    TFGur *sales() const { return m_sales; }
    DateEdit *periodFrom() const { return m_from; }
    DateEdit *periodTo() const { return m_to; }
    TDMN *books() const { return m_books.get(); }
    TFReport *reports() const { return m_reports.get(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearMonth();
    void buildPages();
    void chosenChanged();

    Dataset *m_months = nullptr;
    DBGrid *m_monthsGrid = nullptr;
    QLabel *m_banner = nullptr;
    QLabel *m_empty = nullptr;
    QTabWidget *m_tabs = nullptr;
    DBGrid *m_goodsGrid = nullptr;
    DBGrid *m_clientsGrid = nullptr;
    TFGur *m_purchases = nullptr;
    TFGur *m_sales = nullptr;
    DateEdit *m_from = nullptr;
    DateEdit *m_to = nullptr;
    std::unique_ptr<TDMN> m_books;
    std::unique_ptr<TFReport> m_reports;
    qint64 m_shown = 0;
    bool m_choosing = false;
};
