#include "sqlfunction.h"
#include "database.h"
#include "dberror.h"
#include "core/error.h"

#include <sqlite3.h>

namespace {

void callBody(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *body = static_cast<const ScopedSqlFunction::Body *>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        if (const auto v = (*body)(sqlite3_value_int64(argv[0])))
            sqlite3_result_int64(ctx, *v);
        else
            sqlite3_result_null(ctx);
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

ScopedPairVisitor::Value pairValue(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return {ScopedPairVisitor::Kind::Whole, sqlite3_value_int64(v)};
    case SQLITE_NULL: return {ScopedPairVisitor::Kind::Null, 0};
    default: return {ScopedPairVisitor::Kind::Other, 0};
    }
}

void callVisitor(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *body = static_cast<const ScopedPairVisitor::Body *>(sqlite3_user_data(ctx));
    try {
        (*body)(pairValue(argv[0]), pairValue(argv[1]));
        sqlite3_result_int(ctx, 0);
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

} // namespace

ScopedPairVisitor::ScopedPairVisitor(Database &db, const QString &name, Body body)
    : m_db(db), m_name(name.toUtf8()), m_body(std::move(body))
{
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    const int rc = sqlite3_create_function_v2(m_db.handle(), m_name.constData(), 2,
                                              SQLITE_UTF8 | SQLITE_DIRECTONLY, &m_body,
                                              callVisitor, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db.handle(), rc);
}

ScopedPairVisitor::~ScopedPairVisitor()
{
    if (m_db.isOpen())
        sqlite3_create_function_v2(m_db.handle(), m_name.constData(), 2, SQLITE_UTF8, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
}

ScopedSqlFunction::ScopedSqlFunction(Database &db, const QString &name, Body body)
    : m_db(db), m_name(name.toUtf8()), m_body(std::move(body))
{
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    const int rc = sqlite3_create_function_v2(m_db.handle(), m_name.constData(), 1,
                                              SQLITE_UTF8 | SQLITE_DIRECTONLY, &m_body, callBody,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db.handle(), rc);
}

ScopedSqlFunction::~ScopedSqlFunction()
{
    if (m_db.isOpen())
        sqlite3_create_function_v2(m_db.handle(), m_name.constData(), 1, SQLITE_UTF8, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
}
