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

} // namespace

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
