#pragma once
// Makes a new Lirvena.mde in a data directory: every permanent table, the units, one Config
// row and one Firm row; with demo, a small believable business as well. lirvena-cli init and
// the program's first start in the user's data folder share it.
#include <QString>

namespace NewDatabase {

// Creates the folder when needed and returns the new file's path. Refuses an existing file;
// a failure leaves no file behind. Throws LirvenaError with a Russian line.
QString create(const QString &dataDir, bool demo);
// The same books in an empty PostgreSQL database at address, with the currency functions on
// the server; refuses a database that already holds books. One transaction: a failure
// leaves the database as it was. Returns how messages name the books.
QString createOnServer(const QString &address, bool demo);

} // namespace NewDatabase
