#pragma once
// Command-line face of the bonus calculation: the whole run (reset and pass) without windows.
// args are the words after the command's name. Exit codes: 0 done; 2 bad arguments (checked
// before anything is read); 1 a failure, with a one-line message on err.
#include <QStringList>

class Database;
class QTextStream;

// grand: prints the number of clients and the total of the points written.
int checkGrandArgs(const QStringList &args, QTextStream &err);
int runGrandCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err);
