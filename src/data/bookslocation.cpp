/*
 * Finds where the books live: a PostgreSQL address taken from --db, else LIRVENA_DB, else the
 * Database key of the data directory's lirvena.ini, or empty for the data directory's file. A
 * value that is not a server address is refused.
 */
#include "bookslocation.h"
#include "core/error.h"
#include "db/database.h"

#include <QDir>
#include <QSettings>

namespace {

QString &option()
{
    // A function-local static that holds the --db value for the whole process; setOption must be
    // called before server() for it to count.
    static QString value;
    return value;
}

} // namespace

namespace BooksLocation {

void setOption(const QString &address)
{
    option() = address;
}

QString server(const QString &dataDir)
{
    QString named = option();
    if (named.isEmpty())
        named = qEnvironmentVariable("LIRVENA_DB");
    if (named.isEmpty()) {
        const QString ini = QDir(dataDir).filePath(QStringLiteral("lirvena.ini"));
        if (QFileInfo::exists(ini))
            named = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Database"))
                        .toString();
    }
    // The value is trimmed only after the search. An option of nothing but spaces is not empty, so
    // it still stops the search before LIRVENA_DB and the ini file, and then becomes empty.
    named = named.trimmed();
    if (!named.isEmpty() && !Database::isServerAddress(named))
        throw LirvenaError(QStringLiteral("Адрес базы данных «%1» записан неверно: нужен адрес "
                                          "вида postgresql://пользователь@сервер/база")
                               .arg(named));
    return named;
}

} // namespace BooksLocation
