#pragma once
// The command line's report command: prepares the named report from the current tables and
// writes it as PDF, its rows as CSV, an Excel book, or several of them.
#include <QString>

class TDMN;
class QTextStream;
struct ReportRequest;

// The data module must be connected and the period checked against the report's use of it.
// Throws LirvenaError on failure: an unknown name (listing the known ones) or a file that
// cannot be written. Needs a QGuiApplication (fonts) to exist.
void runReportCommand(TDMN &dmn, const QString &name, const ReportRequest &request,
                      const QString &pdfFile, const QString &csvFile, const QString &xlsxFile,
                      QTextStream &out);
