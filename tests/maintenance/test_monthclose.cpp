// The month close on real temporary database files: the worked cases, the progress lines,
// the backup written first, a stop or an error at any point rolling everything back, the
// busy guard, a database held by another process, and a lirvena-cli close killed half-way.
#include "maintdb.h"
#include "maint/backup.h"
#include "maint/monthclose.h"
#include "maint/restore.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/statement.h"

#include <QProcess>
#include <algorithm>
#include <QRandomGenerator>

namespace {

// Tests the month close against temporary databases built by MaintDb, comparing its books() text
// snapshot before and after each run. A Recorder is set as the MonthCloseObserver: it stores the
// item count from started(), the backup shares, every progress line and the last advanced() value,
// and it answers stopRequested() from those, so a test can stop the close at a chosen point.
// Errors are injected through the close's afterItem and beforeCommit hooks, which throw
// LirvenaError. After each rollback the same MonthClose object runs again to show that the
// connection is still usable.
struct Recorder : MonthCloseObserver {
    // Stays -1 until started() is called, so a close that never reaches the goods leaves it at -1.
    int items = -1;
    int lastDone = 0;
    // -1 turns the count-based stop off; 0 stops at the first check, because lastDone starts at 0.
    int stopAfter = -1;
    bool stopWhileMoving = false; // once the carry-forward is done, at the first repaint
    QStringList lines;
    std::vector<double> backupShares;
    void started(int n) override { items = n; }
    // Each share is the fraction of the backup written, from 0.0 to 1.0.
    void backupProgress(const QString &, double done) override { backupShares.push_back(done); }
    void addLine(const QString &text) override { lines << text; }
    void advanced(int done) override
    {
        // Negative values are ignored, so lastDone keeps the last real item count.
        if (done >= 0)
            lastDone = done;
    }
    bool stopRequested() override
    {
        // Either condition stops the close: enough items done, or the carry-forward line already
        // added.
        return (stopAfter >= 0 && lastDone >= stopAfter)
               || (stopWhileMoving && lines.contains(QStringLiteral("Расчет остатков      - "
                                                                    "Выполнено")));
    }
};

// Progress lines the close emits on success, compared as exact strings.
const QString kDone = QStringLiteral("Расчет остатков      - Выполнено");
const QString kDeleted = QStringLiteral("Удаление оборотов - Выполнено");
const QString kEnd = QStringLiteral("---Переход завершен---");

} // namespace

