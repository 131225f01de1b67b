#pragma once
// A fresh, empty database on the throw-away test server (scripts/pg-test-server.sh, whose
// address scripts/test.sh exports as LIRVENA_TEST_PG), dropped again at the end. Tests that
// need the server skip without it.
#include "db/database.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

// The server's own test database holds no books: it is opened as a database to create them in.
class PgTestDatabase
{
public:
    static QString serverUri() { return qEnvironmentVariable("LIRVENA_TEST_PG"); }

    PgTestDatabase()
    {
        static int serial = 0;
        m_name = QStringLiteral("lirvena_t%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(++serial);
        Database admin;
        admin.open(serverUri(), Database::Mode::CreateNew);
        admin.exec(QStringLiteral("CREATE DATABASE ") + m_name);
    }
    ~PgTestDatabase()
    {
        try {
            Database admin;
            admin.open(serverUri(), Database::Mode::CreateNew);
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        } catch (...) {
        }
    }
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    // The server's address with this database in place of the test server's own.
    QString uri() const { return withDatabase(m_name); }
    static QString withDatabase(const QString &name)
    {
        QString uri = serverUri();
        static const QRegularExpression path(QStringLiteral("(://[^/?]*)/[^?]*"));
        return uri.replace(path, QStringLiteral("\\1/") + name);
    }

private:
    QString m_name;
};
