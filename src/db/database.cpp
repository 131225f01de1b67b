#include "database.h"
#include "statement.h"
#include "core/error.h"
#include "core/textorder.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <sqlite3.h>

namespace {

// cur_mul and cur_div: a null operand gives null, an overflow or a division by zero the
// error text Currency raises.
template <Currency (Currency::*op)(Currency) const>
void currencyFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto a = Currency::fromRaw(sqlite3_value_int64(argv[0]));
        const auto b = Currency::fromRaw(sqlite3_value_int64(argv[1]));
        sqlite3_result_int64(ctx, (a.*op)(b).raw());
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

int ruCollation(void *, int n1, const void *s1, int n2, const void *s2)
{
    return TextOrder::compare(QString::fromUtf8(static_cast<const char *>(s1), n1),
                              QString::fromUtf8(static_cast<const char *>(s2), n2));
}

} // namespace

void registerTextCollation(sqlite3 *handle)
{
    sqlite3_create_collation_v2(handle, "RU", SQLITE_UTF8, nullptr, ruCollation, nullptr);
}

void registerCurrencyFunctions(sqlite3 *handle)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(handle, "cur_mul", 2, flags, nullptr,
                               currencyFunction<&Currency::operator*>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "cur_div", 2, flags, nullptr,
                               currencyFunction<&Currency::operator/>, nullptr, nullptr, nullptr);
}

Database::Database(const QString &connectionName)
    : m_baseName(connectionName), m_connectionName(connectionName)
{
}

Database::~Database()
{
    close();
}

void Database::open(const QString &path, Mode mode)
{
    close();
    const QFileInfo info(path);
    if (mode != Mode::CreateNew && !info.isFile())
        throw LirvenaError(QStringLiteral("Файл базы данных не найден: %1").arg(path));
    if (mode == Mode::CreateNew && info.exists())
        throw LirvenaError(QStringLiteral("Файл уже существует: %1").arg(path));

    // Another object may hold a connection of the same name; taking it over would leave
    // that object with a dead handle, so this one gets a name of its own.
    static int serial = 0;
    m_connectionName = m_baseName;
    while (QSqlDatabase::contains(m_connectionName))
        m_connectionName = QStringLiteral("%1#%2").arg(m_baseName).arg(++serial);

    sqlite3 *handle = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_registered = true;
        // A URI with mode=rw makes SQLite refuse to create a missing file behind our back.
        QString query = mode == Mode::CreateNew ? QStringLiteral("?mode=rwc")
                        : mode == Mode::ReadOnly ? QStringLiteral("?mode=ro")
                                                 : QStringLiteral("?mode=rw");
        // A reader of a WAL database needs its -shm file; in a folder nobody can write to no
        // writer can be at work either, so the file is read as it stands.
        if (mode == Mode::ReadOnly && !QFileInfo(info.absolutePath()).isWritable()
            && !QFileInfo::exists(info.absoluteFilePath() + QStringLiteral("-wal")))
            query += QStringLiteral("&immutable=1");
        const QString uri =
            QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) + query;
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(uri);
        db.setPassword(QString::fromLatin1(Password));
        QString failure;
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            const QVariant h = db.driver()->handle();
            if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                handle = *static_cast<sqlite3 *const *>(h.constData());
            else
                failure = QStringLiteral("Драйвер SQLite недоступен");
        }
        if (!failure.isEmpty()) {
            db.close();
            db = QSqlDatabase();
            close();
            throw LirvenaError(failure);
        }
    }
    m_handle = handle;
    m_path = info.absoluteFilePath();
    try {
        // Reading the catalogue first refuses a damaged or foreign file before any pragma
        // could write to it.
        const qint64 objects
            = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toLongLong();
        // SQLite takes an empty file for an empty database and would turn it into one; a
        // file without a single table is not a database of ours, and stays as it is.
        if (mode != Mode::CreateNew && objects == 0)
            throw LirvenaError(
                QStringLiteral("Файл %1 не является базой данных: в нём нет ни одной таблицы")
                    .arg(m_path));
        registerCurrencyFunctions(m_handle);
        registerTextCollation(m_handle);
        exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
        // Switching to WAL rewrites the file's header: only our own books get it, never
        // another program's database that was opened by mistake.
        if (mode == Mode::CreateNew
            || (mode == Mode::OpenExisting && hasTable(QStringLiteral("SprKlient"))))
            scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (mode != Mode::ReadOnly)
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
    } catch (...) {
        close();
        throw;
    }
}

void Database::close()
{
    m_handle = nullptr;
    m_path.clear();
    if (!m_registered)
        return; // never touch a connection that belongs to another object
    m_registered = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase Database::qtDatabase() const
{
    if (!m_registered)
        return {};
    return QSqlDatabase::database(m_connectionName, false);
}

void Database::exec(const QString &sql, const QVariantMap &params)
{
    if (!m_handle)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    Statement st(m_handle, sql);
    st.bindAll(params);
    while (st.step()) {
    }
}

QVariant Database::scalar(const QString &sql, const QVariantMap &params)
{
    if (!m_handle)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    Statement st(m_handle, sql);
    st.bindAll(params);
    if (!st.step())
        return {};
    return st.value(0);
}

qint64 Database::changes() const
{
    return m_handle ? sqlite3_changes64(m_handle) : 0;
}

qint64 Database::lastInsertId() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

QStringList Database::tableNames() const
{
    QStringList names;
    if (!m_handle)
        return names;
    Statement st(m_handle, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    while (st.step())
        names << st.text(0);
    return names;
}

bool Database::hasTable(const QString &name) const
{
    return tableNames().contains(name, Qt::CaseInsensitive);
}

QString Database::integrityCheck()
{
    return scalar(QStringLiteral("PRAGMA integrity_check")).toString();
}

QString Database::lastError() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QString();
}
