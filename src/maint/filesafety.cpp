/*
 * Makes a file write survive a crash with POSIX calls. syncFile opens the file read-only and
 * fsyncs it, throwing with the system's reason if either step fails. syncDir does the same for a
 * folder, so that a rename into it is durable, but stays silent on failure. renameReplacing throws
 * when std::rename fails. Callers sync the file, rename it, then sync the folder.
 */
#include "filesafety.h"
#include "core/error.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FileSafety {

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // errno is read before close, which could otherwise overwrite the reason.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw LirvenaError(QStringLiteral("Не удалось записать на диск файл %1: %2")
                               .arg(path, reason));
    }
    ::close(fd);
}

void syncDir(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void renameReplacing(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
        != 0)
        throw LirvenaError(QStringLiteral("Не удалось переименовать %1 в %2: %3")
                               .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace FileSafety
