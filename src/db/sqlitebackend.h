/*
 * Declares the SQLite backend behind the engine-neutral ConnectionBackend and StatementBackend
 * interfaces. SqliteConnection owns one sqlite3 handle, which its constructor opens, checks and
 * sets up, and hands out SqliteStatement objects that borrow that handle without closing it.
 */
#pragma once
// The books in an SQLite file (Lirvena.mde), through SQLite's own API.
#include "database.h"
#include "dbbackend.h"

class SqliteConnection final : public ConnectionBackend
{
public:
    // Opens path as Database::open describes; counts this connection's commits in *commits.
    SqliteConnection(const QString &path, Database::Mode mode, qint64 *commits);
    ~SqliteConnection() override;

    // The absolute path of the file.
    QString path() const { return m_path; }

    const SqlDialect &dialect() const override;
    std::unique_ptr<StatementBackend> prepare(const QString &sql) override;
    bool inTransaction() const override;
    qint64 changes() const override;
    qint64 lastInsertId() const override;
    void setBusyTimeout(int ms) override;
    qint64 dataVersion() override;
    void backupTo(const QString &path) override;
    QString lastError() const override;
    sqlite3 *sqliteHandle() const override { return m_handle; }

private:
    // Reads sqlite_master before anything writes, registers cur_mul, cur_div and the RU collation,
    // turns foreign keys off, and switches to WAL only for a new file or one holding SprKlient.
    void setUp(Database::Mode mode);
    // First column of the first row as an integer; invalid when there is no row or the cell is
    // null.
    QVariant scalar(const QString &sql);

    QString m_path;
    sqlite3 *m_handle = nullptr;
};

class SqliteStatement final : public StatementBackend
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement() override;

    int parameterIndex(const QByteArray &name) const override;
    // Fixed once at prepare time from sqlite3_stmt_readonly.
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
    // Refuses stored text or fractional REAL values, and rounds computed REAL values half to even.
    Currency currency(int i) const override;
    sqlite3_stmt *sqliteHandle() const override { return m_stmt; }

private:
    void check(int rc) const;
    [[noreturn]] void badCurrency(int i) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_writes = false;
};
