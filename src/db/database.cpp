#include "database.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "dbbackend.h"
#include "pgbackend.h"
#include "schema.h"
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

bool Database::isServerAddress(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"))
           || location.startsWith(QLatin1String("postgres://"));
}

void Database::open(const QString &path, Mode mode)
{
    // Closing first means a refused open leaves no connection at all rather than the previous one.
    close();
    if (isServerAddress(path)) {
        auto connection = std::make_unique<PgConnection>(path, &m_ownCommits);
        m_name = connection->serverName();
        m_backend = std::move(connection);
        m_path = path;
        // Counted like a commit, so booksVersion differs from any value read before this opening.
        ++m_ownCommits;
        m_readOnly = mode == Mode::ReadOnly;
        // If the check or the read-only setting fails, the connection is closed again, so refused
        // server books are never left open.
        try {
            checkServerBooks(mode);
            // On a server, read-only is kept by the session's default for its transactions.
            if (m_readOnly)
                exec(QStringLiteral("SET default_transaction_read_only = on"));
        } catch (...) {
            close();
            throw;
        }
        return;
    }
    auto connection = std::make_unique<SqliteConnection>(path, mode, &m_ownCommits);
    m_path = connection->path();
    m_name = m_path;
    m_backend = std::move(connection);
    ++m_ownCommits; // books opened anew may hold anything
    OutputGuard::protect(m_path);
    m_readOnly = mode == Mode::ReadOnly;
}

void Database::checkServerBooks(Mode mode)
{
    const bool marked = hasTable(QString::fromLatin1(Schema::MarkTable));
    if (mode == Mode::CreateNew) {
        // Refuses a marked database, and also one that already holds a SprKlient table without the
        // mark.
        if (marked || hasTable(QStringLiteral("SprKlient")))
            throw LirvenaError(QStringLiteral("В базе данных %1 уже есть книги программы; она "
                                              "оставлена как есть")
                                   .arg(m_name));
        return;
    }
    if (!marked)
        throw LirvenaError(QStringLiteral("В базе данных %1 нет книг программы: она пуста или "
                                          "принадлежит другой программе")
                               .arg(m_name));
    // The highest Version in the mark table decides. With marks 3 and 5 against a Schema::Version
    // of 4, the books are refused; an empty mark table reads as 0 and passes.
    const qint64 version
        = scalar(QStringLiteral("SELECT max(Version) FROM %1").arg(Schema::MarkTable))
              .toLongLong();
    if (version > Schema::Version)
        throw LirvenaError(QStringLiteral("Книги в базе данных %1 записаны более новой версией "
                                          "программы (схема %2, эта программа знает схему %3); "
                                          "обновите программу")
                               .arg(m_name)
                               .arg(version)
                               .arg(Schema::Version));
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
        // Worked out before m_path is cleared, because release needs the same path that open
        // protected; a server address was never protected.
        const bool file = !isServerAddress(m_path);
        m_backend.reset();
        if (file)
            OutputGuard::release(m_path);
    }
    m_name.clear();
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
    // data_version alone does not move on this connection's own commits, so it is paired with the
    // commit count.
    return {m_ownCommits, dataVersion()};
}

void Database::exec(const QString &sql, const QVariantMap &params)
{
    Statement st(*this, sql);
    st.bindAll(params);
    // Steps to the end so every row of a statement that returns rows is consumed.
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
    // Compared without regard to case.
    return tableNames().contains(name, Qt::CaseInsensitive);
}

QString Database::integrityCheck()
{
    // Only the first column of the first row is returned, so a check that reports several problems
    // shows only its first line.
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
