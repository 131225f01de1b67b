// The analytics of the report module: the summary indicators with their page, the three
// client statements, the profitability analysis and the sales chart.
#include "freport.h"
#include "datasetsource.h"

#include "bonus/grandmoney.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/workprogress.h"
#include "data/dmn.h"
#include "db/statement.h"

#include <map>
#include <optional>
#include <unordered_map>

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
    q.close();
    q.setParam(QStringLiteral("S"), from);
    q.setParam(QStringLiteral("PO"), to);
    q.open();
}

} // namespace

void TFReport::registerAnalyticsReports()
{
    Database &db = m_dmn.db();
    ADOQVedPV = new Dataset(db, QStringLiteral("ADOQVedPV"), this);
    ADOQAnalizRent = new Dataset(db, QStringLiteral("ADOQAnalizRent"), this);
    ADOQAnalizRent->setSql(kAnalizRentSql);
    for (const char *f : {"KolRasx", "SumRasx", "SumZakup", "Dohod"})
        ADOQAnalizRent->setFieldType(QString::fromLatin1(f), FieldType::Currency);

    const std::vector<Dataset *> clients = {m_dmn.ADOTSprKlient, m_dmn.ADOTFirm};
    registerReport(QStringLiteral("RVedLinePV"),
                   [this](const ReportRequest &) { return prepareRVedLinePV(); }, clients);
    registerReport(QStringLiteral("RVedPV"),
                   [this](const ReportRequest &) { return prepareRVedPV(); }, {m_dmn.ADOTFirm});
    registerReport(QStringLiteral("RVedGrand"),
                   [this](const ReportRequest &) { return prepareRVedGrand(); },
                   {m_dmn.ADOTFirm});
    registerReport(
        QStringLiteral("RAnalizRent"),
        [this](const ReportRequest &r) { return prepareRAnalizRent(r.from, r.to); },
        {m_dmn.ADOTFirm});
    registerReport(
        QStringLiteral("RChart"),
        [this](const ReportRequest &r) { return prepareRChart(r.from, r.to); },
        {m_dmn.ADOTFirm});
    for (const char *name : {"RVedLinePV", "RVedPV", "RVedGrand"})
        setPeriodUse(QString::fromLatin1(name), PeriodUse::Refused);
    for (const char *name : {"RAnalizRent", "RChart"})
        setPeriodUse(QString::fromLatin1(name), PeriodUse::Required);
}

TFReport::PeriodUse TFReport::periodUse(const QString &name) const
{
    const auto it = m_periodUse.find(name);
    return it == m_periodUse.end() ? PeriodUse::Optional : it->second;
}

std::unique_ptr<Report> TFReport::prepareRGrandManey(const GrandMoneyResult &f)
{
    auto report = createReport(QStringLiteral("RGrandManey"));
    auto set = [&](const char *name, const ReportValue &value) {
        report->setVariable(QString::fromLatin1(name), value);
    };
    // Names are values, never expressions: a quote in a qualification name prints as typed.
    set("Kval1", ReportValue::text(f.kval1));
    set("Kval2", ReportValue::text(f.kval2));
    set("Kval1Stav", ReportValue::decimal(f.kval1Stav));
    set("Kval2Stav", ReportValue::decimal(f.kva2Stav));
    set("RasxFirm", ReportValue::decimal(f.rasxFirm));
    set("ProcMain", ReportValue::decimal(f.procMain));
    set("ProcOf1Level", ReportValue::decimal(f.procOf1Level));
    set("ProcOf2Level", ReportValue::decimal(f.procOf2Level));
    set("ProcOf3Level", ReportValue::decimal(f.procOf3Level));
    set("Dohod", ReportValue::decimal(f.dohod));
    set("SumPV", ReportValue::decimal(f.sumPV));
    set("Koeff", ReportValue::decimal(f.koeff));
    set("SumGrand", ReportValue::decimal(f.sumGrand));
    report->prepare();
    return report;
}

