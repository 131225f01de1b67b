// The report commands: prepares a report from the current tables and writes it as a file;
// prints a prepared report saved earlier.
#include "clicommand.h"
#include "cli_sales.h"
#include "cli_warehouse.h"

#include "bonus/bonusreports.h"
#include "core/outputguard.h"
#include "data/dmn.h"
#include "db/database.h"
#include "report/freport.h"
#include "report/reportcommand.h"
#include "sales/salereports.h"
#include "warehouse/warehousereports.h"

#include <QTextStream>

namespace {

// The report module over dmn with every report the program registers.
std::unique_ptr<TFReport> programReports(TDMN &dmn)
{
    // Builds one TFReport over dmn and registers the warehouse, sales and bonus reports into it.
    // The caller owns the module through the unique_ptr.
    auto module = std::make_unique<TFReport>(dmn);
    registerWarehouseReports(*module, dmn);
    registerSalesReports(*module, dmn);
    registerBonusReports(*module, dmn);
    return module;
}

} // namespace

// One "report" command serves three kinds of name. Sale printouts are recognised by
// isSalePrintout. The journals RGurPrih and RGurRasx take a filter and a sort. Any other name must
// be a report registered by programReports. check and run split on the name in the same order:
// sale first, then journal.
void addReportCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("report");
    c.synopsis = QStringLiteral("ИМЯ [--close N] [--from ДАТА --to ДАТА] (--pdf ФАЙЛ | "
                                "--csv ФАЙЛ | "
                                "--xlsx ФАЙЛ | --prepared ФАЙЛ); "
                                "RGurPrih|RGurRasx [--docs ОТ ДО | --dates ОТ ДО | "
                                "--client КОД] [--sort ПОЛЕ] --pdf ФАЙЛ");
    c.summary = QStringLiteral("подготовить отчет и записать его в PDF, в книгу Excel, его "
                               "строки в CSV или сам подготовленный отчет; журналы печатаются "
                               "с фильтром и сортировкой журнала");
    c.options = {{QStringLiteral("from"), {QStringLiteral("ДАТА")},
                  QStringLiteral("начало периода")},
                 {QStringLiteral("to"), {QStringLiteral("ДАТА")}, QStringLiteral("конец периода")},
                 {QStringLiteral("pdf"), {QStringLiteral("ФАЙЛ")}, QStringLiteral("файл PDF")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("файл CSV со строками отчета")},
                 {QStringLiteral("xlsx"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("книга Excel: заголовок, названия столбцов, числа числами")},
                 {QStringLiteral("prepared"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("файл подготовленного отчета (.lrp) для print-prepared и "
                                 "окна просмотра")},
                 {QStringLiteral("docs"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                  QStringLiteral("журналы: номера документов от и до")},
                 {QStringLiteral("dates"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                  QStringLiteral("журналы: даты от и до")},
                 {QStringLiteral("client"), {QStringLiteral("КОД")},
                  QStringLiteral("журнал продаж: код клиента")},
                 {QStringLiteral("sort"), {QStringLiteral("ПОЛЕ")},
                  QStringLiteral("журналы: поле сортировки")},
                 {QStringLiteral("close"), {QStringLiteral("N")},
                  QStringLiteral("отчет закрытого месяца N (список: months)")},
                 {QStringLiteral("doc"), {QStringLiteral("N")},
                  QStringLiteral("RCopyCheck, RNaklad: номер документа")},
                 {QStringLiteral("date"), {QStringLiteral("ДАТА")},
                  QStringLiteral("RCopyCheck, RNaklad: дата документа")}};
    c.minWords = 1;
    c.maxWords = 100000; // the sale printouts take their lines as ТОВАР=КОЛ words
    c.access = CliAccess::ReadOnly;
    // Both dates stay invalid when not given. Equal dates pass; a --from later than --to is
    // refused. The result is built again in run rather than kept from check.
    const auto request = [](const CliCall &call) {
        ReportRequest r;
        if (call.isSet(QStringLiteral("from")))
            r.from = CliParse::date(call.value(QStringLiteral("from")), QStringLiteral("--from"));
        if (call.isSet(QStringLiteral("to")))
            r.to = CliParse::date(call.value(QStringLiteral("to")), QStringLiteral("--to"));
        if (r.from.isValid() && r.to.isValid() && r.from > r.to)
            throw CliUsageError(QStringLiteral("начало периода (--from) позже его конца (--to)"));
        return r;
    };
    // A copy of the option list, so the lambdas can capture it by value after c is passed to
    // cli.add; saleArgsOf walks it.
    const QList<CliOption> options = c.options;
    // --prepared is not counted here, because journals accept only the three file outputs.
    const auto hasOutput = [](const CliCall &call) {
        return call.isSet(QStringLiteral("pdf")) || call.isSet(QStringLiteral("csv"))
               || call.isSet(QStringLiteral("xlsx"));
    };
    // The journal printouts take the journal's own filter and sort, and no period.
    const auto isJournal = [](const CliCall &call) {
        const QString name = call.words.first();
        return name == QLatin1String("RGurPrih") || name == QLatin1String("RGurRasx");
    };
    // Refuses --from and --to as if they were unknown, requires one of the three files, and then
    // reads the filter and sort through journalQueryOf. RGurPrih maps to purchases, and RGurRasx
    // to sales.
    const auto journalQuery = [hasOutput](const CliCall &call) {
        for (const char *periodOnly : {"from", "to"})
            if (call.isSet(QLatin1String(periodOnly)))
                throw CliUsageError(QStringLiteral("неизвестный параметр --%1")
                                        .arg(QLatin1String(periodOnly)));
        if (!hasOutput(call))
            throw CliUsageError(QStringLiteral("не указан файл: --pdf ФАЙЛ, --csv ФАЙЛ или "
                                               "--xlsx ФАЙЛ"));
        return journalQueryOf(call, call.words.first() == QLatin1String("RGurPrih")
                                        ? JournalView::Kind::Purchases
                                        : JournalView::Kind::Sales);
    };
    // The sale printouts print a document given by its lines, without posting it.
    const auto isSale = [](const CliCall &call) { return isSalePrintout(call.words.first()); };
    // The order of refusals matters. --prepared is refused for sales and journals first. Sale
    // printouts then return after saleArgsOf, which allows many words. Everything else may have
    // only the report name. Journals return after journalQuery. Other reports must then avoid
    // journal-only options, be known, have an output, and match their period rule.
    c.check = [request, isJournal, journalQuery, isSale, options,
               hasOutput](const CliCall &call) {
        if (call.isSet(QStringLiteral("prepared")) && (isSale(call) || isJournal(call)))
            throw CliUsageError(QStringLiteral("параметр --prepared есть только у отчетов, "
                                               "кроме журналов и документов продажи"));
        if (isSale(call)) {
            if (call.isSet(QStringLiteral("close")))
                throw CliUsageError(QStringLiteral("параметр --close не подходит к документам "
                                                   "продажи"));
            saleArgsOf(call, options, true);
            return;
        }
        for (const char *saleOnly : {"doc", "date"})
            if (call.isSet(QLatin1String(saleOnly)))
                throw CliUsageError(QStringLiteral("параметр --%1 есть только у RCopyCheck и "
                                                   "RNaklad").arg(QLatin1String(saleOnly)));
        // For example, "report RX A=1" is refused naming A, since only sale printouts take
        // ITEM=QTY words.
        if (call.words.size() > 1)
            throw CliUsageError(QStringLiteral("лишний параметр «%1»").arg(call.words.at(1)));
        if (isJournal(call)) {
            journalQuery(call);
            return;
        }
        for (const char *journalOnly : {"docs", "dates", "client", "sort"})
            if (call.isSet(QLatin1String(journalOnly)))
                throw CliUsageError(QStringLiteral("параметр --%1 есть только у журналов "
                                                   "RGurPrih и RGurRasx")
                                        .arg(QLatin1String(journalOnly)));
        const ReportRequest r = request(call);
        // A default-constructed TDMN, not call.dmn, backs the module used here just to look up
        // names and period rules.
        TDMN unconnected;
        const auto module = programReports(unconnected);
        const TFReport &reports = *module;
        const QString name = call.words.first();
        // The refusal lists every registered report name.
        if (!reports.hasReport(name))
            throw CliUsageError(QStringLiteral("неизвестный отчет «%1»; известные отчеты: %2")
                                    .arg(name, reports.reportNames().join(QStringLiteral(", "))));
        if (!hasOutput(call) && !call.isSet(QStringLiteral("prepared")))
            throw CliUsageError(QStringLiteral("не указан файл: --pdf ФАЙЛ, --csv ФАЙЛ, "
                                               "--xlsx ФАЙЛ или --prepared ФАЙЛ"));
        // Required needs both --from and --to, Refused takes neither, and Optional accepts any
        // combination, including only one of the two.
        switch (reports.periodUse(name)) {
        case TFReport::PeriodUse::Required:
            if (!r.from.isValid() || !r.to.isValid())
                throw CliUsageError(QStringLiteral("отчету «%1» нужен период: --from ГГГГ-ММ-ДД "
                                                   "--to ГГГГ-ММ-ДД").arg(name));
            break;
        case TFReport::PeriodUse::Refused:
            if (r.from.isValid() || r.to.isValid())
                throw CliUsageError(
                    QStringLiteral("отчет «%1» строится без периода: уберите --from и --to")
                        .arg(name));
            break;
        case TFReport::PeriodUse::Optional:
            break;
        }
    };
    // run repeats the parsing that check did (saleArgsOf, journalQuery, request) and dispatches in
    // the same order. *a.doc is set because saleArgsOf with printing refuses a missing --doc.
    c.run = [request, isJournal, journalQuery, isSale, options](CliCall &call,
                                                                 QTextStream &out) {
        if (isSale(call)) {
            const SaleArgs a = saleArgsOf(call, options, true);
            salePrintCommand(*call.dmn, call.words.first(), *a.doc, a.date, a.lines, a.pdf, out);
            return 0;
        }
        if (isJournal(call)) {
            WarehouseCommands::journalReport(*call.dmn, journalQuery(call),
                                             call.value(QStringLiteral("pdf")),
                                             call.value(QStringLiteral("csv")),
                                             call.value(QStringLiteral("xlsx")), out);
            return 0;
        }
        // A new module is built over call.dmn for the real run. The four paths are passed in the
        // order pdf, csv, xlsx, prepared.
        runReportCommand(*programReports(*call.dmn), call.words.first(), request(call),
                         {call.value(QStringLiteral("pdf")), call.value(QStringLiteral("csv")),
                          call.value(QStringLiteral("xlsx")),
                          call.value(QStringLiteral("prepared"))},
                         out);
        return 0;
    };
    cli.add(c);

    // Writes a saved prepared report from its single file word; access None, and check requires
    // --pdf or --csv.
    CliCommand p;
    p.name = QStringLiteral("print-prepared");
    p.synopsis = QStringLiteral("ФАЙЛ (--pdf ФАЙЛ | --csv ФАЙЛ)");
    p.summary = QStringLiteral("записать подготовленный отчет, сохраненный ранее, в PDF или его "
                               "строки в CSV; база данных не нужна");
    p.options = {{QStringLiteral("pdf"), {QStringLiteral("ФАЙЛ")}, QStringLiteral("файл PDF")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("файл CSV со строками отчета")}};
    p.minWords = 1;
    p.maxWords = 1;
    p.access = CliAccess::None;
    p.check = [](const CliCall &call) {
        if (!call.isSet(QStringLiteral("pdf")) && !call.isSet(QStringLiteral("csv")))
            throw CliUsageError(QStringLiteral("не указан файл: --pdf ФАЙЛ или --csv ФАЙЛ"));
    };
    p.run = [](CliCall &call, QTextStream &out) {
        // Nothing is opened, yet the books of the data directory stay off limits for output.
        struct Guard {
            // The guard protects the path when it is built and releases it in its destructor, so
            // the release also happens when runPrintPreparedCommand throws.
            explicit Guard(const QString &path) : m_path(path) { OutputGuard::protect(path); }
            ~Guard() { OutputGuard::release(m_path); }
            QString m_path;
        } guard(call.dataDir + QLatin1Char('/') + QLatin1String(Database::FileName));
        runPrintPreparedCommand(call.words.first(), call.value(QStringLiteral("pdf")),
                                call.value(QStringLiteral("csv")), out);
        return 0;
    };
    cli.add(p);
}
