/*
 * Builds the report objects for the sale window's printouts and for the two period analyses of
 * sales. prepareSaleDocument fills a report with the organisation's row as text values, the
 * document's number and date, and an in-memory source made from the lines of _Mat with a positive
 * quantity. SalesAnalytics keeps one query for the profitability report, closed and reopened with
 * the new bounds on each launch, and two in-memory sources for the chart, rebuilt by readChartRows
 * in a single pass over the period's issue lines. registerSalesReports binds the four report names
 * to the module. The two period reports are marked as needing a period, and each launch checks the
 * period and then the connection before any data is read.
 */
#include "salereports.h"

#include "core/dates.h"
#include "core/error.h"
#include "data/dmn.h"
#include "db/statement.h"
#include "report/datasetsource.h"
#include "report/freport.h"

#include <map>
#include <optional>
#include <unordered_map>

std::unique_ptr<Report> prepareSaleDocument(TFReport &module, TDMN &dmn, const QString &name,
                                            qint64 noDoc, const QDate &date)
{
    // Only these two names are accepted, and anything else throws before any query runs.
    // "RCopyCheck" gets only the Firm variable, while "RNaklad" also gets INN, RS, Adres and Tel.
    const bool waybill = name == QLatin1String("RNaklad");
    if (!waybill && name != QLatin1String("RCopyCheck"))
        throw LirvenaError(QStringLiteral("Неизвестный отчет «%1»").arg(name));
    if (!dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    auto report = module.createReport(name);
    // The organisation's texts go in as values: an apostrophe or a quote prints as typed.
    QString firm[5];
    // LIMIT 1 takes the first Firm row. With no row at all the five texts stay empty strings and
    // the report is still built.
    Statement f(dmn.db(),
                QStringLiteral("SELECT Name, INN, RS, Adress, Tel FROM Firm LIMIT 1"));
    if (f.step())
        for (int i = 0; i < 5; ++i)
            firm[i] = f.text(i);
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(firm[0]));
    if (waybill) {
        report->setVariable(QStringLiteral("INN"), ReportValue::text(firm[1]));
        report->setVariable(QStringLiteral("RS"), ReportValue::text(firm[2]));
        report->setVariable(QStringLiteral("Adres"), ReportValue::text(firm[3]));
        report->setVariable(QStringLiteral("Tel"), ReportValue::text(firm[4]));
    }
    report->setVariable(QStringLiteral("NoDoc"), ReportValue::integer(noDoc));
    report->setVariable(QStringLiteral("DateDoc"), ReportValue::date(date));
    auto lines = std::make_shared<MemorySource>(
        QStringList{QStringLiteral("IDMatSklad"), QStringLiteral("NameSklad"),
                    QStringLiteral("KolVo"), QStringLiteral("Price"), QStringLiteral("PV"),
                    QStringLiteral("EdIzm")});
    // Only lines with a positive quantity are printed. Lines left at zero, and negative ones, stay
    // out of both printouts.
    Statement st(dmn.db(),
                 QStringLiteral("SELECT IDMatSklad, NameSklad, KolVo, Price, PV, EdIzm "
                                "FROM _Mat WHERE KolVo>0"));
    while (st.step()) {
        // A NULL money column becomes an empty ReportValue rather than a decimal zero, so the
        // printout shows an empty cell.
        auto money = [&st](int i) {
            return st.isNull(i) ? ReportValue() : ReportValue::decimal(st.currency(i));
        };
        // The values must follow the order of the six column names given to the MemorySource
        // above.
        lines->addRow({ReportValue::integer(st.int64(0)), ReportValue::text(st.text(1)),
                       money(2), money(3), money(4), ReportValue::text(st.text(5))});
    }
    // Both printouts read their lines through the same source name, "frxDBNaklad".
    report->setDataSource(QStringLiteral("frxDBNaklad"), lines);
    // The report is prepared here and handed to the caller already filled.
    report->prepare(module.progress());
    return report;
}

