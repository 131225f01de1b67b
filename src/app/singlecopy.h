#pragma once
// The single-copy guard: a lock the system frees when its process ends, so a second copy
// gives up at once and a copy that crashed never blocks the next start.
#include <QLockFile>
#include <QString>
#include <memory>

class SingleCopyGuard
{
public:
    // The lock lives in the system's temporary folder; LIRVENA_LOCK_FILE names another.
    static QString defaultLockPath();
    explicit SingleCopyGuard(const QString &lockPath = defaultLockPath());
    // True when this process is the only copy; never waits.
    bool acquire();

private:
    QLockFile m_lock;
};
