#pragma once
// The one-row tables Config and Firm as KEY=VALUE text: every column of the first row, and
// a change of chosen columns in one transaction. Used by lirvena-cli's settings and firm.
#include <QString>
#include <QStringList>

class Database;

namespace OneRow {

// "Name=value" lines in the order of the table's columns; money as plain four-digit
// decimals, an empty value for null. An empty table gives the names with empty values.
QStringList read(Database &db, const QString &table);

// Sets the columns named in assignments ("KEY=VALUE") of the first row, creating the row
// when the table is empty. An unknown key, a counter, a value that is not a number where
// one is needed, a value beyond the limits of the settings, or a value the database refuses
// throws LirvenaError; nothing is changed.
void write(Database &db, const QString &table, const QStringList &assignments);

} // namespace OneRow
