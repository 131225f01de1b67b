#pragma once
// Command-line faces of the client registry: the tree text of one client and the data check.
// Both throw LirvenaError on failure (an unknown client, a file that cannot be written).
#include <QString>

class Database;
class QTextStream;

// The tree of client `code`: with outFile, that file gets exactly the bytes the tree window
// saves (CP1251, CR LF); without it the text goes to out. The transient file of the tree is
// made in a temporary folder, so a data directory the user cannot write to is enough.
void runTreeCommand(Database &db, qint64 code, const QString &outFile, QTextStream &out);

// The lines of the check window, one per line.
void runCheckCommand(Database &db, QTextStream &out);
