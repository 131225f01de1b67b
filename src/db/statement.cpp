/*
 * Wraps the statement that the Database's connection backend prepares, and adds what the backend
 * lacks. It binds by name while skipping parameters the SQL never uses, picks the bind for a
 * QVariant by its type, refuses a writing step during a long operation, and reads dates through
 * Julian day numbers. Column readers pass straight to the backend.
 */
#include "statement.h"
#include "database.h"
#include "dbbackend.h"
#include "core/currency.h"
#include "core/dates.h"
#include "core/longoperation.h"

Statement::Statement(const Database &db, const QString &sql)
    : m_backend(db.backend().prepare(sql))
{
    // Cached so that step need not ask the backend on every row.
    m_writes = m_backend->writes();
}

Statement::~Statement() = default;

sqlite3_stmt *Statement::raw() const
{
    return m_backend->sqliteHandle();
}

void Statement::bind(const QString &name, const QVariant &value)
{
    // "date" and ":date" both look up ":date".
    QByteArray key = name.toUtf8();
    if (!key.startsWith(':'))
        key.prepend(':');
    const int index = m_backend->parameterIndex(key);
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
    if (!value.isValid() || value.isNull()) {
        m_backend->bindNull(index);
        return;
    }
    // Checked before the switch: Currency's type id would fall to the default and bind as text. It
    // binds raw ten-thousandths instead.
    if (value.metaType() == QMetaType::fromType<Currency>()) {
        m_backend->bindInt(index, value.value<Currency>().raw());
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: m_backend->bindInt(index, value.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: m_backend->bindDouble(index, value.toDouble()); break;
    case QMetaType::QDate: bindDate(index, value.toDate()); break;
    default: m_backend->bindText(index, value.toString().toUtf8()); break;
    }
}

void Statement::bindInt(int index1, qint64 value)
{
    m_backend->bindInt(index1, value);
}

void Statement::bindCurrency(int index1, Currency value)
{
    m_backend->bindInt(index1, value.raw());
}

void Statement::bindText(int index1, const QString &value)
{
    m_backend->bindText(index1, value.toUtf8());
}

void Statement::bindDate(int index1, const QDate &value)
{
    // Dates go in as Dates::toSql text; date() reads them back through julianDay.
    if (!value.isValid()) {
        bindNull(index1);
        return;
    }
    bindText(index1, Dates::toSql(value));
}

void Statement::bindNull(int index1)
{
    m_backend->bindNull(index1);
}

bool Statement::step()
{
    // Checked on every step, so a statement prepared before a long operation began is refused too.
    if (m_writes)
        LongOperation::refuseWrite();
    return m_backend->step();
}

void Statement::reset()
{
    // Cleared bindings make any parameter left unbound on the next run null.
    m_backend->reset(true);
}

void Statement::run()
{
    // Rows are discarded. reset(false) keeps the bindings, so a loop rebinds only what changes.
    while (step()) {
    }
    m_backend->reset(false);
}

int Statement::columnCount() const
{
    return m_backend->columnCount();
}

QString Statement::columnName(int i) const
{
    return m_backend->columnName(i);
}

bool Statement::isNull(int i) const
{
    return m_backend->type(i) == CellType::Null;
}

bool Statement::isInteger(int i) const
{
    return m_backend->type(i) == CellType::Integer;
}

qint64 Statement::int64(int i) const
{
    return m_backend->int64(i);
}

double Statement::real(int i) const
{
    return m_backend->real(i);
}

Currency Statement::currency(int i) const
{
    return m_backend->currency(i);
}

QString Statement::text(int i) const
{
    return m_backend->text(i);
}

QDate Statement::date(int i) const
{
    qint64 jd = 0;
    // Null or unparsable text gives an invalid QDate.
    if (!m_backend->julianDay(i, &jd))
        return {};
    return QDate::fromJulianDay(jd);
}

QVariant Statement::value(int i) const
{
    switch (m_backend->type(i)) {
    // Wrapped as qint64 so the QVariant holds a LongLong.
    case CellType::Integer: return QVariant::fromValue<qint64>(m_backend->int64(i));
    case CellType::Real: return m_backend->real(i);
    case CellType::Text: return m_backend->text(i);
    case CellType::Null: return {};
    case CellType::Blob: break;
    }
    return m_backend->blob(i);
}
