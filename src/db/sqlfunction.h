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

// A function of two arguments called for what it does with them: `WHERE name(a, b)` hands
// the body the pair of every row the statement reads, and is false, so no row comes back.
// Much cheaper than stepping through a million rows to read two columns each. Each value
// reaches the body with its kind: a whole number, null, or anything else (a fraction, a
// text), which the body has to treat on its own.
class ScopedPairVisitor
{
public:
    enum class Kind { Whole, Null, Other };
    struct Value {
        Kind kind;
        qint64 whole;  // the number when kind is Whole
    };
    using Body = std::function<void(Value a, Value b)>;

    ScopedPairVisitor(Database &db, const QString &name, Body body);
    ~ScopedPairVisitor();
    ScopedPairVisitor(const ScopedPairVisitor &) = delete;
    ScopedPairVisitor &operator=(const ScopedPairVisitor &) = delete;

private:
    Database &m_db;
    QByteArray m_name;
    Body m_body;
};
