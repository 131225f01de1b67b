#pragma once
// Command-line faces of the client registry: the tree text of one client and the data check.
// args are the words after the command's name. Exit codes: 0 done; 2 bad arguments (checked
// before anything is read, so the caller may check them before opening the database); 1 an
// unknown client or a failure, with a one-line message on err and nothing changed.
#include <QStringList>

class Database;
class QTextStream;

// tree CODE [--out FILE]: with --out, FILE gets exactly the bytes the tree window saves
// (CP1251, CR LF); without it the text goes to out.
int checkTreeArgs(const QStringList &args, QTextStream &err);
int runTreeCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err);

// check: the lines of the check window, one per line.
int checkCheckArgs(const QStringList &args, QTextStream &err);
int runCheckCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err);
