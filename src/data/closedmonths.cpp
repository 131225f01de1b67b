/*
 * Reads the closed months the month close keeps (ClosedMonth and the Arx… archive tables) and
 * points a connection at one of them. list() and find() run the same SELECT, kSelect, and turn
 * each row into a ClosedMonthInfo through infoOf(). show() first checks through find() that the
 * close exists. It then defines temporary views named after the current tables, each limited to
 * that close's archive rows. periodRefusal() checks a chosen period against a month's span.
 * sumsSql() and csv() only build text for their callers.
 */
#include "closedmonths.h"

#include "core/error.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"

#include <QStringList>

QDate ClosedMonthInfo::month() const
{
    // A period of the form YYYY-MM gets "-01" and is parsed as an ISO date; a malformed period
    // gives an invalid date.
    return QDate::fromString(period + QStringLiteral("-01"), Qt::ISODate);
}

QDate ClosedMonthInfo::spanFrom() const
{
    const QDate first = month();
    // A movement dated before the period's month moves the start back. With an invalid month, the
    // movement date alone is the start.
    if (firstMovement.isValid() && (!first.isValid() || firstMovement < first))
        return firstMovement;
    return first;
}

QDate ClosedMonthInfo::spanTo() const
{
    const QDate first = month();
    // The period's last day is the first day of the next month less one day. An invalid month
    // leaves it invalid, which periodRefusal reads as no upper bound.
    return first.isValid() ? first.addMonths(1).addDays(-1) : QDate();
}

