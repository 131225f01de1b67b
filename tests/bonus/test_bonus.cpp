// The bonus calculation: the worked tree and the threshold and rounding rules, the fast pass
// against the per-client queries on awkward generated trees, stopping, failures, refusing a
// second start, and the command line.
#include "bonus/bonuscalc.h"
#include "bonus/bonuscommands.h"
#include "bonus/endsound.h"
#include "clients/clienttestdb.h"
#include "core/error.h"
#include "db/dataset.h"
#include "db/transaction.h"
#include "grandreference.h"
#include "largemonth.h"
#include "support/testprocess.h"

#include <QFile>
#include <QTextStream>
#include <QtTest>
#include <functional>
#include <random>

namespace {

const QString kStandard = QStringLiteral("100 200 5 3 2 1");
const QString kWorkedClients = QStringLiteral("1:0 2:1 3:1 4:2 5:4 6:5");
const QString kWorkedSales = QStringLiteral("1=250 2=120 3=40 4=80 5=60 6=500");

// Records what a progress window would see and stops or acts where told.
class Recorder : public BonusObserver
{
public:
    int stopAt = -1;  // index of the client before which the window is closed
    std::function<void()> onEvents;
    int started = -1;
    QStringList titles;
    QStringList labels;
    QList<int> eventsAt;

    void passStarted(int clients) override { started = clients; }
    void clientStarting(int index, int percent, const QString &name) override
    {
        m_index = index;
        titles << progressTitle(percent);
        labels << name;
    }
    bool stopRequested() override { return stopAt >= 0 && m_index >= stopAt; }
    void processEvents(int processed) override
    {
        eventsAt << processed;
        if (onEvents)
            onEvents();
    }

private:
    int m_index = -1;
};

enum class Method {
    AtOnce,
    WatchedEveryClient,
    WatchedBatched,
    PerClient,
    RunFromLastMonth,         // the whole command over last month's figures of every kind
    RunWatchedFromLastMonth,  // the same with a progress window
    RunAgain,                 // the whole command a second time: every figure in place
};

// Last month's figures: whole numbers, nulls, a fraction and a text in PV, payouts in Grand.
void lastMonth(Database &db)
{
    db.exec(QStringLiteral("UPDATE SprKlient SET PV = CASE rowid % 4 WHEN 0 THEN NULL "
                           "WHEN 1 THEN 'x' WHEN 2 THEN 195000.5 ELSE rowid * 7 END, "
                           "Grand = CASE rowid % 3 WHEN 0 THEN 0 WHEN 1 THEN NULL "
                           "ELSE 30000 END"));
}

void runMethod(Database &db, Method m)
{
    db.exec(QStringLiteral("UPDATE SprKlient SET PV=0, Grand=0"));
    // Some methods commit every client; durability is not what these runs test.
    db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    Recorder recorder;
    GrandCalculation calc(db);
    switch (m) {
    case Method::AtOnce: calc.pass(); break;
    case Method::WatchedEveryClient:
        calc.setObserver(&recorder);
        calc.setYieldIntervalMs(0);
        calc.pass();
        break;
    case Method::WatchedBatched:
        calc.setObserver(&recorder);
        calc.setYieldIntervalMs(100000);
        calc.pass();
        break;
    case Method::PerClient: referenceGrandPass(db); break;
    case Method::RunFromLastMonth:
        lastMonth(db);
        calc.run();
        break;
    case Method::RunWatchedFromLastMonth:
        lastMonth(db);
        calc.setObserver(&recorder);
        calc.setYieldIntervalMs(0);
        calc.run();
        break;
    case Method::RunAgain:
        lastMonth(db);
        calc.run();
        GrandCalculation(db).run();
        break;
    }
    db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

const char *methodName(Method m)
{
    switch (m) {
    case Method::AtOnce: return "at once";
    case Method::WatchedEveryClient: return "watched, every client";
    case Method::WatchedBatched: return "watched, batched";
    case Method::PerClient: return "per-client queries";
    case Method::RunFromLastMonth: return "run over last month's figures";
    case Method::RunWatchedFromLastMonth: return "run watched over last month's figures";
    case Method::RunAgain: return "run again";
    }
    return "";
}

const Method kFastMethods[] = {Method::AtOnce,           Method::WatchedEveryClient,
                               Method::WatchedBatched,   Method::RunFromLastMonth,
                               Method::RunWatchedFromLastMonth, Method::RunAgain};

// Rows whose figures are not the whole numbers a pass writes: PV not a whole number, Grand
// not a whole 0.
int rowsNotWhole(Database &db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE typeof(PV)<>'integer' "
                                    "OR typeof(Grand)<>'integer' OR Grand<>0"))
        .toInt();
}

