#pragma once
// The foundation's own command-line commands: creating a database and listing the stock.
#include <QStringList>
#include <QTextStream>

class TDMN;

namespace Cli {

// init [--demo]: creates Lirvena.mde in dataDir; refuses an existing file.
int init(const QStringList &args, const QString &dataDir, QTextStream &out, QTextStream &err);
// stock: the goods with their derived figures as CSV, in the goods order.
int stock(const QStringList &args, const QString &dataDir, TDMN &dmn, QTextStream &out,
          QTextStream &err);

// RFC 4180 quoting of one field.
QString csvField(const QString &text);

} // namespace Cli
