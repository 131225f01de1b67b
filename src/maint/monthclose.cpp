/*
 * Carries each item's balance forward and moves the month's receipts and issues into the
 * closed-month tables. When the backup is on, run first sums everything once (checkCarryForward),
 * so overflowing data stops the close before any archive is written, then writes and verifies the
 * backup. Inside one transaction it opens the close record (archiveBefore) and updates each item's
 * balance from the summed movements (sums, carried). It then stores the closing balances, copies
 * the movements in slices (archiveAfter), deletes the month's movements and commits. A stop or an
 * error leaves before the commit; progress and stop requests go through the observer.
 */
#include "monthclose.h"
#include "backup.h"
#include "core/currency.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/teststop.h"
#include "data/dmn.h"
#include "db/booksbusy.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QDateTime>
#include <QDir>
#include <unordered_map>

namespace {

// Thrown only to leave the transaction when the observer asks to stop; run catches it and returns
// without completing.
struct Stopped {};

// One item's summed quantity (kol) and amount (sum) from one journal.
struct Movement {
    Currency kol;
    Currency sum;
};

using Sums = std::unordered_map<qint64, Movement>;

// Receipts or issues summed by item, read inside the transaction that deletes them.
Sums sums(Database &db, const char *table)
{
    std::unordered_map<qint64, Movement> out;
    Dataset ds(db, QStringLiteral("monthclose-sums"));
    // The per-item sums come back as columns K and S, both read as Currency, so a sum that does
    // not fit raises NumberOverflow while the dataset opens.
    ds.setSql(Schema::itemSumsSql(QLatin1String(table), QStringLiteral("K"), QStringLiteral("S")));
    ds.setFieldType(QStringLiteral("K"), FieldType::Currency);
    ds.setFieldType(QStringLiteral("S"), FieldType::Currency);
    try {
        ds.open();
    } catch (const NumberOverflow &) {
        // Only the table name tells receipts from issues, and only for the message.
        const bool receipts = QLatin1String(table) == QLatin1String("PrihSklad");
        throw LirvenaError(QStringLiteral("Сумма %1 товаров за месяц не помещается в число: "
                                          "проверьте количества и суммы в журнале %1")
                               .arg(receipts ? QStringLiteral("прихода")
                                             : QStringLiteral("расхода")));
    }
    const int id = ds.fieldIndex(QStringLiteral("IDMatSklad"));
    const int k = ds.fieldIndex(QStringLiteral("K"));
    const int s = ds.fieldIndex(QStringLiteral("S"));
    // Rows are keyed by IDMatSklad; a repeated id would keep the later row's sums.
    for (int r = 0; r < ds.rowCount(); ++r)
        out[ds.value(r, id).toLongLong()] = {ds.value(r, k).value<Currency>(),
                                             ds.value(r, s).value<Currency>()};
    return out;
}

struct Balance {
    Currency kol;
    Currency sum;
    bool changed = false;
};

// An item's balance after the carry-forward; one that does not fit stops the close.
Balance carried(const Dataset &goods, int row, const Sums &prih, const Sums &rasx)
{
    const qint64 id = goods.value(row, QStringLiteral("IDMatSklad")).toLongLong();
    const QVariant kolValue = goods.value(row, QStringLiteral("OstKolVo"));
    const QVariant sumValue = goods.value(row, QStringLiteral("OstSum"));
    // A null OstKolVo or OstSum marks the balance changed, so the update stores a value even for
    // an item without movements.
    Balance b{kolValue.value<Currency>(), sumValue.value<Currency>(),
              kolValue.isNull() || sumValue.isNull()};
    try {
        // Example: an opening 10 units / 500, receipts of 5 / 250 and issues of 3 / 150 give 12
        // units / 600.
        if (auto it = prih.find(id); it != prih.end()) {
            b.kol = b.kol + it->second.kol;
            b.sum = b.sum + it->second.sum;
            b.changed = true;
        }
        if (auto it = rasx.find(id); it != rasx.end()) {
            b.kol = b.kol - it->second.kol;
            b.sum = b.sum - it->second.sum;
            b.changed = true;
        }
    } catch (const NumberOverflow &) {
        throw LirvenaError(QStringLiteral("Остаток товара «%1» на конец месяца не помещается "
                                          "в число: проверьте его остаток на 1-е число, "
                                          "приходы и расходы")
                               .arg(goods.value(row, QStringLiteral("NameSklad")).toString()));
    }
    return b;
}

void openGoods(Dataset &goods)
{
    // NameSklad is read only for the overflow message in carried.
    goods.setSql(QStringLiteral("SELECT IDMatSklad, OstKolVo, OstSum, NameSklad FROM MatSklad"));
    goods.setFieldType(QStringLiteral("OstKolVo"), FieldType::Currency);
    goods.setFieldType(QStringLiteral("OstSum"), FieldType::Currency);
    goods.open();
}

// What the close sums, summed once before its backup is written, so that data which does
// not fit is reported before anything is done.
void checkCarryForward(Database &db)
{
    // Runs before the backup and outside any transaction; carried's result is dropped, and only
    // its overflow error matters.
    const Sums prih = sums(db, "PrihSklad");
    const Sums rasx = sums(db, "RasxSklad");
    Dataset goods(db, QStringLiteral("monthclose-check"));
    openGoods(goods);
    for (int r = 0; r < goods.rowCount(); ++r)
        carried(goods, r, prih, rasx);
}

// Opens the close's record: the month's counts and sums, the settings, and the clients,
// groups, organisation and goods (with their opening balances) as they stand before the
// carry-forward. Returns its IDClose.
qint64 archiveBefore(Database &db, const QDate &today)
{
    // The history tables are added when Schema::hasHistory reports them absent.
    if (!Schema::hasHistory(db))
        Schema::addHistory(db);
    // Takes the latest Date across both journals; max over an empty table is NULL, so the result
    // is NULL when both are empty.
    const QString last = db.scalar(QStringLiteral(
                                       "SELECT max(d) FROM (SELECT max(Date) AS d FROM PrihSklad "
                                       "UNION ALL SELECT max(Date) FROM RasxSklad)"))
                             .toString();
    // Uses the first seven characters of the date, so 2024-12-09 gives 2024-12; with no dated rows
    // (empty or shorter text) the current month is used.
    const QString period = last.size() >= 7 ? last.left(7) : today.toString(u"yyyy-MM");
    db.exec(QStringLiteral(
                "INSERT INTO ClosedMonth (Period, ClosedAt, Receipts, Issues, Revenue, Points, "
                "Paid) VALUES (:p, :d, (SELECT count(*) FROM PrihSklad), "
                "(SELECT count(*) FROM RasxSklad), (SELECT coalesce(sum(Sum), 0) FROM RasxSklad), "
                "(SELECT coalesce(sum(PV), 0) FROM RasxSklad), "
                "(SELECT coalesce(sum(Grand), 0) FROM SprKlient))"),
            {{QStringLiteral("p"), period}, {QStringLiteral("d"), today}});
    // Read right after the insert, so it names this ClosedMonth row.
    const qint64 id = db.lastInsertId();
    const QVariantMap c{{QStringLiteral("c"), id}};
    // The settings come from the first Config row by IDConfig; with no Config rows, EXISTS leaves
    // the columns as inserted instead of setting them to NULL.
    db.exec(QStringLiteral(
                "UPDATE ClosedMonth SET (Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, "
                "RasxFirm, ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level) = "
                "(SELECT Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, ProcMain, "
                "ProcOf1Level, ProcOf2Level, ProcOf3Level FROM Config ORDER BY IDConfig LIMIT 1) "
                "WHERE IDClose = :c AND EXISTS (SELECT 1 FROM Config)"),
            c);
    db.exec(QStringLiteral("INSERT INTO ArxKlient (IDClose, IDKlient, IDTopKlient, KlienteName, "
                           "PV, Grand, DateLastSale) SELECT :c, IDKlient, IDTopKlient, "
                           "KlienteName, PV, Grand, DateLastSale FROM SprKlient ORDER BY rowid"),
            c);
    db.exec(QStringLiteral("INSERT INTO ArxGroup (IDClose, IDGroup, NameGroup) "
                           "SELECT :c, IDGroup, NameGroup FROM SprGroup ORDER BY rowid"),
            c);
    db.exec(QStringLiteral("INSERT INTO ArxFirm (IDClose, Name, RS, INN, KPP, FIOBuh, FIORuk, "
                           "Adress, Bank, KS, Bik, Tel) SELECT :c, Name, RS, INN, KPP, FIOBuh, "
                           "FIORuk, Adress, Bank, KS, Bik, Tel FROM Firm ORDER BY rowid"),
            c);
    // Copied before any balance changes, so OstKolVo and OstSum here are the opening balances;
    // archiveAfter adds the closing ones.
    db.exec(QStringLiteral("INSERT INTO ArxMatSklad (IDClose, IDMatSklad, NameSklad, IDGroup, "
                           "EdIzm, Proizved, NameKlient, PriceSklad, PriceZakup, PV, OstKolVo, "
                           "OstSum) SELECT :c, IDMatSklad, NameSklad, IDGroup, EdIzm, Proizved, "
                           "NameKlient, PriceSklad, PriceZakup, PV, OstKolVo, OstSum "
                           "FROM MatSklad ORDER BY rowid"),
            c);
    return id;
}

// After the carry-forward: the goods' closing balances, and the month's receipts and issues
// moved into the close's record in their own order, a slice of row ids at a time, with
// between() after each slice (the window repaints and may ask to stop).
void archiveAfter(Database &db, qint64 id, const std::function<void()> &between)
{
    const QVariantMap c{{QStringLiteral("c"), id}};
    // Runs after the carry-forward, so MatSklad now holds the closing balances.
    db.exec(QStringLiteral("UPDATE ArxMatSklad SET (OstKolVoEnd, OstSumEnd) = "
                           "(SELECT OstKolVo, OstSum FROM MatSklad "
                           "WHERE MatSklad.IDMatSklad = ArxMatSklad.IDMatSklad) "
                           "WHERE IDClose = :c"),
            c);
    between();
    const QString prih = QStringLiteral(
        "INSERT INTO ArxPrihSklad (IDClose, IDPrih, IDMatSklad, Kol, Price, Sum, Date, "
        "Postavchik, NoDoc) SELECT :c, IDPrih, IDMatSklad, Kol, Price, Sum, Date, Postavchik, "
        "NoDoc FROM PrihSklad WHERE rowid BETWEEN :lo AND :hi ORDER BY rowid");
    const QString rasx = QStringLiteral(
        "INSERT INTO ArxRasxSklad (IDClose, IDRasx, IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
        "IDKlient, PV) SELECT :c, IDRasx, IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, "
        "PV FROM RasxSklad WHERE rowid BETWEEN :lo AND :hi ORDER BY rowid");
    // Example: rowids 1 to 120000 give three inserts, 1–50000, 50001–100000 and 100001–150000;
    // gaps in the rowids only make some slices smaller.
    constexpr qint64 slice = 50000;
    for (const auto &[table, insert] : {std::pair{"PrihSklad", prih}, {"RasxSklad", rasx}}) {
        const QVariant first = db.scalar(QStringLiteral("SELECT min(rowid) FROM %1")
                                             .arg(QLatin1String(table)));
        const QVariant last = db.scalar(QStringLiteral("SELECT max(rowid) FROM %1")
                                            .arg(QLatin1String(table)));
        // min and max are both NULL on an empty table, so that table is skipped.
        if (first.isNull())
            continue;
        // The slices insert only into the Arx tables, so the bounds read before the loop still
        // cover every row of the journal.
        for (qint64 lo = first.toLongLong(); lo <= last.toLongLong(); lo += slice) {
            db.exec(insert, {{QStringLiteral("c"), id},
                             {QStringLiteral("lo"), lo},
                             {QStringLiteral("hi"), lo + slice - 1}});
            between();
        }
    }
}

} // namespace

