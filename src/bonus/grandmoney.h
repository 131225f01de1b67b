#pragma once
// The summary indicators ("Сводный расчет показателей"): the month's margin on sales less
// the overheads, shared out among the clients in proportion to their bonus points and
// written into SprKlient.Grand. Plain computation over the database; the report module
// shows the figures on the summary page.
#include "core/currency.h"

#include <QString>
#include <functional>

class Database;
class WorkProgress;

struct GrandMoneyResult {
    // The month's sales.
    Currency cost;          // purchase cost of the goods sold at today's purchase prices
    Currency revenue;       // sales amount
    Currency sumPV;         // sales volume: the total of the issue lines' points
    Currency dohod;         // margin: revenue - cost
    Currency totalPoints;   // the clients' bonus points
    Currency koeff;         // money per bonus point
    Currency sumGrand;      // total paid out after the update
    // The settings row, shown on the summary page.
    QString kval1;
    QString kval2;
    Currency kval1Stav;
    Currency kva2Stav;
    Currency rasxFirm;
    Currency procMain;
    Currency procOf1Level;
    Currency procOf2Level;
    Currency procOf3Level;
};

// Computes the figures and writes every client's money in one transaction: on any error
// nothing is changed and LirvenaError is thrown with the database's message. Refused while
// a long operation (the bonus calculation above all) runs.
// beforeCommit sees the figures with the money written but not yet committed; what it
// throws undoes the update (the command line writes its files there).
// progress sees the issue lines read, which may be stopped (WorkStopped: nothing written),
// then the update, which may not.
// What the summary indicators are called where the books tell another program they hold them.
inline constexpr const char *GrandMoneyOperationName = "сводный расчет показателей";

GrandMoneyResult runGrandMoney(Database &db,
                               const std::function<void(const GrandMoneyResult &)> &beforeCommit
                               = {},
                               WorkProgress *progress = nullptr);

// The same figures read without writing anything: the money per point from the sales and
// points as they stand, and the total paid out as the clients' money stands (a closed month's
// figures as its summary page showed them). Throws LirvenaError.
GrandMoneyResult grandMoneyFigures(Database &db, WorkProgress *progress = nullptr);
