// What-if bonus runs: a preview equals the calculation client for client and writes nothing
// else, the explanation's terms add up to the points, comparisons, the kept previews, the
// approval and its refusals, and the command line with killed runs.
#include "bonus/bonuscalc.h"
#include "bonus/bonusruns.h"
#include "clients/clienttestdb.h"
#include "core/error.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "support/testprocess.h"

#include <QFile>
#include <QtTest>
#include <random>

namespace {

// The six numbers are the Config settings in the order `books()` reads them; in the expected
// explanations they appear as thresholds 100 and 200 and percentages 5, 3, 2 and 1.
const QString kStandard = QStringLiteral("100 200 5 3 2 1");
// Each pair is "code:consultant". Client 1 hangs under code 0, which no client holds. The chain
// 1→2→4→5→6 is five generations deep, and client 3 is a second child of 1.
const QString kWorkedClients = QStringLiteral("1:0 2:1 3:1 4:2 5:4 6:5");
// Each pair is "code=sale". The explanations below show these amounts as each client's own volume.
const QString kWorkedSales = QStringLiteral("1=250 2=120 3=40 4=80 5=60 6=500");

// Loops of one to three clients, consultants nobody holds, codes of 0 and below, empty
// consultants, sales of clients who do not exist.
void randomTree(ClientTestDb &t, quint32 seed, int n)
{
    // The whole random tree is built inside one transaction, so its inserts are committed together
    // at the end.
    Transaction tx(t.db);
    std::mt19937 rnd(seed);
    // `below(k)` yields 0 to k-1 by modulo. It needs k above zero.
    const auto below = [&rnd](int k) { return int(rnd() % quint32(k)); };
    for (int i = 0; i < n; ++i) {
        // Codes start at -3, so the first three clients have negative codes and the fourth has
        // code 0.
        const qint64 code = i - 3;
        std::optional<qint64> top;
        // One draw in eight gives a consultant code from n to n+4, which no client holds. One in
        // eight makes the client his own consultant, and one in eight leaves him without one. The
        // other five in eight pick any code from -3 to n-4, which can close loops of two or three.
        switch (below(8)) {
        case 0: top = n + below(5); break;
        case 1: top = code; break;
        case 2: break;
        default: top = below(n) - 3; break;
        }
        t.client(code, top);
    }
    // Three sales per client on average. One in twenty goes to code n+10, which is never a client.
    for (int k = 0; k < n * 3; ++k) {
        const qint64 code = below(20) == 0 ? n + 10 : below(n) - 3;
        // Raw amounts go up to 2 999 999. One time in seven, 5 raw units are added, so most
        // volumes do not end on whole cents.
        t.sale(code, Currency::fromRaw(qint64(below(3000000)) + (below(7) == 0 ? 5 : 0)));
    }
    // The settings are picked by `seed % 4`, so the eight seeds use each set twice. The sets
    // include zero thresholds, fractional percentages and a first-level percentage far above the
    // others.
    const char *configs[] = {"100 200 5 3 2 1", "0 0 5 3 2 1", "150 50 7.5 3.3 2.25 1.125",
                             "0 300 0.01 33.3333 0.5 12"};
    t.config(QString::fromLatin1(configs[seed % 4]));
    tx.commit();
}

// What the books hold: every client's figures and the settings, as text.
QString books(Database &db)
{
    QStringList out;
    // The rowid is included, so a deleted and re-inserted client shows as a change even when his
    // figures match.
    Statement st(db, QStringLiteral("SELECT rowid, IDKlient, IDTopKlient, PV, Grand "
                                    "FROM SprKlient ORDER BY rowid"));
    while (st.step())
        out << QStringLiteral("%1:%2:%3:%4:%5")
                   .arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4));
    Statement c(db, QStringLiteral("SELECT Kval1Stav, Kva2Stav, ProcMain, ProcOf1Level, "
                                   "ProcOf2Level, ProcOf3Level FROM Config"));
    while (c.step())
        for (int i = 0; i < 6; ++i)
            out << c.text(i);
    // The sales enter only as their count and their total volume; `total()` yields 0 rather than
    // NULL on an empty table.
    out << db.scalar(QStringLiteral("SELECT count(*) || ':' || total(PV) FROM RasxSklad"))
               .toString();
    return out.join(u' ');
}

// Gives "none" while no run has created the BonusRun table. Otherwise it gives each run's id and
// kind plus the number of run lines, so an added, removed or re-kinded run changes the text.
QString runsState(Database &db)
{
    if (!db.hasTable(QStringLiteral("BonusRun")))
        return QStringLiteral("none");
    return db.scalar(QStringLiteral("SELECT (SELECT group_concat(IDRun || Kind, ',') FROM "
                                    "BonusRun) || '/' || (SELECT count(*) FROM BonusRunLine)"))
        .toString();
}

