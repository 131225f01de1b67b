/*
 * Reads and writes the single row of a settings-style table as NAME=value text, with the table and
 * its columns taken from the schema definitions. Both functions find the table through
 * tableOrThrow and address the row as the one with the smallest rowid, so read and write see the
 * same row even if more rows exist. write checks and converts every assignment before it touches
 * the database, then creates the row if the table is empty and applies one UPDATE inside a
 * transaction.
 */
#include "onerow.h"
#include "core/currency.h"
#include "core/error.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/transaction.h"

#include <QVariantMap>

namespace OneRow {

namespace {

// Only names the schema knows reach the SQL text; any other name throws before a query is built.
const TableDef &tableOrThrow(const QString &table)
{
    const TableDef *t = Schema::table(table);
    if (!t)
        throw LirvenaError(QStringLiteral("Нет такой таблицы: %1").arg(table));
    return *t;
}

// A subquery rather than a literal rowid, so the row is found when the query runs; on an empty
// table min(rowid) is NULL and the WHERE matches nothing.
QString firstRow(const QString &table)
{
    return QStringLiteral("(SELECT min(rowid) FROM %1)").arg(table);
}

} // namespace


QStringList read(Database &db, const QString &table)
{
    const TableDef &t = tableOrThrow(table);
    QStringList lines;
    for (const ColumnDef &c : t.columns) {
        // One query per column. On an empty table the query finds no row, and the isValid/isNull
        // test turns each line into "Name=".
        const QVariant v = db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3")
                                         .arg(c.name, table, firstRow(table)));
        QString text;
        if (!v.isNull() && v.isValid()) {
            // Money is stored as a raw integer and turned back through Currency::fromRaw into
            // four-decimal text.
            if (c.type == FieldType::Currency)
                text = Currency::fromRaw(v.toLongLong()).toString(Currency::Format::Plain4);
            else
                text = v.toString();
        }
        lines << c.name + u'=' + text;
    }
    return lines;
}

void write(Database &db, const QString &table, const QStringList &assignments)
{
    const TableDef &t = tableOrThrow(table);
    QStringList sets;
    QVariantMap params;
    for (const QString &a : assignments) {
        const qsizetype eq = a.indexOf(u'=');
        // eq <= 0 covers both a missing '=' (eq = -1) and an empty key ("=5", eq = 0); "Rate=" has
        // eq = 4 and gives an empty value.
        const QString key = eq < 0 ? a : a.left(eq);
        if (eq <= 0)
            throw LirvenaError(QStringLiteral("нужно КЛЮЧ=ЗНАЧЕНИЕ: %1").arg(a));
        const QString value = a.mid(eq + 1);
        const ColumnDef *column = nullptr;
        // The key must equal a column name exactly, case included, so only known column names go
        // into the SET text.
        for (const ColumnDef &c : t.columns)
            if (c.name == key)
                column = &c;
        if (!column)
            throw LirvenaError(QStringLiteral("в таблице %1 нет поля %2").arg(table, key));
        if (column->counter)
            throw LirvenaError(QStringLiteral("поле %1 заполняет сама база данных").arg(key));
        // Parameter names count up with the map: the first assignment binds v0, the second v1.
        const QString param = QStringLiteral("v%1").arg(params.size());
        QVariant v;
        // An empty value clears a non-text column to NULL; an empty text column stores an empty
        // string instead.
        if (value.isEmpty() && column->type != FieldType::Text) {
            v = QVariant();
        } else if (column->type == FieldType::Currency) {
            const Currency c = Currency::parseOrThrow(value.trimmed());
            // The same limits as the settings window, named by the key typed.
            const QString why = TDMN::valueRefusal(table, key, c, key);
            if (!why.isEmpty())
                throw LirvenaError(why);
            v = c.raw();
        } else if (column->type == FieldType::Integer) {
            bool ok = false;
            const qint64 n = value.trimmed().toLongLong(&ok);
            if (!ok)
                throw LirvenaError(QStringLiteral("%1: нужно целое число, а не «%2»")
                                       .arg(key, value));
            // The qualification levels are those the bonus calculation knows.
            if ((key == QLatin1String("Level1") || key == QLatin1String("Level2"))
                && (n < 1 || n > 3))
                throw LirvenaError(QStringLiteral("%1: допустимо от 1 до 3").arg(key));
            v = n;
        } else {
            v = value;
        }
        sets << QStringLiteral("%1 = :%2").arg(key, param);
        params[param] = v;
    }
    // With no assignments no transaction is opened and nothing is written.
    if (sets.isEmpty())
        return;
    // Commit is reached only after both the insert and the update succeed; a throw in either
    // leaves before it.
    Transaction tx(db);
    // An empty table first gets a row of column defaults, so the UPDATE by min(rowid) has a row to
    // change.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong() == 0)
        db.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
    db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = %3")
                .arg(table, sets.join(QStringLiteral(", ")), firstRow(table)),
            params);
    tx.commit();
}

} // namespace OneRow
