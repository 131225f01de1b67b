/*
 * Builds a fresh temporary data directory for the sale tests and opens it through TDMN. The
 * constructor first writes the database with its own short-lived Database handle: it creates the
 * file and schema, adds the given goods and two clients. Only then does it create the module,
 * point the global DMN at it and open the directory. Tests reach the data through db(), count()
 * and itemId(), which all go through the module's own handle.
 */
#pragma once
// A fresh data directory with a few goods and clients, opened through the data module as
// the program opens it at start.
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "support/scriptedprompter.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class SalesTestDb
{
public:
    // goods: rows of "name;price;pv" (price and pv as typed), stock 0 at the month's start.
    explicit SalesTestDb(const QStringList &goods = defaultGoods())
    {
        // A failed check returns from the constructor at once, so nothing is written and dmn stays
        // empty.
        QVERIFY2(dir.isValid(), "no temporary directory");
        {
            Database db;
            // CreateNew makes a new database file rather than opening an existing one.
            db.open(dir.filePath(QLatin1String(Database::FileName)), Database::Mode::CreateNew);
            Schema::create(db);
            for (const QString &g : goods) {
                // Price and PV are kept raw at 10000 per unit, so "45.5" is stored as 455000. A
                // row without three parts, or one with unparsable numbers, fails here.
                const QStringList p = g.split(u';');
                // OstKolVo 100000 is raw, so each item opens at 10 pieces with sum 0. Sold down by
                // 2, it shows 8 on hand and -300 in sum.
                db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, PV, EdIzm, "
                                       "OstKolVo, OstSum, NameKlient, Proizved) VALUES "
                                       "(:n, :p, :v, 'шт', 100000, 0, 'Поставщик', 'Завод')"),
                        {{"n", p[0]},
                         {"p", Currency::parseOrThrow(p[1]).raw()},
                         {"v", Currency::parseOrThrow(p[2]).raw()}});
            }
            // Client 8 sits under client 7. Neither has a DateLastSale, and the tests check it
            // stays null unless a sale stamps it.
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                                   "VALUES (7, 'Иванова', 0), (8, 'Петрова', 7)"));
        }
        dmn = std::make_unique<TDMN>();
        DMN = dmn.get();
        dmn->openOrThrow(dir.path());
    }
    ~SalesTestDb()
    {
        // Drops the module first, while the temporary directory still exists.
        dmn.reset();
    }

    // The goods are inserted in this order, so the tests refer to them as items 1, 2 and 3.
    static QStringList defaultGoods()
    {
        return {QStringLiteral("Бальзам;150;10"), QStringLiteral("Крем;80;4"),
                QStringLiteral("Шампунь;45.5;1.5")};
    }

    Database &db() { return dmn->db(); }
    qint64 count(const QString &sql) { return db().scalar(sql).toLongLong(); }
    qint64 itemId(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT IDMatSklad FROM MatSklad WHERE NameSklad=:n"),
                           {{"n", name}})
            .toLongLong();
    }

    QTemporaryDir dir;
    std::unique_ptr<TDMN> dmn;
};
