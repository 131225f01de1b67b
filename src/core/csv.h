#pragma once
// Comma-separated text for other programs, as every CSV of the program is written: UTF-8,
// fields separated by ',' and quoted as RFC 4180 asks, lines ended by CR LF.
#include <QString>
#include <QStringList>

namespace Csv {

// The field as it is written: quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break; otherwise as it stands.
QString field(const QString &text);
// The fields, already written by field() or numbers, as one line with its CR LF.
QString line(const QStringList &fields);

} // namespace Csv
