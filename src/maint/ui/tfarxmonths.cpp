/*
 * Lists the closed months from the ClosedMonth table in a grid at the top. For the row chosen
 * there, it opens a second TDMN on the same working directory, read only and switched to that
 * month, with its own TFReport carrying the warehouse, sales and bonus reports. The list's
 * currentChanged signal goes to chosenChanged, which calls showMonth only when the id differs from
 * m_shown. showMonth drops the previous month through clearMonth before loading the new one, and
 * buildPages then adds the goods, clients, journal and document tabs. m_choosing stops reactions
 * while the list reloads, and every show rereads the list and keeps the month shown if it is still
 * there.
 */
#include "tfarxmonths.h"

#include "bonus/bonusreports.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/dataset.h"
#include "report/freport.h"
#include "sales/salereports.h"
#include "ui/dateedit.h"
#include "ui/dbgrid.h"
#include "ui/windowplacement.h"
#include "warehouse/ui/tfgur.h"
#include "warehouse/warehousereports.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Right-aligned and vertically centred; used for every numeric column of the grids below.
const auto kRight = Qt::AlignRight | Qt::AlignVCenter;

// The months' list, the period named as a Russian reads it ("Март 2026").
QString monthsSql()
{
    // Twelve WHEN branches map the two-digit month in Period to its name; for m = 2 the branch is
    // WHEN '03' THEN 'Март'.
    QString names;
    const char *months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                            "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // The month number is zero-padded to width 2, so 3 becomes '03' and matches the two characters
    // substr(Period, 6, 2) takes from a Period laid out as YYYY-MM.
    for (int m = 0; m < 12; ++m)
        names += QStringLiteral(" WHEN '%1' THEN '%2'")
                     .arg(m + 1, 2, 10, QLatin1Char('0'))
                     .arg(QString::fromUtf8(months[m]));
    // The name is followed by a space and the first four characters of Period. A month that
    // matches no branch gives an empty name, so the text starts with the space. Rows come in
    // IDClose order, so last() in refreshMonths lands on the highest id.
    return QStringLiteral("SELECT IDClose, CASE substr(Period, 6, 2)%1 ELSE '' END || ' ' || "
                          "substr(Period, 1, 4) AS PeriodName, ClosedAt, Receipts, Issues, "
                          "Revenue, Points, Paid FROM ClosedMonth ORDER BY IDClose")
        .arg(names);
}

// A LirvenaError shows its own message; any other exception shows its what() text, read as UTF-8.
void reportError(const std::exception &e)
{
    if (auto *own = dynamic_cast<const LirvenaError *>(&e))
        Prompter::instance().error(own->message());
    else
        Prompter::instance().error(QString::fromUtf8(e.what()));
}

// A grid that sorts by any title it is clicked on and changes nothing.
void sortOnClick(DBGrid *grid)
{
    // The grid is also the connection's context, so the connection ends when the grid is deleted
    // with its tab.
    QObject::connect(grid, &DBGrid::titleClicked, grid,
                     [grid](int column, const QString &) { grid->toggleSort(column); });
}

} // namespace

