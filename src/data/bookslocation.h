#pragma once
// Where the books live: the data directory's Lirvena.mde, or a PostgreSQL database named by
// --db (either program), else by the environment variable LIRVENA_DB, else by a line
// Database=… in lirvena.ini in the data directory. The windows' ini files stay in the data
// directory in every case.
#include <QString>

namespace BooksLocation {

// The --db value of this run; empty when not given.
void setOption(const QString &address);
// The server's address for the data directory, or empty for the data directory's file.
// A named place that is not a postgresql:// address is refused with one Russian line.
QString server(const QString &dataDir);

} // namespace BooksLocation