namespace {

// One row per issue line (its own key is unique, so no grouping is needed). A line whose
// item was deleted has no name and no cost, and so no margin: an empty cell, not the
// whole amount shown as if it were earned.
const QString kAnalizRentSql = QStringLiteral(
    "SELECT RasxSklad.IDRasx, MatSklad.NameSklad, MatSklad.PriceZakup, "
    "RasxSklad.Kol AS KolRasx, RasxSklad.Sum AS SumRasx, "
    "cur_mul(MatSklad.PriceZakup, RasxSklad.Kol) AS SumZakup, "
    "RasxSklad.Sum - cur_mul(MatSklad.PriceZakup, RasxSklad.Kol) AS Dohod "
    "FROM RasxSklad LEFT JOIN MatSklad ON MatSklad.IDMatSklad = RasxSklad.IDMatSklad "
    "WHERE RasxSklad.Date>=:S and RasxSklad.Date<=:PO ORDER BY RasxSklad.IDRasx");

// Both bounds are checked for validity before the closed-month rule sees them. A refusal text that
// comes back empty lets the period through.
void checkPeriod(const TDMN &dmn, const QDate &from, const QDate &to)
{
    if (!from.isValid())
        throw LirvenaError(QStringLiteral("Укажите начало периода (поле «C»)."));
    if (!to.isValid())
        throw LirvenaError(QStringLiteral("Укажите конец периода (поле «ПО»)."));
    if (const ClosedMonthInfo *closed = dmn.closedMonth())
        if (const QString refusal = ClosedMonths::periodRefusal(*closed, from, to);
            !refusal.isEmpty())
            throw LirvenaError(refusal);
}

// Closes a query, sets its period and opens it again.
void reopen(Dataset &q, const QDate &from, const QDate &to)
{
    // Closing first makes the new bounds take effect when the query is opened again.
    q.close();
    q.setParam(QStringLiteral("S"), from);
    q.setParam(QStringLiteral("PO"), to);
    q.open();
}

} // namespace

// The object's Qt parent is the module, so it is deleted with the module. This is how the object
// created with new in registerSalesReports lives exactly as long as the module.
SalesAnalytics::SalesAnalytics(TFReport &module, TDMN &dmn)
    : QObject(&module)
    , m_module(module)
    , m_dmn(dmn)
{
    // The query is a child of this object. Its four computed columns are read as Currency rather
    // than as plain numbers.
    ADOQAnalizRent = new Dataset(dmn.db(), QStringLiteral("ADOQAnalizRent"), this);
    ADOQAnalizRent->setSql(kAnalizRentSql);
    for (const char *f : {"KolRasx", "SumRasx", "SumZakup", "Dohod"})
        ADOQAnalizRent->setFieldType(QString::fromLatin1(f), FieldType::Currency);
}

