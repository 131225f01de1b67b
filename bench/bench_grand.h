#pragma once
// The bonus calculation benchmark: the whole run on a large month against the bare read of
// the issue lines by the sqlite3 shell and against the per-client query method.
class QString;
class QTextStream;

// Uses the database at dbPath, generating a large month there first when it does not exist.
// The file's points are overwritten.
void benchGrand(QTextStream &out, const QString &dbPath);
