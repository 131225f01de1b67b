#include "database.h"
#include "statement.h"
#include "core/error.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <sqlite3.h>

namespace {

void curMul(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto a = Currency::fromRaw(sqlite3_value_int64(argv[0]));
        const auto b = Currency::fromRaw(sqlite3_value_int64(argv[1]));
        sqlite3_result_int64(ctx, (a * b).raw());
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void curDiv(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto a = Currency::fromRaw(sqlite3_value_int64(argv[0]));
        const auto b = Currency::fromRaw(sqlite3_value_int64(argv[1]));
        sqlite3_result_int64(ctx, (a / b).raw());
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

} // namespace

void registerCurrencyFunctions(sqlite3 *handle)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(handle, "cur_mul", 2, flags, nullptr, curMul, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(handle, "cur_div", 2, flags, nullptr, curDiv, nullptr, nullptr,
                               nullptr);
}

Database::Database(const QString &connectionName) : m_connectionName(connectionName) {}

Database::~Database()
{
    close();
}

void Database::open(const QString &path, Mode mode)
{
    close();
    const QFileInfo info(path);
    if (mode == Mode::OpenExisting && !info.isFile())
        throw LirvenaError(QStringLiteral("Файл базы данных не найден: %1").arg(path));
    if (mode == Mode::CreateNew && info.exists())
        throw LirvenaError(QStringLiteral("Файл уже существует: %1").arg(path));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // A URI with mode=rw makes SQLite refuse to create a missing file behind our back.
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                        + (mode == Mode::CreateNew ? QStringLiteral("?mode=rwc")
                                                   : QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    db.setDatabaseName(uri);
    db.setPassword(QString::fromLatin1(Password));
    if (!db.open()) {
        const QString text = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw LirvenaError(text);
    }
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw LirvenaError(QStringLiteral("Драйвер SQLite недоступен"));
    }
    m_handle = *static_cast<sqlite3 *const *>(h.constData());
    m_path = info.absoluteFilePath();
    try {
        // Reading the catalogue first refuses a damaged or foreign file before any pragma
        // could write to it.
        scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        registerCurrencyFunctions(m_handle);
        exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
        scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
    } catch (...) {
        close();
        throw;
    }
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_connectionName)) {
        m_handle = nullptr;
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_handle = nullptr;
    m_path.clear();
}

QSqlDatabase Database::qtDatabase() const
{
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
