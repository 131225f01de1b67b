#pragma once
// The books in a PostgreSQL database, through libpq: 64-bit integers travel in binary, texts
// and dates ('YYYY-MM-DD') as text, and the server's failures become the same kind of Russian
// sentence as the file's, naming the server and the cause.
#include "dbbackend.h"

#include <QStringList>

#include <vector>

struct pg_conn;
struct pg_result;

class PgConnection final : public ConnectionBackend
{
public:
    // Connects to a postgresql:// address; *commits counts this connection's commits.
    PgConnection(const QString &uri, qint64 *commits);
    ~PgConnection() override;

    // postgresql://user@host:port/name, without the password: how messages name the books.
    QString serverName() const { return m_server; }
    pg_conn *connection() const { return m_conn; }
    // Called by a statement after each command: the rows it changed, and whether it ended a
    // transaction with a commit.
    void commandDone(pg_result *result);
    // The failure of a command (result may be null when the connection failed) as thrown.
    [[noreturn]] void fail(pg_result *result) const;

    const SqlDialect &dialect() const override;
    std::unique_ptr<StatementBackend> prepare(const QString &sql) override;
    bool inTransaction() const override;
    qint64 changes() const override { return m_changes; }
    qint64 lastInsertId() const override;
    void setBusyTimeout(int ms) override;
    qint64 dataVersion() override;
    void backupTo(const QString &path) override;
    QString lastError() const override;

private:
    void run(const char *sql);

    pg_conn *m_conn = nullptr;
    QString m_server;
    qint64 *m_commits;
    qint64 m_changes = 0;
};

// A statement's text as the server takes it: ":name", "?N" and "?" parameters become "$N",
// the schemas SQLite calls temp and main become pg_temp and public, ifnull() coalesce().
struct PgSql {
    QByteArray text;
    std::vector<QByteArray> names; // ":name" of each $N (from 1), empty for a positional one
    QStringList aliases;           // the names given with AS, as written
};
PgSql toPgSql(const QString &sql);

class PgStatement final : public StatementBackend
{
public:
    PgStatement(PgConnection &connection, const QString &sql);
    ~PgStatement() override;

    int parameterIndex(const QByteArray &name) const override;
    bool writes() const override { return m_writes; }
    void bindInt(int index1, qint64 value) override;
    void bindDouble(int index1, double value) override;
    void bindText(int index1, const QByteArray &utf8) override;
    void bindNull(int index1) override;
    bool step() override;
    void reset(bool clearBindings) override;

    int columnCount() const override;
    QString columnName(int i) const override;
    QByteArray declaredType(int i) const override;
    CellType type(int i) const override;
    qint64 int64(int i) const override;
    double real(int i) const override;
    QString text(int i) const override;
    QByteArray blob(int i) const override;
    bool julianDay(int i, qint64 *jd) const override;
    Currency currency(int i) const override;

private:
    struct Param {
        QByteArray value;
        unsigned type = 0; // 0: the server infers it
        int format = 0;    // 1: binary
        bool null = true;
    };
    Param &param(int index1);
    void execute();
    void describe() const;
    void clearResult();
    unsigned columnType(int i) const;
    const char *cell(int i) const;
    int cellLength(int i) const;

    PgConnection &m_connection;
    PgSql m_sql;
    std::vector<Param> m_params;
    bool m_writes = false;
    pg_result *m_result = nullptr;
    mutable pg_result *m_description = nullptr; // the columns, asked before the first run
    int m_row = -1;
    int m_rows = 0;
    int m_runs = 0;
    QByteArray m_prepared; // the server-side name once the statement runs a second time
    std::vector<unsigned> m_preparedTypes;
};