// The dataset is created only when DMN exists and is connected. Without it m_months stays null,
// and refreshMonths and chosenChanged then return at once.
TFArxMonths::TFArxMonths(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Архив месяцев"));
    // The maximise and minimise buttons are turned on explicitly, on top of the dialog's own
    // flags.
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(1250, 740);
    auto *layout = new QVBoxLayout(this);

    m_banner = new QLabel(QString::fromUtf8(BannerText), this);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setStyleSheet(QStringLiteral("background: #FFF2B0; border: 1px solid #C8A000; "
                                           "font-weight: bold; padding: 5px;"));
    layout->addWidget(m_banner);

    m_monthsGrid = new DBGrid(this);
    m_monthsGrid->setObjectName(QStringLiteral("months"));
    // Capped at 130 pixels so the tab area below, added with stretch 1, takes the remaining
    // height.
    m_monthsGrid->setMaximumHeight(130);
    layout->addWidget(m_monthsGrid);
    m_empty = new QLabel(QStringLiteral("Закрытых месяцев пока нет: месяц попадает сюда после "
                                        "перехода на следующий месяц."),
                         this);
    m_empty->setWordWrap(true);
    // Hidden until refreshMonths finds no rows.
    m_empty->hide();
    layout->addWidget(m_empty);

    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs, 1);

    if (DMN && DMN->isConnected()) {
        m_months = new Dataset(DMN->db(), QStringLiteral("ArxMonths"), this);
        m_months->setSql(monthsSql());
        // The three money columns are typed as currency and shown with digit grouping and two
        // decimals.
        for (const char *f : {"Revenue", "Points", "Paid"}) {
            m_months->setFieldType(QString::fromLatin1(f), FieldType::Currency);
            m_months->setDisplayFormat(QString::fromLatin1(f), QStringLiteral(",0.00"));
        }
        m_months->setFieldType(QStringLiteral("ClosedAt"), FieldType::Date);
        m_months->setFieldType(QStringLiteral("PeriodName"), FieldType::Text);
        m_monthsGrid->setDataset(
            m_months, {{QStringLiteral("IDClose"), QStringLiteral("№"), 40, true, kRight},
                       {QStringLiteral("PeriodName"), QStringLiteral("Месяц"), 130, true},
                       {QStringLiteral("ClosedAt"), QStringLiteral("Дата закрытия"), 100, true,
                        Qt::AlignCenter},
                       {QStringLiteral("Receipts"), QStringLiteral("Приходов"), 80, true, kRight},
                       {QStringLiteral("Issues"), QStringLiteral("Продаж"), 80, true, kRight},
                       {QStringLiteral("Revenue"), QStringLiteral("Выручка"), 130, true, kRight},
                       {QStringLiteral("Points"), QStringLiteral("Баллы"), 110, true, kRight},
                       {QStringLiteral("Paid"), QStringLiteral("Выплачено"), 130, true, kRight}});
        // Incremental search is off and no title reacts to clicks, so the list keeps the SQL's
        // IDClose order.
        m_monthsGrid->setIncrementalSearch(false);
        // 8 is the number of columns given to setDataset above; a new column needs this bound
        // raised.
        for (int c = 0; c < 8; ++c)
            m_monthsGrid->setTitleClickable(c, false);
        m_monthsGrid->fitColumnWidths();
        // Moving the cursor in the list shows the month under it. chosenChanged filters out moves
        // during a reload and moves onto the month already shown.
        connect(m_months, &Dataset::currentChanged, this, &TFArxMonths::chosenChanged);
    }
}

TFArxMonths::~TFArxMonths()
{
    // Called explicitly because m_books and m_reports are destroyed before the QWidget base
    // deletes the child tabs. Without this call, the month's TDMN and TFReport would go while
    // pages that read their datasets still exist.
    clearMonth();
}

void TFArxMonths::releaseBooks()
{
    // After this the window holds no month and the list is closed. The next showEvent reopens the
    // list through refreshMonths, which calls open() when the dataset is not open.
    hide();
    clearMonth();
    if (m_months)
        m_months->close();
}

void TFArxMonths::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    // Every show rereads the list, so a month closed while the window was hidden appears.
    refreshMonths();
}

void TFArxMonths::refreshMonths()
{
    if (!m_months)
        return;
    // The month shown before the reread, to be selected again if it is still listed.
    const qint64 keep = m_shown;
    try {
        // Set around open or requery so that currentChanged signals emitted while rows reload do
        // not load a month; cleared on both the normal and the error path.
        m_choosing = true;
        if (m_months->isOpen())
            m_months->requery();
        else
            m_months->open();
        m_choosing = false;
    } catch (const std::exception &e) {
        m_choosing = false;
        reportError(e);
        return;
    }
    // With no rows, the note replaces the list's content, the tabs are disabled and any month
    // shown is dropped.
    const bool any = m_months->rowCount() > 0;
    m_empty->setVisible(!any);
    m_tabs->setEnabled(any);
    if (!any) {
        clearMonth();
        return;
    }
    // keep is 0 when no month was shown. In that case, or when the old id is no longer listed, the
    // latest closed month is chosen. Example: with ids 1 to 5 and 3 shown, 3 is selected again; if
    // 3 is gone, 5 is selected.
    if (keep == 0 || !m_months->locate(QStringLiteral("IDClose"), keep))
        m_months->last();
    // Called directly rather than left to currentChanged, so the chosen row is shown even if the
    // cursor did not move. The id check in chosenChanged keeps an unchanged month from being
    // rebuilt.
    chosenChanged();
}

