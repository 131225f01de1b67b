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
