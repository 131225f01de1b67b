#include "reportcommand.h"

#include "freport.h"

#include "core/dates.h"
#include "core/error.h"

#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

namespace {

QDate parseDate(const QString &option, const QString &text)
{
    const QDate d = Dates::fromSql(text);
    if (!d.isValid() || Dates::toSql(d) != text)
        throw LirvenaError(QStringLiteral("%1: неверная дата «%2», нужна ГГГГ-ММ-ДД")
                               .arg(option, text));
    return d;
}

} // namespace

int runReportCommand(const QStringList &args, TDMN &dmn)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runReportCommand(args, dmn, out, err);
}

int runReportCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    // Fonts, and so PDF, exist only under a QGuiApplication; refuse rather than abort.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        err << "report: для печати отчетов программа должна запускаться с QGuiApplication"
            << Qt::endl;
        return 1;
    }
    std::unique_ptr<TFReport> local;
    TFReport *module = FReport;
    if (!module) {
        local = std::make_unique<TFReport>(dmn);
        module = local.get();
    }
    const QString known = module->reportNames().join(QStringLiteral(", "));
    try {
        QString name;
        QString pdf;
        QString csv;
        ReportRequest request;
        for (int i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            if (a == QLatin1String("--from") || a == QLatin1String("--to")
                || a == QLatin1String("--pdf") || a == QLatin1String("--csv")) {
                if (i + 1 >= args.size())
                    throw LirvenaError(QStringLiteral("%1: не указано значение").arg(a));
                const QString value = args[++i];
                if (a == QLatin1String("--from"))
                    request.from = parseDate(a, value);
                else if (a == QLatin1String("--to"))
                    request.to = parseDate(a, value);
                else if (a == QLatin1String("--pdf"))
                    pdf = value;
                else
                    csv = value;
            } else if (a.startsWith(QLatin1String("--"))) {
                throw LirvenaError(QStringLiteral("неизвестный параметр %1").arg(a));
            } else if (name.isEmpty()) {
                name = a;
            } else {
                throw LirvenaError(QStringLiteral("лишний параметр «%1»").arg(a));
            }
        }
        if (name.isEmpty())
            throw LirvenaError(QStringLiteral("не указан отчет; известные отчеты: %1")
                                   .arg(known));
        if (!module->hasReport(name))
            throw LirvenaError(QStringLiteral("неизвестный отчет «%1»; известные отчеты: %2")
                                   .arg(name, known));
        if (pdf.isEmpty() && csv.isEmpty())
            throw LirvenaError(QStringLiteral("не указан файл: --pdf ФАЙЛ или --csv ФАЙЛ"));
        const bool period = request.from.isValid() || request.to.isValid();
        switch (module->periodUse(name)) {
        case TFReport::PeriodUse::Required:
            if (!request.from.isValid() || !request.to.isValid())
                throw LirvenaError(QStringLiteral("отчету «%1» нужен период: --from ГГГГ-ММ-ДД "
                                                  "--to ГГГГ-ММ-ДД").arg(name));
            break;
        case TFReport::PeriodUse::Refused:
            if (period)
                throw LirvenaError(
                    QStringLiteral("отчет «%1» строится без периода: уберите --from и --to")
                        .arg(name));
            break;
        case TFReport::PeriodUse::Optional:
            break;
        }
        module->openDataFor(name);
        const auto report = module->prepareReport(name, request);
        if (!csv.isEmpty())
            report->exportCsv(csv);
        if (!pdf.isEmpty())
            report->exportPdf(pdf);
        out << name << ": " << report->pageCount() << " стр.";
        for (const QString &file : {pdf, csv}) {
            if (!file.isEmpty())
                out << ", " << file;
        }
        out << Qt::endl;
        return 0;
    } catch (const LirvenaError &e) {
        err << "report: " << e.message() << Qt::endl;
        return 1;
    }
}
