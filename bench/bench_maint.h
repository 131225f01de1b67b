#pragma once
#include <QString>
#include <QTextStream>

// Maintenance at the size of a large month, each against the plain tool doing the same work
// on a copy of dbPath: the month close without its backup against the sqlite3 shell running
// the carry-forward UPDATE and both DELETEs in one transaction, the backup against
// `zip -1`, the restore against `unzip` plus the shell's PRAGMA integrity_check.
void benchMaintenance(QTextStream &out, const QString &dbPath);
