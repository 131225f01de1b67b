#include "booksbusy.h"
#include "database.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

BooksBusyMark::BooksBusyMark(const Database &db, const QString &what)
{
    // A server keeps its own locks; the mark is for the books in a file.
    if (db.path().isEmpty() || db.isReadOnly() || Database::isServerAddress(db.path()))
        return;
    const QString file = markFile(db.path());
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Another program's mark stands: the database's own lock decides who writes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const QByteArray name = what.toUtf8();
    if (::ftruncate(fd, 0) != 0 || ::write(fd, name.constData(), size_t(name.size())) != name.size()) {
        ::close(fd);
        return;
    }
    m_file = file;
    m_fd = fd;
}

BooksBusyMark::~BooksBusyMark()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: nobody reads a name that no longer holds.
    ::unlink(QFile::encodeName(m_file).constData());
    ::close(m_fd);
}

QString BooksBusyMark::heldBy(const QString &databaseFile)
{
    if (databaseFile.isEmpty() || Database::isServerAddress(databaseFile))
        return {};
    const int fd = ::open(QFile::encodeName(markFile(databaseFile)).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QString name;
    // A mark nobody holds was left by a program that ended without removing it.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            name = QString::fromUtf8(buffer, qsizetype(n)).trimmed();
    }
    ::close(fd);
    return name;
}

QString BooksBusyMark::markFile(const QString &databaseFile)
{
    // The same books reached by another path (a link, "..") share one mark.
    const QString canonical = QFileInfo(databaseFile).canonicalFilePath();
    return (canonical.isEmpty() ? databaseFile : canonical) + QStringLiteral("-busy");
}
