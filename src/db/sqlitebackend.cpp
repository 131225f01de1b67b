#include "sqlitebackend.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/textorder.h"
#include "dberror.h"
#include "sqldialect.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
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

SqliteConnection::SqliteConnection(const QString &path, Database::Mode mode, qint64 *commits)
{
    using Mode = Database::Mode;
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
    // Called just before each commit of this connection completes; the count is read on this
    // connection's thread, so by then the commit is done.
    sqlite3_commit_hook(
        m_handle,
        [](void *count) {
            ++*static_cast<qint64 *>(count);
            return 0;
        },
        commits);
    sqlite3_extended_result_codes(m_handle, 1);
    sqlite3_busy_timeout(m_handle, Database::DefaultBusyTimeoutMs);
    try {
        setUp(mode);
    } catch (...) {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

void SqliteConnection::setUp(Database::Mode mode)
{
    using Mode = Database::Mode;
    // Reading the catalogue first refuses a damaged or foreign file before any pragma could
    // write to it.
    const qint64 objects = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toLongLong();
    // SQLite takes an empty file for an empty database and would turn it into one; a file
    // without a single table is not a database of ours, and stays as it is.
    if (mode != Mode::CreateNew && objects == 0)
        throw LirvenaError(
            QStringLiteral("Файл %1 не является базой данных: в нём нет ни одной таблицы")
                .arg(QDir::toNativeSeparators(m_path)));
    registerCurrencyFunctions(m_handle);
    registerTextCollation(m_handle);
    scalar(QStringLiteral("PRAGMA foreign_keys=OFF"));
    // Switching to WAL rewrites the file's header: only our own books get it, never another
    // program's database that was opened by mistake, nor a file opened to read.
    if (mode == Mode::CreateNew
        || (mode == Mode::OpenExisting
            && scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' "
                                     "AND name='SprKlient' COLLATE NOCASE"))
                   .isValid()))
        scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (mode != Mode::ReadOnly)
        scalar(QStringLiteral("PRAGMA synchronous=FULL"));
}

QVariant SqliteConnection::scalar(const QString &sql)
{
    SqliteStatement st(m_handle, sql);
    if (!st.step())
        return {};
    return st.type(0) == CellType::Null ? QVariant() : QVariant(st.int64(0));
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_handle);
}

const SqlDialect &SqliteConnection::dialect() const
{
    return SqlDialect::sqlite();
}

std::unique_ptr<StatementBackend> SqliteConnection::prepare(const QString &sql)
{
    return std::make_unique<SqliteStatement>(m_handle, sql);
}

bool SqliteConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_handle);
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 SqliteConnection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

void SqliteConnection::setBusyTimeout(int ms)
{
    sqlite3_busy_timeout(m_handle, ms);
}

qint64 SqliteConnection::dataVersion()
{
    return scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

QString SqliteConnection::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_handle));
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db, rc);
    if (!m_stmt)
        throw LirvenaError(QStringLiteral("Пустой запрос"));
    m_writes = !sqlite3_stmt_readonly(m_stmt);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

int SqliteStatement::parameterIndex(const QByteArray &name) const
{
    return sqlite3_bind_parameter_index(m_stmt, name.constData());
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db, rc);
}

void SqliteStatement::bindInt(int index1, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index1, value));
}

void SqliteStatement::bindDouble(int index1, double value)
{
    check(sqlite3_bind_double(m_stmt, index1, value));
}

void SqliteStatement::bindText(int index1, const QByteArray &utf8)
{
    check(sqlite3_bind_text(m_stmt, index1, utf8.constData(), int(utf8.size()),
                            SQLITE_TRANSIENT));
}

