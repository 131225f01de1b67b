#pragma once
// The database's failures as the user reads them: the common causes (busy, read-only, full
// disk, not a database or damaged, cannot open) become one Russian sentence naming the cause
// and the file, with the database's own text after it; other failures keep the database's text.
#include <QString>

struct sqlite3;

QString databaseFailureText(int code, const QString &file, const QString &ownText);
// A damage that the integrity check found, as the same one line (the check's own report,
// which may run over several lines, joined into it).
QString databaseDamageText(const QString &file, const QString &ownText);
// The last failure of a connection, as above.
QString databaseFailureText(int code, sqlite3 *db);
// True for a number that did not fit: SQLite's sum() past 64 bits, or the overflow of the
// program's own arithmetic in a statement. databaseFailureText gives it in Russian.
bool isOverflowFailure(int code, const QString &ownText);
// A sum past 64 bits in the books named (a file or a server).
QString overflowText(const QString &name);
// A computed column of a statement that holds something else than a sum of money.
QString notMoneyText(const QString &column, QString value);
// The last failure of a connection, as above, thrown as LirvenaError.
[[noreturn]] void throwDatabaseFailure(sqlite3 *db, int code);
