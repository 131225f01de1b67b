#pragma once
// The report templates compiled into the program, one XML file per report.
#include <QString>
#include <QStringList>

namespace ReportTemplates {

// Names of the compiled-in templates, sorted: "ROborot", ...
QStringList names();
// The XML of a compiled-in template; empty when there is none of that name.
QString xml(const QString &name);

} // namespace ReportTemplates
