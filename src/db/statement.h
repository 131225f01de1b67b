#pragma once
// A prepared statement on a Database: binds values by name or position, steps through rows
// and reads typed columns without a QVariant per cell (fast enough for a million rows). The
// statement backend of the connection's engine does the work.
// Failures throw LirvenaError with the Russian sentence of the database's failure.
// A statement that writes is refused while a long operation has handed control to other
// windows (LongOperation::writesRefused()): it would join that operation's transaction.
#include "core/currency.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class Database;
class StatementBackend;
struct sqlite3_stmt;

class Statement
{
public:
    Statement(const Database &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(const QString &name, const QVariant &value);
    void bindAll(const QVariantMap &params);
    void bindAt(int index1, const QVariant &value);
    // Typed binds by position (from 1), for loops that bind millions of values.
    void bindInt(int index1, qint64 value);
    void bindCurrency(int index1, Currency value);
    void bindText(int index1, const QString &value);
    // An invalid date binds null.
    void bindDate(int index1, const QDate &value);
    void bindNull(int index1);
    // True while a row is available; throws on error.
    bool step();
    // Makes the statement ready to run again; bindings are cleared.
    void reset();
    // Runs a statement without a result row to its end and makes it ready to run again,
    // keeping the bindings.
    void run();

    int columnCount() const;
    QString columnName(int i) const;
    bool isNull(int i) const;
    bool isInteger(int i) const;
    qint64 int64(int i) const;
    double real(int i) const;
    // Stored ten-thousandths; a REAL or text cell is converted.
    Currency currency(int i) const;
    QString text(int i) const;
    QDate date(int i) const;
    QVariant value(int i) const;
    // For the classes of the db layer only.
    StatementBackend &backend() const { return *m_backend; }
    // The SQLite statement, or null for books elsewhere.
    sqlite3_stmt *raw() const;

private:
    std::unique_ptr<StatementBackend> m_backend;
    bool m_writes = false; // changes the database (not a plain read)
};
