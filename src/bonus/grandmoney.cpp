#include "grandmoney.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace {

// One row per item sold. Each line's cost is rounded once (cur_mul) before it is summed, so
// the figure does not depend on how the lines are grouped; a line whose item was deleted
// has no purchase price and adds nothing to the cost.
const QString kItemSql = QStringLiteral(
    "SELECT RasxSklad.IDMatSklad, Sum(RasxSklad.PV) AS SPV, Sum(RasxSklad.Sum) AS SSum, "
    "Sum(RasxSklad.Kol) AS SKol, MatSklad.PriceZakup, "
    "Sum(cur_mul(RasxSklad.Kol, MatSklad.PriceZakup)) AS Sebistoim "
    "FROM RasxSklad LEFT JOIN MatSklad ON MatSklad.IDMatSklad = RasxSklad.IDMatSklad "
    "GROUP BY RasxSklad.IDMatSklad, MatSklad.PriceZakup");

Currency currencyOf(const QVariant &v)
{
    return v.isNull() ? Currency() : Currency::fromRaw(v.toLongLong());
}

void readSettings(Database &db, GrandMoneyResult &r)
{
    Statement st(db.handle(),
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

GrandMoneyResult runGrandMoney(Database &db,
                               const std::function<void(const GrandMoneyResult &)> &beforeCommit)
{
    // The bonus pass rewrites the points this shares the money by.
    LongOperation::refuseWhileRunning();
    GrandMoneyResult r;
    Transaction tx(db);
    readSettings(db, r);
    db.exec(QStringLiteral("UPDATE SprKlient SET Grand=0"));
    {
        Statement items(db.handle(), kItemSql);
        while (items.step()) {
            r.sumPV += items.currency(1);
            r.revenue += items.currency(2);
            r.cost += items.currency(5);
        }
    }
    r.dohod = r.revenue - r.cost;
    r.totalPoints = currencyOf(db.scalar(QStringLiteral("SELECT Sum(PV) AS SPV FROM SprKlient")));
    if (!r.totalPoints.isZero())
        r.koeff = (r.dohod - r.rasxFirm) / r.totalPoints;
    // A loss, a margin that does not cover the overheads, or no points: nobody is paid.
    if (r.koeff > Currency())
        db.exec(QStringLiteral("UPDATE SprKlient SET Grand=cur_mul(PV, :Koeff)"),
                {{QStringLiteral("Koeff"), r.koeff.raw()}});
    r.sumGrand =
        currencyOf(db.scalar(QStringLiteral("SELECT Sum(Grand) AS SumGrand FROM SprKlient")));
    if (beforeCommit)
        beforeCommit(r);
    tx.commit();
    return r;
}
