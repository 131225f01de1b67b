#include "grandmoney.h"

#include "core/error.h"
#include "db/booksbusy.h"
#include "core/longoperation.h"
#include "core/workprogress.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <unordered_map>

namespace {

Currency currencyOf(const QVariant &v)
{
    return v.isNull() ? Currency() : Currency::fromRaw(v.toLongLong());
}

// Runs step; a figure that does not fit a number is refused with what says which and where
// to look, and nothing of the update stays (the caller's transaction rolls back).
template<typename Step>
auto fitting(const char *what, Step step)
{
    try {
        return step();
    } catch (const NumberOverflow &) {
        throw LirvenaError(QString::fromUtf8(what));
    }
}

// The month's sales in one pass over the issue lines, with the same figures as the item
// query "SELECT ... Sum(Kol*PriceZakup) AS Sebistoim FROM MatSklad RIGHT JOIN RasxSklad ...
// GROUP BY IDMatSklad, PriceZakup" summed over its rows, without sorting a million lines.
// Each line's cost is rounded once before it is summed; a line whose item was deleted (or
// has no purchase price) adds nothing to the cost.
void readSales(Database &db, GrandMoneyResult &r, WorkProgress *progress)
{
    if (progress)
        progress->stage(QStringLiteral("Чтение строк расхода"),
                        db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toLongLong(),
                        true);
    Progress::advance(progress, 0);
    std::unordered_map<qint64, Currency> prices;
    {
        Statement goods(db,
                        QStringLiteral("SELECT IDMatSklad, PriceZakup FROM MatSklad "
                                       "WHERE PriceZakup IS NOT NULL"));
        while (goods.step())
            prices.emplace(goods.int64(0), goods.currency(1));
    }
    Statement lines(db,
                    QStringLiteral("SELECT IDMatSklad, Kol, Sum, PV FROM RasxSklad"));
    qint64 read = 0;
    while (lines.step()) {
        if (++read % 4096 == 0)
            Progress::advance(progress, read);
        fitting("Сумма продаж за месяц не помещается в число: проверьте суммы в журнале "
                "расхода",
                [&] { return r.revenue += lines.currency(2); });
        fitting("Объем продаж за месяц не помещается в число: проверьте PV в журнале расхода",
                [&] { return r.sumPV += lines.currency(3); });
        if (lines.isNull(0) || lines.isNull(1))
            continue;
        const auto price = prices.find(lines.int64(0));
        if (price != prices.end())
            fitting("Себестоимость продаж за месяц не помещается в число: проверьте "
                    "количества в журнале расхода и закупочные цены товаров",
                    [&] { return r.cost += lines.currency(1) * price->second; });
    }
}

void readSettings(Database &db, GrandMoneyResult &r)
{
    Statement st(db,
                 QStringLiteral("SELECT Kval1, Kval2, Kval1Stav, Kva2Stav, RasxFirm, ProcMain, "
                                "ProcOf1Level, ProcOf2Level, ProcOf3Level FROM Config "
                                "ORDER BY IDConfig LIMIT 1"));
    if (!st.step())
        return; // no settings row: every figure reads as 0
    r.kval1 = st.text(0);
    r.kval2 = st.text(1);
    r.kval1Stav = st.currency(2);
    r.kva2Stav = st.currency(3);
    r.rasxFirm = st.currency(4);
    r.procMain = st.currency(5);
    r.procOf1Level = st.currency(6);
    r.procOf2Level = st.currency(7);
    r.procOf3Level = st.currency(8);
}

} // namespace

namespace {

// The figures up to the money per point: settings, the month's sales, margin, points.
void computeFigures(Database &db, GrandMoneyResult &r, WorkProgress *progress)
{
    readSettings(db, r);
    readSales(db, r, progress);
    r.dohod = fitting("Доход за месяц не помещается в число: проверьте суммы в журнале расхода "
                      "и закупочные цены товаров",
                      [&] { return r.revenue - r.cost; });
    r.totalPoints = fitting("Сумма баллов клиентов не помещается в число: проверьте объемы "
                            "продаж и выполните расчет бонусов заново",
                            [&] {
                                return currencyOf(db.scalar(
                                    QStringLiteral("SELECT Sum(PV) AS SPV FROM SprKlient")));
                            });
    if (!r.totalPoints.isZero())
        r.koeff = fitting("Сумма на один балл не помещается в число: проверьте накладные "
                          "расходы, суммы продаж и баллы клиентов",
                          [&] { return (r.dohod - r.rasxFirm) / r.totalPoints; });
}

Currency paidOut(Database &db)
{
    return fitting("Сумма выплат клиентам не помещается в число: проверьте баллы клиентов и "
                   "суммы продаж",
                   [&] {
                       return currencyOf(db.scalar(
                           QStringLiteral("SELECT Sum(Grand) AS SumGrand FROM SprKlient")));
                   });
}

} // namespace

GrandMoneyResult grandMoneyFigures(Database &db, WorkProgress *progress)
{
    GrandMoneyResult r;
    computeFigures(db, r, progress);
    r.sumGrand = paidOut(db);
    return r;
}

GrandMoneyResult runGrandMoney(Database &db,
                               const std::function<void(const GrandMoneyResult &)> &beforeCommit,
                               WorkProgress *progress)
{
    // The bonus pass rewrites the points this shares the money by.
    LongOperation::refuseWhileRunning();
    GrandMoneyResult r;
    const BooksBusyMark mark(db, QString::fromUtf8(GrandMoneyOperationName));
    Transaction tx(db);
    computeFigures(db, r, progress);
    // From here on the clients' money is written: no stop until it is committed.
    Progress::stage(progress, QStringLiteral("Запись сумм клиентам"), 0, false);
    // Every Grand becomes PV * Koeff, or 0 for everybody after a loss, a margin that does not
    // cover the overheads, or no points. One update, and only of the rows that change: the
    // same end as resetting every Grand and then writing the products.
    fitting("Сумма к выплате клиенту не помещается в число: проверьте баллы клиентов и "
            "суммы продаж",
            [&] {
                if (r.koeff > Currency())
                    db.exec(QStringLiteral("UPDATE SprKlient SET Grand=cur_mul(PV, :Koeff) "
                                           "WHERE Grand IS NOT cur_mul(PV, :Koeff)"),
                            {{QStringLiteral("Koeff"), r.koeff.raw()}});
                else
                    db.exec(QStringLiteral("UPDATE SprKlient SET Grand=0 WHERE Grand IS NOT 0"));
                return 0;
            });
    r.sumGrand = paidOut(db);
    if (beforeCommit)
        beforeCommit(r);
    tx.commit();
    return r;
}
