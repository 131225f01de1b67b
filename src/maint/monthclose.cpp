#include "monthclose.h"
#include "backup.h"
#include "core/currency.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/teststop.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QDateTime>
#include <QDir>
#include <unordered_map>

namespace {

struct Stopped {};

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
    ds.setSql(Schema::itemSumsSql(QLatin1String(table), QStringLiteral("K"), QStringLiteral("S")));
    ds.setFieldType(QStringLiteral("K"), FieldType::Currency);
    ds.setFieldType(QStringLiteral("S"), FieldType::Currency);
    try {
        ds.open();
    } catch (const NumberOverflow &) {
        const bool receipts = QLatin1String(table) == QLatin1String("PrihSklad");
        throw LirvenaError(QStringLiteral("Сумма %1 товаров за месяц не помещается в число: "
                                          "проверьте количества и суммы в журнале %1")
                               .arg(receipts ? QStringLiteral("прихода")
                                             : QStringLiteral("расхода")));
    }
    const int id = ds.fieldIndex(QStringLiteral("IDMatSklad"));
    const int k = ds.fieldIndex(QStringLiteral("K"));
    const int s = ds.fieldIndex(QStringLiteral("S"));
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
    Balance b{kolValue.value<Currency>(), sumValue.value<Currency>(),
              kolValue.isNull() || sumValue.isNull()};
    try {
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
    goods.setSql(QStringLiteral("SELECT IDMatSklad, OstKolVo, OstSum, NameSklad FROM MatSklad"));
    goods.setFieldType(QStringLiteral("OstKolVo"), FieldType::Currency);
    goods.setFieldType(QStringLiteral("OstSum"), FieldType::Currency);
    goods.open();
}

// What the close sums, summed once before its backup is written, so that data which does
// not fit is reported before anything is done.
void checkCarryForward(Database &db)
{
    const Sums prih = sums(db, "PrihSklad");
    const Sums rasx = sums(db, "RasxSklad");
    Dataset goods(db, QStringLiteral("monthclose-check"));
    openGoods(goods);
    for (int r = 0; r < goods.rowCount(); ++r)
        carried(goods, r, prih, rasx);
}

} // namespace

MonthClose::MonthClose(Database &db, const QString &dataDir) : m_db(db), m_dataDir(dataDir) {}

MonthCloseResult MonthClose::run()
{
    LongOperation busy(QString::fromUtf8(OperationName));
    MonthCloseResult result;
    const auto line = [this](const QString &text) {
        if (m_observer) {
            m_observer->addLine(text);
            m_observer->advanced(-1);
        }
    };
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));

    if (m_backup) {
        checkCarryForward(m_db);
        const QString archive = Backup::beforeClosePath(m_dataDir, QDateTime::currentDateTime());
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
            return result;
        }
    }

    try {
        Transaction t(m_db);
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
            TestStop::at("close:item", r + 1);
            if (afterItem)
                afterItem(r + 1);
            if (m_observer) {
                m_observer->advanced(r + 1);
                if (m_observer->stopRequested())
                    throw Stopped();
            }
        }
        line(QStringLiteral("Расчет остатков      - Выполнено"));
        m_db.exec(QStringLiteral("DELETE FROM PrihSklad"));
        m_db.exec(QStringLiteral("DELETE FROM RasxSklad"));
        TestStop::at("close:deletes");
        if (beforeCommit)
            beforeCommit();
        t.commit();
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
    if (!m_dmn)
        return;
    // The sums first: the goods' derived figures look their values up there.
    for (Dataset *ds : {m_dmn->ADOQSumPrih, m_dmn->ADOQSumRasx, m_dmn->ADOTMatSklad,
                        m_dmn->ADOTPrihSklad, m_dmn->ADOTRasxSklad}) {
        if (ds && ds->isOpen())
            ds->requery();
    }
}
