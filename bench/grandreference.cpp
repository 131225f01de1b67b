/*
 * Walks the client tree row by row with separate statements, and writes bonus points into
 * SprKlient.PV. Clients are first read in code order. Each chosen client gets its own volume from
 * RasxSklad. If that volume reaches the thresholds in the settings, the children on up to three
 * levels have their volumes summed. bonusPoints turns the four sums into points, which are stored
 * by rowid one row at a time. stride and limit allow a pass over only part of the clients.
 */
#include "grandreference.h"

#include "bonus/bonuscalc.h"
#include "db/database.h"
#include "db/statement.h"

#include <algorithm>
#include <vector>

namespace {

Currency sumOf(Statement &volumeQuery, qint64 code)
{
    // Reset before binding so the statement can be reused, and again after reading so it does not
    // stay open between calls. When no row comes back, the default Currency is returned.
    volumeQuery.reset();
    volumeQuery.bind(QStringLiteral("IDK"), code);
    Currency v;
    if (volumeQuery.step())
        v = volumeQuery.currency(0);  // a null sum reads as 0
    volumeQuery.reset();
    return v;
}

} // namespace

int referenceGrandPass(Database &db, int stride, int limit)
{
    const BonusSettings s = BonusSettings::read(db);
    const QString childSql =
        QStringLiteral("SELECT * FROM SprKlient WHERE IDTOPKlient=:IDK ORDER BY IDKlient");
    const QString volumeSql =
        QStringLiteral("SELECT Sum(PV) as SPV FROM RasxSklad WHERE IDKlient=:IDK");
    // Three cursors and three volume queries, one per level, as the nested walk needs.
    Statement child1(db, childSql), child2(db, childSql),
        child3(db, childSql);
    Statement vol1(db, volumeSql), vol2(db, volumeSql),
        vol3(db, volumeSql);
    Statement update(db, QStringLiteral("UPDATE SprKlient SET PV=:b WHERE rowid=:r"));

    struct Client {
        qint64 rowId;
        bool nullCode;
        qint64 code;
    };
    std::vector<Client> clients;
    {
        Statement all(db,
                      QStringLiteral("SELECT rowid, * FROM SprKlient ORDER BY IDKlient"));
        const int codeColumn = 1;  // after the rowid, IDKlient is the table's first column
        while (all.step())
            clients.push_back({all.int64(0), all.isNull(codeColumn), all.int64(codeColumn)});
    }
    const int idColumn = 0;  // IDKlient is the first column of SELECT *

    int processed = 0;
    // A stride below 1 counts as 1. Stride 3 visits clients 0, 3, 6 and so on. A negative limit
    // means no limit; a limit of 2 stops after two clients.
    for (int i = 0; i < int(clients.size()); i += std::max(1, stride)) {
        if (limit >= 0 && processed >= limit)
            break;
        const Client &c = clients[i];
        Currency o;
        if (!c.nullCode) {
            // A client with a null code keeps a zero volume and is never walked.
            Statement own(db,
                          QStringLiteral("SELECT Sum(PV) as SPV FROM RasxSklad WHERE IDKlient=")
                              + QString::number(c.code));
            if (own.step())
                o = own.currency(0);
        }
        Currency r, l1, l2, l3;
        // The first two levels are walked only if the own volume reaches kval1Stav, and the third
        // only if it also reaches kva2Stav. Children with a null code are skipped.
        if (o >= s.kval1Stav && !c.nullCode) {
            child1.reset();
            child1.bind(QStringLiteral("IDK"), c.code);
            while (child1.step()) {
                if (child1.isNull(idColumn))
                    continue;
                const qint64 c1 = child1.int64(idColumn);
                l1 += sumOf(vol1, c1);
                child2.reset();
                child2.bind(QStringLiteral("IDK"), c1);
                while (child2.step()) {
                    if (child2.isNull(idColumn))
                        continue;
                    const qint64 c2 = child2.int64(idColumn);
                    l2 += sumOf(vol2, c2);
                    if (o >= s.kva2Stav) {
                        child3.reset();
                        child3.bind(QStringLiteral("IDK"), c2);
                        while (child3.step()) {
                            if (!child3.isNull(idColumn))
                                l3 += sumOf(vol3, child3.int64(idColumn));
                        }
                        child3.reset();
                    }
                }
                child2.reset();
            }
            child1.reset();
        }
        const Currency b = bonusPoints(s, o, l1, l2, l3);
        update.reset();
        // The points overwrite the client's PV, so after the pass that column holds points rather
        // than volume.
        update.bind(QStringLiteral("b"), QVariant::fromValue(b));
        update.bind(QStringLiteral("r"), c.rowId);
        update.step();  // each row stored on its own
        update.reset();
        ++processed;
    }
    // Counts the clients written, which is at most limit when a limit is given.
    return processed;
}
