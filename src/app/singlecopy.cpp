#include "singlecopy.h"

#include <QDir>
#include <QtGlobal>
#include <unistd.h>

QString SingleCopyGuard::defaultLockPath()
{
    const QString custom = qEnvironmentVariable("LIRVENA_LOCK_FILE");
    if (!custom.isEmpty())
        return custom;
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Lirvena-%1.lock").arg(getuid()));
}

SingleCopyGuard::SingleCopyGuard(const QString &lockPath) : m_lock(lockPath)
{
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock.setStaleLockTime(0);
}

bool SingleCopyGuard::acquire()
{
    return m_lock.tryLock(0);
}
