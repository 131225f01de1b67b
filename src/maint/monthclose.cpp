#include "monthclose.h"
#include "backup.h"
#include "core/currency.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/dataset.h"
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

// Receipts or issues summed by item, read inside the transaction that deletes them.
std::unordered_map<qint64, Movement> sums(Database &db, const char *table)
{
    std::unordered_map<qint64, Movement> out;
    Dataset ds(db, QStringLiteral("monthclose-sums"));
    ds.setSql(QStringLiteral("SELECT IDMatSklad, Sum(Kol) AS K, Sum(Sum) AS S FROM %1 "
                             "GROUP BY IDMatSklad")
                  .arg(QLatin1String(table)));
    ds.setFieldType(QStringLiteral("K"), FieldType::Currency);
    ds.setFieldType(QStringLiteral("S"), FieldType::Currency);
    ds.open();
    const int id = ds.fieldIndex(QStringLiteral("IDMatSklad"));
    const int k = ds.fieldIndex(QStringLiteral("K"));
    const int s = ds.fieldIndex(QStringLiteral("S"));
    for (int r = 0; r < ds.rowCount(); ++r)
        out[ds.value(r, id).toLongLong()] = {ds.value(r, k).value<Currency>(),
                                             ds.value(r, s).value<Currency>()};
    return out;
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
        goods.setSql(QStringLiteral("SELECT IDMatSklad, OstKolVo, OstSum FROM MatSklad"));
        goods.setFieldType(QStringLiteral("OstKolVo"), FieldType::Currency);
        goods.setFieldType(QStringLiteral("OstSum"), FieldType::Currency);
        goods.open();
        result.items = goods.rowCount();
        if (m_observer) {
            m_observer->started(result.items);
            m_observer->advanced(0);
        }
        const int idField = goods.fieldIndex(QStringLiteral("IDMatSklad"));
        const int kolField = goods.fieldIndex(QStringLiteral("OstKolVo"));
        const int sumField = goods.fieldIndex(QStringLiteral("OstSum"));
        for (int r = 0; r < goods.rowCount(); ++r) {
            const qint64 id = goods.value(r, idField).toLongLong();
            const QVariant kolValue = goods.value(r, kolField);
            const QVariant sumValue = goods.value(r, sumField);
            Currency kol = kolValue.value<Currency>();
            Currency sum = sumValue.value<Currency>();
            bool changed = kolValue.isNull() || sumValue.isNull();
            if (auto it = prih.find(id); it != prih.end()) {
                kol = kol + it->second.kol;
                sum = sum + it->second.sum;
                changed = true;
            }
            if (auto it = rasx.find(id); it != rasx.end()) {
                kol = kol - it->second.kol;
                sum = sum - it->second.sum;
                changed = true;
            }
            // An item without movements keeps what it has: the write would change nothing.
            if (changed)
                m_db.exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = :k, OstSum = :s "
                                         "WHERE IDMatSklad = :i"),
                          {{QStringLiteral("k"), kol.raw()},
                           {QStringLiteral("s"), sum.raw()},
                           {QStringLiteral("i"), id}});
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
        if (beforeCommit)
            beforeCommit();
        t.commit();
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