std::unique_ptr<Report> SalesAnalytics::prepareRAnalizRent(const QDate &from, const QDate &to)
{
    // The period is checked first, so an invalid period is reported even when the database is
    // closed.
    checkPeriod(m_dmn, from, to);
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    m_module.openDataFor(QStringLiteral("RAnalizRent"));
    reopen(*ADOQAnalizRent, from, to);
    auto report = m_module.createReport(QStringLiteral("RAnalizRent"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setVariable(QStringLiteral("S"), ReportValue::text(Dates::toDisplay(from)));
    report->setVariable(QStringLiteral("PO"), ReportValue::text(Dates::toDisplay(to)));
    // The source wraps the member query, which stays open after this call until the next launch
    // reopens it with other bounds.
    report->setDataSource(QStringLiteral("frxDBAnalizRent"),
                          std::make_shared<DatasetSource>(*ADOQAnalizRent));
    report->prepare(m_module.progress());
    return report;
}

std::unique_ptr<Report> SalesAnalytics::prepareRChart(const QDate &from, const QDate &to)
{
    checkPeriod(m_dmn, from, to);
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    m_module.openDataFor(QStringLiteral("RChart"));
    readChartRows(from, to);
    auto report = m_module.createReport(QStringLiteral("RChart"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setVariable(QStringLiteral("S"), ReportValue::text(Dates::toDisplay(from)));
    report->setVariable(QStringLiteral("PO"), ReportValue::text(Dates::toDisplay(to)));
    report->setDataSource(QStringLiteral("frxDBChart"), ADOQChart);
    report->setDataSource(QStringLiteral("frxDBChart2"), ADOQChart2);
    report->prepare(m_module.progress());
    return report;
}

void SalesAnalytics::readChartRows(const QDate &from, const QDate &to)
{
    Database &h = m_dmn.db();
    // Goods groups by code, the first of a repeated code as a lookup finds it.
    std::map<qint64, QString> groupNames;
    {
        // emplace never replaces an existing key. Reading in rowid order therefore keeps, for a
        // repeated code, the name of the row with the lowest rowid.
        Statement st(h, QStringLiteral("SELECT IDGroup, NameGroup FROM SprGroup "
                                       "WHERE IDGroup IS NOT NULL ORDER BY rowid"));
        while (st.step())
            groupNames.emplace(st.int64(0), st.text(1));
    }
    // The group of every item whose group exists. Items without a group, items whose
    // group is gone and lines of deleted items share one bar with an empty label.
    std::unordered_map<qint64, qint64> itemGroup;
    {
        Statement st(h, QStringLiteral("SELECT IDMatSklad, IDGroup FROM MatSklad "
                                       "WHERE IDGroup IS NOT NULL"));
        while (st.step()) {
            // An item whose group code has no row in SprGroup is left out of the map, so its lines
            // fall into the bar with no group.
            if (groupNames.count(st.int64(1)))
                itemGroup.emplace(st.int64(0), st.int64(1));
        }
    }
    // One pass over the period's lines; a million of them would take seconds to sort for
    // two GROUP BYs.
    std::map<qint64, Currency> perDay;                  // julian day -> amount
    std::map<std::optional<qint64>, Currency> perGroup; // no group first, as SQL orders null
    Statement st(h, QStringLiteral("SELECT Date, IDMatSklad, Sum FROM RasxSklad "
                                   "WHERE Date>=:S and Date<=:PO"));
    st.bind(QStringLiteral("S"), from);
    st.bind(QStringLiteral("PO"), to);
    while (st.step()) {
        const Currency sum = st.currency(2);
        // Days are keyed by their julian number, so the map yields them in ascending date order.
        // For example, two lines of the same day worth 100 and 50 give one row of 150.
        perDay[st.date(0).toJulianDay()] += sum;
        std::optional<qint64> group;
        // A line with a NULL item, or with an item absent from itemGroup, keeps an empty group.
        if (!st.isNull(1)) {
            const auto it = itemGroup.find(st.int64(1));
            if (it != itemGroup.end())
                group = it->second;
        }
        perGroup[group] += sum;
    }
    // Both sources are replaced on every launch, so each chart shows only the current period.
    ADOQChart = std::make_shared<MemorySource>(QStringList{"Date", "SumRasx"});
    for (const auto &[day, sum] : perDay)
        ADOQChart->addRow({ReportValue::date(QDate::fromJulianDay(day)),
                           ReportValue::decimal(sum)});
    ADOQChart2 = std::make_shared<MemorySource>(QStringList{"SSum", "IDGroup", "NameGroup"});
    for (const auto &[group, sum] : perGroup) {
        // Every group code in perGroup came from itemGroup, which holds only codes found in
        // groupNames, so at() always finds the name.
        if (group)
            ADOQChart2->addRow({ReportValue::decimal(sum), ReportValue::integer(*group),
                                ReportValue::text(groupNames.at(*group))});
        else
            ADOQChart2->addRow({ReportValue::decimal(sum), {}, {}});
    }
}

SalesAnalytics &registerSalesReports(TFReport &module, TDMN &dmn)
{
    // The name is copied into each lambda because the loop's QString goes out of scope. Each
    // printout takes the number and date carried by the request.
    for (const char *name : {"RCopyCheck", "RNaklad"}) {
        const QString report = QString::fromLatin1(name);
        module.registerWindowReport(report, [&module, &dmn, report](const ReportRequest &r) {
            return prepareSaleDocument(module, dmn, report, r.noDoc, r.dateDoc);
        });
    }
    // The module becomes the Qt parent of the analytics object, and both lambdas and the returned
    // reference point at it.
    auto *analytics = new SalesAnalytics(module, dmn);
    module.registerReport(
        QStringLiteral("RAnalizRent"),
        [analytics](const ReportRequest &r) {
            return analytics->prepareRAnalizRent(r.from, r.to);
        },
        {dmn.ADOTFirm});
    module.registerReport(
        QStringLiteral("RChart"),
        [analytics](const ReportRequest &r) { return analytics->prepareRChart(r.from, r.to); },
        {dmn.ADOTFirm});
    // Both period reports are set to require a period, which checkPeriod then enforces on each
    // launch.
    for (const char *name : {"RAnalizRent", "RChart"})
        module.setPeriodUse(QString::fromLatin1(name), TFReport::PeriodUse::Required);
    return *analytics;
}