// Maps each client code in the run's lines to its points. If a code appeared twice, the later line
// would win.
QMap<qint64, Currency> runPoints(Database &db, qint64 id)
{
    QMap<qint64, Currency> out;
    for (const BonusRuns::RunLine &l : BonusRuns::lines(db, id))
        out[l.code] = l.points;
    return out;
}

// The binary is found through LIRVENA_BIN_DIR. If that variable is unset, the path is just
// "/lirvena-cli".
QString cliProgram()
{
    return qEnvironmentVariable("LIRVENA_BIN_DIR") + QStringLiteral("/lirvena-cli");
}

} // namespace

// Each private slot is a Qt test. A slot ending in `_data` fills the rows that its namesake
// fetches with QFETCH.
class TestBonusRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With Config's own settings a preview holds, client for client, the points the bonus
    // calculation writes, and it changes nothing of the books.
    void previewEqualsGrand_data()
    {
        // One row per seed, eight in all.
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
            QTest::addRow("seed %u", seed) << seed;
    }
    void previewEqualsGrand()
    {
        QFETCH(quint32, seed);
        ClientTestDb t;
        // Sixty clients, so the random tree holds codes -3 through 56.
        randomTree(t, seed, 60);
        // The books are snapshotted before the preview, so any write by the preview to clients,
        // settings or sales shows up.
        const QString before = books(t.db);
        // The preview is made from the settings already stored in Config, so the calculation that
        // follows must agree with it exactly.
        const qint64 id = BonusRuns::preview(t.db, BonusSettings::read(t.db), QStringLiteral("x"));
        QCOMPARE(books(t.db), before);
        // Only after the comparison with `before` does the real calculation write points, giving
        // the reference values.
        GrandCalculation(t.db).run();
        // The calculation itself records no run.
        QCOMPARE(int(BonusRuns::runs(t.db).size()), 1);
        QMap<qint64, Currency> grand = t.points();
        const QMap<qint64, Currency> run = runPoints(t.db, id);
        // Both maps are turned into text with `describe`, so a mismatch prints the differing
        // clients.
        QCOMPARE(describe(run), describe(grand));
        const BonusRuns::RunInfo info = BonusRuns::runOrThrow(t.db, id);
        // The run's total must be the plain sum of the points the calculation wrote, not a sum
        // rounded differently.
        Currency total;
        for (const Currency &p : grand)
            total += p;
        QCOMPARE(info.points, total);
        // The run holds one line for every client the calculation gave points to.
        QCOMPARE(info.clients, grand.size());
        QCOMPARE(info.kind, BonusRuns::PreviewKind);
    }

    // Every client's explanation, from today's data and from the run, adds up after one
    // rounding to the points the calculation wrote.
    void explanationAddsUp_data() { previewEqualsGrand_data(); }
    void explanationAddsUp()
    {
        QFETCH(quint32, seed);
        ClientTestDb t;
        // Fifty clients, with the same eight seeds as `previewEqualsGrand`.
        randomTree(t, seed, 50);
        // The preview is taken before `GrandCalculation` runs, so `explainRun` reads the stored
        // run and `explainCurrent` reads the books as the calculation left them.
        const qint64 id = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        GrandCalculation(t.db).run();
        const QMap<qint64, Currency> grand = t.points();
        for (auto it = grand.cbegin(); it != grand.cend(); ++it) {
            // Both explanations are checked for every client: the one from today's data and the
            // one from the stored run.
            for (const bool fromRun : {false, true}) {
                const BonusRuns::Explanation e =
                    fromRun ? BonusRuns::explainRun(t.db, id, it.key(), true)
                            : BonusRuns::explainCurrent(t.db, it.key(), true);
                // R is held at four decimals and the level terms at ten, as the scale-10 case in
                // `exactText` shows. Multiplying R by 10^6 puts all four on one scale. `__int128`
                // keeps the sum of large volumes from overflowing.
                const __int128 sum = __int128(e.r.raw()) * 1000000 + e.t[0] + e.t[1] + e.t[2];
                // Example: R = 0 and terms of 0.000045 and 0.00003 give 450000 + 300000 = 750000
                // at scale 10. Dividing by 10^6 with rounding gives 1 raw unit, which is 0.0001.
                QCOMPARE(roundedDivide(sum, 1000000), e.points.raw());
                QVERIFY2(e.points == it.value(),
                         qPrintable(QStringLiteral("client %1: %2, not %3")
                                        .arg(it.key())
                                        .arg(e.points.toString(Currency::Format::Plain4),
                                             it.value().toString(Currency::Format::Plain4))));
                // The contributors are what the level sums are made of.
                Currency sums[3];
                // Generations run from 1 to 3. Each contributor's volume goes into the sum of its
                // level.
                for (const BonusRuns::Contributor &c : e.contributors)
                    sums[c.generation - 1] += c.volume;
                QCOMPARE(sums[0], e.l1);
                QCOMPARE(sums[1], e.l2);
                QCOMPARE(sums[2], e.l3);
            }
        }
    }

    // The lines a user reads, on the worked tree and the rounding and loop cases.
    void explanationLines_data()
    {
        // Each row builds a small tree from the same text forms as the constants above. It then
        // names a client, his explanation lines joined by "|", and his contributors as
        // "generation:code:volume".
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("contributors");
        // Client 2 has own volume 120. That passes 100 but not 200, so level 3 is closed. Level 1
        // is client 4's 80 and level 2 is client 5's 60, giving 6 + 2.4 + 1.2 = 9.6.
        QTest::newRow("first qualification only")
            << kStandard << kWorkedClients << kWorkedSales << qint64(2)
            << QStringLiteral("Собственный объем 120,00 ≥ 100,00: первая квалификация выполнена|"
                              "5 % от 120,00 = 6,00|1-й уровень: 3 % от 80,00 = 2,40|"
                              "2-й уровень: 2 % от 60,00 = 1,20|"
                              "3-й уровень закрыт: 120,00 < 200,00|Итого 9,60")
            << QStringLiteral("1:4:80 2:5:60 3:6:500");
        // Client 1 has 250 and both qualifications. Level 1 is 120 + 40 = 160 from clients 2 and
        // 3, level 2 is client 4's 80 and level 3 is client 5's 60. That gives 12.5 + 4.8 + 1.6 +
        // 0.6 = 19.5. Client 6, at depth four, is not listed.
        QTest::newRow("both, the fourth generation left out")
            << kStandard << kWorkedClients << kWorkedSales << qint64(1)
            << QStringLiteral("Собственный объем 250,00 ≥ 100,00: первая квалификация выполнена|"
                              "5 % от 250,00 = 12,50|1-й уровень: 3 % от 160,00 = 4,80|"
                              "2-й уровень: 2 % от 80,00 = 1,60|"
                              "3-й уровень: 1 % от 60,00 = 0,60|Итого 19,50")
            << QStringLiteral("1:2:120 1:3:40 2:4:80 3:5:60");
        // Even with no bonus, the contributors of client 4's levels are still listed.
        QTest::newRow("below the threshold")
            << kStandard << kWorkedClients << kWorkedSales << qint64(4)
            << QStringLiteral("Собственный объем 80,00 < 100,00: первая квалификация не "
                              "выполнена, премиальных нет|Итого 0,00")
            << QStringLiteral("1:5:60 2:6:500");
        // A client who is his own consultant counts his own 150 again at every level: 7.5 + 4.5 +
        // 3 = 15. Level 3 stays closed because 150 < 200.
        QTest::newRow("own consultant")
            << kStandard << QStringLiteral("7:7") << QStringLiteral("7=150") << qint64(7)
            << QStringLiteral("Собственный объем 150,00 ≥ 100,00: первая квалификация выполнена|"
                              "5 % от 150,00 = 7,50|1-й уровень: 3 % от 150,00 = 4,50|"
                              "2-й уровень: 2 % от 150,00 = 3,00|"
                              "3-й уровень закрыт: 150,00 < 200,00|Итого 15,00")
            << QStringLiteral("1:7:150 2:7:150 3:7:150");
        // Each term alone would round to 0.0000, which would give 0. Only their sum, 0.000075, is
        // rounded, and it gives 0.0001.
        QTest::newRow("terms rounded only as a sum")
            << QStringLiteral("0 0 0 3 2 0") << QStringLiteral("1:0 2:1 3:2")
            << QStringLiteral("2=0.0015 3=0.0015") << qint64(1)
            << QStringLiteral("Собственный объем 0,00 ≥ 0,00: первая квалификация выполнена|"
                              "0 % от 0,00 = 0,00|1-й уровень: 3 % от 0,0015 = 0,000045|"
                              "2-й уровень: 2 % от 0,0015 = 0,00003|"
                              "3-й уровень: 0 % от 0,00 = 0,00|"
                              "Итого 0,0001 (сумма 0,000075, округленная до четырех знаков)")
            << QStringLiteral("1:2:0.0015 2:3:0.0015");
        // Clients 1 and 2 point at each other, so the levels alternate 300, 100 and 300. Own 100
        // meets the first threshold exactly because the comparison is ≥. The third level's
        // contributor is still listed although that level is closed.
        QTest::newRow("a loop of two, threshold met exactly")
            << kStandard << QStringLiteral("1:2 2:1") << QStringLiteral("1=100 2=300")
            << qint64(1)
            << QStringLiteral("Собственный объем 100,00 ≥ 100,00: первая квалификация выполнена|"
                              "5 % от 100,00 = 5,00|1-й уровень: 3 % от 300,00 = 9,00|"
                              "2-й уровень: 2 % от 100,00 = 2,00|"
                              "3-й уровень закрыт: 100,00 < 200,00|Итого 16,00")
            << QStringLiteral("1:2:300 2:1:100 3:2:300");
    }
    void explanationLines()
    {
        QFETCH(QString, config);
        QFETCH(QString, clients);
        QFETCH(QString, sales);
        QFETCH(qint64, code);
        QFETCH(QString, lines);
        QFETCH(QString, contributors);
        ClientTestDb t;
        t.config(config);
        // Each row's tree, settings and sales are built from scratch in a fresh database.
        t.clients(clients);
        t.sales(sales);
        const qint64 id = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        for (const bool fromRun : {false, true}) {
            const BonusRuns::Explanation e = fromRun
                                                 ? BonusRuns::explainRun(t.db, id, code, true)
                                                 : BonusRuns::explainCurrent(t.db, code, true);
            // The expected text is the same for the current data and for the run, since nothing
            // changed between them.
            QCOMPARE(e.lines().join(u'|'), lines);
            QStringList got;
            for (const BonusRuns::Contributor &c : e.contributors)
                got << QStringLiteral("%1:%2:%3").arg(c.generation).arg(c.code).arg(
                    c.volume.toString(Currency::Format::General, u'.'));
            QCOMPARE(got.join(u' '), contributors);
        }
    }

    // The machine form of the command line: R rounded, the terms exact.
    void explanationKeyValues()
    {
        ClientTestDb t;
        // Thresholds are 0 and the own-volume percentage is 0.001. Own 0.05 then gives R =
        // 0.0000005, which shows as 0.0000. The points come only from T1 + T2 = 0.000075, which
        // rounds to 0.0001.
        t.config(QStringLiteral("0 0 0.001 3 2 0"));
        t.clients(QStringLiteral("1:0 2:1 3:2"));
        t.sales(QStringLiteral("1=0.05 2=0.0015 3=0.0015"));
        const BonusRuns::Explanation e = BonusRuns::explainCurrent(t.db, 1, false);
        QCOMPARE(BonusRuns::explanationKeyValues(e),
                 QStringLiteral("Own=0.0500\nKval1Stav=0.0000\nQual1=1\nKva2Stav=0.0000\n"
                                "Qual2=1\nR=0.0000\nL1=0.0015\nL2=0.0015\nL3=0.0000\n"
                                "T1=0.000045\nT2=0.00003\nT3=0.0000\nPoints=0.0001\n"));
    }

    // `value` is an integer scaled by 10^`scale`. At least `minDigits` decimals are shown, and any
    // further digits are kept only while they are nonzero.
    void exactText_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("minDigits");
        QTest::addColumn<QString>("text");
        // 24000 at scale 4 is 2.4, padded to two decimals.
        QTest::newRow("whole") << qint64(24000) << 4 << 2 << QStringLiteral("2,40");
        // 12345678900000 at scale 4 is 1234567890. Its thousands are separated by spaces.
        QTest::newRow("grouped")
            << qint64(12345678900000) << 4 << 2 << QStringLiteral("1 234 567 890,00");
        // 450000 at scale 10 is 0.000045. All six decimals stay because they are significant.
        QTest::newRow("all digits") << qint64(450000) << 10 << 2 << QStringLiteral("0,000045");
        QTest::newRow("negative") << qint64(-5) << 4 << 2 << QStringLiteral("-0,0005");
        // With `minDigits` 0, 7.5 keeps only its one decimal, and 5 has no decimal comma at all.
        QTest::newRow("percent") << qint64(75000) << 4 << 0 << QStringLiteral("7,5");
        QTest::newRow("whole percent") << qint64(50000) << 4 << 0 << QStringLiteral("5");
    }
    void exactText()
    {
        QFETCH(qint64, value);
        QFETCH(int, scale);
        QFETCH(int, minDigits);
        QFETCH(QString, text);
        QCOMPARE(BonusRuns::exactText(value, scale, minDigits, u',', true), text);
    }

    // A run compared with itself shows no change; other settings show who gains or loses.
    void comparison()
    {
        ClientTestDb t;
        t.config(kStandard);
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        const qint64 a = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        // `{false, id}` names a stored run. The empty form `{}`, used below, stands for the books'
        // current points.
        const BonusRuns::Comparison same = BonusRuns::compare(t.db, {false, a}, {false, a});
        QCOMPARE(int(same.rows.size()), 6);
        for (const BonusRuns::ComparisonRow &r : same.rows)
            QVERIFY(!r.changed());
        // With its second argument true, the CSV lists only changed rows, so six unchanged rows
        // leave just the header.
        QCOMPARE(BonusRuns::comparisonCsv(same, true),
                 QByteArray("IDKlient,KlienteName,A,B,Diff,DiffPercent,Qualification\r\n"));

        const qint64 b = BonusRuns::preview(
            t.db,
            BonusRuns::withChanges(BonusSettings::read(t.db),
                                   {QStringLiteral("Kval1Stav=130"), QStringLiteral("Kva2Stav=60"),
                                    QStringLiteral("ProcMain=10")}),
            QStringLiteral("выше порог"));
        // DiffPercent is Diff over A. For client 1 that is 12.5 / 19.5 = 64.1026 %. For client 2
        // it is -9.6 / 9.6 = -100 %, and a qualification that is no longer met is marked "lost".
        const BonusRuns::Comparison c = BonusRuns::compare(t.db, {false, a}, {false, b});
        QVERIFY(c.titleA.startsWith(QStringLiteral("Расчет %1 от ").arg(a)));
        // 1: 25 + 4.8 + 1.6 + 0.6 = 32; 2 loses; 6: 50 and gains level 3 (nothing below).
        QCOMPARE(QString::fromUtf8(BonusRuns::comparisonCsv(c, true)),
                 QStringLiteral("IDKlient,KlienteName,A,B,Diff,DiffPercent,Qualification\r\n"
                                "1,Клиент 1,19.5000,32.0000,12.5000,64.1026,\r\n"
                                "2,Клиент 2,9.6000,0.0000,-9.6000,-100.0000,lost\r\n"
                                "6,Клиент 6,25.0000,50.0000,25.0000,100.0000,\r\n"));
        // The books hold no points yet: the percentage of nothing is left empty.
        const BonusRuns::Comparison now = BonusRuns::compare(t.db, {}, {false, a});
        // Side A is the books. They hold 0 for every client, so each nonzero preview value is a
        // change.
        QCOMPARE(now.titleA, QStringLiteral("Текущие баллы"));
        const QStringList rows = QString::fromUtf8(BonusRuns::comparisonCsv(now, true))
                                     .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Row 0 is the header and row 1 is client 1, so row 2 is client 2, going from 0 to 9.6
        // with an empty percentage.
        QCOMPARE(rows.value(2), QStringLiteral("2,Клиент 2,0.0000,9.6000,9.6000,,"));
        // A client who gains the second qualification.
        const qint64 c2 = BonusRuns::preview(
            t.db, BonusRuns::withChanges(BonusSettings::read(t.db), {"Kva2Stav=110"}), {});
        const BonusRuns::Comparison g = BonusRuns::compare(t.db, {false, a}, {false, c2});
        QCOMPARE(g.rows.at(1).qualificationChange(), QStringLiteral("gained"));

        // Runs made on different data: compared all the same, a new client on one side only
        // (four generations below clients 1 and 2, so only 6 and 7 change).
        t.client(7, 6);
        t.sale(7, Currency::fromInt(100));
        // Client 6 gains 3 % of client 7's 100 at level 1: 25 → 28, which is +12 %. Client 7 gets
        // 5 % of his own 100 and meets the first threshold, but A is 0, so his percentage is
        // empty.
        const qint64 later = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        const BonusRuns::Comparison d = BonusRuns::compare(t.db, {false, a}, {false, later});
        QVERIFY(d.titleB.startsWith(QStringLiteral("Расчет %1 от ").arg(later)));
        QCOMPARE(QString::fromUtf8(BonusRuns::comparisonCsv(d, true)),
                 QStringLiteral("IDKlient,KlienteName,A,B,Diff,DiffPercent,Qualification\r\n"
                                "6,Клиент 6,25.0000,28.0000,3.0000,12.0000,\r\n"
                                "7,Клиент 7,0.0000,5.0000,5.0000,,gained\r\n"));
    }

    // At most twenty previews; the oldest go first, an approved run stays.
    void previewsKept()
    {
        ClientTestDb t;
        t.config(kStandard);
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        const qint64 first = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        // The first run is approved at once, so it must outlive the pruning of previews.
        BonusRuns::commit(t.db, first);
        std::vector<qint64> ids;
        // Two previews more than the limit are made, so the two oldest must be dropped.
        for (int i = 0; i < BonusRuns::KeptPreviews + 2; ++i)
            ids.push_back(BonusRuns::preview(t.db, BonusSettings::read(t.db), {}));
        const std::vector<BonusRuns::RunInfo> all = BonusRuns::runs(t.db);
        // Twenty previews are kept, plus the approved run.
        QCOMPARE(int(all.size()), BonusRuns::KeptPreviews + 1);
        // Runs are listed newest first.
        QCOMPARE(all.front().id, ids.back());
        QCOMPARE(all.back().id, first);
        QCOMPARE(all.back().kind, BonusRuns::CommittedKind);
        QVERIFY(!BonusRuns::run(t.db, ids[0]));
        QVERIFY(!BonusRuns::run(t.db, ids[1]));
        // Each kept run holds one line for each of the six clients, and the dropped runs take
        // their lines with them.
        QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM BonusRunLine")).toInt(),
                 6 * (BonusRuns::KeptPreviews + 1));
        QCOMPARE(Schema::foreignObjects(t.db), QStringList());
    }

    // Approval writes what the calculation with the run's settings writes, and the settings.
    void commitWritesAsTheCalculation()
    {
        ClientTestDb t;
        // A larger random tree, with 80 clients and seed 11.
        randomTree(t, 11, 80);
        // Every client is given nonzero values first: 7 in PV and 3 in Grand, as four-decimal raw
        // units. This shows that the approval overwrites the points and clears Grand.
        t.db.exec(QStringLiteral("UPDATE SprKlient SET PV = 70000, Grand = 30000"));
        // These settings differ from Config's, so the approval must store them as well.
        const BonusSettings changed = BonusRuns::withChanges(
            BonusSettings::read(t.db), {"ProcMain=9", "Kval1Stav=50", "ProcOf3Level=4"});
        const qint64 id = BonusRuns::preview(t.db, changed, {});
        BonusRuns::commit(t.db, id);
        const QMap<qint64, Currency> committed = t.points();
        // The books after approval hold exactly the run's points.
        QCOMPARE(describe(committed), describe(runPoints(t.db, id)));
        QCOMPARE(
            t.db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE Grand<>0")).toInt(), 0);
        const BonusSettings now = BonusSettings::read(t.db);
        // Each of the six settings now read back from Config equals the run's.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(BonusRuns::setting(now, i), BonusRuns::setting(changed, i));
        // Rerunning the calculation with the stored settings changes nothing. So the approval
        // wrote both the points and the settings that produce them.
        GrandCalculation(t.db).run();
        QCOMPARE(describe(t.points()), describe(committed));
        QCOMPARE(BonusRuns::runOrThrow(t.db, id).kind, BonusRuns::CommittedKind);
    }

    // A change of the data since the run, an approved run and an unknown one are refused
    // and change nothing.
    void commitRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        // Every change to sales or to the client tree since the preview gets the same refusal
        // text, including a sale with zero volume and a line moved to another client.
        const QString stale =
            QStringLiteral("Данные изменились после пробного расчета. Повторите расчет.");
        QTest::newRow("a sale") << QStringLiteral(
            "INSERT INTO RasxSklad (IDKlient, PV) VALUES (3, 10000)") << stale;
        QTest::newRow("a sale without volume") << QStringLiteral(
            "INSERT INTO RasxSklad (IDKlient, PV) VALUES (3, 0)") << stale;
        QTest::newRow("a correction") << QStringLiteral(
            "UPDATE RasxSklad SET PV = PV + 1 WHERE rowid = 2") << stale;
        QTest::newRow("a line moved to another client") << QStringLiteral(
            "UPDATE RasxSklad SET IDKlient = 5 WHERE rowid = 2") << stale;
        QTest::newRow("a deletion") << QStringLiteral("DELETE FROM RasxSklad WHERE rowid = 4")
                                    << stale;
        QTest::newRow("the tree") << QStringLiteral(
            "UPDATE SprKlient SET IDTopKlient = 3 WHERE IDKlient = 4") << stale;
        QTest::newRow("a new client") << QStringLiteral(
            "INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (9, 'Новый')") << stale;
        // These rows change the run itself rather than the data. The messages name run 1, which
        // the test checks is the id.
        QTest::newRow("approved") << QStringLiteral("UPDATE BonusRun SET Kind='committed'")
                                  << QStringLiteral("Расчет 1 уже утвержден.");
        QTest::newRow("unknown") << QStringLiteral("DELETE FROM BonusRun")
                                 << QStringLiteral("Расчет 1 не найден.");
    }
    void commitRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        ClientTestDb t;
        t.config(kStandard);
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        // The preview uses changed settings, so an approval that slipped through would alter
        // Config and `books()` would differ.
        const qint64 id = BonusRuns::preview(
            t.db, BonusRuns::withChanges(BonusSettings::read(t.db), {"ProcMain=7"}), {});
        QCOMPARE(id, qint64(1));
        t.db.exec(change);
        // The snapshot is taken after the change, so it holds the state the refused approval must
        // leave as it was.
        const QString before = books(t.db) + runsState(t.db);
        try {
            BonusRuns::commit(t.db, id);
            QFAIL("approved");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), message);
        }
        // The refusal leaves books, settings, runs and run lines exactly as they were.
        QCOMPARE(books(t.db) + runsState(t.db), before);
        // No transaction is left open after the exception.
        QVERIFY(!t.db.inTransaction());
    }

    void badSettings_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a number") << QStringLiteral("Kval1Stav=сто")
                                      << QStringLiteral("Порог 1-й квалификации: не число «сто»");
        QTest::newRow("negative") << QStringLiteral("ProcMain=-1")
                                  << QStringLiteral("% С собственного объема: не может быть "
                                                    "меньше 0");
        QTest::newRow("over 100 %") << QStringLiteral("ProcOf2Level=100.5")
                                    << QStringLiteral("% С 2-го уровня: от 0 до 100");
        QTest::newRow("unknown key") << QStringLiteral("Kval3Stav=1")
                                     << QStringLiteral("Неизвестная настройка «Kval3Stav»; "
                                                       "допустимы: Kval1Stav, Kva2Stav, "
                                                       "ProcMain, ProcOf1Level, ProcOf2Level, "
                                                       "ProcOf3Level");
        QTest::newRow("no value") << QStringLiteral("ProcMain")
                                  << QStringLiteral("% С собственного объема: нет значения "
                                                    "(нужно ProcMain=ЧИСЛО)");
    }
    // Each change is applied to default settings. The message must name the setting by its
    // user-facing title, or list the allowed keys.
    void badSettings()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        try {
            BonusRuns::withChanges(BonusSettings(), {change});
            QFAIL("accepted");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The commands: a preview with changed settings, its lines, a comparison, an
    // explanation and the approval; bad input changes nothing and exits 2 or 1.
    void commandLine()
    {
        ClientTestDb t;
        t.config(kStandard);
        t.clients(kWorkedClients);
        t.sales(kWorkedSales);
        // The database is closed here because the command-line program opens the data directory in
        // its own process.
        t.db.close();
        const QString dir = t.dataDir();
        // Each call prepends `--data-dir`, and returns the exit code and the captured standard
        // output and error.
        const auto cli = [&dir](QStringList args) {
            return runProcess(cliProgram(), QStringList{"--data-dir", dir} + args);
        };
        // With a threshold of 130 only clients 1 and 6 qualify. At 10 % they get 32 and 50, giving
        // 82.
        ProcessRun r = cli({"grand", "--preview", "--set", "ProcMain=10", "--set",
                            "Kval1Stav=130", "--note", "проба"});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Run=1\nClients=6\nPoints=82.0000\n"));
        // With the standard settings the total is 19.5 + 9.6 + 25 = 54.1.
        r = cli({"grand", "--preview", "--set", "ProcMain=5", "Kval1Stav=100"});
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("Run=2\nClients=6\nPoints=54.1000\n"));

        r = cli({"runs"});
        QCOMPARE(r.code, 0);
        // Header plus two runs; the newest run, run 2, comes first, so run 1 is the last row.
        const QStringList runs = QString::fromUtf8(r.out).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0], QStringLiteral("IDRun,Created,Kind,Note,Kval1Stav,Kva2Stav,ProcMain,"
                                         "ProcOf1Level,ProcOf2Level,ProcOf3Level,Clients,Points"));
        QVERIFY2(runs[2].startsWith("1,"), qPrintable(runs[2]));
        // The row carries the run's kind, its note, all six settings at four decimals, and its
        // client and point totals.
        QVERIFY2(runs[2].endsWith(",preview,проба,130.0000,200.0000,10.0000,3.0000,2.0000,"
                                  "1.0000,6,82.0000"),
                 qPrintable(runs[2]));

        const QString csv = QDir(dir).filePath("run.csv");
        // `run` writes one line per client with the volumes, the qualification flags and the
        // points. Row 2 after the header is client 2.
        QCOMPARE(cli({"run", "2", "--csv", csv}).code, 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        f.close();
        QCOMPARE(lines.value(0), QStringLiteral("IDKlient,KlienteName,Own,L1,L2,L3,Qual1,Qual2,"
                                                "Points"));
        QCOMPARE(lines.value(2), QStringLiteral("2,Клиент 2,120.0000,80.0000,60.0000,500.0000,"
                                                "1,0,9.6000"));

        // `--changed` keeps only clients whose points differ. Going from run 2 to run 1, client 2
        // falls from 9.6 to 0.
        QCOMPARE(cli({"compare", "2", "1", "--changed", "--csv", csv}).code, 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList cmp = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        f.close();
        QCOMPARE(cmp.value(2), QStringLiteral("2,Клиент 2,9.6000,0.0000,-9.6000,-100.0000,lost"));

        // T1 is level 1 at 3 % of client 4's 80, which is 2.4.
        r = cli({"explain", "2", "--run", "2"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("\nT1=2.4000\n") && r.out.endsWith("Points=9.6000\n"),
                 r.out.constData());

        // Bad input: nothing changed, one Russian line.
        const struct {
            QStringList args;
            int code;
            const char *message;
        } bad[] = {
            {{"grand", "--preview", "--set", "ProcMain=abc"}, 2, "не число"},
            {{"grand", "--preview", "--set", "Kval1Stav=-5"}, 2, "не может быть меньше 0"},
            {{"grand", "--preview", "--set", "Foo=1"}, 2, "Неизвестная настройка «Foo»"},
            {{"grand", "--set", "ProcMain=1"}, 2, "только вместе с --preview"},
            {{"run", "99", "--csv", csv}, 1, "Расчет 99 не найден."},
            {{"run", "x", "--csv", csv}, 2, "номер расчета"},
            {{"compare", "1", "now", "--csv", csv}, 2, "номер расчета"},
            {{"explain", "77"}, 1, "Клиент с кодом 77 не найден."},
            {{"explain", "2", "--run", "99"}, 1, "Расчет 99 не найден."},
            {{"commit-run", "99"}, 1, "Расчет 99 не найден."},
        };
        // A failed command writes nothing to standard output and exactly one line to standard
        // error.
        for (const auto &b : bad) {
            r = cli(b.args);
            QVERIFY2(r.code == b.code, qPrintable(b.args.join(' ') + ": " + r.err));
            QVERIFY2(r.out.isEmpty(), r.out.constData());
            QVERIFY2(QString::fromUtf8(r.err).contains(QString::fromUtf8(b.message))
                         && r.err.count('\n') == 1,
                     qPrintable(QString::fromUtf8(r.err)));
        }
        // Still a header and two runs, so none of the failed commands made a run.
        r = cli({"runs"});
        QCOMPARE(QString::fromUtf8(r.out).split("\r\n", Qt::SkipEmptyParts).size(), 3);

        // Approving run 1 writes its settings and points into the books.
        r = cli({"commit-run", "1"});
        QCOMPARE(r.code, 0);
        r = cli({"commit-run", "1"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("уже утвержден"));
        r = cli({"commit-run", "2"});  // made before the approval changed nothing it read
        QCOMPARE(r.code, 0);
        // Without `--run`, the explanation uses the books and settings as they now stand. After
        // run 2's approval those are the standard settings again, so client 2 is back at 9.6.
        r = cli({"explain", "2"});
        QVERIFY2(r.out.endsWith("Points=9.6000\n"), r.out.constData());
    }

    // A preview or an approval killed half-way leaves the books and the runs as before.
    void killed_data()
    {
        // `step` names the point at which `runStoppedAt` halts the program. `approve` picks
        // between approving the stored run and a fresh preview.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("approve");
        QTest::newRow("preview, first line") << QStringLiteral("bonusrun:line:1") << false;
        QTest::newRow("preview, last line") << QStringLiteral("bonusrun:line:40") << false;
        QTest::newRow("approval, before its commit") << QStringLiteral("bonusrun:commit") << true;
        QTest::newRow("approval, writing points") << QStringLiteral("grand:update:20") << true;
    }
    void killed()
    {
        QFETCH(QString, step);
        QFETCH(bool, approve);
        ClientTestDb t;
        randomTree(t, 3, 40);
        // This preview is the run that the approval rows try to approve.
        const qint64 id = BonusRuns::preview(
            t.db, BonusRuns::withChanges(BonusSettings::read(t.db), {"ProcMain=11"}), {});
        // The snapshot covers both the books and the runs, since a killed preview must add no run
        // and a killed approval must keep the run's kind.
        const QString before = books(t.db) + runsState(t.db);
        t.db.close();
        const QStringList args = approve ? QStringList{"commit-run", QString::number(id)}
                                         : QStringList{"grand", "--preview"};
        // The program runs in a separate process on the data directory and is stopped at `step`.
        QVERIFY(runStoppedAt(cliProgram(), QStringList{"--data-dir", t.dataDir()} + args, step));
        t.db.open(t.path());
        // The database must still pass SQLite's integrity check after the kill.
        QCOMPARE(t.db.integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(books(t.db) + runsState(t.db), before);
    }
};

// The tests use no widgets, so the main function builds no GUI application.
QTEST_GUILESS_MAIN(TestBonusRuns)
#include "test_bonusruns.moc"
