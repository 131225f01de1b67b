// The online backup of the open database into a file of its own.
#include "sqlitebackend.h"
#include "core/error.h"
#include "dberror.h"

#include <QFile>
#include <QThread>
#include <sqlite3.h>

namespace {

// A full disk or a folder the user may not write to reads as such; anything else keeps the
// database's own text after what failed.
QString failure(sqlite3 *handle, int rc, const QString &path)
{
    const QString own = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    const QString known = databaseFailureText(rc, path, own);
    if (known != own)
        return known;
    return QStringLiteral("Не удалось записать копию базы данных в файл %1: %2").arg(path, own);
}

} // namespace

void SqliteConnection::backupTo(const QString &path)
{
    QFile::remove(path);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));

    sqlite3 *dest = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const int opened = sqlite3_open_v2(name.constData(), &dest,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString message = failure(dest, opened, path);
        sqlite3_close(dest);
        QFile::remove(path);
        throw LirvenaError(message);
    }
    QString message;
    if (sqlite3_backup *b = sqlite3_backup_init(dest, "main", m_handle, "main")) {
        // One step copies every page under a single read transaction: a snapshot, even
        // while another connection writes. A writer holding the file only delays it.
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 200; ++attempt) {
            rc = sqlite3_backup_step(b, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            QThread::msleep(25);
        }
        // The finish reports a failure of the copy's last writes that the step may not have.
        const int finished = sqlite3_backup_finish(b);
        if (rc == SQLITE_DONE && finished != SQLITE_OK)
            rc = finished;
        if (rc != SQLITE_DONE)
            message = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                ? databaseFailureText(rc, m_path, QString::fromUtf8(sqlite3_errstr(rc)))
                : failure(dest, rc, path);
    } else {
        message = failure(dest, sqlite3_errcode(dest), path);
    }
    // The copy carries the source's WAL flag; a file that leaves home alone should not.
    if (message.isEmpty()) {
        const int rc = sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            message = failure(dest, rc, path);
    }
    if (sqlite3_close(dest) != SQLITE_OK && message.isEmpty())
        message = QStringLiteral("Не удалось закрыть копию базы данных %1").arg(path);
    if (!message.isEmpty()) {
        QFile::remove(path);
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        throw LirvenaError(message);
    }
}
