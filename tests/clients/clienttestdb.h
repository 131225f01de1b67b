/*
 * Gives bonus tests a new database file in a temporary directory with the schema already laid out.
 * Short text layouts drive it: client codes with their consultants, sale volumes per client, and
 * the six Config settings. Each layout becomes direct INSERT or UPDATE statements on the shared
 * db. points reads back the PV of every client, parsePoints turns an expected layout into the same
 * map shape, and describe prints either map for failure messages.
 */
#pragma once
// A fresh database in a temporary data directory, with terse helpers to lay out clients,
// their sales and the settings of the bonus calculation.
#include "core/currency.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

class ClientTestDb
{
public:
    // Creates the file anew and lays out the schema. If the directory is invalid, QVERIFY2 records
    // the failure and returns from the constructor before any file is made.
    ClientTestDb()
    {
        QVERIFY2(dir.isValid(), "no temporary directory");
        db.open(dir.filePath(QLatin1String(Database::FileName)), Database::Mode::CreateNew);
        Schema::create(db);
    }

    QString dataDir() const { return dir.path(); }
    QString path() const { return dir.filePath(QLatin1String(Database::FileName)); }

    // A null name becomes "Клиент <code>", while an empty but non-null name is stored as given. A
    // missing consultant is bound as an invalid QVariant.
    void client(qint64 code, std::optional<qint64> top, const QString &name = {})
    {
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                               "VALUES (:c, :n, :t)"),
                {{"c", code},
                 {"n", name.isNull() ? QStringLiteral("Клиент %1").arg(code) : name},
                 {"t", top ? QVariant(*top) : QVariant()}});
    }

    // Every sale is a line of item 1 on one date under document 1. Only the client and PV vary,
    // and PV is stored as the raw Currency value.
    void sale(qint64 code, Currency pv)
    {
        db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                               "IDKlient, PV) VALUES (1, 10000, 10000, 10000, '2026-03-05', 1, "
                               ":c, :pv)"),
                {{"c", code}, {"pv", pv.raw()}});
    }

    // "1:0 2:1 3:null" — code:consultant pairs.
    void clients(const QString &layout)
    {
        // Each token is code:consultant, and "null" gives a client with no consultant. For
        // example, "1:0 2:1" makes client 1 under 0 and client 2 under 1.
        for (const QString &pair : layout.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList p = pair.split(u':');
            client(p[0].toLongLong(),
                   p[1] == QLatin1String("null") ? std::nullopt
                                                 : std::optional<qint64>(p[1].toLongLong()));
        }
    }

    // "1=250 2=12.5" — one sale line of that volume per pair.
    void sales(const QString &layout)
    {
        for (const QString &pair : layout.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList p = pair.split(u'=');
            // parseOrThrow makes a malformed volume in the layout throw instead of passing
            // through.
            sale(p[0].toLongLong(), Currency::parseOrThrow(p[1]));
        }
    }

    // "k1 k2 main l1 l2 l3", or "none" for an empty Config table.
    void config(const QString &values)
    {
        // "none" deletes every Config row instead of updating one.
        if (values == QLatin1String("none")) {
            db.exec(QStringLiteral("DELETE FROM Config"));
            return;
        }
        const QStringList v = values.split(u' ', Qt::SkipEmptyParts);
        QVariantMap p;
        // Values map in order onto Kval1Stav, Kva2Stav, ProcMain and ProcOf1Level through
        // ProcOf3Level. Each is parsed as Currency and bound raw, so the layout needs at least six
        // values.
        const char *names[] = {"k1", "k2", "pm", "p1", "p2", "p3"};
        for (int i = 0; i < 6; ++i)
            p[QLatin1String(names[i])] = Currency::parseOrThrow(v[i]).raw();
        // With no WHERE, this changes every Config row, and changes nothing if the table is empty.
        db.exec(QStringLiteral("UPDATE Config SET Kval1Stav=:k1, Kva2Stav=:k2, ProcMain=:pm, "
                               "ProcOf1Level=:p1, ProcOf2Level=:p2, ProcOf3Level=:p3"),
                p);
    }

    // Points of every client by code.
    QMap<qint64, Currency> points()
    {
        // The QMap is keyed by client code, so iterating it, as describe does, runs in ascending
        // code order.
        QMap<qint64, Currency> out;
        Statement st(db, QStringLiteral("SELECT IDKlient, PV FROM SprKlient"));
        while (st.step())
            out[st.int64(0)] = st.currency(1);
        return out;
    }

    // "1=19.5 2=0" as a map.
    static QMap<qint64, Currency> parsePoints(const QString &layout)
    {
        QMap<qint64, Currency> out;
        for (const QString &pair : layout.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList p = pair.split(u'=');
            out[p[0].toLongLong()] = Currency::parseOrThrow(p[1]);
        }
        return out;
    }

    // dir is declared before db, so the directory exists when the database is opened in it, and db
    // is destroyed first.
    QTemporaryDir dir;
    Database db;
};

// Readable failure output for point maps.
inline QString describe(const QMap<qint64, Currency> &points)
{
    // Joins code=points pairs in ascending code order, always using '.' as the decimal sign, in
    // the same shape the layouts use.
    QStringList parts;
    for (auto it = points.cbegin(); it != points.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(
            it.value().toString(Currency::Format::General, u'.'));
    return parts.join(u' ');
}
