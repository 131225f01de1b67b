/*
 * Registers C++ callbacks as SQLite functions for the life of a ScopedSqlFunction or
 * ScopedRowVisitor. Each constructor first checks through sqliteOf that the books are open in an
 * SQLite file, then registers the name with the object's own m_body as user data, and each
 * destructor removes the name while the connection is open. SQLite keeps that pointer to m_body,
 * so the object has to stay put until destroyed. callBody and callVisitor convert SQLite's values
 * for the bodies and turn a LirvenaError into an error of the running statement.
 */
#include "sqlfunction.h"
#include "database.h"
#include "dberror.h"
#include "core/error.h"

#include <sqlite3.h>

namespace {

// A NULL, real, text or blob argument gives NULL without calling the body, and so does a body's
// nullopt; the length -1 lets SQLite read the message up to its terminating zero.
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

void callVisitor(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const auto *body = static_cast<const ScopedRowVisitor::Body *>(sqlite3_user_data(ctx));
    // Eight slots match the constructor's limit of one to eight arguments.
    ScopedRowVisitor::Value values[8];
    for (int i = 0; i < argc && i < 8; ++i) {
        switch (sqlite3_value_type(argv[i])) {
        case SQLITE_INTEGER: values[i].kind = ScopedRowVisitor::Kind::Whole; break;
        case SQLITE_NULL: values[i].kind = ScopedRowVisitor::Kind::Null; break;
        default: values[i].kind = ScopedRowVisitor::Kind::Other; break;
        }
        // Read for every kind, so NULL arrives as 0 and a fraction or a text as SQLite converts
        // it.
        values[i].whole = sqlite3_value_int64(argv[i]);
    }
    try {
        (*body)(values);
        sqlite3_result_int(ctx, 0);
    } catch (const LirvenaError &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// Functions written in C++ run inside SQLite only.
sqlite3 *sqliteOf(const Database &db)
{
    if (!db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    if (!db.handle())
        throw LirvenaError(QStringLiteral("Это действие пока выполняется только над книгами в "
                                          "файле базы данных"));
    return db.handle();
}

} // namespace

ScopedRowVisitor::ScopedRowVisitor(Database &db, const QString &name, int arguments,
                                   Body body)
    : m_db(db), m_name(name.toUtf8()), m_arguments(arguments), m_body(std::move(body))
{
    // Called only for its checks: it throws on a closed or non-SQLite connection before anything
    // is registered.
    sqliteOf(m_db);
    if (arguments < 1 || arguments > 8)
        throw LirvenaError(QStringLiteral("Функция %1: от одного до восьми аргументов")
                               .arg(name));
    // SQLITE_DIRECTONLY keeps the function out of triggers, views and schema definitions; the
    // argument count is fixed here, so callVisitor's argc always equals it.
    const int rc = sqlite3_create_function_v2(m_db.handle(), m_name.constData(), arguments,
                                              SQLITE_UTF8 | SQLITE_DIRECTONLY, &m_body,
                                              callVisitor, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwDatabaseFailure(m_db.handle(), rc);
}

ScopedRowVisitor::~ScopedRowVisitor()
{
    // Registering the same name and count with no callbacks removes the function.
    if (m_db.isOpen())
        sqlite3_create_function_v2(m_db.handle(), m_name.constData(), m_arguments, SQLITE_UTF8,
                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

ScopedSqlFunction::ScopedSqlFunction(Database &db, const QString &name, Body body)
    : m_db(db), m_name(name.toUtf8()), m_body(std::move(body))
{
    sqliteOf(m_db);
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