void TFArxMonths::chosenChanged()
{
    // Ignores moves during refreshMonths' reload, calls without a list, and a cursor on no row.
    if (m_choosing || !m_months || m_months->currentRow() < 0)
        return;
    const qint64 id = m_months->integer(QStringLiteral("IDClose"));
    // Selecting the month already shown keeps its pages, filters and dates as they are.
    if (id != m_shown)
        showMonth(id);
}

void TFArxMonths::clearMonth()
{
    // The pages first: their grids and journals read the month's datasets.
    while (m_tabs && m_tabs->count() > 0) {
        // Each page is taken out of the tab widget before it is deleted, always at index 0, until
        // none remain.
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    // These pointers are only cleared here, their widgets having been deleted above with the tabs;
    // the accessors then return null.
    m_goodsGrid = m_clientsGrid = nullptr;
    m_purchases = m_sales = nullptr;
    m_from = m_to = nullptr;
    // The reports go before the books, since the TFReport was built on the TDMN.
    m_reports.reset();
    m_books.reset();
    // 0 means no month is shown; refreshMonths and chosenChanged compare against it.
    m_shown = 0;
}

bool TFArxMonths::showMonth(qint64 id)
{
    // The previous month is dropped first, so after any failure the window shows no month and
    // m_shown stays 0.
    clearMonth();
    if (!DMN || !DMN->isConnected())
        return false;
    try {
        // Built in locals and moved into the members only after every step has succeeded, so a
        // throw leaves the members empty.
        auto books = std::make_unique<TDMN>();
        // Read only: nothing done in this window can reach the books.
        books->connectOnly(DMN->WorkDir, true);
        // Switches this separate TDMN to closed month id; DMN itself is left as it is.
        books->showClosedMonth(id);
        // The month's own report module, with every report the program has.
        auto reports = std::make_unique<TFReport>(*books);
        registerWarehouseReports(*reports, *books);
        registerSalesReports(*reports, *books);
        registerBonusReports(*reports, *books);
        // The show and progress hooks are borrowed from the global report module, so the month's
        // reports display and report progress the same way. Without FReport, no hooks are set.
        if (FReport) {
            reports->setShowHook(FReport->showHook());
            reports->setProgressHook(FReport->progressHook());
        }
        // Opened inside the try, so a failure to read these reports' data is reported and no pages
        // are built.
        for (const char *name : {"ROborot", "RGurPrih", "RGurRasx"})
            reports->openDataFor(QString::fromLatin1(name));
        m_books = std::move(books);
        m_reports = std::move(reports);
    } catch (const std::exception &e) {
        m_reports.reset();
        m_books.reset();
        reportError(e);
        return false;
    }
    // Set before buildPages, so later chosenChanged calls treat this month as shown.
    m_shown = id;
    buildPages();
    return true;
}

// printDocument's indices follow this order. buildPages puts the first seven titles in the left
// box and titles 7 and 8 under the period dates.
QStringList TFArxMonths::documentTitles()
{
    return {QStringLiteral("Оборотная ведомость"),
            QStringLiteral("Журнал прихода"),
            QStringLiteral("Журнал расхода (продаж)"),
            QStringLiteral("Ведомость личной выработки (склад)"),
            QStringLiteral("Ведомость распределения выработки (%)"),
            QStringLiteral("Ведомость вознаграждений (выплаты)"),
            QStringLiteral("Сводный расчет показателей"),
            QStringLiteral("Анализ рентабельности предприятия"),
            QStringLiteral("Уровень продаж в динамике")};
}

void TFArxMonths::printDocument(int index)
{
    TFReport *r = m_reports.get();
    if (!r)
        return;
    // Any index outside 0 to 8 does nothing.
    switch (index) {
    case 0: r->OnROborot(); break;
    case 1: r->OnRGurPrih(); break;
    case 2: r->OnRGurRasx(); break;
    case 3: r->OnRVedLinePV(); break;
    case 4: r->OnRVedPV(); break;
    case 5: r->OnRVedGrand(); break;
    case 6: r->grandManey(); break;
    case 7:
    case 8: {
        // Both period boxes must hold valid dates; otherwise the user is told and nothing prints.
        // m_from and m_to exist whenever m_reports does, since showMonth sets the reports and then
        // calls buildPages.
        if (m_from->isEmpty() || m_to->isEmpty() || !m_from->date().isValid()
            || !m_to->date().isValid()) {
            Prompter::instance().error(
                QStringLiteral("Укажите период: даты «C» и «ПО» в виде ДД.ММ.ГГГГ."));
            return;
        }
        if (index == 7)
            r->OnRAnalizRent(m_from->date(), m_to->date());
        else
            r->OnRChart(m_from->date(), m_to->date());
        break;
    }
    default: break;
    }
}

void TFArxMonths::buildPages()
{
    // Reached only from showMonth after m_books was set, so the dereference has a month.
    TDMN &b = *m_books;
    // May be null; the period boxes are then left without preset dates.
    const ClosedMonthInfo *closed = b.closedMonth();

    // The goods with the month's opening balance, movements and closing balance.
    m_goodsGrid = new DBGrid;
    m_goodsGrid->setObjectName(QStringLiteral("goods"));
    m_goodsGrid->setDataset(
        b.ADOTMatSklad,
        {{QStringLiteral("NewNameGroup"), QStringLiteral("Группа"), 110, true},
         {QStringLiteral("Proizved"), QStringLiteral("Производитель"), 100, true},
         {QStringLiteral("NameSklad"), QStringLiteral("Наименование"), 200, true},
         {QStringLiteral("EdIzm"), QStringLiteral("Ед Изм"), 44, true},
         {QStringLiteral("PriceZakup"), QStringLiteral("Цена закуп."), 80, true, kRight,
          Limits::MaxPrice},
         {QStringLiteral("PV"), QStringLiteral("Объем"), 50, true, kRight, Limits::MaxVolume},
         {QStringLiteral("PriceSklad"), QStringLiteral("Цена реализ."), 84, true, kRight,
          Limits::MaxPrice},
         {QStringLiteral("OstKolVo"), QStringLiteral("Остатки на 1-е |Кол."), 80, true, kRight,
          Limits::MaxQuantity},
         {QStringLiteral("OstSum"), QStringLiteral("Остатки на 1-е |Сумма"), 90, true, kRight},
         {QStringLiteral("NewKolPrih"), QStringLiteral("Приход|Кол."), 60, true, kRight,
          Limits::MaxQuantity},
         {QStringLiteral("NewSumPrih"), QStringLiteral("Приход|Сумма"), 80, true, kRight},
         {QStringLiteral("NewKolRasx"), QStringLiteral("Расход|Кол."), 60, true, kRight,
          Limits::MaxQuantity},
         {QStringLiteral("NewSumRasx"), QStringLiteral("Расход|Сумма"), 80, true, kRight},
         {QStringLiteral("NewKolOstEnd"), QStringLiteral("Остатки на конец|Кол."), 80, true,
          kRight, Limits::MaxQuantity},
         {QStringLiteral("NewSumOstEnd"), QStringLiteral("Остатки на конец|Сумма"), 90, true,
          kRight}});
    m_goodsGrid->fitColumnWidths();
    // Every name whole: the list scrolls sideways rather than cut one.
    m_goodsGrid->resizeColumnToContents(2);
    sortOnClick(m_goodsGrid);
    m_tabs->addTab(m_goodsGrid, QStringLiteral("Товары"));

    // The clients with the points and money of the month.
    m_clientsGrid = new DBGrid;
    m_clientsGrid->setObjectName(QStringLiteral("clients"));
    // The format is set on the month's own client dataset, not on DMN's.
    b.ADOTSprKlient->setDisplayFormat(QStringLiteral("PV"), QStringLiteral("0.00"));
    b.ADOTSprKlient->setDisplayFormat(QStringLiteral("Grand"), QStringLiteral("0.00"));
    m_clientsGrid->setDataset(
        b.ADOTSprKlient,
        {{QStringLiteral("IDKlient"), QStringLiteral("Код"), 70, true, kRight},
         {QStringLiteral("KlienteName"), QStringLiteral("Наименование"), 260, true},
         {QStringLiteral("IDTopKlient"), QStringLiteral("Консультант"), 90, true, kRight},
         {QStringLiteral("PV"), QStringLiteral("Баллы"), 100, true, kRight},
         {QStringLiteral("Grand"), QStringLiteral("Вознаграждение"), 120, true, kRight},
         {QStringLiteral("DateLastSale"), QStringLiteral("Последнее обращение"), 140, true,
          Qt::AlignCenter}});
    m_clientsGrid->fitColumnWidths();
    // Column 1, the client name, takes the width left over.
    m_clientsGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    sortOnClick(m_clientsGrid);
    m_tabs->addTab(m_clientsGrid, QStringLiteral("Клиенты"));

    // The journals as the journal windows show them, read only.
    m_purchases = new TFGur(JournalView::Kind::Purchases, &b, m_reports.get(), true);
    m_sales = new TFGur(JournalView::Kind::Sales, &b, m_reports.get(), true);
    for (TFGur *j : {m_purchases, m_sales}) {
        // Qt::Widget turns the journal windows into plain child widgets that can sit inside a tab.
        j->setWindowFlags(Qt::Widget);
        // Closing a page would leave an empty tab; the window's own close box closes all.
        if (QAction *close = j->command(QStringLiteral("Закрыть")))
            close->setVisible(false);
    }
    m_tabs->addTab(m_purchases, QStringLiteral("Журнал закупок"));
    m_tabs->addTab(m_sales, QStringLiteral("Журнал продаж"));

    // Every statement of the month.
    auto *docs = new QWidget;
    docs->setObjectName(QStringLiteral("documents"));
    auto *row = new QHBoxLayout(docs);
    auto *month = new QGroupBox(QStringLiteral("Документы месяца"), docs);
    auto *list = new QVBoxLayout(month);
    const QStringList titles = documentTitles();
    // Titles 0 to 6 need no dates and go in the left box. i is captured by value, so each button
    // prints its own document.
    for (int i = 0; i < 7; ++i) {
        auto *button = new QPushButton(titles[i], month);
        // 24 pixels wider than the button's own size hint.
        button->setMinimumWidth(button->sizeHint().width() + 24);
        connect(button, &QPushButton::clicked, this, [this, i] { printDocument(i); });
        list->addWidget(button);
    }
    row->addWidget(month, 0, Qt::AlignTop);
    auto *period = new QGroupBox(QStringLiteral("Период внутри месяца"), docs);
    auto *dates = new QGridLayout(period);
    m_from = new DateEdit(period);
    m_to = new DateEdit(period);
    // Preset to the closed month's span when it is known, so the period buttons work without
    // typing.
    if (closed) {
        m_from->setDate(closed->spanFrom());
        m_to->setDate(closed->spanTo());
    }
    dates->addWidget(new QLabel(QStringLiteral("C"), period), 0, 0);
    dates->addWidget(m_from, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("ПО"), period), 0, 2);
    dates->addWidget(m_to, 0, 3);
    // Titles 7 and 8 use the period. They are placed on grid rows 1 and 2 (i - 6), spanning all
    // four columns under the dates.
    for (int i = 7; i < 9; ++i) {
        auto *button = new QPushButton(titles[i], period);
        connect(button, &QPushButton::clicked, this, [this, i] { printDocument(i); });
        dates->addWidget(button, i - 6, 0, 1, 4);
    }
    row->addWidget(period, 0, Qt::AlignTop);
    // The stretch keeps both boxes at their natural width on the left.
    row->addStretch(1);
    m_tabs->addTab(docs, QStringLiteral("Документы"));
}
