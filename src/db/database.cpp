#include "database.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "dbbackend.h"
#include "sqldialect.h"
#include "sqlitebackend.h"
#include "statement.h"

namespace {

[[noreturn]] void noConnection()
{
    throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
}

} // namespace

Database::Database() = default;

Database::~Database()
{
    close();
}

void Database::open(const QString &path, Mode mode)
{
    close();
    auto connection = std::make_unique<SqliteConnection>(path, mode, &m_ownCommits);
    m_path = connection->path();
    m_backend = std::move(connection);
    ++m_ownCommits; // books opened anew may hold anything
    OutputGuard::protect(m_path);
    m_readOnly = mode == Mode::ReadOnly;
}

ConnectionBackend &Database::backend() const
{
    if (!m_backend)
        noConnection();
    return *m_backend;
}

const SqlDialect &Database::dialect() const
{
    return backend().dialect();
}

sqlite3 *Database::handle() const
{
    return m_backend ? m_backend->sqliteHandle() : nullptr;
}

void Database::close()
{
    if (m_backend) {
        m_backend.reset();
        OutputGuard::release(m_path);
    }
    m_path.clear();
    m_readOnly = false;
}

void Database::setBusyTimeout(int ms)
{
    if (m_backend)
        m_backend->setBusyTimeout(ms);
}

bool Database::inTransaction() const
{
    return m_backend && m_backend->inTransaction();
}

qint64 Database::dataVersion()
{
    return backend().dataVersion();
}

Database::BooksVersion Database::booksVersion()
{
    return {m_ownCommits, dataVersion()};
}

void Database::exec(const QString &sql, const QVariantMap &params)
{
    Statement st(*this, sql);
    st.bindAll(params);
    while (st.step()) {
    }
}

QVariant Database::scalar(const QString &sql, const QVariantMap &params)
{
    Statement st(*this, sql);
    st.bindAll(params);
    if (!st.step())
        return {};
    return st.value(0);
}

qint64 Database::changes() const
{
    return m_backend ? m_backend->changes() : 0;
}

qint64 Database::lastInsertId() const
{
    return m_backend ? m_backend->lastInsertId() : 0;
}

QStringList Database::tableNames() const
{
    QStringList names;
    if (!m_backend)
        return names;
    Statement st(*this, m_backend->dialect().tableNamesSql());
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
    return scalar(dialect().integrityCheckSql()).toString();
}

QString Database::lastError() const
{
    return m_backend ? m_backend->lastError() : QString();
}

void Database::backupTo(const QString &path)
{
    backend().backupTo(path);
}