// A tree with everything the data may hold: loops of one, two and three clients, consultants
// nobody holds, codes of 0 and below, empty consultants, sales of clients who do not exist.
// With a spread the codes lie that far apart, too sparse for an array by code.
void randomMonth(ClientTestDb &t, quint32 seed, int n, qint64 spread = 1)
{
    Transaction tx(t.db);
    std::mt19937 rnd(seed);
    const auto below = [&rnd](int k) { return int(rnd() % quint32(k)); };
    std::vector<qint64> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back((i - 3) * spread);  // -3 .. n-4, so 0 and negatives hold clients
    for (int i = 0; i < n; ++i) {
        std::optional<qint64> top;
        switch (below(10)) {
        case 0: top = 0; break;
        case 1: top = n + below(5); break;                   // nobody holds it
        case 2: top = codes[i]; break;                       // himself
        case 3: break;                                       // empty
        case 4: top = -below(4); break;
        default: top = codes[below(n)]; break;               // anyone: loops appear
        }
        t.client(codes[i], top);
    }
    for (int k = 0; k < n * 3; ++k) {
        const qint64 code = below(20) == 0 ? n + 10 : codes[below(n)];
        t.sale(code, Currency::fromRaw(qint64(below(3000000)) + (below(7) == 0 ? 5 : 0)));
    }
    const char *configs[] = {"100 200 5 3 2 1", "0 0 5 3 2 1", "150 50 7.5 3.3 2.25 1.125",
                             "0 300 0.01 33.3333 0.5 12"};
    t.config(QString::fromLatin1(configs[seed % 4]));
    tx.commit();
}

} // namespace

