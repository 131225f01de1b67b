/*
 * Prepares the bonus subsystem's reports over one report module. prepareRGrandManey turns a money
 * result into the summary page's variables, and runSummary either shows a closed month's figures
 * or runs the money calculation first and then refreshes open windows. BonusStatements keeps the
 * ADOQVedPV query and the in-memory volume source between launches and rebuilds them at the start
 * of each launch. registerBonusReports binds the four report names to these preparers and refuses
 * a period for the three statements.
 */
#include "bonusreports.h"

#include "bonus/grandmoney.h"
#include "core/error.h"
#include "core/workprogress.h"
#include "data/dmn.h"
#include "db/statement.h"
#include "report/datasetsource.h"
#include "report/freport.h"

#include <map>
#include <optional>
#include <unordered_map>

std::unique_ptr<Report> prepareRGrandManey(TFReport &module, const GrandMoneyResult &f)
{
    auto report = module.createReport(QStringLiteral("RGrandManey"));
    // Every variable name here is plain ASCII, so the Latin-1 conversion keeps it exact.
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
    // Prepared without the module's progress, unlike the statements, which pass it to prepare().
    report->prepare();
    return report;
}

// With the module as its QObject parent, the statements object is deleted with the module, which
// keeps the registered lambdas' raw pointer valid for as long as the module exists.
BonusStatements::BonusStatements(TFReport &module, TDMN &dmn)
    : QObject(&module)
    , m_module(module)
    , m_dmn(dmn)
{
    // The query is a child of this object, so it lives exactly as long as the statements; RVedPV
    // and RVedGrand both reuse it.
    ADOQVedPV = new Dataset(dmn.db(), QStringLiteral("ADOQVedPV"), this);
}

