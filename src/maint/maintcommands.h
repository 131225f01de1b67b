#pragma once
// Command-line faces of maintenance: close-month --yes, backup FILE, restore FILE, settings
// and firm [KEY=VALUE ...]. Each throws LirvenaError on failure, with nothing changed, and
// writes to out only what the command prints on success.
#include <QString>
#include <QStringList>

class Database;
class QTextStream;

namespace MaintCommands {

// The month close; prints the path of the backup archive it wrote first.
void closeMonth(Database &db, QTextStream &out);
// The archive of the database written to exactly file; prints its path.
void backup(Database &db, const QString &file, QTextStream &out);
// Checks the archive, then replaces the database of dataDir; needs no connection open.
void restore(const QString &file, const QString &dataDir, QTextStream &out);
// Sets the assignments ("KEY=VALUE") in the one row of table (Config or Firm), then prints
// the row as KEY=VALUE lines.
void oneRow(Database &db, const QString &table, const QStringList &assignments,
            QTextStream &out);

} // namespace MaintCommands
