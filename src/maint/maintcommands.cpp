/*
 * Command-line entry points: each turns the user's path into an absolute one, runs the maintenance
 * step and prints the resulting path or row.
 */
#include "maintcommands.h"
#include "backup.h"
#include "leftovers.h"
#include "monthclose.h"
#include "onerow.h"
#include "restore.h"
#include "core/error.h"
#include "db/database.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace MaintCommands {

void closeMonth(Database &db, QTextStream &out)
{
    MonthClose close(db, QFileInfo(db.path()).absolutePath());
    const MonthCloseResult result = close.run();
    out << result.archive << '\n';
}

void backup(Database &db, const QString &file, QTextStream &out)
{
    const QString archive = QFileInfo(file).absoluteFilePath();
    Backup::write(db, archive);
    out << archive << '\n';
}

void restore(const QString &file, const QString &dataDir, QTextStream &out)
{
    const QString dir = QDir(dataDir).absolutePath();
    // Checked first, so nothing is swept from or restored into a folder that does not exist.
    if (!QFileInfo(dir).isDir())
        throw LirvenaError(QStringLiteral("Папка данных %1 не существует").arg(dir));
    // Leftovers of ended processes are cleared before the restore writes its own temporary files
    // there.
    Leftovers::removeFrom(dir);
    restoreArchive(QFileInfo(file).absoluteFilePath(), dir, {});
    out << QDir(dir).filePath(QLatin1String(Database::FileName)) << '\n';
}

void oneRow(Database &db, const QString &table, const QStringList &assignments,
            QTextStream &out)
{
    OneRow::write(db, table, assignments);
    // The row is read back after the write, so the printout shows what was stored.
    for (const QString &line : OneRow::read(db, table))
        out << line << '\n';
}

} // namespace MaintCommands
