/*
 * Names temporary files and folders after the current process id, and later reads those names back
 * to sweep away what ended processes left. The templates embed the pid. kindOf parses a name back
 * into its kind and owner with two patterns. sweep lists a folder, keeps only entries of the
 * requested kinds whose owner is no longer alive, removes them and collects the removed paths.
 * removeFrom sweeps the data folder, its backups subfolder and the temporary folder.
 */
#include "leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace Leftovers {

namespace {

enum class Kind { None, Snapshot, Restore, Part };

QString pid()
{
    return QString::number(QCoreApplication::applicationPid());
}

bool processAlive(qint64 id)
{
    // An id that changes when narrowed to pid_t cannot name a process, so it counts as not alive
    // and its files may be removed.
    if (id <= 0 || id != qint64(pid_t(id)))
        return false;
    // Signal 0 only asks whether the process exists; EPERM means it does, as another user's.
    return ::kill(pid_t(id), 0) == 0 || errno == EPERM;
}

Kind kindOf(const QString &name, qint64 *owner)
{
    static const QRegularExpression hidden(QStringLiteral(
        "^\\.Lirvena-(snapshot|restore)-(\\d+)-[A-Za-z0-9]{6}(?:-journal|-wal|-shm)?$"));
    static const QRegularExpression part(
        QStringLiteral("^.+\\.(\\d+)-[A-Za-z0-9]{6}\\.part(?:\\.[A-Za-z0-9]{6})?$"));
    if (const QRegularExpressionMatch m = hidden.match(name); m.hasMatch()) {
        *owner = m.captured(2).toLongLong();
        return m.captured(1) == QLatin1String("snapshot") ? Kind::Snapshot : Kind::Restore;
    }
    if (const QRegularExpressionMatch m = part.match(name); m.hasMatch()) {
        *owner = m.captured(1).toLongLong();
        return Kind::Part;
    }
    *owner = 0;
    return Kind::None;
}

// Removes from dir the leftovers of the kinds given whose process has ended.
void sweep(const QString &dir, std::initializer_list<Kind> kinds, QStringList *removed)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        qint64 owner = 0;
        const Kind kind = kindOf(entry.fileName(), &owner);
        // An owner of 0 and a live owner both keep the entry, so the files of a backup that is
        // still running survive.
        if (kind == Kind::None || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()
            || owner == 0 || processAlive(owner))
            continue;
        // A folder (an unpacked restore) is removed with its contents; a symlink to a folder loses
        // only the link.
        const bool gone = entry.isDir() && !entry.isSymLink()
                              ? QDir(entry.absoluteFilePath()).removeRecursively()
                              : QFile::remove(entry.absoluteFilePath());
        if (gone)
            *removed << entry.absoluteFilePath();
    }
}

} // namespace

QString snapshotTemplate(const QString &dir)
{
    return dir + QStringLiteral("/.Lirvena-snapshot-%1-XXXXXX").arg(pid());
}

QString restoreTemplate(const QString &dataDir)
{
    return dataDir + QStringLiteral("/.Lirvena-restore-%1-XXXXXX").arg(pid());
}

QString partTemplate(const QString &archive)
{
    return archive + QStringLiteral(".%1-XXXXXX.part").arg(pid());
}

qint64 ownerOf(const QString &fileName)
{
    qint64 owner = 0;
    kindOf(fileName, &owner);
    return owner;
}

QStringList removeFrom(const QString &dataDir)
{
    QStringList removed;
    const auto all = {Kind::Snapshot, Kind::Restore, Kind::Part};
    sweep(dataDir, all, &removed);
    sweep(QDir(dataDir).filePath(QStringLiteral("backups")), all, &removed);
    removed << removeTempSnapshots();
    return removed;
}

QStringList removeParts(const QString &folder)
{
    QStringList removed;
    sweep(folder, {Kind::Part}, &removed);
    return removed;
}

QStringList removeTempSnapshots()
{
    QStringList removed;
    sweep(QDir::tempPath(), {Kind::Snapshot}, &removed);
    return removed;
}

} // namespace Leftovers
