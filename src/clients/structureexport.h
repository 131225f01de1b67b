#pragma once
// The structure as files: the CSV that `lirvena-cli downline` and the structure window write
// (UTF-8, RFC 4180, a header of field names, numbers plain with four decimals and '.'), and
// the printed listing through the report engine, names indented by generation.
#include "clients/clientstructure.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QTextStream;
class Report;

namespace StructureExport {

// IDKlient,KlienteName,Depth,IDTopKlient,Own,Group,Children,Downline,Points
QStringList csvFields();
// Group, Children and Downline always count the whole downline, whatever lines hold.
QByteArray csv(const ClientStructure &s, const std::vector<StructureLine> &lines);
// Writes bytes to path whole or not at all; a path on the books is refused. Throws
// LirvenaError with one Russian line.
void writeFile(const QString &path, const QByteArray &bytes);

// The report "RStructure" prepared from templateXml: title names what the listing shows
// ("Вся сеть", "От клиента 17 Петров"), firm heads it. Names are indented by generation up
// to a limit; the generation itself is printed beside them.
std::unique_ptr<Report> prepareReport(const QString &templateXml, const ClientStructure &s,
                                      const std::vector<StructureLine> &lines,
                                      const QString &title, const QString &firm);
constexpr const char *ReportName = "RStructure";
// Generations indented; deeper ones stand at this indent.
constexpr int MaxIndent = 12;

} // namespace StructureExport

// `lirvena-cli downline`: code's downline (or, without a code, the roots) as CSV into
// csvFile; maxDepth < 0 for every generation. Prints one line saying what was written.
// Throws LirvenaError for an unknown code or a file that cannot be written.
void runDownlineCommand(const QString &dbPath, std::optional<qint64> code, int maxDepth,
                        const QString &csvFile, QTextStream &out);
