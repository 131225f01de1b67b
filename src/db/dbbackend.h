#pragma once
// What Database and Statement forward to: one open connection, and one prepared statement on
// it, of one engine. Only the classes of the db layer see these; every failure is thrown as
// LirvenaError with the Russian sentence naming the books and the cause.
#include "core/currency.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>

class SqlDialect;
struct sqlite3;
struct sqlite3_stmt;

enum class CellType { Null, Integer, Real, Text, Blob };

class StatementBackend
{
public:
    virtual ~StatementBackend() = default;
    // The position of ":name" from 1, or 0 when the statement does not use it.
    virtual int parameterIndex(const QByteArray &name) const = 0;
    // True for a statement that changes the books.
    virtual bool writes() const = 0;
    virtual void bindInt(int index1, qint64 value) = 0;
    virtual void bindDouble(int index1, double value) = 0;
    virtual void bindText(int index1, const QByteArray &utf8) = 0;
    virtual void bindNull(int index1) = 0;
    virtual bool step() = 0;
    // Ready to run again, with or without the bindings.
    virtual void reset(bool clearBindings) = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    // The type the column is declared with in its table, upper case; empty for a computed one.
    virtual QByteArray declaredType(int i) const = 0;
    virtual CellType type(int i) const = 0;
    virtual qint64 int64(int i) const = 0;
    virtual double real(int i) const = 0;
    virtual QString text(int i) const = 0;
    virtual QByteArray blob(int i) const = 0;
    // The Julian day of a stored 'YYYY-MM-DD'; false for null or anything else.
    virtual bool julianDay(int i, qint64 *jd) const = 0;
    virtual Currency currency(int i) const = 0;

    virtual sqlite3_stmt *sqliteHandle() const { return nullptr; }
};

class ConnectionBackend
{
public:
    virtual ~ConnectionBackend() = default;
    virtual const SqlDialect &dialect() const = 0;
    virtual std::unique_ptr<StatementBackend> prepare(const QString &sql) = 0;
    virtual bool inTransaction() const = 0;
    virtual qint64 changes() const = 0;
    virtual qint64 lastInsertId() const = 0;
    virtual void setBusyTimeout(int ms) = 0;
    // Changes when another connection commits a change.
    virtual qint64 dataVersion() = 0;
    virtual void backupTo(const QString &path) = 0;
    virtual QString lastError() const = 0;

    virtual sqlite3 *sqliteHandle() const { return nullptr; }
};
