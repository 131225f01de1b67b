/*
 * Keeps a mutex-guarded list of open database paths and refuses output files that would write onto
 * one of them or onto its -wal, -shm or -journal companions. A target counts as the books when its
 * resolved path matches a companion's resolved path, with symbolic links followed and the folder
 * made canonical, or when both names stat to the same device and inode, which also catches hard
 * links. protect and release need to pair up for each path, since the list can hold a path more
 * than once and release removes a single entry.
 */
#include "outputguard.h"
#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <sys/stat.h>

namespace {

// The empty suffix stands for the database file itself.
constexpr const char *Companions[] = {"", "-wal", "-shm", "-journal"};

QMutex &guardMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList &protectedPaths()
{
    static QStringList paths;
    return paths;
}

// Where a write to path ends up: links followed as far as they lead, the folder made
// canonical. A name that does not exist yet still resolves through its folder.
QString resolved(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // At most 40 hops, so a loop of links ends; a link that points to itself stops at once.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        const QString target = info.symLinkTarget();
        if (target.isEmpty() || target == current)
            break;
        current = target;
    }
    const QFileInfo info(current);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // For a folder that does not exist, canonicalFilePath is empty, and the plain absolute path is
    // used instead.
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // stat fails for a name that does not exist yet, which counts as not the same file; the path
    // comparison covers that case.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

namespace OutputGuard {

void protect(const QString &databasePath)
{
    const QMutexLocker lock(&guardMutex());
    protectedPaths().append(QFileInfo(databasePath).absoluteFilePath());
}

void release(const QString &databasePath)
{
    const QMutexLocker lock(&guardMutex());
    protectedPaths().removeOne(QFileInfo(databasePath).absoluteFilePath());
}

bool landsOnBooks(const QString &target)
{
    if (target.isEmpty())
        return false;
    // The target is resolved before the lock is taken; only the list needs the mutex.
    const QString where = resolved(target);
    const QMutexLocker lock(&guardMutex());
    for (const QString &database : std::as_const(protectedPaths())) {
        for (const char *suffix : Companions) {
            const QString companion = database + QLatin1String(suffix);
            if (where == resolved(companion) || sameFile(target, companion))
                return true;
        }
    }
    return false;
}

void refuse(const QString &target)
{
    if (landsOnBooks(target))
        throw LirvenaError(
            QStringLiteral("Файл %1 - это файл базы данных: выберите для записи другой файл")
                .arg(QDir::toNativeSeparators(target)));
}

} // namespace OutputGuard
