/*
 * The constructor creates the database file in the temporary directory with the schema, closes
 * that connection, then connects the data module to the directory. Every helper writes through the
 * module's own connection, storing money as Currency raw values. column reads one SprKlient column
 * back, keyed by client code. describe turns such a map into a line of text for comparing results.
 */
#pragma once
// A fresh database in a temporary data directory, made by the program's own creation code,
// with terse helpers to lay out goods, groups, clients and the month's issue lines, and
// the data module connected to it.
#include "core/currency.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"

#include <QDate>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

inline Currency money(const char *text)
{
    // A literal that does not parse throws, so a mistyped amount fails the test at once.
    return Currency::parseOrThrow(QString::fromUtf8(text));
}

class AnalyticsDb
{
public:
    AnalyticsDb()
    {
        {
            // The inner block closes the creating connection before the data module connects to
            // the same file.
            Database created;
            created.open(path(), Database::Mode::CreateNew);
            Schema::create(created);
        }
        // The data module is given the directory, not the file; path() adds Database::FileName to
        // it.
        dmn.connectOnly(dir.path());
    }

    QString dataDir() const { return dir.path(); }
    QString path() const { return dir.filePath(QLatin1String(Database::FileName)); }
    Database &db() { return dmn.db(); }

    void group(qint64 id, const QString &name)
    {
        db().exec(QStringLiteral("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (:i, :n)"),
                  {{"i", id}, {"n", name}});
    }

    // A goods item; returns its counter.
    qint64 item(const QString &name, Currency priceZakup, Currency pvPerUnit = {},
                std::optional<qint64> group = std::nullopt)
    {
        // A new item starts with a sale price of 0, unit 'шт' and no stock. Without a group,
        // IDGroup is written as NULL.
        db().exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, "
                                 "OstKolVo, OstSum, IDGroup, PriceZakup) "
                                 "VALUES (:n, 0, 'шт', :pv, 0, 0, :g, :z)"),
                  {{"n", name}, {"pv", pvPerUnit.raw()},
                   {"g", group ? QVariant(*group) : QVariant()}, {"z", priceZakup.raw()}});
        return db().lastInsertId();
    }

    // One issue line with its amount and volume as given.
    void line(qint64 item, Currency kol, Currency sum, Currency pv = {},
              const QDate &date = QDate(2026, 5, 2), qint64 client = 1)
    {
        // Price is always 0 and NoDoc always 1; Sum and PV are written as given, not derived from
        // Kol.
        db().exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                                 "IDKlient, PV) VALUES (:i, :k, 0, :s, :d, 1, :c, :pv)"),
                  {{"i", item}, {"k", kol.raw()}, {"s", sum.raw()}, {"d", date},
                   {"c", client}, {"pv", pv.raw()}});
    }

    void client(qint64 code, Currency points = {}, const QString &name = {},
                Currency grand = {})
    {
        // The name defaults only when name is null, so client(7) is named "Клиент 7", while an
        // explicitly empty string stays empty.
        db().exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient, PV, "
                                 "Grand) VALUES (:c, :n, 0, :pv, :g)"),
                  {{"c", code},
                   {"n", name.isNull() ? QStringLiteral("Клиент %1").arg(code) : name},
                   {"pv", points.raw()}, {"g", grand.raw()}});
    }

    void setConfig(const QString &column, const QVariant &value)
    {
        // The column name is spliced into the SQL text and the UPDATE has no WHERE, so every
        // Config row gets the value.
        db().exec(QStringLiteral("UPDATE Config SET %1=:v").arg(column), {{"v", value}});
    }
    void setConfig(const QString &column, Currency value)
    {
        setConfig(column, QVariant(value.raw()));
    }

    QMap<qint64, Currency> column(const QString &name)
    {
        QMap<qint64, Currency> out;
        Statement st(db(),
                     QStringLiteral("SELECT IDKlient, %1 FROM SprKlient").arg(name));
        while (st.step())
            out[st.int64(0)] = st.currency(1);
        return out;
    }

    // dir is declared before dmn, so the directory exists when dmn connects and is removed only
    // after dmn is destroyed.
    QTemporaryDir dir;
    TDMN dmn;
};

inline QString describe(const QMap<qint64, Currency> &values)
{
    QStringList parts;
    // QMap iterates by key, so the text is ordered by client code, for example "1=10.0000
    // 2=0.0000".
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(
            it.value().toString(Currency::Format::Plain4));
    return parts.join(u' ');
}