class TestMonthClose : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A full close with a backup, checked against hand-computed balances, the progress lines and
    // the archive.
    void workedCases()
    {
        MaintDb m;
        m.month();
        // Starts Тоник at 1/10 and then issues 3/30, so its balance drops below zero to -2/-20.
        const qint64 negative = m.item(QStringLiteral("Тоник"), "1", "10");
        m.issue(negative, "3", "30");
        // A catalogue row with no movements, which must come out as 0/0.
        m.db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad) VALUES ('Пустой')"));
        // Snapshot taken before the close, compared later with the database restored from the
        // archive.
        const QString before = m.books();

        Recorder r;
        MonthClose close(m.db, m.dataDir());
        close.setObserver(&r);
        const MonthCloseResult result = close.run();
        QVERIFY(result.complete);
        // Five items: the three that month() creates plus the two added here.
        QCOMPARE(result.items, 5);
        QCOMPARE(r.items, 5);
        QCOMPARE(r.lastDone, 5);
        // The close must release its long-operation guard when it finishes.
        QVERIFY(!LongOperation::running());
        // The bar follows the backup first, from nothing to all of it.
        QVERIFY(r.backupShares.size() >= 3);
        QCOMPARE(r.backupShares.front(), 0.0);
        QCOMPARE(r.backupShares.back(), 1.0);
        QVERIFY(std::is_sorted(r.backupShares.begin(), r.backupShares.end()));

        // Joins quantity and sum with '/' so one string checks both.
        const auto row = [&](const char *name) {
            return m.db.scalar(QStringLiteral("SELECT OstKolVo || '/' || OstSum FROM MatSklad "
                                              "WHERE NameSklad = :n"),
                               {{QStringLiteral("n"), QString::fromUtf8(name)}}).toString();
        };
        // Balances are stored scaled by 10000: 5+10-12 = 3 gives 30000, and 500+1000-1440 = 60
        // gives 600000.
        QCOMPARE(row("Мыло"), QStringLiteral("30000/600000"));   // 5/500 + 10/1000 - 12/1440
        QCOMPARE(row("Крем"), QStringLiteral("25000/502500"));   // 0 + 3.5/70.25 - 1/20
        QCOMPARE(row("Шампунь"), QStringLiteral("20000/305000")); // no movements
        // 1-3 = -2 and 10-30 = -20; the close keeps the negative balance rather than clamping it.
        QCOMPARE(row("Тоник"), QStringLiteral("-20000/-200000")); // issues beyond the balance
        QCOMPARE(row("Пустой"), QStringLiteral("0/0"));
        // Movements of an item that no longer exists go too.
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM PrihSklad")).toInt(), 0);
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toInt(), 0);

        // The archive written first holds the month as it was.
        QVERIFY(result.archive.startsWith(m.dataDir() + QStringLiteral("/backups/Lirvena-")));
        QVERIFY(result.archive.endsWith(QStringLiteral("-before-close.zip")));
        // Expected sequence: archive saved, balances done, movements deleted, an empty separator
        // line, then the end line.
        QCOMPARE(r.lines, (QStringList{QStringLiteral("Архив backups/%1 - Сохранен")
                                           .arg(QFileInfo(result.archive).fileName()),
                                       kDone, kDeleted, QString(), kEnd}));
        // Restores the archive into a fresh directory; its books must match the snapshot taken
        // before the close.
        QTemporaryDir unpacked;
        RestorePlan(result.archive, unpacked.path()).commit();
        QCOMPARE(MaintDb::booksAt(unpacked.filePath(QStringLiteral("Lirvena.mde"))), before);
        QCOMPARE(m.db.integrityCheck(), QStringLiteral("ok"));
    }

    // What the close moves out stays in the closed month's record, row for row, with the
    // goods' opening and closing balances, the clients, groups, organisation and settings.
    void closedMonthKeepsWhatItMoves()
    {
        MaintDb m;
        m.month();
        m.db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient, PV, "
                                 "Grand, DateLastSale) VALUES (1, 'Иванова', 0, 125000, "
                                 "3000000, '2026-03-03')"));
        m.db.exec(QStringLiteral("INSERT INTO SprGroup VALUES (4, 'Косметика')"));
        m.db.exec(QStringLiteral("UPDATE Firm SET Name = 'ООО «Вердина»', INN = '7701'"));
        m.db.exec(QStringLiteral("UPDATE Config SET Kval1 = 'Мастер', RasxFirm = 1090000, "
                                 "ProcOf2Level = 30000"));
        // Gives the first issue 2 points (stored as 20000) and the latest date, which set Points
        // and Period in the record.
        m.db.exec(QStringLiteral("UPDATE RasxSklad SET PV = 20000, Date = '2026-03-28' "
                                 "WHERE rowid = 1"));
        // Dumps every column of every row as text; NULL becomes "n" so it differs from an empty
        // string.
        const auto rows = [&](const QString &sql) {
            QStringList out;
            Statement st(m.db, sql);
            while (st.step()) {
                QStringList cells;
                for (int i = 0; i < st.columnCount(); ++i)
                    cells << (st.isNull(i) ? QStringLiteral("n") : st.text(i));
                out << cells.join(u',');
            }
            return out;
        };
        const QStringList prih = rows(QStringLiteral("SELECT * FROM PrihSklad ORDER BY rowid"));
        const QStringList rasx = rows(QStringLiteral("SELECT * FROM RasxSklad ORDER BY rowid"));
        MonthClose close(m.db, m.dataDir());
        // No backup, so only the database changes are checked.
        close.setWriteBackup(false);
        const MonthCloseResult result = close.run();
        QVERIFY(result.complete);
        // The first close on this file gets record 1.
        QCOMPARE(result.idClose, 1);
        // The archived rows must equal the live rows read before the close, column for column and
        // in rowid order.
        QCOMPARE(rows(QStringLiteral("SELECT IDPrih, IDMatSklad, Kol, Price, Sum, Date, "
                                     "Postavchik, NoDoc FROM ArxPrihSklad WHERE IDClose = 1 "
                                     "ORDER BY rowid")),
                 prih);
        QCOMPARE(rows(QStringLiteral("SELECT IDRasx, IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                                     "IDKlient, PV FROM ArxRasxSklad WHERE IDClose = 1 "
                                     "ORDER BY rowid")),
                 rasx);
        // The month of the latest movement; three receipts, two issues, 1460 of revenue.
        QCOMPARE(rows(QStringLiteral("SELECT Period, ClosedAt, Receipts, Issues, Revenue, "
                                     "Points, Paid, Kval1, RasxFirm, ProcOf2Level "
                                     "FROM ClosedMonth")),
                 QStringList{QStringLiteral("2026-03,%1,3,2,14600000,20000,3000000,Мастер,"
                                            "1090000,30000")
                                 .arg(QDate::currentDate().toString(Qt::ISODate))});
        // Opening balances next to closing ones: Мыло goes from 5/500 to 3/60, and Шампунь, with
        // no movements, is unchanged.
        QCOMPARE(rows(QStringLiteral("SELECT NameSklad, OstKolVo, OstSum, OstKolVoEnd, "
                                     "OstSumEnd FROM ArxMatSklad ORDER BY rowid")),
                 (QStringList{QStringLiteral("Мыло,50000,5000000,30000,600000"),
                              QStringLiteral("Крем,0,0,25000,502500"),
                              QStringLiteral("Шампунь,20000,305000,20000,305000")}));
        QCOMPARE(rows(QStringLiteral("SELECT IDClose, IDKlient, KlienteName, PV, Grand, "
                                     "DateLastSale FROM ArxKlient")),
                 QStringList{QStringLiteral("1,1,Иванова,125000,3000000,2026-03-03")});
        QCOMPARE(rows(QStringLiteral("SELECT IDGroup, NameGroup FROM ArxGroup")),
                 QStringList{QStringLiteral("4,Косметика")});
        QCOMPARE(rows(QStringLiteral("SELECT Name, INN FROM ArxFirm")),
                 QStringList{QStringLiteral("ООО «Вердина»,7701")});
        // The current tables as the close always left them: the clients keep their figures.
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toInt(), 0);
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT Grand FROM SprKlient")).toLongLong(),
                 3000000);

        // A second close with nothing moved: its own record, dated by the close itself.
        const MonthCloseResult next = close.run();
        QCOMPARE(next.idClose, 2);
        QCOMPARE(rows(QStringLiteral("SELECT Period, Receipts, Issues, Revenue FROM ClosedMonth "
                                     "WHERE IDClose = 2")),
                 QStringList{QDate::currentDate().toString(u"yyyy-MM") + QStringLiteral(",0,0,0")});
        // Every catalogue item is archived again under record 2, even with nothing moved.
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM ArxMatSklad WHERE IDClose = 2"))
                     .toInt(),
                 3);
        // Still only the two issues from the first close, since the second close had none to move.
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM ArxRasxSklad")).toInt(), 2);
        QCOMPARE(m.db.integrityCheck(), QStringLiteral("ok"));
    }

    // A file made before the closed months were kept: opened for writing it gets their
    // tables, nothing else changes; a close on a connection that did not add them adds them.
    void olderFileGetsTheTables()
    {
        MaintDb m;
        m.month();
        // Removes the history tables to imitate a file created before they existed.
        for (const auto &t : Schema::historyTables())
            m.db.exec(QStringLiteral("DROP TABLE %1").arg(t.name));
        const QString before = m.books();
        QVERIFY(before.contains(QStringLiteral("ArxRasxSklad missing")));
        m.db.close();
        {
            TDMN reader;
            // A connect-only open must not add the tables.
            reader.connectOnly(m.dataDir(), true);
            QVERIFY(!Schema::hasHistory(reader.db()));
        }
        {
            TDMN dmn;
            // A full open adds them, and foreignObjects() stays empty, so no other object appears.
            dmn.openOrThrow(m.dataDir());
            QVERIFY(Schema::hasHistory(dmn.db()));
            QCOMPARE(Schema::foreignObjects(dmn.db()), QStringList());
        }
        m.db.open(m.path());
        QString expected = before;
        // The only expected change is that each missing table now shows as present and empty.
        for (const auto &t : Schema::historyTables())
            expected.replace(t.name + QStringLiteral(" missing"), t.name + QStringLiteral("=0:"));
        QCOMPARE(m.books(), expected);

        // Drops the tables again so the close itself has to create them on this connection.
        for (const auto &t : Schema::historyTables())
            m.db.exec(QStringLiteral("DROP TABLE %1").arg(t.name));
        MonthClose close(m.db, m.dataDir());
        close.setWriteBackup(false);
        QVERIFY(close.run().complete);
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM ArxRasxSklad")).toInt(), 2);
        QCOMPARE(Schema::foreignObjects(m.db), QStringList());
    }

    void emptyCatalogue()
    {
        MaintDb m;
        // A receipt for an item id that has no catalogue row.
        m.receipt(7, "1", "1");
        Recorder r;
        MonthClose close(m.db, m.dataDir());
        close.setObserver(&r);
        close.setWriteBackup(false);
        QVERIFY(close.run().complete);
        // No items, yet the receipt is still deleted and the same progress lines appear, minus the
        // archive line.
        QCOMPARE(r.items, 0);
        QCOMPARE(r.lines, (QStringList{kDone, kDeleted, QString(), kEnd}));
        QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM PrihSklad")).toInt(), 0);
        // With setWriteBackup(false) the backups directory is never created.
        QVERIFY(!QFileInfo::exists(m.dataDir() + QStringLiteral("/backups")));
    }

    void stopOrErrorRollsBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("at");
        // at = 0 stops at the first check, which happens while the backup is being written.
        QTest::newRow("stop while the backup is written") << "stop" << 0;
        QTest::newRow("stop after the first item") << "stop" << 1;
        // month() has three items, so 3 stops after all of them, just before the movements are
        // removed.
        QTest::newRow("stop after the last item") << "stop" << 3;
        QTest::newRow("stop while the rows are moved") << "moving" << 0;
        // afterItem throws when the done count equals at.
        QTest::newRow("error after the second item") << "error" << 2;
        QTest::newRow("error before the commit") << "commit" << 0;
    }
    void stopOrErrorRollsBack()
    {
        QFETCH(QString, how);
        QFETCH(int, at);
        MaintDb m;
        m.month();
        const QString before = m.books();
        Recorder r;
        MonthClose close(m.db, m.dataDir());
        close.setObserver(&r);
        if (how == QLatin1String("stop"))
            r.stopAfter = at;
        else if (how == QLatin1String("moving"))
            r.stopWhileMoving = true;
        else if (how == QLatin1String("error"))
            close.afterItem = [at](int done) {
                if (done == at)
                    throw LirvenaError(QStringLiteral("disk I/O error"));
            };
        else
            close.beforeCommit = [] { throw LirvenaError(QStringLiteral("disk I/O error")); };
        if (how == QLatin1String("stop") || how == QLatin1String("moving")) {
            // A stop returns an incomplete result; an error escapes run() as an exception.
            QVERIFY(!close.run().complete);
        } else {
            QVERIFY_THROWS_EXCEPTION(LirvenaError, close.run());
        }
        // Either way the last progress line is the rollback line, and the end line never appears.
        QCOMPARE(r.lines.last(), QString::fromUtf8(MonthClose::RolledBackLine));
        QVERIFY(!r.lines.contains(kEnd));
        // A stop asked for during the backup ends the close before the goods are touched.
        if (how == QLatin1String("stop") && at == 0)
            QCOMPARE(r.items, -1);
        // The books must be exactly as before the run, whatever point it stopped or failed at.
        QCOMPARE(m.books(), before);
        QCOMPARE(m.db.integrityCheck(), QStringLiteral("ok"));
        QVERIFY(!LongOperation::running());
        // The connection is usable and a second close goes through.
        close.afterItem = nullptr;
        close.beforeCommit = nullptr;
        r.stopAfter = -1;
        r.stopWhileMoving = false;
        // The second close runs without hooks or stops and must change the books.
        QVERIFY(close.run().complete);
        QVERIFY(m.books() != before);
    }

    void refusedWhileAnotherOperationRuns()
    {
        MaintDb m;
        m.month();
        const QString before = m.books();
        // Holds the long-operation guard until the end of this scope, so the close sees it as
        // busy.
        LongOperation other(QStringLiteral("расчет премиальных"));
        MonthClose close(m.db, m.dataDir());
        try {
            close.run();
            QFAIL("the close ran beside another long operation");
        } catch (const LirvenaError &e) {
            // The refusal message must name the operation that holds the guard.
            QVERIFY2(e.message().contains(QStringLiteral("расчет премиальных")),
                     qPrintable(e.message()));
        }
        QCOMPARE(m.books(), before);
        // The refusal comes before the backup, so no backups directory is created.
        QVERIFY(!QFileInfo::exists(m.dataDir() + QStringLiteral("/backups")));
    }

    // Another process holds a write transaction: the database's refusal, nothing changed.
    void databaseHeldByAnotherProcess()
    {
        MaintDb m;
        m.month();
        const QString before = m.books();
        QProcess holder;
        // Runs the sqlite3 command-line shell on the same file as a separate process.
        holder.start(QStringLiteral("sqlite3"), {m.path()});
        QVERIFY(holder.waitForStarted());
        // BEGIN IMMEDIATE takes the write lock, and the SELECT prints a line once the insert is
        // done.
        holder.write("BEGIN IMMEDIATE; INSERT INTO SprEdIzm VALUES ('held'); SELECT 'held';\n");
        // Waiting for that output makes sure the lock is held before the close starts.
        QVERIFY(holder.waitForReadyRead(10000));
        MonthClose close(m.db, m.dataDir());
        close.setWriteBackup(false);
        // The close must throw instead of waiting, and the test then checks that nothing changed.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, close.run());
        // Releases the lock and ends the shell so the books can be read.
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(m.books(), before);
    }

    // The lists read before the close show the new month after it; lists still waiting for
    // their first use are left unread by it and show the new month when read.
    void openListsShowTheNewMonth_data()
    {
        QTest::addColumn<bool>("readBefore");
        QTest::newRow("read before the close") << true;
        QTest::newRow("read after the close") << false;
    }
    void openListsShowTheNewMonth()
    {
        QFETCH(bool, readBefore);
        MaintDb m;
        m.month();
        m.db.close();
        TDMN dmn;
        // AtOnce loads the lists when the file opens; OnFirstUse defers them until they are first
        // used.
        dmn.openOrThrow(m.dataDir(), readBefore ? TDMN::Rows::AtOnce : TDMN::Rows::OnFirstUse);
        if (readBefore) {
            dmn.ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Мыло"));
            // Before the close the computed end balance for Мыло is already 3, and receipts are
            // loaded.
            QCOMPARE(dmn.ADOTMatSklad->currency(QStringLiteral("NewKolOstEnd")),
                     Currency::parseOrThrow(QStringLiteral("3")));
            QVERIFY(dmn.ADOTPrihSklad->rowCount() > 0);
        }
        MonthClose close(dmn.db(), m.dataDir());
        // With the data module set, the close can refresh the lists it has already loaded.
        close.setDataModule(&dmn);
        close.setWriteBackup(false);
        QVERIFY(close.run().complete);
        if (!readBefore) {
            // Every startup list must be open exactly when it is not deferred, so the close opened
            // none of the deferred ones.
            for (Dataset *ds : dmn.startupDatasets())
                QVERIFY2(ds->isOpen() != dmn.isDeferred(ds), qPrintable(ds->name()));
            QVERIFY(dmn.isDeferred(dmn.ADOTMatSklad));
            // Loads the two movement lists explicitly so their row counts can be checked.
            dmn.ensureLoaded({dmn.ADOTPrihSklad, dmn.ADOTRasxSklad});
        }
        QVERIFY(dmn.ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Мыло")));
        // After the close the opening balance becomes 3, the end balance stays 3, and the receipt
        // sum is empty.
        QCOMPARE(dmn.ADOTMatSklad->currency(QStringLiteral("OstKolVo")),
                 Currency::parseOrThrow(QStringLiteral("3")));
        QCOMPARE(dmn.ADOTMatSklad->currency(QStringLiteral("NewKolOstEnd")),
                 Currency::parseOrThrow(QStringLiteral("3")));
        QCOMPARE(dmn.ADOTMatSklad->currency(QStringLiteral("NewSumPrih")), Currency());
        // Both movement lists and the receipt-sum query are empty in the new month.
        QCOMPARE(dmn.ADOTPrihSklad->rowCount(), 0);
        QCOMPARE(dmn.ADOTRasxSklad->rowCount(), 0);
        QCOMPARE(dmn.ADOQSumPrih->rowCount(), 0);
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestMonthClose)
#include "test_monthclose.moc"
