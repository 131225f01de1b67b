/*
 * Runs the command-line report commands. After checking for a GUI application, it either prepares
 * a named report from the module's data or loads a saved prepared report. It then writes the
 * requested files and prints one summary line with the page count and the files written.
 */
#include "reportcommand.h"

#include "freport.h"
#include "report.h"

#include "core/error.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

// Fonts, and so PDF, exist only under a QGuiApplication; refuse rather than abort.
void requireGuiApplication()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw LirvenaError(QStringLiteral("для печати отчетов программа должна запускаться с "
                                          "QGuiApplication"));
}

void writeOutputs(const Report &report, const QString &name, const ReportOutputs &outputs,
                  QTextStream &out)
{
    // Files are written in this order: prepared file, CSV, Excel, PDF. Each writer throws on
    // failure, so the later files and the summary line are then not written.
    if (!outputs.prepared.isEmpty())
        report.savePrepared(outputs.prepared);
    if (!outputs.csv.isEmpty())
        report.exportCsv(outputs.csv);
    if (!outputs.xlsx.isEmpty())
        report.exportXlsx(outputs.xlsx);
    if (!outputs.pdf.isEmpty())
        report.exportPdf(outputs.pdf);
    out << name << ": " << report.pageCount() << " стр.";
    for (const QString &file : {outputs.pdf, outputs.csv, outputs.xlsx, outputs.prepared}) {
        if (!file.isEmpty())
            out << ", " << file;
    }
    out << '\n';
}

} // namespace

void runReportCommand(TFReport &module, const QString &name, const ReportRequest &request,
                      const ReportOutputs &outputs, QTextStream &out)
{
    requireGuiApplication();
    // An unknown name is refused before any data is opened.
    if (!module.hasReport(name))
        throw LirvenaError(QStringLiteral("неизвестный отчет «%1»; известные отчеты: %2")
                               .arg(name, module.reportNames().join(QStringLiteral(", "))));
    module.openDataFor(name);
    const auto report = module.prepareReport(name, request);
    writeOutputs(*report, name, outputs, out);
}

void runPrintPreparedCommand(const QString &file, const QString &pdfFile,
                             const QString &csvFile, QTextStream &out)
{
    requireGuiApplication();
    Report report;
    report.loadPrepared(file);
    // ReportOutputs fields are filled in declaration order (pdf, csv, xlsx, prepared); xlsx and
    // prepared stay empty, so a saved report only gives PDF and CSV.
    writeOutputs(report, report.name(), {pdfFile, csvFile, {}, {}}, out);
}