class TestBonus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QString>("expected");
        QTest::newRow("worked tree") << kStandard << kWorkedClients << kWorkedSales
                                     << "1=19.5 2=9.6 3=0 4=0 5=0 6=25";
        QTest::newRow("own volume equal to the first threshold")
            << kStandard << "1:0 2:1" << "1=100 2=50" << "1=6.5 2=0";
        QTest::newRow("first threshold 0: clients without purchase qualify")
            << "0 200 5 3 2 1" << "1:0 2:1 3:2" << "2=50 3=10" << "1=1.7 2=2.8 3=0.5";
        QTest::newRow("second threshold below the first")
            << "100 50 5 3 2 1" << "1:0 2:1" << "1=80 2=500" << "1=0 2=25";
        QTest::newRow("own share rounded halves to even")
            << "0 0 5 0 0 0" << "1:0 2:0 3:0" << "1=0.001 2=0.003 3=0.005"
            << "1=0 2=0.0002 3=0.0002";
        QTest::newRow("level terms rounded only as their sum")
            << "0 0 0 3 2 0" << "1:0 2:1 3:2" << "2=0.0015 3=0.0015" << "1=0.0001 2=0 3=0";
        QTest::newRow("own share rounded apart from the levels")
            << "0 0 5 5 0 0" << "1:0 2:1" << "1=0.001 2=0.001" << "1=0 2=0";
        // R + the level terms rounded once: a tie goes to the even last digit of the sum.
        QTest::newRow("tie, own share odd")
            << "0 0 1 0.5 0 0" << "1:0 2:1" << "1=0.01 2=0.01" << "1=0.0002 2=0.0001";
        QTest::newRow("tie above a half, own share odd")
            << "0 0 1 1.5 0 0" << "1:0 2:1" << "1=0.01 2=0.01" << "1=0.0002 2=0.0001";
        QTest::newRow("tie, own share even")
            << "0 0 2 0.5 0 0" << "1:0 2:1" << "1=0.01 2=0.01" << "1=0.0002 2=0.0002";
        QTest::newRow("tie above a half, own share even")
            << "0 0 2 1.5 0 0" << "1:0 2:1" << "1=0.01 2=0.01" << "1=0.0004 2=0.0002";
        QTest::newRow("own consultant")
            << kStandard << "1:1" << "1=150" << "1=15";
        QTest::newRow("two clients naming each other")
            << kStandard << "1:2 2:1" << "1=150 2=250" << "1=18 2=23.5";
        QTest::newRow("consultant nobody holds, empty consultant, sales of nobody")
            << kStandard << "1:0 2:40 3:null 4:1" << "1=100 2=300 3=100 4=10 99=1000"
            << "1=5.3 2=15 3=5 4=0";
        QTest::newRow("codes 0 and below")
            << kStandard << "0:0 1:0 -1:0 2:-1" << "0=100 1=50 -1=300 2=70"
            << "0=28.9 1=0 -1=17.1 2=0";
        QTest::newRow("several sale lines summed")
            << kStandard << "1:0 2:1" << "1=60 1=40.5 2=10 2=10" << "1=5.625 2=0";
        QTest::newRow("empty settings table")
            << "none" << "1:0 2:1" << "1=100 2=50" << "1=0 2=0";
    }
    void rules()
    {
        QFETCH(QString, config);
        QFETCH(QString, clients);
        QFETCH(QString, sales);
        QFETCH(QString, expected);
        ClientTestDb t;
        t.clients(clients);
        t.sales(sales);
        t.config(config);
        const auto want = ClientTestDb::parsePoints(expected);
        for (Method m : {Method::AtOnce, Method::WatchedEveryClient, Method::WatchedBatched,
                         Method::PerClient, Method::RunFromLastMonth,
                         Method::RunWatchedFromLastMonth, Method::RunAgain}) {
            runMethod(t.db, m);
            QCOMPARE(rowsNotWhole(t.db), 0);
            const auto got = t.points();
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1: %2, expected %3")
                                                 .arg(QLatin1String(methodName(m)),
                                                      describe(got), describe(want))));
        }
    }

    void fastEqualsPerClientQueries_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("clients");
        QTest::addColumn<qint64>("spread");
        for (quint32 seed = 1; seed <= 8; ++seed)
            QTest::addRow("seed %u", seed) << seed << int(40 + seed * 37) << qint64(1);
        for (quint32 seed = 9; seed <= 10; ++seed)
            QTest::addRow("seed %u, sparse codes", seed) << seed << int(seed * 30) << qint64(1000);
    }
    void fastEqualsPerClientQueries()
    {
        QFETCH(quint32, seed);
        QFETCH(int, clients);
        QFETCH(qint64, spread);
        ClientTestDb t;
        randomMonth(t, seed, clients, spread);
        runMethod(t.db, Method::PerClient);
        const auto reference = t.points();
        int nonZero = 0;
        for (const Currency &c : reference)
            nonZero += c.isZero() ? 0 : 1;
        QVERIFY2(nonZero > clients / 10, "the generated month should give points");
        for (Method m : kFastMethods) {
            runMethod(t.db, m);
            QVERIFY2(t.points() == reference, methodName(m));
            QCOMPARE(rowsNotWhole(t.db), 0);
        }
    }

    // Sums of one client's lines may leave 64 bits on the way and come back: the volume is
    // still exact.
    void volumeBeyondSixtyFourBitsOnTheWay()
    {
        ClientTestDb t;
        t.clients("1:0 2:1");
        t.sales("1=900000000000000 1=900000000000000 1=-900000000000000 2=300");
        t.config(kStandard);
        const auto want = ClientTestDb::parsePoints("1=45000000000009 2=15");
        for (Method m : kFastMethods) {
            runMethod(t.db, m);
            QVERIFY2(t.points() == want, qPrintable(QStringLiteral("%1: %2")
                                                        .arg(QLatin1String(methodName(m)),
                                                             describe(t.points()))));
        }
    }

    void fastEqualsPerClientQueriesOnTheBenchmarkMonth()
    {
        ClientTestDb t;
        LargeMonthSizes sizes;
        sizes.clients = 3000;
        sizes.goods = 40;
        // Enough lines for the pass to read them on two connections at once.
        sizes.issueLines = 30000;
        sizes.receiptLines = 50;
        QVERIFY(sizes.issueLines >= GrandCalculation::ParallelReadLines + 1000);
        fillLargeMonth(t.db, sizes);
        QCOMPARE(t.db.scalar("SELECT count(*) FROM SprKlient").toInt(), 3000);
        QCOMPARE(t.db.scalar("SELECT count(*) FROM RasxSklad").toInt(), 30000);
        QCOMPARE(t.db.scalar("SELECT count(*) FROM SprKlient WHERE IDKlient=IDTopKlient")
                     .toInt() > 0, true);
        QCOMPARE(t.db.integrityCheck(), QStringLiteral("ok"));
        runMethod(t.db, Method::PerClient);
        const auto reference = t.points();
        for (Method m : {Method::AtOnce, Method::RunFromLastMonth, Method::WatchedBatched}) {
            runMethod(t.db, m);
            QVERIFY2(t.points() == reference, methodName(m));
            QCOMPARE(rowsNotWhole(t.db), 0);
        }
    }

    // Issue lines without a client or a volume add nothing; a volume that is no sum of money
    // (damage) stops the pass with a message naming the line, and nothing is written.
    void issueLinesOfOtherKinds()
    {
        ClientTestDb t;
        t.clients("1:0 2:1");
        t.sales("1=150 2=120");
        t.config(kStandard);
        t.db.exec("INSERT INTO RasxSklad (IDKlient, PV) VALUES (NULL, 5000000), (1, NULL), "
                  "(NULL, 'x')");
        const auto want = ClientTestDb::parsePoints("1=11.1 2=6");
        for (Method m : kFastMethods) {
            runMethod(t.db, m);
            QVERIFY2(t.points() == want, qPrintable(QStringLiteral("%1: %2")
                                                        .arg(QLatin1String(methodName(m)),
                                                             describe(t.points()))));
        }
        t.db.exec("INSERT INTO RasxSklad (IDKlient, PV) VALUES (2, 'много')");
        const qint64 damaged = t.db.lastInsertId();
        for (Method m : {Method::AtOnce, Method::RunFromLastMonth, Method::WatchedBatched}) {
            QString message;
            try {
                runMethod(t.db, m);
            } catch (const LirvenaError &e) {
                message = e.message();
            }
            QVERIFY2(message.contains(QStringLiteral("строка %1").arg(damaged))
                         && message.contains(QStringLiteral("много")),
                     qPrintable(message));
            t.db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        t.db.exec("UPDATE SprKlient SET PV=70000, Grand=0");
        QVERIFY_THROWS_EXCEPTION(LirvenaError, GrandCalculation(t.db).run());
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=7 2=7"));
    }

    // A level sum beyond what a figure holds fails the pass with the overflow message; the
    // run leaves last month's figures.
    void levelBeyondAFigureFails()
    {
        ClientTestDb t;
        t.clients("1:0 2:1 3:1");
        t.sales("2=600000000000000 3=600000000000000 1=100");
        t.config(kStandard);
        for (Method m : {Method::AtOnce, Method::RunFromLastMonth, Method::WatchedBatched}) {
            t.db.exec("UPDATE SprKlient SET PV=70000, Grand=0");
            QString message;
            try {
                runMethod(t.db, m);
            } catch (const LirvenaError &e) {
                message = e.message();
            }
            QVERIFY2(message.contains(QStringLiteral("Переполнение")), methodName(m));
            t.db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        // The whole command over last month's figures keeps them.
        t.db.exec("UPDATE SprKlient SET PV=70000, Grand=0");
        QVERIFY_THROWS_EXCEPTION(LirvenaError, GrandCalculation(t.db).run());
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=7 2=7 3=7"));
    }

    void progressTitles()
    {
        QCOMPARE(progressPercents(8), (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
        QCOMPARE(progressPercents(3), (std::vector<int>{33, 67, 100}));
        QCOMPARE(progressPercents(0), std::vector<int>{});
        QCOMPARE(progressTitle(25), QStringLiteral("25% - выполнено"));
    }

    void stopAfterTheThirdOfSix_data()
    {
        QTest::addColumn<int>("yieldMs");
        QTest::newRow("events after every client") << 0;
        QTest::newRow("events in batches") << 100000;
    }
    void stopAfterTheThirdOfSix()
    {
        QFETCH(int, yieldMs);
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        t.db.exec("UPDATE SprKlient SET PV=777, Grand=888");

        Recorder recorder;
        recorder.stopAt = 3;
        GrandCalculation calc(t.db);
        calc.setObserver(&recorder);
        calc.setYieldIntervalMs(yieldMs);
        const GrandResult r = calc.run();
        QCOMPARE(r.clients, 6);
        QCOMPARE(r.processed, 3);
        QVERIFY(!r.complete);
        QCOMPARE(r.totalPoints, Currency::parseOrThrow(u"29.1"));
        QCOMPARE(recorder.started, 6);
        QCOMPARE(recorder.titles, QStringList({"17% - выполнено", "33% - выполнено",
                                               "50% - выполнено", "67% - выполнено"}));
        QCOMPARE(recorder.labels.last(), QStringLiteral("Клиент 4"));

        // Read through a second connection: what is kept must be committed.
        Database other;
        other.open(t.path());
        QMap<qint64, Currency> kept;
        Statement st(other, "SELECT IDKlient, PV, Grand FROM SprKlient");
        while (st.step()) {
            kept[st.int64(0)] = st.currency(1);
            QCOMPARE(st.int64(2), 0);
        }
        QCOMPARE(describe(kept),
                 describe(ClientTestDb::parsePoints("1=19.5 2=9.6 3=0 4=0 5=0 6=0")));
    }

    void completePassRequeriesTheClientList()
    {
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        Dataset list(t.db, QStringLiteral("ADOTSprKlient"));
        list.setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
        list.open();
        list.locate(QStringLiteral("IDKlient"), 6);

        Recorder stopping;
        stopping.stopAt = 2;
        GrandCalculation stopped(t.db);
        stopped.setObserver(&stopping);
        stopped.setClientList(&list);
        stopped.run();
        QCOMPARE(list.currency(QStringLiteral("PV")), Currency());  // not re-read

        Recorder recorder;
        GrandCalculation calc(t.db);
        calc.setObserver(&recorder);
        calc.setClientList(&list);
        const GrandResult r = calc.run();
        QVERIFY(r.complete);
        QCOMPARE(list.integer(QStringLiteral("IDKlient")), 6);
        QCOMPARE(list.currency(QStringLiteral("PV")), Currency::fromInt(25));
        QCOMPARE(recorder.eventsAt.first(), 0);
        QCOMPARE(recorder.eventsAt.last(), 6);
        QCOMPARE(recorder.titles.last(), QStringLiteral("100% - выполнено"));
        QCOMPARE(recorder.labels.last(), QStringLiteral("Клиент 6"));
    }

    void noClients()
    {
        ClientTestDb t;
        Recorder recorder;
        GrandCalculation calc(t.db);
        calc.setObserver(&recorder);
        const GrandResult r = calc.run();
        QVERIFY(r.complete);
        QCOMPARE(r.clients, 0);
        QCOMPARE(recorder.started, 0);
    }

    void secondStartIsRefused()
    {
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        Recorder recorder;
        QStringList refusals;
        recorder.onEvents = [&] {
            QVERIFY(GrandCalculation::isRunning());
            GrandCalculation again(t.db);
            try {
                again.run();
            } catch (const LirvenaError &e) {
                refusals << e.message();
            }
        };
        GrandCalculation calc(t.db);
        calc.setObserver(&recorder);
        calc.setYieldIntervalMs(0);
        const GrandResult r = calc.run();
        QVERIFY(r.complete);
        QCOMPARE(refusals.size(), recorder.eventsAt.size());
        QCOMPARE(refusals.first(), QStringLiteral("Расчет премиальных уже выполняется."));
        QVERIFY(!GrandCalculation::isRunning());
        // The refused starts reset nothing: every client carries his points.
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=19.5 2=9.6 3=0 4=0 5=0 6=25"));
    }

    void databaseErrorKeepsPreviousFigures_data()
    {
        QTest::addColumn<bool>("watched");
        QTest::addColumn<QString>("expected");
        // The reset and the pass are one transaction: a failure half-way leaves every client
        // with last month's figures, never zeros or a mixture.
        QTest::newRow("watched") << true << "1=1 2=1 3=1 4=1 5=1 6=1";
        QTest::newRow("at once") << false << "1=1 2=1 3=1 4=1 5=1 6=1";
    }
    void databaseErrorKeepsPreviousFigures()
    {
        QFETCH(bool, watched);
        QFETCH(QString, expected);
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        // Zeros pass (the reset); writing the points of client 6, the last row, is refused
        // after the others have been written.
        t.db.exec("UPDATE SprKlient SET PV=10000");
        t.db.exec("CREATE TRIGGER refuse BEFORE UPDATE OF PV ON SprKlient "
                  "WHEN NEW.IDKlient = 6 AND NEW.PV <> 0 "
                  "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END");
        Recorder recorder;
        GrandCalculation calc(t.db);
        if (watched) {
            calc.setObserver(&recorder);
            calc.setYieldIntervalMs(0);
        }
        QString message;
        try {
            calc.run();
        } catch (const LirvenaError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("запись запрещена")), qPrintable(message));
        QVERIFY(!GrandCalculation::isRunning());
        QCOMPARE(describe(t.points()), describe(ClientTestDb::parsePoints(expected)));
        QCOMPARE(t.db.integrityCheck(), QStringLiteral("ok"));
        // The connection is usable afterwards: no transaction was left open.
        t.db.exec("DROP TRIGGER refuse");
        GrandCalculation(t.db).run();
        QCOMPARE(t.points()[6], Currency::fromInt(25));
    }

    void grandCommand()
    {
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        t.db.exec("UPDATE SprKlient SET Grand=5");
        QString out;
        QTextStream o(&out);
        runGrandCommand(t.db, o);
        o.flush();
        QCOMPARE(out, QStringLiteral("Клиентов: 6\nСумма баллов: 54.1000\n"));
        QCOMPARE(t.db.scalar("SELECT Sum(Grand) FROM SprKlient").toLongLong(), 0);
    }

    // The calculation holds the database's write lock for its whole length; a writer of
    // another program (lirvena-cli) waits its time, then fails with one Russian line saying
    // that another program is writing and to try later, and changes nothing.
    void otherProgramWaitsForThePass()
    {
        ClientTestDb t;
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        t.config(kStandard);
        const QString rasxFirm =
            t.db.scalar("SELECT ifnull(RasxFirm, 'n') FROM Config").toString();
        QVERIFY(rasxFirm != QLatin1String("50000"));
        Recorder r;
        ProcessRun cli;
        r.onEvents = [&] {
            if (r.eventsAt.size() != 3)
                return;
            cli = runProcess(qEnvironmentVariable("LIRVENA_BIN_DIR")
                                 + QStringLiteral("/lirvena-cli"),
                             {QStringLiteral("--data-dir"), t.dataDir(),
                              QStringLiteral("settings"), QStringLiteral("RasxFirm=5")});
        };
        GrandCalculation calc(t.db);
        calc.setObserver(&r);
        calc.setYieldIntervalMs(0);
        const GrandResult result = calc.run();
        QVERIFY(result.complete);
        QVERIFY(cli.finished);
        QCOMPARE(cli.code, 1);
        QCOMPARE(cli.out, QByteArray());
        const QString err = QString::fromUtf8(cli.err).trimmed();
        QVERIFY2(!err.contains(u'\n'), qPrintable(err));
        // The other program is told what holds the books.
        QCOMPARE(err, QStringLiteral("settings: Идет расчет премиальных на другом рабочем "
                                     "месте: база данных %1 занята, повторите действие позже")
                          .arg(t.path()));
        QCOMPARE(t.db.scalar("SELECT ifnull(RasxFirm, 'n') FROM Config").toString(), rasxFirm);
        QCOMPARE(t.points()[6], Currency::fromInt(25));
        QCOMPARE(t.db.integrityCheck(), QStringLiteral("ok"));
    }

    void closingSound_data()
    {
        QTest::addColumn<int>("playMs"); // how long the sounds have before their owner goes
        QTest::newRow("owner gone while the samples load") << 0;
        QTest::newRow("owner gone once they play") << 300;
    }

    void closingSound()
    {
        QFETCH(int, playMs);
        // The copy built into the program is a real wave file, for a data directory without one.
        QFile builtIn(QStringLiteral(":/sounds/EndGrand.wav"));
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        const QByteArray wav = builtIn.readAll();
        QVERIFY(wav.size() > 1000);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
        // Failures are silent and nothing blocks: no file in the data directory (the built-in
        // copy plays, or fails for want of an audio device), a file that is no sound, and
        // sounds started while earlier ones still load.
        QTemporaryDir dir;
        QCOMPARE(EndSound::liveEffects(), 0);
        {
            EndSound sound;
            sound.play(dir.path());
            sound.play(QStringLiteral("/nonexistent/dir"));
            // Files Qt's reader would never finish, which would keep every sound loading for
            // ever, are passed over; one it refuses on its own is tried.
            QByteArray truncated = wav;
            truncated.chop(1);
            QByteArray withoutData = wav.left(36);
            QByteArray unknownKind = wav;
            unknownKind[20] = 2;
            for (const QByteArray &content :
                 {QByteArray("not a sound"), wav.left(30), truncated, withoutData, unknownKind}) {
                QFile own(dir.filePath(QLatin1String(EndSound::FileName)));
                QVERIFY(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
                own.write(content);
                own.close();
                sound.play(dir.path());
            }
            QCOMPARE(EndSound::liveEffects(), 3);
            QTest::qWait(playMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(EndSound::liveEffects(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestBonus)
#include "test_bonus.moc"
