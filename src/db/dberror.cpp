/*
 * Builds the Russian message a user sees for an SQLite failure. The primary result code picks a
 * sentence naming the cause and the file, and the database's own text follows it. The overloads
 * meet in databaseFailureText(int, QString, QString): the one taking a connection reads the
 * message and file name from it, and throwDatabaseFailure throws the result.
 */
#include "dberror.h"
#include "booksbusy.h"
#include "core/currency.h"
#include "core/error.h"
#include "schema.h"

#include <QDir>
#include <sqlite3.h>

bool isOverflowFailure(int code, const QString &ownText)
{
    // The low byte of an extended result code is its primary code, so an extended SQLITE_ERROR
    // carrying the overflow text counts too.
    return (code & 0xff) == SQLITE_ERROR
           && (ownText == QLatin1String("integer overflow")
               || ownText == NumberOverflow::defaultText());
}

QString overflowText(const QString &name)
{
    return QStringLiteral("Сумма значений в базе данных %1 не помещается в число: проверьте "
                          "количества, цены и суммы движений товаров")
        .arg(name);
}

QString notMoneyText(const QString &column, QString value)
{
    // A value longer than 40 characters is cut to 40 and marked with an ellipsis.
    if (value.size() > 40)
        value = value.left(40) + QStringLiteral("…");
    return QStringLiteral("Столбец %1 запроса: значение «%2» не является денежной суммой")
        .arg(column, value);
}

QString databaseFailureText(int code, const QString &file, const QString &ownText)
{
    // An empty file name is shown as a database in memory.
    const QString name = file.isEmpty() ? QStringLiteral("(в памяти)")
                                        : QDir::toNativeSeparators(file);
    if (isOverflowFailure(code, ownText))
        return overflowText(name);
    QString cause;
    // Example: SQLITE_IOERR_READ masks to SQLITE_IOERR and gets the read-or-write sentence.
    switch (code & 0xff) {
    case SQLITE_BUSY:
        // When BooksBusyMark reports an operation holding the books elsewhere, the message names
        // that operation instead of the generic busy cause.
        if (const QString other = BooksBusyMark::heldBy(file); !other.isEmpty())
            return QStringLiteral("Идет %1 на другом рабочем месте: база данных %2 занята, "
                                  "повторите действие позже")
                .arg(other, name);
        // Another connection holds the write lock past the wait: the program's bonus
        // calculation or month close, say, or a command of lirvena-cli.
        cause = QStringLiteral("База данных %1 занята другой программой, которая сейчас "
                               "записывает в неё данные; повторите действие позже, когда она "
                               "закончит");
        break;
    case SQLITE_LOCKED:
        cause = QStringLiteral("База данных %1 занята другой операцией этой программы, "
                               "повторите действие позже");
        break;
    case SQLITE_READONLY:
        cause = QStringLiteral("База данных %1 открыта только для чтения, записать в неё нельзя");
        break;
    case SQLITE_FULL:
        cause = QStringLiteral("Нет места на диске для базы данных %1");
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        cause = QStringLiteral("Файл %1 не является базой данных программы или повреждён");
        break;
    case SQLITE_CANTOPEN:
        cause = QStringLiteral("Не удаётся открыть файл базы данных %1");
        break;
    case SQLITE_IOERR:
        cause = QStringLiteral("Ошибка чтения или записи файла базы данных %1");
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        cause = QStringLiteral("Нет доступа к файлу базы данных %1");
        break;
    case SQLITE_CONSTRAINT:
        // A constraint failure about text that is too long is reported in Schema's words; any
        // other constraint failure keeps SQLite's text alone.
        if (const QString tooLong = Schema::textTooLongMessage(ownText); !tooLong.isEmpty())
            return tooLong;
        return ownText;
    default:
        return ownText;
    }
    // Only the causes set above reach here; the %1 in each takes the file name.
    return cause.arg(name) + QStringLiteral(". Сообщение базы данных: ") + ownText;
}

QString databaseDamageText(const QString &file, const QString &ownText)
{
    // simplified() turns the runs of whitespace and newlines in a multi-line report into single
    // spaces.
    return databaseFailureText(SQLITE_CORRUPT, file, ownText.simplified());
}

QString databaseFailureText(int code, sqlite3 *db)
{
    // Without a connection, only the code's generic text is available, and no file name.
    const QString own = db ? QString::fromUtf8(sqlite3_errmsg(db))
                           : QString::fromUtf8(sqlite3_errstr(code));
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return databaseFailureText(code, file ? QString::fromUtf8(file) : QString(), own);
}

void throwDatabaseFailure(sqlite3 *db, int code)
{
    throw LirvenaError(databaseFailureText(code, db));
}