void SqliteStatement::bindNull(int index1)
{
    check(sqlite3_bind_null(m_stmt, index1));
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString message = databaseFailureText(rc, m_db);
    const bool overflow = isOverflowFailure(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
    sqlite3_reset(m_stmt);
    // A sum that does not fit is told apart, so the caller can name what it was summing.
    if (overflow)
        throw NumberOverflow(message);
    throw LirvenaError(message);
}

void SqliteStatement::reset(bool clearBindings)
{
    sqlite3_reset(m_stmt);
    if (clearBindings)
        sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QByteArray SqliteStatement::declaredType(int i) const
{
    const char *decl = sqlite3_column_decltype(m_stmt, i);
    return QByteArray(decl ? decl : "").toUpper();
}

CellType SqliteStatement::type(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return CellType::Integer;
    case SQLITE_FLOAT: return CellType::Real;
    case SQLITE_TEXT: return CellType::Text;
    case SQLITE_NULL: return CellType::Null;
    default: return CellType::Blob;
    }
}

qint64 SqliteStatement::int64(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

double SqliteStatement::real(int i) const
{
    return sqlite3_column_double(m_stmt, i);
}

QString SqliteStatement::text(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    if (!p)
        return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
}

QByteArray SqliteStatement::blob(int i) const
{
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                      sqlite3_column_bytes(m_stmt, i));
}

bool SqliteStatement::julianDay(int i, qint64 *jd) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return p && Dates::julianFromSql(p, sqlite3_column_bytes(m_stmt, i), jd);
}

[[noreturn]] void SqliteStatement::badCurrency(int i) const
{
    // The row is found by the value itself: the statement need not have selected a key.
    const QString table = QString::fromUtf8(sqlite3_column_table_name(m_stmt, i));
    const QString column = QString::fromUtf8(sqlite3_column_origin_name(m_stmt, i));
    QString row = QStringLiteral("?");
    sqlite3_stmt *find = nullptr;
    const QByteArray sql = QStringLiteral("SELECT rowid FROM \"%1\" WHERE \"%2\" = ?1 "
                                          "AND typeof(\"%2\") = typeof(?1) LIMIT 1")
                               .arg(table, column)
                               .toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &find, nullptr) == SQLITE_OK
        && sqlite3_bind_value(find, 1, sqlite3_column_value(m_stmt, i)) == SQLITE_OK
        && sqlite3_step(find) == SQLITE_ROW)
        row = QString::number(sqlite3_column_int64(find, 0));
    sqlite3_finalize(find);
    QString value = text(i);
    if (value.size() > 40)
        value = value.left(40) + QStringLiteral("…");
    throw LirvenaError(QStringLiteral("Таблица %1, столбец %2, строка %3: значение «%4» не "
                                      "является денежной суммой")
                           .arg(table, column, row, value));
}

Currency SqliteStatement::currency(int i) const
{
    const int type = sqlite3_column_type(m_stmt, i);
    // A stored money column holds whole ten-thousandths; anything else there is damage to
    // report, not a number to guess. Computed columns (averages, divisions) are rounded.
    if ((type == SQLITE_FLOAT || type == SQLITE_TEXT) && sqlite3_column_table_name(m_stmt, i)) {
        const double v = sqlite3_column_double(m_stmt, i);
        if (type == SQLITE_TEXT || v != std::trunc(v) || !(std::fabs(v) < 9.2e18))
            badCurrency(i);
        return Currency::fromRaw(qint64(v));
    }
    switch (type) {
    case SQLITE_INTEGER: return Currency::fromRaw(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT: {
        // An average or a division of ten-thousandths: rounded, halves to even, never cut.
        const double v = std::nearbyint(sqlite3_column_double(m_stmt, i));
        if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
            throw LirvenaError(QStringLiteral("Переполнение: число слишком велико"));
        return Currency::fromRaw(qint64(v));
    }
    case SQLITE_TEXT: {
        // Text made by the statement itself would read as whole units, ten thousand times
        // the ten-thousandths it came from: refused like any other bad value.
        throw LirvenaError(notMoneyText(columnName(i), text(i)));
    }
    default: return Currency();
    }
}