std::unique_ptr<Report> BonusStatements::prepareRVedLinePV()
{
    // Checked before any data is opened or read, so a closed connection fails with a message
    // instead of a query error.
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    m_module.openDataFor(QStringLiteral("RVedLinePV"));
    // Read again on every launch, so it always reflects the current issues.
    readVolumeRows();
    auto report = m_module.createReport(QStringLiteral("RVedLinePV"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    // Each launch hands the report the source that readVolumeRows has just built; the previous one
    // is released once nothing holds it.
    report->setDataSource(QStringLiteral("frxDBVedLinePV"), ADOQVedLinePV);
    report->prepare(m_module.progress());
    return report;
}

void BonusStatements::readVolumeRows()
{
    Database &h = m_dmn.db();
    // The stage's total is the count of every issue line, including those skipped below, so the
    // bar ends exactly at the number of rows stepped through; the last argument lets this stage be
    // stopped.
    Progress::stage(m_module.progress(), QStringLiteral("Чтение строк расхода"),
                    h.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toLongLong(), true);
    // Shows an empty bar before the first row arrives, since the read can take a while before the
    // first update.
    Progress::advance(m_module.progress(), 0);
    // "SELECT IDKlient, Sum(PV) FROM RasxSklad WHERE PV>0 GROUP BY IDKlient ORDER BY
    // IDKlient" in one pass over the lines, which shows its progress and may be stopped;
    // the grouped query walks the lines in the order of their clients and takes seconds.
    // The lines without a client come first, as SQL orders a null.
    std::map<std::optional<qint64>, Currency> perClient;
    {
        Statement st(h, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad"));
        qint64 read = 0;
        while (st.step()) {
            // Progress is reported only every 4096 rows, so the per-row cost stays low; for 10000
            // lines the bar moves at 4096 and 8192.
            if (++read % 4096 == 0)
                Progress::advance(m_module.progress(), read);
            // A null PV is skipped and, like a line with PV of zero or less below, leaves no
            // entry, just as Sum over WHERE PV>0 would.
            if (st.isNull(1))
                continue;
            const Currency pv = st.currency(1);
            if (pv <= Currency())
                continue;
            // std::optional orders nullopt before every value, so the lines without a client form
            // the map's first entry, and the map keeps the codes ascending.
            Currency &sum = perClient[st.isNull(0) ? std::nullopt
                                                   : std::optional<qint64>(st.int64(0))];
            // Currency addition throws NumberOverflow when the sum leaves its range; it is
            // rethrown as a user error that points at the PV column of the issue journal.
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
    // Names come only from the open client list; when it is closed or absent, every NameKlient
    // stays empty.
    if (const Dataset *clients = m_dmn.ADOTSprKlient; clients && clients->isOpen()) {
        const int id = clients->fieldIndex(QStringLiteral("IDKlient"));
        const int name = clients->fieldIndex(QStringLiteral("KlienteName"));
        for (int r = 0; r < clients->rowCount(); ++r) {
            const QVariant key = clients->value(r, id);
            // Only codes that have a volume entry are looked up, and rows with a null code are
            // passed over.
            if (key.isNull() || !perClient.count(key.toLongLong()))
                continue;
            // emplace keeps the first row of a duplicated code and ignores later ones.
            names.emplace(key.toLongLong(), clients->value(r, name).toString().left(100));
        }
    }
    // A new source is built on every launch, so rows never carry over from an earlier run.
    ADOQVedLinePV = std::make_shared<MemorySource>(
        QStringList{QStringLiteral("IDKlient"), QStringLiteral("SumPV"),
                    QStringLiteral("NameKlient")});
    for (const auto &[client, sum] : perClient) {
        // Stays the empty value for the null client and for a code the client list does not hold.
        ReportValue name;
        if (client) {
            const auto it = names.find(*client);
            if (it != names.end())
                name = ReportValue::text(it->second);
        }
        // The null client's code is written as the empty value, so that row shows a blank code.
        ADOQVedLinePV->addRow({client ? ReportValue::integer(*client) : ReportValue(),
                               ReportValue::decimal(sum), name});
    }
}

std::unique_ptr<Report> BonusStatements::prepareRVedPV()
{
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    m_module.openDataFor(QStringLiteral("RVedPV"));
    // The shared query is closed before its SQL changes; launching RVedPV replaces the rows an
    // earlier RVedGrand showed, and the reverse.
    ADOQVedPV->close();
    ADOQVedPV->setSql(QStringLiteral("SELECT * FROM SprKlient WHERE PV>0 ORDER BY IDKlient"));
    ADOQVedPV->open();
    auto report = m_module.createReport(QStringLiteral("RVedPV"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setDataSource(QStringLiteral("frxDBVedPV"),
                          std::make_shared<DatasetSource>(*ADOQVedPV));
    report->prepare(m_module.progress());
    return report;
}

std::unique_ptr<Report> BonusStatements::prepareRVedGrand()
{
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    m_module.openDataFor(QStringLiteral("RVedGrand"));
    ADOQVedPV->close();
    // Same query object as RVedPV, with only the filter on Grand instead of PV.
    ADOQVedPV->setSql(
        QStringLiteral("SELECT * FROM SprKlient WHERE Grand>0 ORDER BY IDKlient"));
    ADOQVedPV->open();
    auto report = m_module.createReport(QStringLiteral("RVedGrand"));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setDataSource(QStringLiteral("frxDBVedPV"),
                          std::make_shared<DatasetSource>(*ADOQVedPV));
    report->prepare(m_module.progress());
    return report;
}

namespace {

// The launch of the summary indicators from the main window.
std::unique_ptr<Report> runSummary(TFReport &module, TDMN &dmn)
{
    WorkProgress *progress = module.progress();
    if (!dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    // A closed month's page shows its figures as they stood; nothing is written.
    if (dmn.closedMonth())
        return prepareRGrandManey(module, grandMoneyFigures(dmn.db(), progress));
    // Writes every client's money; the empty braces take the default options. A stop while the
    // sales are read throws before anything is written.
    const GrandMoneyResult figures = runGrandMoney(dmn.db(), {}, progress);
    // The money is written: what follows is shown, not stopped.
    Progress::stage(progress, QStringLiteral("Обновление списка клиентов"), 0, false);
    // Open windows show the new money at once.
    dmn.apply(BooksChange().table(BooksChange::Clients));
    return prepareRGrandManey(module, figures);
}

} // namespace

BonusStatements &registerBonusReports(TFReport &module, TDMN &dmn)
{
    // The lambda captures module and dmn by reference, so both must outlive the registration.
    module.registerWindowReport(QStringLiteral("RGrandManey"),
                                [&module, &dmn](const ReportRequest &) {
                                    return runSummary(module, dmn);
                                });
    auto *statements = new BonusStatements(module, dmn);
    // Each lambda captures only the statements pointer; the brace list names the datasets passed
    // along with that registration.
    module.registerReport(QStringLiteral("RVedLinePV"),
                          [statements](const ReportRequest &) {
                              return statements->prepareRVedLinePV();
                          },
                          {dmn.ADOTSprKlient, dmn.ADOTFirm});
    module.registerReport(QStringLiteral("RVedPV"),
                          [statements](const ReportRequest &) {
                              return statements->prepareRVedPV();
                          },
                          {dmn.ADOTFirm});
    module.registerReport(QStringLiteral("RVedGrand"),
                          [statements](const ReportRequest &) {
                              return statements->prepareRVedGrand();
                          },
                          {dmn.ADOTFirm});
    // The three statements read the current tables, so no report period is offered for them.
    for (const char *name : {"RVedLinePV", "RVedPV", "RVedGrand"})
        module.setPeriodUse(QString::fromLatin1(name), TFReport::PeriodUse::Refused);
    return *statements;
}