MonthClose::MonthClose(Database &db, const QString &dataDir) : m_db(db), m_dataDir(dataDir) {}

MonthCloseResult MonthClose::run()
{
    // Both marks are locals held for the whole run, the backup included.
    LongOperation busy(QString::fromUtf8(OperationName));
    const BooksBusyMark mark(m_db, QString::fromUtf8(OperationName));
    MonthCloseResult result;
    // Each line is followed by advanced(-1), the call for a step rather than an item, so the
    // window repaints.
    const auto line = [this](const QString &text) {
        if (m_observer) {
            m_observer->addLine(text);
            m_observer->advanced(-1);
        }
    };
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));

    if (m_backup) {
        // Overflowing data is reported here, before an archive is written for a close that could
        // not finish.
        checkCarryForward(m_db);
        const QString archive = Backup::beforeClosePath(m_dataDir, QDateTime::currentDateTime());
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(QFileInfo(archive).absolutePath()))
            throw LirvenaError(QStringLiteral("Не удалось создать папку %1")
                                   .arg(QFileInfo(archive).absolutePath()));
        FileProgress progress;
        if (m_observer)
            progress = [this](const QString &stage, double done) {
                m_observer->backupProgress(stage, done);
            };
        Backup::write(m_db, archive, {}, progress);
        result.archive = archive;
        line(QStringLiteral("Архив %1 - Сохранен")
                 .arg(QDir(m_dataDir).relativeFilePath(archive)));
        // The window may have been closed while the archive was written.
        if (m_observer && m_observer->stopRequested()) {
            line(QString::fromUtf8(RolledBackLine));
            // The backup stays; complete remains false and idClose stays 0.
            return result;
        }
    }

    try {
        // Everything from here to the commit is one transaction; archiveBefore runs inside it, so
        // a stop removes the ClosedMonth row as well.
        Transaction t(m_db);
        const qint64 idClose = archiveBefore(m_db, QDate::currentDate());
        TestStop::at("close:archive-opened");
        // Read again inside the transaction, so the sums cover exactly the rows that are later
        // copied and deleted.
        const auto prih = sums(m_db, "PrihSklad");
        const auto rasx = sums(m_db, "RasxSklad");

        Dataset goods(m_db, QStringLiteral("monthclose-goods"));
        openGoods(goods);
        result.items = goods.rowCount();
        if (m_observer) {
            m_observer->started(result.items);
            m_observer->advanced(0);
        }
        const int idField = goods.fieldIndex(QStringLiteral("IDMatSklad"));
        for (int r = 0; r < goods.rowCount(); ++r) {
            const qint64 id = goods.value(r, idField).toLongLong();
            const Balance b = carried(goods, r, prih, rasx);
            // An item without movements keeps what it has: the write would change nothing.
            if (b.changed)
                m_db.exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = :k, OstSum = :s "
                                         "WHERE IDMatSklad = :i"),
                          {{QStringLiteral("k"), b.kol.raw()},
                           {QStringLiteral("s"), b.sum.raw()},
                           {QStringLiteral("i"), id}});
            // Items are counted from 1, so done equals the number already processed.
            TestStop::at("close:item", r + 1);
            if (afterItem)
                afterItem(r + 1);
            if (m_observer) {
                m_observer->advanced(r + 1);
                // A stop request throws Stopped, which leaves the transaction before its commit.
                if (m_observer->stopRequested())
                    throw Stopped();
            }
        }
        line(QStringLiteral("Расчет остатков      - Выполнено"));
        qint64 slices = 0;
        // The callback counts every call (the closing-balance step and each slice) for TestStop,
        // and lets the observer stop between them.
        archiveAfter(m_db, idClose, [this, &slices] {
            TestStop::at("close:slice", ++slices);
            if (m_observer) {
                m_observer->advanced(-1);
                if (m_observer->stopRequested())
                    throw Stopped();
            }
        });
        TestStop::at("close:archived");
        // The deletions come only after both journals are copied, in the same transaction, so no
        // movement is lost or kept twice.
        m_db.exec(QStringLiteral("DELETE FROM PrihSklad"));
        m_db.exec(QStringLiteral("DELETE FROM RasxSklad"));
        TestStop::at("close:deletes");
        if (beforeCommit)
            beforeCommit();
        t.commit();
        // Set only after a successful commit.
        result.idClose = idClose;
        TestStop::at("close:committed");
    } catch (const Stopped &) {
        line(QString::fromUtf8(RolledBackLine));
        return result;
    } catch (...) {
        line(QString::fromUtf8(RolledBackLine));
        throw;
    }
    line(QStringLiteral("Удаление оборотов - Выполнено"));
    try {
        // Runs after the commit and outside its try, so a failure here cannot undo the close.
        refreshDatasets();
    } catch (const LirvenaError &e) {
        // The close is committed; only the windows lag behind until they are re-read.
        line(QStringLiteral("Списки не перечитаны: %1").arg(e.message()));
    }
    line(QString());
    line(QStringLiteral("---Переход завершен---"));
    result.complete = true;
    return result;
}

void MonthClose::refreshDatasets()
{
    // Nothing is re-read without a data module, as in the command-line close, which sets none.
    if (!m_dmn)
        return;
    m_dmn->apply(BooksChange()
                     .table(BooksChange::Goods)
                     .table(BooksChange::Receipts)
                     .table(BooksChange::Issues)
                     .table(BooksChange::ClosedMonths));
}
