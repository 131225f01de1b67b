#pragma once
// The consultant tree as indented text: the chosen client, his clients and two generations
// below them, each with his own volume of the month at column 70. The tree window shows it
// and saves it; the command line prints it.
#include "core/currency.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Database;

namespace TreeText {

constexpr const char *TransferFileName = "TREELINE.TXT";
constexpr int LineWidth = 150;    // a client line is padded to this many characters
constexpr int VolumeColumn = 70;  // the volume text begins here, counting from 1

const QString &rootPrefix();
const QString &level1Prefix();
const QString &level2Prefix();
const QString &level3Prefix();
const QString &spacer();

// Shortest decimal form: 100, 12,5, 0,25, -3.
QString volumeText(Currency volume);
// Prefix, code, a space and the name padded to the line width, with volume inserted at the
// volume column (inside the name when that is long).
QString clientLine(const QString &prefix, qint64 code, const QString &name,
                   const QString &volume);

// The lines of the tree of client code, whose root line carries name as given.
QStringList buildLines(Database &db, qint64 code, const QString &name);

// The lines as the transfer file and the saved file hold them: CP1251, each line ended by CR LF.
QByteArray fileBytes(const QStringList &lines);
QStringList linesFromBytes(const QByteArray &bytes);

struct Built {
    QStringList lines;  // the tree text of this build, what "Сохранить" writes
    QString text;       // what the tree window shows, as read back from the transfer file
};

// The build as the tree window runs it: the lines go through TREELINE.TXT in dataDir, which
// is written, read back and removed. Throws LirvenaError when the file cannot be written or
// read (a read-only data directory).
Built CreateTreeView(Database &db, const QString &dataDir, qint64 code, const QString &name);

// Writes lines to fileName exactly as the transfer file; an existing file is replaced.
void save(const QStringList &lines, const QString &fileName);
// The window's save dialog result gets ".txt" appended, always.
QString savedFileName(const QString &chosen);

} // namespace TreeText