void TFReport::grandManey()
{
    if (LongOperation::refusedWithMessage())
        return;
    launch(QStringLiteral("RGrandManey"), [this] {
        if (!m_dmn.isConnected())
            throw LirvenaError(QStringLiteral("База данных не открыта"));
        // A closed month's page shows its figures as they stood; nothing is written.
        if (m_dmn.closedMonth())
            return prepareRGrandManey(grandMoneyFigures(m_dmn.db(), m_progress));
        const GrandMoneyResult figures = runGrandMoney(m_dmn.db(), {}, m_progress);
        // The money is written: what follows is shown, not stopped.
        Progress::stage(m_progress, QStringLiteral("Обновление списка клиентов"), 0, false);
        // Open windows show the new money at once.
        m_dmn.apply(BooksChange().table(BooksChange::Clients));
        return prepareRGrandManey(figures);
    });
}

std::unique_ptr<Report> TFReport::prepareRVedLinePV()
{
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    openDataFor(QStringLiteral("RVedLinePV"));
    // Read again on every launch, so it always reflects the current issues.
    readVolumeRows();
    auto report = createReport(QStringLiteral("RVedLinePV"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setDataSource(QStringLiteral("frxDBVedLinePV"), ADOQVedLinePV);
    report->prepare(m_progress);
    return report;
}

void TFReport::readVolumeRows()
{
    Database &h = m_dmn.db();
    Progress::stage(m_progress, QStringLiteral("Чтение строк расхода"),
                    h.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toLongLong(), true);
    Progress::advance(m_progress, 0);
    // "SELECT IDKlient, Sum(PV) FROM RasxSklad WHERE PV>0 GROUP BY IDKlient ORDER BY
    // IDKlient" in one pass over the lines, which shows its progress and may be stopped;
    // the grouped query walks the lines in the order of their clients and takes seconds.
    // The lines without a client come first, as SQL orders a null.
    std::map<std::optional<qint64>, Currency> perClient;
    {
        Statement st(h, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad"));
        qint64 read = 0;
        while (st.step()) {
            if (++read % 4096 == 0)
                Progress::advance(m_progress, read);
            if (st.isNull(1))
                continue;
            const Currency pv = st.currency(1);
            if (pv <= Currency())
                continue;
            Currency &sum = perClient[st.isNull(0) ? std::nullopt
                                                   : std::optional<qint64>(st.int64(0))];
            try {
                sum += pv;
            } catch (const NumberOverflow &) {
                throw LirvenaError(QStringLiteral("Объем продаж клиента не помещается в число: "
                                                  "проверьте PV в журнале расхода"));
            }
        }
    }
    // The client's name as the client list holds it, cut to the 100 characters of the field.
    std::unordered_map<qint64, QString> names;
    if (const Dataset *clients = m_dmn.ADOTSprKlient; clients && clients->isOpen()) {
        const int id = clients->fieldIndex(QStringLiteral("IDKlient"));
        const int name = clients->fieldIndex(QStringLiteral("KlienteName"));
        for (int r = 0; r < clients->rowCount(); ++r) {
            const QVariant key = clients->value(r, id);
            if (key.isNull() || !perClient.count(key.toLongLong()))
                continue;
            names.emplace(key.toLongLong(), clients->value(r, name).toString().left(100));
        }
    }
    ADOQVedLinePV = std::make_shared<MemorySource>(
        QStringList{QStringLiteral("IDKlient"), QStringLiteral("SumPV"),
                    QStringLiteral("NameKlient")});
    for (const auto &[client, sum] : perClient) {
        ReportValue name;
        if (client) {
            const auto it = names.find(*client);
            if (it != names.end())
                name = ReportValue::text(it->second);
        }
        ADOQVedLinePV->addRow({client ? ReportValue::integer(*client) : ReportValue(),
                               ReportValue::decimal(sum), name});
    }
}

std::unique_ptr<Report> TFReport::prepareRVedPV()
{
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    openDataFor(QStringLiteral("RVedPV"));
    ADOQVedPV->close();
    ADOQVedPV->setSql(QStringLiteral("SELECT * FROM SprKlient WHERE PV>0 ORDER BY IDKlient"));
    ADOQVedPV->open();
    auto report = createReport(QStringLiteral("RVedPV"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setDataSource(QStringLiteral("frxDBVedPV"),
                          std::make_shared<DatasetSource>(*ADOQVedPV));
    report->prepare(m_progress);
    return report;
}

std::unique_ptr<Report> TFReport::prepareRVedGrand()
{
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    openDataFor(QStringLiteral("RVedGrand"));
    ADOQVedPV->close();
    ADOQVedPV->setSql(
        QStringLiteral("SELECT * FROM SprKlient WHERE Grand>0 ORDER BY IDKlient"));
    ADOQVedPV->open();
    auto report = createReport(QStringLiteral("RVedGrand"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setDataSource(QStringLiteral("frxDBVedPV"),
                          std::make_shared<DatasetSource>(*ADOQVedPV));
    report->prepare(m_progress);
    return report;
}

std::unique_ptr<Report> TFReport::prepareRAnalizRent(const QDate &from, const QDate &to)
{
    checkPeriod(m_dmn, from, to);
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    openDataFor(QStringLiteral("RAnalizRent"));
    reopen(*ADOQAnalizRent, from, to);
    auto report = createReport(QStringLiteral("RAnalizRent"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setVariable(QStringLiteral("S"), ReportValue::text(Dates::toDisplay(from)));
    report->setVariable(QStringLiteral("PO"), ReportValue::text(Dates::toDisplay(to)));
    report->setDataSource(QStringLiteral("frxDBAnalizRent"),
                          std::make_shared<DatasetSource>(*ADOQAnalizRent));
    report->prepare(m_progress);
    return report;
}

std::unique_ptr<Report> TFReport::prepareRChart(const QDate &from, const QDate &to)
{
    checkPeriod(m_dmn, from, to);
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    openDataFor(QStringLiteral("RChart"));
    readChartRows(from, to);
    auto report = createReport(QStringLiteral("RChart"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setVariable(QStringLiteral("S"), ReportValue::text(Dates::toDisplay(from)));
    report->setVariable(QStringLiteral("PO"), ReportValue::text(Dates::toDisplay(to)));
    report->setDataSource(QStringLiteral("frxDBChart"), ADOQChart);
    report->setDataSource(QStringLiteral("frxDBChart2"), ADOQChart2);
    report->prepare(m_progress);
    return report;
}

void TFReport::readChartRows(const QDate &from, const QDate &to)
{
    Database &h = m_dmn.db();
    // Goods groups by code, the first of a repeated code as a lookup finds it.
    std::map<qint64, QString> groupNames;
    {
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
        perDay[st.date(0).toJulianDay()] += sum;
        std::optional<qint64> group;
        if (!st.isNull(1)) {
            const auto it = itemGroup.find(st.int64(1));
            if (it != itemGroup.end())
                group = it->second;
        }
        perGroup[group] += sum;
    }
    ADOQChart = std::make_shared<MemorySource>(QStringList{"Date", "SumRasx"});
    for (const auto &[day, sum] : perDay)
        ADOQChart->addRow({ReportValue::date(QDate::fromJulianDay(day)),
                           ReportValue::decimal(sum)});
    ADOQChart2 = std::make_shared<MemorySource>(QStringList{"SSum", "IDGroup", "NameGroup"});
    for (const auto &[group, sum] : perGroup) {
        if (group)
            ADOQChart2->addRow({ReportValue::decimal(sum), ReportValue::integer(*group),
                                ReportValue::text(groupNames.at(*group))});
        else
            ADOQChart2->addRow({ReportValue::decimal(sum), {}, {}});
    }
}

void TFReport::OnRVedLinePV()
{
    launch(QStringLiteral("RVedLinePV"), [this] { return prepareRVedLinePV(); });
}

void TFReport::OnRVedPV()
{
    launch(QStringLiteral("RVedPV"), [this] { return prepareRVedPV(); });
}

void TFReport::OnRVedGrand()
{
    launch(QStringLiteral("RVedGrand"), [this] { return prepareRVedGrand(); });
}

void TFReport::OnRAnalizRent(const QDate &from, const QDate &to)
{
    launch(QStringLiteral("RAnalizRent"),
           [this, from, to] { return prepareRAnalizRent(from, to); });
}

void TFReport::OnRChart(const QDate &from, const QDate &to)
{
    launch(QStringLiteral("RChart"), [this, from, to] { return prepareRChart(from, to); });
}
