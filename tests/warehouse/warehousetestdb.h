/*
 * Sets up a new database for each test in its own temporary directory, with the schema created.
 * Helpers insert groups, goods, receipts and issues; money and quantities are passed as text and
 * stored as Currency raw integers. `scalar`, `count` and `money` read the results back. `openDmn`
 * starts the data module on the same directory and installs it as the global `DMN`. The destructor
 * clears `DMN` only when it still points at this object's module, so a module installed by other
 * code is left in place.
 */
#pragma once
// A fresh database in a temporary data directory with terse helpers to lay out goods, groups
// and movements, and the data module opened on it when a test wants the shared datasets.
#include "core/currency.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class WarehouseTestDb
{
public:
    // If the directory is not valid, `QVERIFY2` records the failure and returns from the
    // constructor, which skips the open and the schema.
    WarehouseTestDb()
    {
        QVERIFY2(dir.isValid(), "no temporary directory");
        db.open(path(), Database::Mode::CreateNew);
        Schema::create(db);
    }
    // `dmn` is a member, so the module itself is destroyed after this body runs; clearing `DMN`
    // first keeps the global from pointing at a destroyed object.
    ~WarehouseTestDb()
    {
        if (DMN == dmn.get())
            DMN = nullptr;
    }

    QString dataDir() const { return dir.path(); }
    // The database file sits directly in the temporary directory, so `dataDir()` is the directory
    // the windows and the data module open.
    QString path() const { return dir.filePath(QLatin1String(Database::FileName)); }

    // Converts text such as "12,5" or "10" to the integer stored in the tables; `PriceSklad`
    // 990000 reads back as 99, so 1 is stored as 10000.
    static qint64 raw(const QString &v) { return Currency::parseOrThrow(v).raw(); }

    // Gives the group an explicit code, so tests can rely on known codes such as 1 and 2.
    void group(qint64 code, const QString &name)
    {
        db.exec(QStringLiteral("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (:c, :n)"),
                {{"c", code}, {"n", name}});
    }

    // Returns the new IDMatSklad; empty opening values are stored as null.
    qint64 item(const QString &name, const QString &ostKol = {}, const QString &ostSum = {},
                const QString &zakup = QStringLiteral("0"), const QString &supplier = {})
    {
        // Every item goes into group 1; the UI tests' `start()` creates that group before any
        // preparation runs.
        db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum, PriceZakup, "
                               "NameKlient, IDGroup) VALUES (:n, :k, :s, :z, :sup, 1)"),
                {{"n", name},
                 {"k", ostKol.isEmpty() ? QVariant() : QVariant(raw(ostKol))},
                 {"s", ostSum.isEmpty() ? QVariant() : QVariant(raw(ostSum))},
                 {"z", raw(zakup)},
                 {"sup", supplier}});
        return db.lastInsertId();
    }

    // The unit price is stored as 0 and the supplier as the fixed text 'П'; callers give only the
    // quantity and the line's sum.
    void receipt(qint64 item, const QString &kol, const QString &sum, qint64 noDoc = 1,
                 const QString &date = QStringLiteral("2026-03-05"))
    {
        db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                               "Postavchik) VALUES (:i, :k, 0, :s, :d, :doc, 'П')"),
                {{"i", item}, {"k", raw(kol)}, {"s", raw(sum)}, {"d", date}, {"doc", noDoc}});
    }

    // Price and PV are stored as 0; the sum defaults to "1" and the client to 1, so a bare call
    // still writes a complete issue row.
    void issue(qint64 item, const QString &kol, qint64 noDoc = 1,
               const QString &date = QStringLiteral("2026-03-05"), qint64 client = 1,
               const QString &sum = QStringLiteral("1"))
    {
        db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                               "IDKlient, PV) VALUES (:i, :k, 0, :s, :d, :doc, :c, 0)"),
                {{"i", item}, {"k", raw(kol)}, {"s", raw(sum)}, {"d", date}, {"doc", noDoc},
                 {"c", client}});
    }

    QVariant scalar(const QString &sql) { return db.scalar(sql); }
    qint64 count(const QString &table)
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
    }
    // Reads the first column of the first row as Currency; a query that returns no row gives a
    // default Currency.
    Currency money(const QString &sql)
    {
        Statement st(db, sql);
        return st.step() ? st.currency(0) : Currency();
    }

    // The data module opened on this directory, installed as DMN.
    TDMN &openDmn()
    {
        // A second call replaces the previous module. `DMN` is set only after `openOrThrow`
        // returns.
        dmn = std::make_unique<TDMN>();
        dmn->openOrThrow(dataDir());
        DMN = dmn.get();
        return *dmn;
    }

    // `dir` is declared before `db`, so the directory exists when the constructor opens the
    // database in it. In reverse order, `dmn` is destroyed first, then `db`, then the directory.
    QTemporaryDir dir;
    Database db;
    std::unique_ptr<TDMN> dmn;
};
