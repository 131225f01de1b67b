/*
 * Builds new books in one of two ways. For a file, the books are made under a temporary name and
 * renamed into place only after the schema, and the demo data when asked, are fully written. For a
 * server, the same schema and demo steps run inside one transaction that is committed at the end.
 */
#include "newdatabase.h"
#include "demodata.h"

#include "core/error.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace NewDatabase {

QString create(const QString &dataDir, bool demo)
{
    const QString path = QDir(dataDir).filePath(QLatin1String(Database::FileName));
    if (QFileInfo::exists(path))
        throw LirvenaError(QStringLiteral("файл уже существует: %1").arg(path));
    if (!QDir().mkpath(dataDir))
        throw LirvenaError(QStringLiteral("не удалось создать папку %1").arg(dataDir));
    // Build beside the final name and rename, so a failure never leaves a half-made database.
    const QString temp = path + QStringLiteral(".new");
    // Removes the temporary file together with the side files SQLite may leave beside it.
    const auto removeTemp = [&temp] {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(temp + QLatin1String(suffix));
    };
    // Runs before the open too, so leftovers of an earlier failed attempt do not make CreateNew
    // refuse the temporary name.
    removeTemp();
    try {
        Database db;
        db.open(temp, Database::Mode::CreateNew);
        Schema::create(db);
        if (demo)
            DemoData::fill(db);
        db.close();
    } catch (...) {
        removeTemp();
        throw;
    }
    if (!QFile::rename(temp, path)) {
        removeTemp();
        throw LirvenaError(QStringLiteral("не удалось записать %1").arg(path));
    }
    return path;
}

QString createOnServer(const QString &address, bool demo)
{
    Database db;
    db.open(address, Database::Mode::CreateNew);
    // Nothing is committed until commit is reached, so an exception from the schema or the demo
    // data leaves the server database as it was.
    Transaction tx(db);
    Schema::create(db);
    if (demo)
        DemoData::fill(db);
    tx.commit();
    return db.name();
}

} // namespace NewDatabase
