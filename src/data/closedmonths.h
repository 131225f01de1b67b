#pragma once
// The closed months kept in the books (ClosedMonth and the Arx… tables written by the month
// close): their list, and the one place that makes a connection read one closed month in
// place of the current tables, so that every list, journal and statement of the program
// shows that month as it stood at its close without a line of its own.
#include "core/currency.h"

#include <QDate>
#include <QList>
#include <QString>

class Database;

struct ClosedMonthInfo {
    qint64 id = 0;
    QString period;    // 'YYYY-MM'
    QDate closedAt;
    qint64 receipts = 0;
    qint64 issues = 0;
    Currency revenue;
    Currency points;   // the volume of the month's issue lines
    Currency paid;     // the clients' money at the close
    QDate firstMovement; // the earliest receipt or issue date; invalid without movements

    // The first day of the period's month, and the days a period of its statements may span:
    // from the period's first day (or an earlier movement) to the period's last day.
    QDate month() const;
    QDate spanFrom() const;
    QDate spanTo() const;
};

namespace ClosedMonths {

// Every closed month, oldest first; empty in a file made before they were kept.
QList<ClosedMonthInfo> list(Database &db);
// One closed month; LirvenaError with one Russian line when there is no such close.
ClosedMonthInfo find(Database &db, qint64 id);
// The refusal of a period outside the closed month, empty when it lies inside.
QString periodRefusal(const ClosedMonthInfo &month, const QDate &from, const QDate &to);

// Makes the connection read close id: temporary views named as the current tables
// (MatSklad, PrihSklad, RasxSklad, SprKlient, SprGroup, Firm, Config) over its rows, which
// SQLite finds before the tables of the file. Nothing in the file changes, and a write to
// them is refused. Call it on a connection of its own before any dataset opens.
void show(Database &db, qint64 id);

// The per-item sums of a closed month's receipts ("PrihSklad") or issues ("RasxSklad"), as the
// data module's sums read them for the current month (IDMatSklad, KolPrih, SumPrih or KolRasx,
// SumRasx), from the index of the closed months rather than through the view.
QString sumsSql(const char *table, qint64 id);

// The months as CSV: IDClose,Period,ClosedAt,Receipts,Issues,Revenue,Points,Paid.
QString csv(const QList<ClosedMonthInfo> &months);

} // namespace ClosedMonths
