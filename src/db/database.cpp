#include "database.h"
#include "statement.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "core/textorder.h"
#include "dberror.h"

#include <QDir>
#include <QFileInfo>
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
    const int rc
        = sqlite3_create_collation_v2(handle, "RU", SQLITE_UTF8, nullptr, ruCollation, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(handle, rc);
}

void registerCurrencyFunctions(sqlite3 *handle)
{
    // A function missing here would only show later, as "no such function" while posting.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    using Function = void (*)(sqlite3_context *, int, sqlite3_value **);
    const std::pair<const char *, Function> functions[] = {
        {"cur_mul", currencyFunction<&Currency::operator*>},
        {"cur_div", currencyFunction<&Currency::operator/>}};
    for (const auto &[name, function] : functions) {
        const int rc = sqlite3_create_function_v2(handle, name, 2, flags, nullptr, function,
                                                  nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throwDatabaseFailure(handle, rc);
    }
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
        throw LirvenaError(QStringLiteral("Файл базы данных не найден: %1")
                               .arg(QDir::toNativeSeparators(path)));
    if (mode == Mode::CreateNew && info.exists())
        throw LirvenaError(QStringLiteral("Файл уже существует: %1")
                               .arg(QDir::toNativeSeparators(path)));

    // Only CreateNew may make the file: the other modes never leave an empty database
    // behind a wrong path.
    // A connection belongs to one thread at a time; work on a worker thread opens its own.
    // Serializing every call would cost a fifth of reading a million rows.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    switch (mode) {
    case Mode::OpenExisting: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::CreateNew: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    const QString absolute = info.absoluteFilePath();
    QString uri = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded);
    // A reader of a WAL database needs its -shm file; in a folder nobody can write to no
    // writer can be at work either, so the file is read as it stands.
    if (mode == Mode::ReadOnly && !QFileInfo(info.absolutePath()).isWritable()
        && !QFileInfo::exists(absolute + QStringLiteral("-wal")))
        uri += QStringLiteral("?immutable=1");
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString own = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                   : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        throw LirvenaError(databaseFailureText(rc, absolute, own));
    }
    m_handle = handle;
    m_path = absolute;
    ++m_ownCommits; // a file opened anew may hold anything
    // Called just before each commit of this connection completes; the count is read on this
    // connection's thread, so by then the commit is done.
    sqlite3_commit_hook(
        m_handle,
        [](void *self) {
            ++static_cast<Database *>(self)->m_ownCommits;
            return 0;
        },
        this);
    OutputGuard::protect(m_path);
    m_readOnly = mode == Mode::ReadOnly;
    sqlite3_extended_result_codes(m_handle, 1);
    sqlite3_busy_timeout(m_handle, DefaultBusyTimeoutMs);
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
                    .arg(QDir::toNativeSeparators(m_path)));
        registerCurrencyFunctions(m_handle);
        registerTextCollation(m_handle);
        exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
        // Switching to WAL rewrites the file's header: only our own books get it, never
        // another program's database that was opened by mistake, nor a file opened to read.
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
    if (m_handle) {
        sqlite3_close_v2(m_handle);
        OutputGuard::release(m_path);
    }
    m_handle = nullptr;
    m_path.clear();
    m_readOnly = false;
}

void Database::setBusyTimeout(int ms)
{
    if (m_handle)
        sqlite3_busy_timeout(m_handle, ms);
}

bool Database::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle);
}

qint64 Database::dataVersion()
{
    return scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

Database::BooksVersion Database::booksVersion()
{
    return {m_ownCommits, dataVersion()};
}

void Database::exec(const QString &sql, const QVariantMap &params)
{
    if (!m_handle)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    Statement st(*this, sql);
    st.bindAll(params);
    while (st.step()) {
    }
}

QVariant Database::scalar(const QString &sql, const QVariantMap &params)
{
    if (!m_handle)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    Statement st(*this, sql);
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
    Statement st(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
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
