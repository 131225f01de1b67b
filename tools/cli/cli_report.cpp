// The report command: prepares a report from the current tables and writes it as a file.
#include "clicommand.h"

#include "data/dmn.h"
#include "report/freport.h"
#include "report/reportcommand.h"
#include "warehouse/warehousecommands.h"

#include <QTextStream>

void addReportCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("report");
    c.synopsis = QStringLiteral("ИМЯ [--from ДАТА --to ДАТА] (--pdf ФАЙЛ | --csv ФАЙЛ); "
                                "RGurPrih|RGurRasx [--docs ОТ ДО | --dates ОТ ДО | "
                                "--client КОД] [--sort ПОЛЕ] --pdf ФАЙЛ");
    c.summary = QStringLiteral("подготовить отчет и записать его в PDF или его строки в CSV; "
                               "журналы печатаются с фильтром и сортировкой журнала");
    c.options = {{QStringLiteral("from"), {QStringLiteral("ДАТА")}, QStringLiteral("начало периода")},
                 {QStringLiteral("to"), {QStringLiteral("ДАТА")}, QStringLiteral("конец периода")},
                 {QStringLiteral("pdf"), {QStringLiteral("ФАЙЛ")}, QStringLiteral("файл PDF")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("файл CSV со строками отчета")},
                 {QStringLiteral("docs"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                  QStringLiteral("журналы: номера документов от и до")},
                 {QStringLiteral("dates"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                  QStringLiteral("журналы: даты от и до")},
                 {QStringLiteral("client"), {QStringLiteral("КОД")},
                  QStringLiteral("журнал продаж: код клиента")},
                 {QStringLiteral("sort"), {QStringLiteral("ПОЛЕ")},
                  QStringLiteral("журналы: поле сортировки")}};
    c.minWords = c.maxWords = 1;
    c.access = CliAccess::ReadOnly;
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
    const QList<CliOption> options = c.options;
    // The journal printouts take the journal's own filter; the warehouse checks it.
    const auto isJournal = [](const CliCall &call) {
        return WarehouseCommands::isJournalReport(call.words);
    };
    c.check = [request, isJournal, options](const CliCall &call) {
        if (isJournal(call)) {
            QString text;
            QTextStream err(&text);
            if (WarehouseCommands::checkJournalReportArgs(call.canonicalArgs(options), err)) {
                err.flush();
                text = text.trimmed();
                if (text.startsWith(QLatin1String("report: ")))
                    text = text.mid(8);
                throw CliUsageError(text);
            }
            return;
        }
        for (const char *journalOnly : {"docs", "dates", "client", "sort"})
            if (call.isSet(QLatin1String(journalOnly)))
                throw CliUsageError(QStringLiteral("параметр --%1 есть только у журналов "
                                                   "RGurPrih и RGurRasx")
                                        .arg(QLatin1String(journalOnly)));
        const ReportRequest r = request(call);
        TDMN unconnected;
        const TFReport reports(unconnected);
        const QString name = call.words.first();
        if (!reports.hasReport(name))
            throw CliUsageError(QStringLiteral("неизвестный отчет «%1»; известные отчеты: %2")
                                    .arg(name, reports.reportNames().join(QStringLiteral(", "))));
        if (!call.isSet(QStringLiteral("pdf")) && !call.isSet(QStringLiteral("csv")))
            throw CliUsageError(QStringLiteral("не указан файл: --pdf ФАЙЛ или --csv ФАЙЛ"));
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
    c.run = [request, isJournal, options](CliCall &call, QTextStream &out) {
        if (isJournal(call)) {
            QString text;
            QTextStream err(&text);
            const int rc = WarehouseCommands::runJournalReport(call.canonicalArgs(options),
                                                               *call.dmn, out, err);
            err.flush();
            text = text.trimmed();
            if (text.startsWith(QLatin1String("report: ")))
                text = text.mid(8);
            if (rc == 2)
                throw CliUsageError(text);
            if (rc != 0)
                throw LirvenaError(text);
            return 0;
        }
        runReportCommand(*call.dmn, call.words.first(), request(call),
                         call.value(QStringLiteral("pdf")), call.value(QStringLiteral("csv")),
                         out);
        return 0;
    };
    cli.add(c);
}
