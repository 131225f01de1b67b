#include "statement.h"
#include "database.h"
#include "dberror.h"
#include "core/currency.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"

#include <cmath>
#include <sqlite3.h>

Statement::Statement(const Database &db, const QString &sql) : m_db(db.handle()), m_sql(sql)
{
    if (!m_db)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db, rc);
    if (!m_stmt)
        throw LirvenaError(QStringLiteral("Пустой запрос"));
    m_writes = !sqlite3_stmt_readonly(m_stmt);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(const QString &name, const QVariant &value)
{
    QByteArray key = name.toUtf8();
    if (!key.startsWith(':'))
        key.prepend(':');
    const int index = sqlite3_bind_parameter_index(m_stmt, key.constData());
    if (index == 0)
        return; // the statement does not use this parameter
    bindAt(index, value);
}

void Statement::bindAll(const QVariantMap &params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        bind(it.key(), it.value());
}

void Statement::bindAt(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (value.metaType() == QMetaType::fromType<Currency>()) {
        rc = sqlite3_bind_int64(m_stmt, index, value.value<Currency>().raw());
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QDate: {
            const QByteArray t = Dates::toSql(value.toDate()).toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    check(rc);
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db, rc);
}

void Statement::bindInt(int index1, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index1, value));
}

void Statement::bindCurrency(int index1, Currency value)
{
    check(sqlite3_bind_int64(m_stmt, index1, value.raw()));
}

void Statement::bindText(int index1, const QString &value)
{
    const QByteArray t = value.toUtf8();
    check(sqlite3_bind_text(m_stmt, index1, t.constData(), int(t.size()), SQLITE_TRANSIENT));
}

void Statement::bindDate(int index1, const QDate &value)
{
    if (!value.isValid()) {
        bindNull(index1);
        return;
    }
    bindText(index1, Dates::toSql(value));
}

void Statement::bindNull(int index1)
{
    check(sqlite3_bind_null(m_stmt, index1));
}

bool Statement::step()
{
    if (m_writes)
        LongOperation::refuseWrite();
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

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Statement::run()
{
    while (step()) {
    }
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

bool Statement::isNull(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

bool Statement::isInteger(int i) const
{
    return sqlite3_column_type(m_stmt, i) == SQLITE_INTEGER;
}

qint64 Statement::int64(int i) const
{
    return sqlite3_column_int64(m_stmt, i);
}

double Statement::real(int i) const
{
    return sqlite3_column_double(m_stmt, i);
}

[[noreturn]] void Statement::badCurrency(int i) const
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

Currency Statement::currency(int i) const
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
        QString value = text(i);
        if (value.size() > 40)
            value = value.left(40) + QStringLiteral("…");
        throw LirvenaError(QStringLiteral("Столбец %1 запроса: значение «%2» не является "
                                          "денежной суммой")
                               .arg(QString::fromUtf8(sqlite3_column_name(m_stmt, i)), value));
    }
    default: return Currency();
    }
}

QString Statement::text(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    if (!p)
        return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
}

QDate Statement::date(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    qint64 jd = 0;
    if (!p || !Dates::julianFromSql(p, sqlite3_column_bytes(m_stmt, i), &jd))
        return {};
    return QDate::fromJulianDay(jd);
}

QVariant Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(m_stmt, i);
    case SQLITE_TEXT: return text(i);
    case SQLITE_NULL: return {};
    default:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                          sqlite3_column_bytes(m_stmt, i));
    }
}
