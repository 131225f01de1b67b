#include "leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>

namespace Leftovers {

namespace {

QString pid()
{
    return QString::number(QCoreApplication::applicationPid());
}

bool processAlive(qint64 id)
{
    if (id <= 0 || id != qint64(pid_t(id)))
        return false;
    // Signal 0 only asks whether the process exists; EPERM means it does, as another user's.
    return ::kill(pid_t(id), 0) == 0 || errno == EPERM;
}

// The process number in a leftover's name, or 0 when the name is not one of ours.
qint64 ownerOf(const QString &name)
{
    static const QRegularExpression hidden(QStringLiteral(
        "^\\.Lirvena-(?:snapshot|restore)-(\\d+)-[A-Za-z0-9]{6}(?:-journal|-wal|-shm)?$"));
    static const QRegularExpression part(QStringLiteral("^.+\\.(\\d+)-[A-Za-z0-9]{6}\\.part$"));
    for (const QRegularExpression *re : {&hidden, &part}) {
        const QRegularExpressionMatch m = re->match(name);
        if (m.hasMatch())
            return m.captured(1).toLongLong();
    }
    return 0;
}

void sweep(const QString &dir, QStringList *removed)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const qint64 owner = ownerOf(entry.fileName());
        if (owner == 0 || processAlive(owner))
            continue;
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

QStringList removeFrom(const QString &dataDir)
{
    QStringList removed;
    sweep(dataDir, &removed);
    sweep(QDir(dataDir).filePath(QStringLiteral("backups")), &removed);
    return removed;
}

} // namespace Leftovers
