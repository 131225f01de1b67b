#pragma once
// An SQL function of one integer argument, registered on a connection for the lifetime of
// this object: lets one UPDATE write values computed in C++ for many rows at once.
#include <QString>

#include <functional>
#include <optional>

class Database;

class ScopedSqlFunction
{
public:
    // The body maps its argument to a value, or to null (nullopt); a non-integer argument
    // gives null without calling it.
    using Body = std::function<std::optional<qint64>(qint64)>;

    ScopedSqlFunction(Database &db, const QString &name, Body body);
    ~ScopedSqlFunction();
    ScopedSqlFunction(const ScopedSqlFunction &) = delete;
    ScopedSqlFunction &operator=(const ScopedSqlFunction &) = delete;

private:
    Database &m_db;
    QByteArray m_name;
    Body m_body;
};

// A function called for what it does with its arguments: `WHERE name(a, b, ...)` hands the
// body the values of every row the statement reads, and is false, so no row comes back.
// Much cheaper than stepping through a million rows to read a few columns each. Each value
// reaches the body with its kind (a whole number, null, or anything else: a fraction, a
// text) and as a whole number the way the database converts it (null as 0).
class ScopedRowVisitor
{
public:
    enum class Kind { Whole, Null, Other };
    struct Value {
        Kind kind;
        qint64 whole;
    };
    using Body = std::function<void(const Value *values)>;

    ScopedRowVisitor(Database &db, const QString &name, int arguments, Body body);
    ~ScopedRowVisitor();
    ScopedRowVisitor(const ScopedRowVisitor &) = delete;
    ScopedRowVisitor &operator=(const ScopedRowVisitor &) = delete;

private:
    Database &m_db;
    QByteArray m_name;
    int m_arguments;
    Body m_body;
};
