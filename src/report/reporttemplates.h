#pragma once
// The report templates compiled into the program, one XML file per report.
#include <QString>
#include <QStringList>

namespace ReportTemplates {

// Names of the compiled-in templates, sorted: "ROborot", ...
QStringList names();
// The XML of a compiled-in template; empty when there is none of that name.
QString xml(const QString &name);
// The report's name as the user reads it (the preview's caption); the name itself for a
// report the program does not know.
QString title(const QString &name);

} // namespace ReportTemplates
