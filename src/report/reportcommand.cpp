#include "reportcommand.h"

#include "freport.h"

#include "core/error.h"

#include <QGuiApplication>
#include <QTextStream>

void runReportCommand(TDMN &dmn, const QString &name, const ReportRequest &request,
                      const QString &pdfFile, const QString &csvFile, const QString &xlsxFile,
                      QTextStream &out)
{
    // Fonts, and so PDF, exist only under a QGuiApplication; refuse rather than abort.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw LirvenaError(QStringLiteral("для печати отчетов программа должна запускаться с "
                                          "QGuiApplication"));
    std::unique_ptr<TFReport> local;
    TFReport *module = FReport;
    if (!module) {
        local = std::make_unique<TFReport>(dmn);
        module = local.get();
    }
    if (!module->hasReport(name))
        throw LirvenaError(QStringLiteral("неизвестный отчет «%1»; известные отчеты: %2")
                               .arg(name, module->reportNames().join(QStringLiteral(", "))));
    module->openDataFor(name);
    const auto report = module->prepareReport(name, request);
    if (!csvFile.isEmpty())
        report->exportCsv(csvFile);
    if (!xlsxFile.isEmpty())
        report->exportXlsx(xlsxFile);
    if (!pdfFile.isEmpty())
        report->exportPdf(pdfFile);
    out << name << ": " << report->pageCount() << " стр.";
    for (const QString &file : {pdfFile, csvFile, xlsxFile}) {
        if (!file.isEmpty())
            out << ", " << file;
    }
    out << '\n';
}