namespace ClosedMonths {

namespace {

// The ninth column is the earliest Date in either archive table of the close. min() skips NULLs,
// so a close without movements gives NULL.
const char *kSelect =
    "SELECT IDClose, Period, ClosedAt, Receipts, Issues, Revenue, Points, Paid, "
    "(SELECT min(d) FROM (SELECT min(Date) AS d FROM ArxPrihSklad p "
    "WHERE p.IDClose = c.IDClose UNION ALL SELECT min(Date) FROM ArxRasxSklad r "
    "WHERE r.IDClose = c.IDClose)) FROM ClosedMonth c";

ClosedMonthInfo infoOf(Statement &st)
{
    ClosedMonthInfo m;
    // The column numbers must follow the order of kSelect's select list.
    m.id = st.int64(0);
    m.period = st.text(1);
    m.closedAt = st.date(2);
    m.receipts = st.int64(3);
    m.issues = st.int64(4);
    m.revenue = st.currency(5);
    m.points = st.currency(6);
    m.paid = st.currency(7);
    m.firstMovement = st.isNull(8) ? QDate() : st.date(8);
    return m;
}

QString noSuchClose(qint64 id)
{
    return QStringLiteral("Закрытого месяца № %1 нет: список закрытых месяцев выводит "
                          "команда months")
        .arg(id);
}

} // namespace

QList<ClosedMonthInfo> list(Database &db)
{
    QList<ClosedMonthInfo> out;
    // A file without the ClosedMonth table gives an empty list instead of an error.
    if (!db.hasTable(QStringLiteral("ClosedMonth")))
        return out;
    Statement st(db, QString::fromLatin1(kSelect) + QStringLiteral(" ORDER BY IDClose"));
    while (st.step())
        out << infoOf(st);
    return out;
}

ClosedMonthInfo find(Database &db, qint64 id)
{
    if (!Schema::hasHistory(db))
        throw LirvenaError(noSuchClose(id));
    Statement st(db, QString::fromLatin1(kSelect) + QStringLiteral(" WHERE IDClose = :id"));
    st.bind(QStringLiteral("id"), id);
    if (!st.step())
        throw LirvenaError(noSuchClose(id));
    return infoOf(st);
}

QString periodRefusal(const ClosedMonthInfo &month, const QDate &from, const QDate &to)
{
    // A period with an invalid end is never refused.
    if (!from.isValid() || !to.isValid())
        return {};
    const QDate lo = month.spanFrom();
    const QDate hi = month.spanTo();
    // Reversed bounds are refused before the span is checked. An invalid lo or hi drops only its
    // own bound.
    if (from > to)
        return QStringLiteral("Начало периода позже его конца");
    if ((lo.isValid() && from < lo) || (hi.isValid() && to > hi))
        return QStringLiteral("Период с %1 по %2 выходит за закрытый месяц %3: выберите дни "
                              "с %4 по %5")
            .arg(from.toString(u"dd.MM.yyyy"), to.toString(u"dd.MM.yyyy"), month.period,
                 lo.toString(u"dd.MM.yyyy"), hi.toString(u"dd.MM.yyyy"));
    return {};
}

void show(Database &db, qint64 id)
{
    // find() is called only so that a close that does not exist throws before any view is created.
    find(db, id);
    // Each view keeps the rowid of its archive row, so lists read, sort and locate rows
    // exactly as they do in the current tables, in the same order.
    struct View {
        const char *name;
        const char *columns;
        const char *select;
        const char *from;
    };
    // For each view, columns names what the current table has, and select takes the archive
    // columns in the same order. NULL fills the columns the archive lacks: Ves, and the client's
    // address, passport and info. Config reads the ClosedMonth row itself, with IDClose under the
    // name IDConfig.
    const View views[] = {
        {"MatSklad",
         "rowid, IDMatSklad, NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum, NameKlient, "
         "Proizved, IDGroup, Ves, PriceZakup",
         "rowid, IDMatSklad, NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum, NameKlient, "
         "Proizved, IDGroup, NULL, PriceZakup",
         "ArxMatSklad"},
        {"PrihSklad", "rowid, IDPrih, IDMatSklad, Kol, Price, Sum, Date, Postavchik, NoDoc",
         "rowid, IDPrih, IDMatSklad, Kol, Price, Sum, Date, Postavchik, NoDoc", "ArxPrihSklad"},
        {"RasxSklad", "rowid, IDRasx, IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, PV",
         "rowid, IDRasx, IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, PV",
         "ArxRasxSklad"},
        {"SprKlient",
         "rowid, IDKlient, KlienteName, KlienteAdress, Passport, IDTopKlient, info, PV, Grand, "
         "DateLastSale",
         "rowid, IDKlient, KlienteName, NULL, NULL, IDTopKlient, NULL, PV, Grand, DateLastSale",
         "ArxKlient"},
        {"SprGroup", "rowid, IDGroup, NameGroup", "rowid, IDGroup, NameGroup", "ArxGroup"},
        {"Firm", "rowid, Name, RS, INN, KPP, FIOBuh, FIORuk, Adress, Bank, KS, Bik, Tel",
         "rowid, Name, RS, INN, KPP, FIOBuh, FIORuk, Adress, Bank, KS, Bik, Tel", "ArxFirm"},
        {"Config",
         "rowid, IDConfig, Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, "
         "ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level",
         "rowid, IDClose, Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, "
         "ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level",
         "ClosedMonth"},
    };
    for (const View &v : views) {
        const QString table = QLatin1String(v.from);
        QString where = QStringLiteral("IDClose = %1").arg(id);
        // ClosedMonth holds exactly the close's own row, so it is filtered by IDClose alone.
        if (table != QLatin1String("ClosedMonth")) {
            // The close appended its rows together: read as the range of row ids they fill,
            // in their order, rather than looked up one by one through an index.
            const QString edge = QStringLiteral("SELECT rowid FROM main.%1 WHERE IDClose = %2 "
                                                "ORDER BY rowid %3 LIMIT 1");
            const QVariant lo = db.scalar(edge.arg(table).arg(id).arg(QStringLiteral("ASC")));
            const QVariant hi = db.scalar(edge.arg(table).arg(id).arg(QStringLiteral("DESC")));
            where = lo.isNull() ? QStringLiteral("0")
                                : QStringLiteral("rowid BETWEEN %1 AND %2 AND +IDClose = %3")
                                      .arg(lo.toLongLong())
                                      .arg(hi.toLongLong())
                                      .arg(id);
        }
        // Dropping first lets show() be called again on the same connection to switch to another
        // close.
        db.exec(QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(QLatin1String(v.name)));
        // The SELECT names main. explicitly, so it reaches the archive table in the file and not a
        // temp object of the same name.
        db.exec(QStringLiteral("CREATE TEMP VIEW %1(%2) AS SELECT %3 FROM main.%4 WHERE %5")
                    .arg(QLatin1String(v.name), QLatin1String(v.columns),
                         QLatin1String(v.select), table, where));
    }
}

QString sumsSql(const char *table, qint64 id)
{
    // sumsSql("PrihSklad", 5) reads main.ArxPrihSklad for close 5 into KolPrih and SumPrih; any
    // other table name gets KolRasx and SumRasx.
    const bool receipts = QLatin1String(table) == QLatin1String("PrihSklad");
    return QStringLiteral("SELECT IDMatSklad, Sum(Kol) AS %1, Sum(Sum) AS %2 FROM main.Arx%3 "
                          "WHERE IDClose = %4 GROUP BY IDMatSklad")
        .arg(receipts ? QStringLiteral("KolPrih") : QStringLiteral("KolRasx"),
             receipts ? QStringLiteral("SumPrih") : QStringLiteral("SumRasx"),
             QLatin1String(table))
        .arg(id);
}

QString csv(const QList<ClosedMonthInfo> &months)
{
    // One header line and one line per month; the three money columns are written with Currency's
    // Plain4 format.
    QString out = QStringLiteral("IDClose,Period,ClosedAt,Receipts,Issues,Revenue,Points,Paid\n");
    for (const ClosedMonthInfo &m : months)
        out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                   .arg(m.id)
                   .arg(m.period, m.closedAt.toString(Qt::ISODate))
                   .arg(m.receipts)
                   .arg(m.issues)
                   .arg(m.revenue.toString(Currency::Format::Plain4),
                        m.points.toString(Currency::Format::Plain4),
                        m.paid.toString(Currency::Format::Plain4));
    return out;
}

} // namespace ClosedMonths
