#pragma once
// The command line's report commands: prepares the named report from the current tables and
// writes it as PDF, its rows as CSV, an Excel book, the prepared report itself, or several of
// them; and prints a prepared report saved earlier, without a database.
#include <QString>

class QTextStream;
class TFReport;
struct ReportRequest;

// The files a report command writes; an empty name is not written.
struct ReportOutputs {
    QString pdf;
    QString csv;
    QString xlsx;
    QString prepared;
};

// The module's data module must be connected and the period checked against the report's use
// of it. Throws LirvenaError on failure: an unknown name (listing the known ones) or a file
// that cannot be written. Needs a QGuiApplication (fonts) to exist.
void runReportCommand(TFReport &module, const QString &name, const ReportRequest &request,
                      const ReportOutputs &outputs, QTextStream &out);
// Reads a prepared report file and writes it as PDF, its rows as CSV, or both. Throws
// LirvenaError for a file that is not one or an output that cannot be written.
void runPrintPreparedCommand(const QString &file, const QString &pdfFile,
                             const QString &csvFile, QTextStream &out);
