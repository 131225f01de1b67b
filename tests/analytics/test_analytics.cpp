// Analytics: the summary indicators against the worked month and against figures the test
// computes on its own, their page and their one transaction; the three statements, the
// profitability analysis and the sales chart on worked data and at their edges.
#include "analyticsdb.h"

#include "bonus/bonuscalc.h"
#include "bonus/grandmoney.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "report/freport.h"
#include "support/recordedprogress.h"
#include "support/reportlaunch.h"
#include "support/scriptedprompter.h"
#include "support/testprocess.h"

#include <QProcess>
#include <QtTest>
#include <random>

namespace {

// a * b in ten-thousandths, rounded once, halves to even: worked out here without the
// program's Currency so that the two can be compared.
qint64 mulRound(qint64 a, qint64 b)
{
    // The product of two raw ten-thousandth values is taken in 128 bits, since two raw values near
    // the 64-bit limit would overflow a qint64 product before the division by 10000.
    const __int128 p = __int128(a) * b;
    // Division truncates toward zero and the remainder keeps the sign of p, so the rounding works
    // on the remainder's magnitude and steps q away from zero. Example: 0.3333 × 0.3333 gives p =
    // 11108889, q = 1110, r = 8889; twice r is 17778, above 10000, so q becomes 1111, that is
    // 0.1111.
    __int128 q = p / 10000;
    const __int128 r = p % 10000;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // An exact half, twice r equal to 10000, moves q only when q is odd: 0.0001 × 0.5 gives p =
    // 5000 and q = 0, which stays 0, while 0.0003 × 0.5 gives q = 1, which becomes 2.
    if (twice > 10000 || (twice == 10000 && (q % 2 != 0)))
        q += p < 0 ? -1 : 1;
    return qint64(q);
}

// a / b as a ten-thousandth value, rounded once, halves to even: a is scaled by 10000 in 128 bits
// so the quotient keeps four decimals. Example: 541 / 54.1 is 5410000·10000 / 541000 = 100000
// exactly, 10.0000; 1051.4 / 54.1 gives q = 194343 with remainder 437000, twice of which exceeds
// 541000, so 19.4344.
qint64 divRound(qint64 a, qint64 b)
{
    const __int128 n = __int128(a) * 10000;
    __int128 q = n / b;
    const __int128 r = n % b;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    const __int128 absB = b < 0 ? -b : b;
    // The doubled remainder is compared with the magnitude of b; the step goes in the sign of the
    // true quotient, which is negative exactly when n and b differ in sign.
    if (twice > absB || (twice == absB && (q % 2 != 0)))
        q += (n < 0) != (b < 0) ? -1 : 1;
    return qint64(q);
}

// The last four visible values of the summary page.
QStringList pageFigures(const PreparedReport &p)
{
    // Only the first page is read; each label is looked up by its exact text and its value is the
    // text right after it.
    const QStringList texts = p.texts(0);
    QStringList out;
    // The third label is the second half of the overheads caption, which its value follows; a
    // label not found, or found as the page's last text, yields "?" so the comparison fails
    // visibly instead of indexing out of range.
    for (const char *label : {"Распределенная выработка (всего)", "Доход от продаж",
                              " (содержание орг.)", "Вознаграждения (всего)"}) {
        const int i = int(texts.indexOf(QString::fromUtf8(label)));
        out << (i >= 0 && i + 1 < texts.size() ? texts.at(i + 1) : QStringLiteral("?"));
    }
    return out;
}

// The worked month: items A and B sold, the worked tree's points, overheads 109.
void workedMonth(AnalyticsDb &d)
{
    // Revenue 1000 + 1000 = 2000 and cost 10 × 60 + 5 × 150 = 1350 make a margin of 650; the last
    // figures of the two lines, 50 and 40, add up to the 90 the tests read as sumPV.
    const qint64 a = d.item("A", money("60"), money("5"));
    const qint64 b = d.item("B", money("150"), money("8"));
    d.line(a, money("10"), money("1000"), money("50"));
    d.line(b, money("5"), money("1000"), money("40"));
    // Points of clients 1 to 6 total 54.1; with overheads of 109 the coefficient is (650 − 109) /
    // 54.1 = 10, hence rewards 195, 96, 0, 0, 0 and 250, in sum 541.
    const char *points[] = {"19.5", "9.6", "0", "0", "0", "25"};
    for (int c = 1; c <= 6; ++c)
        d.client(c, money(points[c - 1]));
    d.setConfig("RasxFirm", money("109"));
}

// The worked tree of the bonus calculation with its sales, points computed by the program.
void workedTree(AnalyticsDb &d)
{
    // The six clients hang from one another through IDTopKlient: 2 and 3 under 1, 4 under 2, 5
    // under 4, 6 under 5, and 1 with 0 at the top.
    const qint64 item = d.item("Крем", money("1"));
    const int tops[] = {0, 1, 1, 2, 4, 5};
    const char *volumes[] = {"250", "120", "40", "80", "60", "500"};
    // Each client buys one unit of the item for 10 on the 2nd with its own volume; six units at a
    // purchase price of 1 make a revenue of 60 and a cost of 6.
    for (int c = 1; c <= 6; ++c) {
        d.db().exec("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                    "VALUES (:c, :n, :t)",
                    {{"c", c}, {"n", QStringLiteral("Клиент %1").arg(c)}, {"t", tops[c - 1]}});
        d.line(item, money("1"), money("10"), money(volumes[c - 1]), QDate(2026, 5, 2), c);
    }
    // The thresholds and percentages are set before GrandCalculation runs over the tree; the tests
    // then read its points as 19.5, 9.6 and 25 for clients 1, 2 and 6 and none for clients 3 to 5.
    d.setConfig("Kval1Stav", money("100"));
    d.setConfig("Kva2Stav", money("200"));
    d.setConfig("ProcMain", money("5"));
    d.setConfig("ProcOf1Level", money("3"));
    d.setConfig("ProcOf2Level", money("2"));
    d.setConfig("ProcOf3Level", money("1"));
    GrandCalculation(d.db()).run();
}

// The rows of a prepared statement or analysis: `width` texts each, from after the last
// column head to the summary line; then the summary texts.
struct Table {
    // One entry per printed row, each the texts of its columns in printing order.
    QList<QStringList> rows;
    // The texts from the one starting with "Всего:" to the end of that page.
    QStringList summary;
};

// The last column head is looked up again on every page, so rows running over several pages are
// gathered in order as long as each page repeats the heads.
Table tableOf(const PreparedReport &p, const QString &lastHead, int width)
{
    Table t;
    for (int page = 0; page < p.pageCount(); ++page) {
        const QStringList texts = p.texts(page);
        int i = int(texts.indexOf(lastHead)) + 1;
        // A page without the head yields an empty Table, dropping rows already gathered, so a
        // missing header shows up as no rows at all.
        if (i <= 0)
            return {};
        // Rows are cut in steps of width; the first text beginning with "Всего:" ends the table
        // with the rest of that page as summary, and a page ending without it passes on to the
        // next page.
        for (; i < texts.size(); i += width) {
            if (texts[i].startsWith(QStringLiteral("Всего:"))) {
                t.summary = texts.mid(i);
                return t;
            }
            t.rows.append(texts.mid(i, width));
        }
    }
    return t;
}

// The outcome of one lirvena-cli run: its exit code and its standard output and error, decoded
// from UTF-8.
struct Run {
    int code;
    QString out;
    QString err;
};

// A command that hangs fails the test (runProcess kills it) and reads as code -1.
Run cli(const QStringList &args,
        const std::source_location where = std::source_location::current())
{
    // LIRVENA_DATA_DIR is removed from the child's environment so that only the --data-dir in args
    // chooses the data; the binary is found through LIRVENA_BIN_DIR and given 60000 ms, and where
    // reports a failure at the caller's location.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LIRVENA_DATA_DIR");
    const ProcessRun run = runProcess(qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli",
                                      args, 60000, env, where);
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QString fileText(const QString &path)
{
    // A file that cannot be opened reads as an empty string, so a missing file just fails a
    // comparison of its text.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each private slot is one Qt Test case, run in declaration order; a slot with a _data companion
// runs once for every row the companion adds.
class TestAnalytics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedMonth();
    void figures_data();
    void figures();
    void lineCostRoundedPerLine();
    void randomMonthAgainstIndependentSums();
    void summaryPage();
    void namesWithQuotesPrintAsTyped();
    void failureLeavesFiguresAsTheyWere();
    void launcherReportsErrors();
    void refusedWhileLongOperationRuns();
    void launchesShowProgress_data();
    void launchesShowProgress();

    void statementsOfTheWorkedTree();
    void statementsWithoutRows();
    void statementPagesRepeatTheHeader();
    void analysisOfTheWorkedPeriod();
    void analysisEdges_data();
    void analysisEdges();
    void chartOfTheWorkedPeriod();

    void csvOfEveryKind();
    void cliGrandMoney();
    void cliGrandMoneyFailureKeepsMoney();
    void cliReports_data();
    void cliReports();
    void monthBeyondNumbers_data();
    void monthBeyondNumbers();
};

void TestAnalytics::workedMonth()
{
    AnalyticsDb d;
    ::workedMonth(d);
    // The client dataset is opened before the launch so the test can check afterwards that it was
    // re-read with the new money.
    d.dmn.openDatasets({d.dmn.ADOTSprKlient});
    ProgramReports module(d.dmn);
    Report *shown = nullptr;
    // The hook receives the prepared report in place of a window; shown stays null when the
    // launcher stops before showing anything.
    module.setShowHook([&](Report &r) { shown = &r; });
    module.grandManey();
    QVERIFY(shown);
    // Grand is written as points × Koeff in full ten-thousandths: 19.5 × 10 = 195, 9.6 × 10 = 96,
    // 25 × 10 = 250.
    QCOMPARE(describe(d.column("Grand")),
             QStringLiteral("1=195.0000 2=96.0000 3=0.0000 4=0.0000 5=0.0000 6=250.0000"));
    // The page prints whole numbers: volume 90, margin 650, overheads 109, rewards 541.
    QCOMPARE(pageFigures(shown->prepared()), (QStringList{"90", "650", "109", "541"}));
    QCOMPARE(shown->variable("Koeff").toDecimal(), money("10"));
    // The client list the windows show was re-read.
    QVERIFY(d.dmn.ADOTSprKlient->locate("IDKlient", 6));
    QCOMPARE(d.dmn.ADOTSprKlient->currency("Grand"), money("250"));

    // It reaches the same figures, so the Grand just written does not enter them.
    const GrandMoneyResult r = runGrandMoney(d.db()); // runs again to the same figures
    QCOMPARE(r.revenue, money("2000"));
    QCOMPARE(r.cost, money("1350"));
    QCOMPARE(r.dohod, money("650"));
    QCOMPARE(r.sumPV, money("90"));
    QCOMPARE(r.totalPoints, money("54.1"));
    QCOMPARE(r.koeff, money("10"));
    QCOMPARE(r.sumGrand, money("541"));
}

void TestAnalytics::figures_data()
{
    // The columns are given as texts and parsed with Currency::parseOrThrow, so each keeps its
    // four decimals exactly.
    QTest::addColumn<QString>("points");    // of clients 1, 2, 3
    QTest::addColumn<QString>("rasxFirm");
    QTest::addColumn<bool>("deletedItem");  // a third line whose item is gone
    QTest::addColumn<QString>("koeff");
    QTest::addColumn<QString>("grand");
    QTest::addColumn<QString>("sumGrand");
    // Worked through, the first row: 100 left over for 3 points is 33.3333 after one rounding;
    // each client gets 33.3333, in sum 99.9999, which the page rounds to 100.
    QTest::addColumn<QString>("page");      // the four visible result values

    // Margin 650 throughout (and 650 + 70 with the deleted item's amount).
    QTest::newRow("rounded Koeff") << "1 1 1" << "550" << false << "33.3333"
                                   << "1=33.3333 2=33.3333 3=33.3333" << "99.9999"
                                   << "90 650 550 100";
    // A margin of 650 less 651 is −1, over 5 points a Koeff of −0.2; a negative Koeff pays nobody,
    // and every Grand becomes 0 instead of a negative sum.
    QTest::newRow("overheads above the margin") << "2 3 0" << "651" << false << "-0.2"
                                                << "1=0.0000 2=0.0000 3=0.0000" << "0"
                                                << "90 650 651 0";
    // Nothing left over gives Koeff 0 and zero rewards.
    QTest::newRow("margin equal to overheads") << "2 3 0" << "650" << false << "0"
                                               << "1=0.0000 2=0.0000 3=0.0000" << "0"
                                               << "90 650 650 0";
    // With no points at all Koeff is 0 instead of a division by zero, and the stale 7 of each
    // client is still replaced by 0.
    QTest::newRow("all points 0") << "0 0 0" << "0" << false << "0"
                                  << "1=0.0000 2=0.0000 3=0.0000" << "0" << "90 650 0 0";
    // The deleted item's 70 enters the margin, 650 + 70 = 720, with no cost since its purchase
    // price is gone, and its volume 3 makes 93; 720 over 2 points is 360.
    QTest::newRow("deleted item adds its amount only") << "1 0 1" << "0" << true << "360"
                                                       << "1=360.0000 2=0.0000 3=360.0000"
                                                       << "720" << "93 720 0 720";
    // 0.0002 left over for 0.0004 points is Koeff 0.5; client 1 gets 0.00005, a half rounded to
    // even 0, client 2 gets 0.00015, rounded to even 0.0002; the page shows 650 for 649.9998 and 0
    // for 0.0002.
    QTest::newRow("halves of a grand to even") << "0.0001 0.0003 0" << "649.9998" << false
                                               << "0.5" << "1=0.0000 2=0.0002 3=0.0000"
                                               << "0.0002" << "90 650 650 0";
}

void TestAnalytics::figures()
{
    QFETCH(QString, points);
    QFETCH(QString, rasxFirm);
    QFETCH(bool, deletedItem);
    QFETCH(QString, koeff);
    QFETCH(QString, grand);
    QFETCH(QString, sumGrand);
    QFETCH(QString, page);

    AnalyticsDb d;
    // The same sales as the worked month: margin 650, volume 90.
    const qint64 a = d.item("A", money("60"));
    const qint64 b = d.item("B", money("150"));
    d.line(a, money("10"), money("1000"), money("50"));
    d.line(b, money("5"), money("1000"), money("40"));
    if (deletedItem) {
        // The item is deleted only after its line is written, leaving a line whose IDMatSklad
        // matches no item.
        const qint64 gone = d.item("C", money("1000"));
        d.line(gone, money("1"), money("70"), money("3"));
        d.db().exec("DELETE FROM MatSklad WHERE IDMatSklad=:i", {{"i", gone}});
    }
    const QStringList p = points.split(u' ');
    for (int c = 1; c <= 3; ++c)
        d.client(c, Currency::parseOrThrow(p[c - 1]), {}, money("7")); // stale money
    d.setConfig("RasxFirm", Currency::parseOrThrow(rasxFirm));

    ProgramReports module(d.dmn);
    Report *shown = nullptr;
    module.setShowHook([&](Report &r) { shown = &r; });
    module.grandManey();
    QVERIFY(shown);
    // Koeff and SumGrand are report variables and are compared exactly, while the page figures are
    // the rounded texts.
    QCOMPARE(shown->variable("Koeff").toDecimal(), Currency::parseOrThrow(koeff));
    QCOMPARE(describe(d.column("Grand")), grand);
    QCOMPARE(shown->variable("SumGrand").toDecimal(), Currency::parseOrThrow(sumGrand));
    QCOMPARE(pageFigures(shown->prepared()).join(u' '), page);
}

void TestAnalytics::lineCostRoundedPerLine()
{
    // 0.0001 × 0.5 is 0.00005, rounded to 0 on each line; the item's summed quantity
    // would have given 0.0001.
    AnalyticsDb d;
    // Two lines of 0.0001 at 0.5 each cost 0.00005, a half that rounds to even 0.
    const qint64 a = d.item("A", money("0.5"));
    d.line(a, money("0.0001"), money("1"));
    d.line(a, money("0.0001"), money("1"));
    const qint64 b = d.item("B", money("0.3333"));
    d.line(b, money("0.3333"), money("1")); // 0.11108889 -> 0.1111
    // Revenue is 3 and cost 0 + 0 + 0.1111, so the margin is 2.8889.
    const GrandMoneyResult r = runGrandMoney(d.db());
    QCOMPARE(r.cost, money("0.1111"));
    QCOMPARE(r.dohod, money("2.8889"));
}

void TestAnalytics::randomMonthAgainstIndependentSums()
{
    AnalyticsDb d;
    // A fixed seed makes every run draw the same month, so a failure repeats.
    std::mt19937_64 rng(20260512);
    // Values are drawn as raw ten-thousandths: prices up to 500, quantities up to 20, sums up to
    // 30000 and volumes from −1 to 50.
    auto raw = [&](qint64 lo, qint64 hi) {
        return std::uniform_int_distribution<qint64>(lo, hi)(rng);
    };
    std::vector<qint64> items;
    std::vector<qint64> zakup;
    for (int i = 0; i < 40; ++i) {
        zakup.push_back(raw(1, 5000000));
        items.push_back(d.item(QStringLiteral("Товар %1").arg(i), Currency::fromRaw(zakup.back())));
    }
    qint64 revenue = 0, cost = 0, volume = 0;
    // The 600 lines and the 150 clients are written inside one transaction.
    d.db().exec("BEGIN");
    for (int l = 0; l < 600; ++l) {
        const int i = int(raw(0, 39));
        const qint64 kol = raw(1, 200000), sum = raw(0, 300000000), pv = raw(-10000, 500000);
        d.line(items[i], Currency::fromRaw(kol), Currency::fromRaw(sum), Currency::fromRaw(pv));
        revenue += sum;
        volume += pv;
        // Items whose index leaves 3 on division by 7 are deleted below, so their lines add
        // revenue and volume but no cost; every other line costs its quantity times the purchase
        // price, rounded on its own.
        if (i % 7 != 3)
            cost += mulRound(kol, zakup[i]);
    }
    std::vector<qint64> points;
    qint64 totalPoints = 0;
    for (int c = 1; c <= 150; ++c) {
        // Every fifth client has no points, so zero entries are part of the sum too.
        points.push_back(c % 5 == 0 ? 0 : raw(1, 3000000));
        totalPoints += points.back();
        d.client(c, Currency::fromRaw(points.back()));
    }
    d.db().exec("COMMIT");
    // Some items were deleted since their sales.
    for (int i = 3; i < 40; i += 7)
        d.db().exec("DELETE FROM MatSklad WHERE IDMatSklad=:i", {{"i", items[i]}});
    // Overheads of a third of the margin leave two thirds to share, which keeps the Koeff checked
    // below positive.
    const qint64 rasxFirm = (revenue - cost) / 3;
    d.setConfig("RasxFirm", Currency::fromRaw(rasxFirm));

    const GrandMoneyResult r = runGrandMoney(d.db());
    QCOMPARE(r.revenue.raw(), revenue);
    QCOMPARE(r.cost.raw(), cost);
    QCOMPARE(r.sumPV.raw(), volume);
    QCOMPARE(r.dohod.raw(), revenue - cost);
    // The test's own Koeff, rounded once from the exact remaining margin over the exact total
    // points.
    const qint64 koeff = divRound(revenue - cost - rasxFirm, totalPoints);
    QVERIFY(koeff > 0);
    QCOMPARE(r.koeff.raw(), koeff);
    const auto grand = d.column("Grand");
    qint64 sumGrand = 0;
    for (int c = 1; c <= 150; ++c) {
        // Each client's expected money is its points times that Koeff, rounded on its own.
        const qint64 expected = mulRound(points[c - 1], koeff);
        QCOMPARE(grand.value(c).raw(), expected);
        sumGrand += expected;
    }
    // The bound checked next: each client's rounding is off by at most half a raw unit, 150 units
    // for 150 clients, and Koeff's own half unit multiplied by totalPoints / 10000 gives
    // totalPoints / 20000; one more unit absorbs the integer divisions.
    QCOMPARE(r.sumGrand.raw(), sumGrand);
    // What is paid out is the margin less the overheads, up to the roundings.
    QVERIFY(qAbs(sumGrand - (revenue - cost - rasxFirm)) <= 150 + totalPoints / 20000 + 1);
}

void TestAnalytics::summaryPage()
{
    AnalyticsDb d;
    ::workedMonth(d);
    // Names and rates make the page's first texts; Kva2Stav of 200.5 prints as 200, its half
    // rounded to even.
    d.setConfig("Kval1", QStringLiteral("Бронза"));
    d.setConfig("Kval2", QStringLiteral("Серебро"));
    d.setConfig("Kval1Stav", money("100"));
    d.setConfig("Kva2Stav", money("200.5"));
    d.setConfig("ProcMain", money("5"));
    d.setConfig("ProcOf1Level", money("3"));
    d.setConfig("ProcOf2Level", money("2"));
    d.setConfig("ProcOf3Level", money("1"));
    ProgramReports module(d.dmn);
    // The page is prepared straight from a runGrandMoney result, without going through grandManey.
    const auto report = prepareRGrandManey(module, runGrandMoney(d.db()));
    QVERIFY(!report->reportTemplate().previewMaximized); // a window of normal size
    const PreparedReport &p = report->prepared();
    // One page whose texts are, in order, each caption followed by its value; percentages carry a
    // % sign and money figures are whole numbers.
    QCOMPARE(p.pageCount(), 1);
    QCOMPARE(p.texts(0),
             (QStringList{"Квалификация клиентов", "Бронза", "100", "Серебро", "200",
                          "Проценты с продаж (клиентские)", "Процент собственный", "5%",
                          "Процент с 1-го уровня", "3%", "Процент с 2-го уровня", "2%",
                          "Процент с 3-го уровня", "1%", "Результирующие данные",
                          "Распределенная выработка (всего)", "90", "Доход от продаж", "650",
                          "Накладные расходы", " (содержание орг.)", "109",
                          "Вознаграждения (всего)", "541"}));
    // Values stand right-aligned at 80 mm from the printable area's left edge.
    const auto items = p.textItems(0);
    // The last text item is the rewards sum: its rectangle starts 10 + 80 mm across and 10 + 93 mm
    // down, 25 mm wide and 5 mm high.
    const PreparedItem *sum = items.back();
    QCOMPARE(sum->rect, QRectF(10 + 80, 10 + 93, 25, 5));
    QVERIFY(p.styles.at(sum->style).bold);
    QCOMPARE(p.styles.at(sum->style).hAlign, Qt::AlignRight);
}

void TestAnalytics::namesWithQuotesPrintAsTyped()
{
    AnalyticsDb d;
    // Guillemets, apostrophes and double quotes must reach the page unaltered.
    d.setConfig("Kval1", QStringLiteral("«Золото» O'Neil"));
    d.setConfig("Kval2", QStringLiteral("'Серебро\""));
    ProgramReports module(d.dmn);
    const auto report = prepareRGrandManey(module, runGrandMoney(d.db()));
    const QStringList texts = report->prepared().texts(0);
    // Indexes 1 and 3 are the two qualification names, after the section caption and after the
    // first rate.
    QCOMPARE(texts.at(1), QStringLiteral("«Золото» O'Neil"));
    QCOMPARE(texts.at(3), QStringLiteral("'Серебро\""));
}

void TestAnalytics::failureLeavesFiguresAsTheyWere()
{
    AnalyticsDb d;
    ::workedMonth(d);
    // Raw 70000 is 7.0000 for every client, the value each Grand must keep when the run fails.
    d.db().exec("UPDATE SprKlient SET Grand=70000");
    // The database refuses the money of client 6, after the others were written.
    d.db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF Grand ON SprKlient "
                "WHEN NEW.IDKlient=6 AND NEW.Grand>0 BEGIN SELECT RAISE(ABORT, 'нельзя'); END");
    // With the trigger, the writes for clients 1 to 5 succeed and the one for client 6 aborts; all
    // six still holding 7 afterwards shows that none of the writes stayed.
    ReportLaunch launch(d.dmn);
    launch.module.grandManey();
    Prompter::install(nullptr);
    QVERIFY(!launch.shown);
    const ScriptedPrompter &prompter = launch.prompter;
    // Exactly one error is shown, carrying the message the trigger raised.
    QCOMPARE(prompter.shown.size(), size_t(1));
    QCOMPARE(prompter.shown[0].kind, Prompter::Kind::Error);
    QVERIFY2(prompter.shown[0].text.contains("нельзя"), qPrintable(prompter.shown[0].text));
    QCOMPARE(describe(d.column("Grand")),
             QStringLiteral("1=7.0000 2=7.0000 3=7.0000 4=7.0000 5=7.0000 6=7.0000"));
    // The database stays sound after the aborted write.
    QCOMPARE(d.db().integrityCheck(), QStringLiteral("ok"));

    // Points that do not add up within range are refused the same way.
    d.db().exec("DROP TRIGGER refuse");
    // Two points of raw 5·10^18 add to 10^19, past the largest qint64 of about 9.22·10^18, so the
    // total cannot be formed; the run throws and writes nothing.
    d.db().exec("UPDATE SprKlient SET PV=5000000000000000000 WHERE IDKlient IN (3, 4)");
    QVERIFY_THROWS_EXCEPTION(LirvenaError, runGrandMoney(d.db()));
    QCOMPARE(describe(d.column("Grand")),
             QStringLiteral("1=7.0000 2=7.0000 3=7.0000 4=7.0000 5=7.0000 6=7.0000"));
}

void TestAnalytics::launcherReportsErrors()
{
    // A TDMN with no database opened.
    TDMN closed;
    ReportLaunch launch(closed);
    launch.module.grandManey();
    Prompter::install(nullptr);
    QVERIFY(!launch.shown);
    // The launcher turns the failure into one prompt and shows no report.
    QCOMPARE(launch.prompter.texts(), QStringList{"База данных не открыта"});
}

void TestAnalytics::refusedWhileLongOperationRuns()
{
    AnalyticsDb d;
    ::workedMonth(d);
    ReportLaunch launch(d.dmn);
    {
        // The run is refused while this LongOperation is alive, for the whole block.
        LongOperation busy(QStringLiteral("расчет премиальных"));
        // Inside the block the launcher only warns and runGrandMoney throws; neither writes money.
        launch.module.grandManey();
        QVERIFY_THROWS_EXCEPTION(LirvenaError, runGrandMoney(d.db()));
    }
    Prompter::install(nullptr);
    QVERIFY(!launch.shown);
    QCOMPARE(launch.prompter.shown.size(), size_t(1));
    QCOMPARE(launch.prompter.shown[0].kind, Prompter::Kind::Warning);
    // Client 6 still has an empty Currency, not the 250 of the worked month.
    QCOMPARE(d.column("Grand").value(6), Currency());
    // Once busy is destroyed the same launcher runs through and shows its page.
    launch.module.grandManey();
    QVERIFY(launch.shown);
}

// The summary indicators, the volume statement and the sales journal report their stages;
// stopped where they may be, they show nothing, say nothing and write nothing.
void TestAnalytics::launchesShowProgress_data()
{
    // The launcher's name, its stage captions in order, and whether each stage may be stopped.
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<QList<bool>>("stoppable");
    // Only the reading of the issue lines may be stopped; the stages that write money and re-read
    // the clients are not stoppable, while both stages of the volume statement and the single
    // stage of the journal are.
    QTest::newRow("summary indicators")
        << "grandManey"
        << QStringList{"Чтение строк расхода", "Запись сумм клиентам",
                       "Обновление списка клиентов"}
        << QList<bool>{true, false, false};
    QTest::newRow("volume statement") << "OnRVedLinePV"
                                      << QStringList{"Чтение строк расхода", "Подготовка отчета"}
                                      << QList<bool>{true, true};
    QTest::newRow("sales journal") << "OnRGurRasx" << QStringList{"Подготовка отчета"}
                                   << QList<bool>{true};
}

void TestAnalytics::launchesShowProgress()
{
    QFETCH(QString, launcher);
    QFETCH(QStringList, stages);
    QFETCH(QList<bool>, stoppable);
    AnalyticsDb d;
    ::workedMonth(d);
    d.db().exec("UPDATE SprKlient SET Grand=70000");
    d.dmn.openDatasets({d.dmn.ADOTSprKlient, d.dmn.ADOTMatSklad, d.dmn.ADOTRasxSklad,
                        d.dmn.ADOTFirm});
    // The money before any launch, which every stopped run must leave as it is.
    const QString grandBefore = describe(d.column("Grand"));
    ReportLaunch launch(d.dmn);
    ProgressLog log;
    // The hook records each stage's caption, its stoppable flag, its total and the counts it
    // reports.
    launch.module.setProgressHook(RecordedProgress::hook(log));
    const auto run = [&] {
        if (launcher == "grandManey")
            launch.module.grandManey();
        else if (launcher == "OnRVedLinePV")
            launch.module.OnRVedLinePV();
        else
            launch.module.OnRGurRasx();
    };

    // Every stage that may be stopped, stopped at its first report.
    for (int stop = 0; stop < stages.size(); ++stop) {
        // A stage that may not be stopped is skipped here and checked only for its flag in the
        // full run below.
        if (!stoppable[stop])
            continue;
        // Past the reports of the stages before it, counted in a run not stopped.
        int before = 0;
        // stopAt counts reports across all stages, so to stop at the first report of a later stage
        // a full run first counts the reports of the stages before it.
        if (stop > 0) {
            ProgressLog whole;
            launch.module.setProgressHook(RecordedProgress::hook(whole));
            run();
            // That full run showed its report and wrote money, so both are reset before the
            // stopped run.
            launch.shown = false;
            d.db().exec("UPDATE SprKlient SET Grand=70000");
            launch.module.setProgressHook(RecordedProgress::hook(log));
            for (int s = 0; s < stop; ++s)
                before += int(whole.stages[s].done.size());
        }
        log = ProgressLog();
        // With stopAt set to that count the run stops at the first report of the stage being
        // tested; for the first stage the count is 0, the very first report.
        log.stopAt = before;
        run();
        QVERIFY2(!launch.shown, qPrintable(stages[stop]));
        QVERIFY(launch.prompter.shown.empty());
        // Stages up to and including the stopped one have been announced, none after it.
        QCOMPARE(log.texts(), stages.mid(0, stop + 1));
        QCOMPARE(describe(d.column("Grand")), grandBefore);
    }

    // A run with no stop set goes through every stage, shows its report and prompts nothing.
    log = ProgressLog();
    run();
    QVERIFY(launch.shown);
    QVERIFY(launch.prompter.shown.empty());
    QCOMPARE(log.texts(), stages);
    for (int s = 0; s < stages.size(); ++s) {
        QCOMPARE(log.stages[s].stoppable, stoppable[s]);
        // A stage with a total never reports more done than that total; the worked month's two
        // issue lines give the reading stage its total of 2.
        if (log.stages[s].total > 0 && !log.stages[s].done.isEmpty())
            QVERIFY(log.stages[s].done.last() <= log.stages[s].total);
    }
    // The issue lines are counted before they are read.
    if (stages[0] == "Чтение строк расхода")
        QCOMPARE(log.stages[0].total, 2);
    // Only the summary indicators write money, the worked figures of 195, 96 and 250.
    if (launcher == "grandManey")
        QCOMPARE(describe(d.column("Grand")),
                 QStringLiteral("1=195.0000 2=96.0000 3=0.0000 4=0.0000 5=0.0000 6=250.0000"));
}

void TestAnalytics::statementsOfTheWorkedTree()
{
    AnalyticsDb d;
    workedTree(d);
    // A firm name with double quotes and an apostrophe must print unchanged in the statement
    // header.
    d.db().exec("UPDATE Firm SET Name=:n", {{"n", QStringLiteral("ООО \"Лавка\" O'Neil")}});
    // A negative line of client 1 is left out; client 7 is gone from the directory.
    d.line(1, money("-1"), money("-10"), money("-30"), QDate(2026, 5, 3), 1);
    // The line before returns one unit of item code 1 with volume −30, yet client 1 still shows
    // 250 below; this one for client 2 has zero volume and leaves 120.
    d.line(1, money("1"), money("10"), money("0"), QDate(2026, 5, 3), 2);
    ProgramReports module(d.dmn);

    auto volume = module.bonus.prepareRVedLinePV();
    const PreparedReport &v = volume->prepared();
    // The header: firm name, a fixed second line, the title, today's date in display form and the
    // page number.
    QCOMPARE(v.texts(0).mid(0, 5),
             (QStringList{"ООО \"Лавка\" O'Neil", "\"Вердина\" Сетевой маркетинг",
                          "Ведомость личной выработки (объем)",
                          Dates::toDisplay(QDate::currentDate()), "Страница 1"}));
    // Four texts per row: code, name after a leading space, volume with a trailing space and an
    // empty note.
    Table t = tableOf(v, "Примечание", 4);
    QCOMPARE(t.rows.size(), 6);
    QCOMPARE(t.rows[0], (QStringList{"1", " Клиент 1", "250 ", ""}));
    QStringList values;
    for (const auto &row : t.rows)
        values << row[2].trimmed();
    QCOMPARE(values, (QStringList{"250", "120", "40", "80", "60", "500"}));
    // 250 + 120 + 40 + 80 + 60 + 500 = 1050 over six clients.
    QCOMPARE(t.summary, (QStringList{"Всего: 6 человек", "1050 "}));

    // The statement is read afresh on every launch; a client no longer in the directory
    // prints with an empty name.
    d.line(1, money("1"), money("10"), money("7"), QDate(2026, 5, 4), 77);
    // Client 77 has no directory entry, so its row has only the leading space for a name; 1050 + 7
    // = 1057 over seven rows.
    volume = module.bonus.prepareRVedLinePV();
    t = tableOf(volume->prepared(), "Примечание", 4);
    QCOMPARE(t.rows.size(), 7);
    QCOMPARE(t.rows[6], (QStringList{"77", " ", "7 ", ""}));
    QCOMPARE(t.summary, (QStringList{"Всего: 7 человек", "1057 "}));
    // Lines without a client make one row of their own, first, as the grouped query orders
    // an empty code.
    d.line(1, money("0"), money("0"), money("3"), QDate(2026, 5, 4), 1);
    // Each line is written for client 1 and then has IDKlient set to NULL; max(rowid) picks the
    // line just inserted.
    d.db().exec("UPDATE RasxSklad SET IDKlient=NULL WHERE rowid IN (SELECT max(rowid) FROM "
                "RasxSklad)");
    d.line(1, money("0"), money("0"), money("2"), QDate(2026, 5, 4), 1);
    d.db().exec("UPDATE RasxSklad SET IDKlient=NULL WHERE rowid IN (SELECT max(rowid) FROM "
                "RasxSklad)");
    volume = module.bonus.prepareRVedLinePV();
    t = tableOf(volume->prepared(), "Примечание", 4);
    QCOMPARE(t.rows.size(), 8);
    // Their volumes 3 and 2 form one row of 5 with an empty code, ahead of client 1, and that row
    // counts as a person: eight rows, 1057 + 5 = 1062.
    QCOMPARE(t.rows[0], (QStringList{"", " ", "5 ", ""}));
    QCOMPARE(t.rows[1], (QStringList{"1", " Клиент 1", "250 ", ""}));
    QCOMPARE(t.summary, (QStringList{"Всего: 8 человек", "1062 "}));

    const auto points = module.bonus.prepareRVedPV();
    // The third text is the title; only clients with points get rows.
    QCOMPARE(points->prepared().texts(0).at(2),
             QStringLiteral("Ведомость распределения выработки (объемов)"));
    t = tableOf(points->prepared(), "Примечание", 4);
    // Points print as whole numbers: 19.5 as 20, a half rounded to even, and 9.6 as 10; the total
    // 54.1 prints as 54.
    QCOMPARE(t.rows, (QList<QStringList>{{"1", " Клиент 1", "20 ", ""},
                                         {"2", " Клиент 2", "10 ", ""},
                                         {"6", " Клиент 6", "25 ", ""}}));
    QCOMPARE(t.summary, (QStringList{"Всего: 3 человек", "54 "}));

    // Before the summary indicators nobody has money; after them, the worked figures.
    auto rewards = module.bonus.prepareRVedGrand();
    // The rewards statement's last head reads "Пимечание" on the page, so that is the text looked
    // up.
    t = tableOf(rewards->prepared(), "Пимечание", 4);
    // No Grand has been written yet, so no client has a row.
    QVERIFY(t.rows.isEmpty());
    QCOMPARE(t.summary, (QStringList{"Всего: 0 человек", "0 "}));
    // A margin of 63 (70 sold at a cost of 7), so Koeff = 1051.4 / 54.1.
    d.setConfig("RasxFirm", money("-988.4"));
    // Revenue 60 − 10 + 10 + 10 + 0 + 0 = 70 against 7 units at 1 makes 63; overheads of −988.4
    // leave 1051.4 to share over 54.1 points.
    const GrandMoneyResult r = runGrandMoney(d.db());
    QCOMPARE(r.koeff, money("19.4344"));
    rewards = module.bonus.prepareRVedGrand();
    QCOMPARE(rewards->prepared().texts(0).at(2),
             QStringLiteral("Ведомость распределения вознаграждений (выплаты)"));
    t = tableOf(rewards->prepared(), "Пимечание", 4);
    // 19.5, 9.6 and 25 points at 19.4344: 378.9708, 186.5702, 485.86.
    QCOMPARE(t.rows, (QList<QStringList>{{"1", " Клиент 1", "379 ", ""},
                                         {"2", " Клиент 2", "187 ", ""},
                                         {"6", " Клиент 6", "486 ", ""}}));
    // 378.9708 + 186.5702 + 485.86 = 1051.4010, printed as 1051.
    QCOMPARE(t.summary, (QStringList{"Всего: 3 человек", "1051 "}));
}

void TestAnalytics::statementsWithoutRows()
{
    // An empty database: no lines and no clients.
    AnalyticsDb d;
    ProgramReports module(d.dmn);
    // Each statement is paired with the last head of its columns, the rewards statement with its
    // own spelling.
    for (const auto &[report, head] :
         {std::pair(module.bonus.prepareRVedLinePV(), QStringLiteral("Примечание")),
          std::pair(module.bonus.prepareRVedPV(), QStringLiteral("Примечание")),
          std::pair(module.bonus.prepareRVedGrand(), QStringLiteral("Пимечание"))}) {
        const PreparedReport &p = report->prepared();
        // Even with no rows each statement makes one page and a summary of zero people and 0.
        QCOMPARE(p.pageCount(), 1);
        const Table t = tableOf(p, head, 4);
        QVERIFY(t.rows.isEmpty());
        QCOMPARE(t.summary, (QStringList{"Всего: 0 человек", "0 "}));
    }
}

void TestAnalytics::statementPagesRepeatTheHeader()
{
    AnalyticsDb d;
    d.db().exec("BEGIN");
    // 120 clients with 1.5 points each, every one a row of the points statement.
    for (int c = 1; c <= 120; ++c)
        d.client(c, money("1.5"));
    d.db().exec("COMMIT");
    ProgramReports module(d.dmn);
    const auto report = module.bonus.prepareRVedPV();
    const PreparedReport &p = report->prepared();
    // 277 mm: 21 of title and 17 of header leave 47 rows on the first page, 52 after.
    QCOMPARE(p.pageCount(), 3);
    // Every page carries its number and the column heads; only the first carries the title.
    for (int page = 0; page < 3; ++page) {
        const QStringList texts = p.texts(page);
        QVERIFY(texts.contains(QStringLiteral("Страница %1").arg(page + 1)));
        QVERIFY(texts.contains(QStringLiteral("Фамилия Имя Отчество")));
        QCOMPARE(texts.contains(QStringLiteral("Ведомость распределения выработки (объемов)")),
                 page == 0);
    }
    // tableOf finds the heads again on each page and so gathers all 120 rows in order; 120 × 1.5 =
    // 180.
    const Table t = tableOf(p, "Примечание", 4);
    QCOMPARE(t.rows.size(), 120);
    QCOMPARE(t.rows.last().at(0), QStringLiteral("120"));
    QCOMPARE(t.summary, (QStringList{"Всего: 120 человек", "180 "}));
}

void TestAnalytics::analysisOfTheWorkedPeriod()
{
    AnalyticsDb d;
    d.group(1, QStringLiteral("Кремы"));
    d.group(2, QStringLiteral("Бальзамы"));
    const qint64 a = d.item("A", money("60"), {}, 1);
    const qint64 b = d.item("B", money("150"), {}, 2);
    // The period runs from the 1st to the 3rd inclusive: the two lines of A on the 2nd and B's on
    // the 3rd count, the lines of the 30th of the month before and of the 4th do not.
    d.line(a, money("2"), money("200"), {}, QDate(2026, 5, 2));
    d.line(a, money("3"), money("300"), {}, QDate(2026, 5, 2));
    d.line(b, money("5"), money("1000"), {}, QDate(2026, 5, 3));
    d.line(b, money("1"), money("99"), {}, QDate(2026, 5, 4)); // outside the period
    d.line(a, money("1"), money("99"), {}, QDate(2026, 4, 30));
    d.db().exec("UPDATE Firm SET Name='Фирма'");
    ProgramReports module(d.dmn);
    const auto report = module.sales.prepareRAnalizRent(QDate(2026, 5, 1), QDate(2026, 5, 3));
    const PreparedReport &p = report->prepared();
    // The header: firm, fixed second line, title, the period in display dates, and page number.
    QCOMPARE(p.texts(0).mid(0, 5),
             (QStringList{"Фирма", "\"Вердина\" Сетевой маркетинг",
                          "Анализ рентабельности предприятия", "с 01.05.2026 по 03.05.2026",
                          "Страница 1"}));
    // Six texts a row: number, name, quantity, cost, sum and margin, with decimal commas and two
    // places; cost is quantity times purchase price, 2 × 60 = 120, 3 × 60 = 180, 5 × 150 = 750,
    // and margin is sum less cost.
    const Table t = tableOf(p, "Доход от реализации", 6);
    // Each line is a row of its own, so A appears twice and not once with 5 units.
    QCOMPARE(t.rows, (QList<QStringList>{{"1", " A", "2,00", "120,00 ", "200,00 ", "80,00 "},
                                         {"2", " A", "3,00", "180,00 ", "300,00 ", "120,00 "},
                                         {"3", " B", "5,00", "750,00 ", "1000,00 ",
                                          "250,00 "}}));
    // 120 + 180 + 750 = 1050, 200 + 300 + 1000 = 1500 and 1500 − 1050 = 450; the count is of rows.
    QCOMPARE(t.summary,
             (QStringList{"Всего: 3 наименований", "1050,00 ", "1500,00 ", "450,00 "}));
}

void TestAnalytics::analysisEdges_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // An empty rows text means no rows.
    QTest::addColumn<QString>("rows");    // the rows' texts joined by '|', rows by '/'
    QTest::addColumn<QString>("summary");

    // Only B's line falls on the 3rd.
    QTest::newRow("one day") << QDate(2026, 5, 3) << QDate(2026, 5, 3)
                             << "1| B|5,00|750,00 |1000,00 |250,00 "
                             << "Всего: 1 наименований|750,00 |1000,00 |250,00 ";
    // A start after the end selects nothing, yet the summary line is still printed, with zeros.
    QTest::newRow("start after end") << QDate(2026, 5, 3) << QDate(2026, 5, 2) << ""
                                     << "Всего: 0 наименований|0,00 |0,00 |0,00 ";
    // The deleted item's line: no name, no cost, no margin; the totals add up the column.
    QTest::newRow("deleted item") << QDate(2026, 5, 4) << QDate(2026, 5, 5)
                                  << "1| |1,50| |70,00 | "
                                  << "Всего: 1 наименований|0,00 |70,00 |0,00 ";
    // All three lines; the deleted item's row adds nothing to cost and margin, 120 + 750 = 870 and
    // 80 + 250 = 330, while its 70 enters the sum, 1270.
    QTest::newRow("whole month") << QDate(2026, 5, 1) << QDate(2026, 5, 31)
                                 << "1| A|2,00|120,00 |200,00 |80,00 /"
                                    "2| B|5,00|750,00 |1000,00 |250,00 /"
                                    "3| |1,50| |70,00 | "
                                 << "Всего: 3 наименований|870,00 |1270,00 |330,00 ";
}

void TestAnalytics::analysisEdges()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, rows);
    QFETCH(QString, summary);
    AnalyticsDb d;
    const qint64 a = d.item("A", money("60"));
    const qint64 b = d.item("B", money("150"));
    // Item C gets its line on the 4th and is deleted afterwards, so that line names no existing
    // item.
    const qint64 gone = d.item("C", money("20"));
    d.line(a, money("2"), money("200"), {}, QDate(2026, 5, 2));
    d.line(b, money("5"), money("1000"), {}, QDate(2026, 5, 3));
    d.line(gone, money("1.5"), money("70"), {}, QDate(2026, 5, 4));
    d.db().exec("DELETE FROM MatSklad WHERE IDMatSklad=:i", {{"i", gone}});
    ProgramReports module(d.dmn);
    const auto report = module.sales.prepareRAnalizRent(from, to);
    const Table t = tableOf(report->prepared(), "Доход от реализации", 6);
    // Rows are joined as the data rows give them: texts by '|', rows by '/'.
    QStringList got;
    for (const auto &row : t.rows)
        got << row.join(u'|');
    QCOMPARE(got.join(u'/'), rows);
    QCOMPARE(t.summary.join(u'|'), summary);
}

void TestAnalytics::chartOfTheWorkedPeriod()
{
    AnalyticsDb d;
    d.group(1, QStringLiteral("Кремы"));
    d.group(2, QStringLiteral("Бальзамы"));
    // Item D has no group, E has group 9, which is never created, and C belongs to group 1 but is
    // deleted before the second chart.
    const qint64 a = d.item("A", money("60"), {}, 1);
    const qint64 b = d.item("B", money("150"), {}, 2);
    const qint64 loose = d.item("D", money("1"));             // no group
    const qint64 strayGroup = d.item("E", money("1"), {}, 9); // its group is gone
    const qint64 gone = d.item("C", money("1"), {}, 1);
    d.line(a, money("2"), money("200"), {}, QDate(2026, 5, 2));
    d.line(a, money("3"), money("300"), {}, QDate(2026, 5, 2));
    d.line(b, money("5"), money("1000"), {}, QDate(2026, 5, 3));
    ProgramReports module(d.dmn);
    // Two days on a landscape page; chart 0 sums sales per day, chart 1 per group.
    auto report = module.sales.prepareRChart(QDate(2026, 5, 2), QDate(2026, 5, 3));
    const PreparedReport &p = report->prepared();
    QVERIFY(p.landscape);
    QCOMPARE(p.pageCount(), 1);
    QCOMPARE(p.texts(0).at(2), QStringLiteral("Анализ рентабельности предприятия (графический)"));
    QCOMPARE(p.charts.size(), size_t(2));
    QCOMPARE(p.charts[0].spec->title, QStringLiteral("Ежедневный график уровня продаж"));
    QCOMPARE(p.charts[0].labels, (QStringList{"02.05.2026", "03.05.2026"}));
    // 200 + 300 = 500 on the 2nd and 1000 on the 3rd; by group, Кремы 500 and Бальзамы 1000.
    QCOMPARE(p.charts[0].values, (std::vector<double>{500, 1000}));
    QCOMPARE(p.charts[1].labels, (QStringList{"Кремы", "Бальзамы"}));
    QCOMPARE(p.charts[1].values, (std::vector<double>{500, 1000}));
    // The group chart gives each bar its own colour.
    QVERIFY(p.charts[1].spec->colorEach);

    // Ungrouped goods, goods of a removed group and deleted goods share one unnamed bar.
    d.line(loose, money("1"), money("1"), {}, QDate(2026, 5, 3));
    d.line(strayGroup, money("1"), money("2"), {}, QDate(2026, 5, 3));
    d.line(gone, money("1"), money("4"), {}, QDate(2026, 5, 3));
    d.db().exec("DELETE FROM MatSklad WHERE IDMatSklad=:i", {{"i", gone}});
    // The 3rd alone: 1000 + 1 + 2 + 4 = 1007 for the day; Кремы sold nothing that day and has no
    // bar, while 1 + 2 + 4 = 7 form the unnamed bar ahead of Бальзамы.
    report = module.sales.prepareRChart(QDate(2026, 5, 3), QDate(2026, 5, 3));
    QCOMPARE(report->prepared().charts[0].values, (std::vector<double>{1007}));
    QCOMPARE(report->prepared().charts[1].labels, (QStringList{"", "Бальзамы"}));
    QCOMPARE(report->prepared().charts[1].values, (std::vector<double>{7, 1000}));

    // A start after the end gives charts without bars.
    report = module.sales.prepareRChart(QDate(2026, 5, 4), QDate(2026, 5, 1));
    QVERIFY(report->prepared().charts[0].values.empty());
    QVERIFY(report->prepared().charts[1].values.empty());
    // A null date at either end is refused with LirvenaError, by the chart and by the analysis
    // alike.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, module.sales.prepareRChart(QDate(), QDate(2026, 5, 1)));
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             module.sales.prepareRAnalizRent(QDate(2026, 5, 1), QDate()));
}

void TestAnalytics::csvOfEveryKind()
{
    AnalyticsDb d;
    workedTree(d);
    // A name with a comma and quotes must be quoted in CSV, its inner quotes doubled.
    d.db().exec("UPDATE SprKlient SET KlienteName=:n WHERE IDKlient=2",
                {{"n", QStringLiteral("Петров, \"младший\"")}});
    d.setConfig("Kval1", QStringLiteral("O'Neil, \"Золото\""));
    ProgramReports module(d.dmn);

    // Rows: the fields the data band prints, in its order; quoting as RFC 4180 has it.
    QCOMPARE(QString::fromUtf8(module.bonus.prepareRVedPV()->csv()),
             QStringLiteral("IDKlient,KlienteName,PV\r\n"
                            "1,Клиент 1,19.5000\r\n"
                            "2,\"Петров, \"\"младший\"\"\",9.6000\r\n"
                            "6,Клиент 6,25.0000\r\n"));
    // No money has been written yet, so the rewards CSV is its header line alone.
    QCOMPARE(QString::fromUtf8(module.bonus.prepareRVedGrand()->csv()),
             QStringLiteral("IDKlient,KlienteName,Grand\r\n"));

    // The summary page: its variables.
    d.setConfig("RasxFirm", money("-997.4"));
    // The tree's margin is 60 − 6 = 54; with overheads of −997.4 there is 1051.4 to share over
    // 54.1 points, Koeff 19.4344.
    const QString page =
        QString::fromUtf8(prepareRGrandManey(module, runGrandMoney(d.db()))->csv());
    // One name,value line per variable with four decimals: SumGrand stays unrounded at 1051.4010,
    // Kval2 is empty, Kval2Stav is the 200 set through Kva2Stav, and the final CRLF leaves an
    // empty last piece in the split.
    QCOMPARE(page.split("\r\n"),
             (QStringList{"name,value", "Kval1,\"O'Neil, \"\"Золото\"\"\"", "Kval2,",
                          "Kval1Stav,100.0000", "Kval2Stav,200.0000", "RasxFirm,-997.4000",
                          "ProcMain,5.0000", "ProcOf1Level,3.0000", "ProcOf2Level,2.0000",
                          "ProcOf3Level,1.0000", "Dohod,54.0000", "SumPV,1050.0000",
                          "Koeff,19.4344", "SumGrand,1051.4010", ""}));

    // The analysis: a deleted item's line has empty name, cost and margin.
    d.db().exec("DELETE FROM MatSklad");
    // With every item deleted, the one-day analysis has six such lines; the header and the first
    // one are compared.
    const QString rows = QString::fromUtf8(
        module.sales.prepareRAnalizRent(QDate(2026, 5, 2), QDate(2026, 5, 2))->csv());
    QCOMPARE(rows.section("\r\n", 0, 1),
             QStringLiteral("NameSklad,KolRasx,SumZakup,SumRasx,Dohod\r\n,1.0000,,10.0000,"));

    // The chart: one row per bar of each chart.
    d.group(3, QStringLiteral("Группа, третья"));
    // The new item sells 0.5 on the 3rd, in a group whose name holds a comma.
    const qint64 item = d.item("A", money("1"), {}, 3);
    d.line(item, money("1"), money("0.5"), {}, QDate(2026, 5, 3));
    // Chart 1 gives days in ISO form, 60 on the 2nd from six lines of 10 and 0.5 on the 3rd; chart
    // 2 gives an empty label for the 60 of the deleted items and the quoted group name for 0.5.
    QCOMPARE(QString::fromUtf8(
                 module.sales.prepareRChart(QDate(2026, 5, 1), QDate(2026, 5, 3))->csv()),
             QStringLiteral("Chart,Label,Value\r\n"
                            "1,2026-05-02,60.0000\r\n"
                            "1,2026-05-03,0.5000\r\n"
                            "2,,60.0000\r\n"
                            "2,\"Группа, третья\",0.5000\r\n"));

    // Written whole or not at all.
    const QString path = d.dir.filePath("points.csv");
    // A file in an existing directory gets the header and then the first row.
    module.bonus.prepareRVedPV()->exportCsv(path);
    QVERIFY(fileText(path).startsWith("IDKlient,KlienteName,PV\r\n1,"));
    // A directory that does not exist makes exportCsv throw.
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError, module.bonus.prepareRVedPV()->exportCsv(d.dir.filePath("no/such.csv")));
}

void TestAnalytics::cliGrandMoney()
{
    AnalyticsDb d;
    ::workedMonth(d);
    // Both outputs go into the test's own directory.
    const QString pdf = d.dir.filePath("page.pdf");
    const QString csv = d.dir.filePath("page.csv");
    // The command writes the money, prints the five figures and writes the page as PDF and as CSV.
    const Run r = cli({"--data-dir", d.dataDir(), "grand-money", "--pdf", pdf, "--csv", csv});
    QCOMPARE(r.code, 0);
    // Standard output keeps four decimals, unlike the whole numbers of the page.
    QCOMPARE(r.out, QStringLiteral("Dohod=650.0000\nSumPV=90.0000\nRasxFirm=109.0000\n"
                                   "Koeff=10.0000\nSumGrand=541.0000\n"));
    QVERIFY(fileText(csv).contains("\r\nSumGrand,541.0000\r\n"));
    // Of the PDF only its size, more than 1000 bytes, is checked.
    QVERIFY(QFileInfo(pdf).size() > 1000);
    QCOMPARE(describe(d.column("Grand")),
             QStringLiteral("1=195.0000 2=96.0000 3=0.0000 4=0.0000 5=0.0000 6=250.0000"));

    // Usage faults are refused before anything is read.
    for (const QStringList &bad : {QStringList{"--pdf"}, QStringList{"--xls", "a"},
                                   QStringList{"extra"}}) {
        // --pdf without its path, an unknown option and a stray argument each end with code 2,
        // nothing on standard output and a message prefixed with the command's name.
        const Run u = cli(QStringList{"--data-dir", d.dataDir(), "grand-money"} + bad);
        QCOMPARE(u.code, 2);
        QVERIFY(u.out.isEmpty());
        QVERIFY(u.err.startsWith("grand-money: "));
    }
}

void TestAnalytics::cliGrandMoneyFailureKeepsMoney()
{
    AnalyticsDb d;
    ::workedMonth(d);
    // Every client starts at 7.0000, the value that must survive the failed run.
    d.db().exec("UPDATE SprKlient SET Grand=70000");
    // The page cannot be written: the money stays as it was and nothing is printed.
    const Run r = cli({"--data-dir", d.dataDir(), "grand-money", "--pdf",
                       d.dir.filePath("missing/page.pdf")});
    // Code 1 for a run that fails, with a single line of error.
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith("grand-money: ") && r.err.count('\n') == 1, qPrintable(r.err));
    // No money from the failed run is kept; every client still has 7.
    QCOMPARE(describe(d.column("Grand")),
             QStringLiteral("1=7.0000 2=7.0000 3=7.0000 4=7.0000 5=7.0000 6=7.0000"));
    QCOMPARE(d.db().integrityCheck(), QStringLiteral("ok"));
}

void TestAnalytics::cliReports_data()
{
    // The arguments after "report", the expected exit code, and either the file's whole text or a
    // piece of the error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("csv");   // the file's text, or a part of the error

    // One row per client of the worked tree, with its volume.
    QTest::newRow("volume") << QStringList{"RVedLinePV"} << 0
                            << "IDKlient,NameKlient,SumPV\r\n1,Клиент 1,250.0000\r\n"
                               "2,Клиент 2,120.0000\r\n3,Клиент 3,40.0000\r\n"
                               "4,Клиент 4,80.0000\r\n5,Клиент 5,60.0000\r\n"
                               "6,Клиент 6,500.0000\r\n";
    QTest::newRow("points") << QStringList{"RVedPV"} << 0
                            << "IDKlient,KlienteName,PV\r\n1,Клиент 1,19.5000\r\n"
                               "2,Клиент 2,9.6000\r\n6,Клиент 6,25.0000\r\n";
    // Six rows for the six lines of the 2nd, each one unit bought at 1 and sold for 10, a margin
    // of 9.
    QTest::newRow("analysis") << QStringList{"RAnalizRent", "--from", "2026-05-02", "--to",
                                             "2026-05-02"}
                              << 0
                              << "NameSklad,KolRasx,SumZakup,SumRasx,Dohod\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n"
                                 "Крем,1.0000,1.0000,10.0000,9.0000\r\n";
    // The month has sales on the 2nd alone, 60 in all, and the tree's item has no group, so the
    // group chart has one unnamed bar of 60.
    QTest::newRow("chart") << QStringList{"RChart", "--from", "2026-05-01", "--to",
                                          "2026-05-31"}
                           << 0 << "Chart,Label,Value\r\n1,2026-05-02,60.0000\r\n"
                                   "2,,60.0000\r\n";
    // The journals' printouts too: the rows they print, whatever report they are.
    QTest::newRow("sales journal") << QStringList{"RGurRasx"} << 0
                                   << "NewNameMatSklad,Kol,Price,Sum\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n"
                                      "Крем,1.0000,0.0000,10.0000\r\n";
    // A report that needs a period is given only one end of it: code 2.
    QTest::newRow("period missing") << QStringList{"RChart", "--from", "2026-05-01"} << 2
                                    << "нужен период";
    // A report that takes no period is given one and refused the same way.
    QTest::newRow("period refused") << QStringList{"RVedGrand", "--to", "2026-05-01"} << 2
                                    << "без периода";
}

void TestAnalytics::cliReports()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, csv);
    AnalyticsDb d;
    workedTree(d);
    const QString path = d.dir.filePath("out.csv");
    // --csv and the path are appended to every row's arguments.
    const Run r = cli(QStringList{"--data-dir", d.dataDir(), "report"} + args
                      + QStringList{"--csv", path});
    QCOMPARE(r.code, code);
    // On success the file's whole text must match.
    if (code == 0) {
        QCOMPARE(fileText(path), csv);
    } else {
        QVERIFY2(r.err.contains(csv), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // A refused run writes no file and prints nothing on standard output.
        QVERIFY(!QFile::exists(path));
    }
}

namespace {

// A month written before the limits, by SQL: what passes 64 bits depends on kind.
void monthBeyondNumbers(AnalyticsDb &d, const QString &kind)
{
    ::workedMonth(d);
    // B's code is read back by name, since the worked month does not return it.
    const qint64 b = d.db().scalar("SELECT IDMatSklad FROM MatSklad WHERE NameSklad='B'")
                         .toLongLong();
    // For "closing balance", OstSum is set 808 above the least qint64, −9223372036854775808, so
    // lowering it by B's sales of 1000, raw 10000000, passes the limit; for "cost", 5 units of B
    // at a raw price of 9·10^18 cost far past the limit though the price alone fits; for "points",
    // two clients of raw 5·10^18 add to 10^19.
    const QVariantMap item{{"i", b}};
    // Each of the three sums, raw 3999999999996000000, fits alone, but together they pass the
    // largest qint64 of about 9.22·10^18.
    if (kind == "issue sums") // three sales of 999 999 999 999 at 2 000 000
        for (int i = 0; i < 3; ++i)
            d.db().exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                        "IDKlient, PV) VALUES (:i, 9999999999990000, 20000000000, "
                        "3999999999996000000, '2026-05-03', 2, 1, 0)",
                        item);
    else if (kind == "closing balance")
        d.db().exec("UPDATE MatSklad SET OstSum = -9223372036854775000 WHERE IDMatSklad = :i",
                    item);
    else if (kind == "cost")
        d.db().exec("UPDATE MatSklad SET PriceZakup = 9000000000000000000 WHERE IDMatSklad = :i",
                    item);
    else if (kind == "points")
        d.db().exec("UPDATE SprKlient SET PV = 5000000000000000000 WHERE IDKlient IN (1, 2)");
}

// Everything the commands could change, as text.
QString books(AnalyticsDb &d)
{
    // A snapshot of the issue lines, as their count and the summed length of their Sum texts, the
    // count of receipts, each item's balances and price, and each client's money and points,
    // compared before and after a command.
    QStringList parts;
    // ifnull keeps a NULL column from turning the whole concatenation into NULL, since || with
    // NULL yields NULL in SQLite.
    for (const char *sql :
         {"SELECT count(*) || ':' || total(length(Sum)) FROM RasxSklad",
          "SELECT count(*) FROM PrihSklad",
          "SELECT group_concat(IDMatSklad || '=' || ifnull(OstKolVo, '') || '/' || "
          "ifnull(OstSum, '') || '/' || ifnull(PriceZakup, ''), ' ') FROM MatSklad",
          "SELECT group_concat(IDKlient || '=' || ifnull(Grand, '') || '/' || ifnull(PV, ''), "
          "' ') FROM SprKlient"})
        parts << d.db().scalar(QString::fromLatin1(sql)).toString();
    return parts.join(u'|');
}

} // namespace

void TestAnalytics::monthBeyondNumbers_data()
{
    // The overflowing kind, the command's arguments, and the exact error line expected.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("refusal"); // the whole line on standard error
    const QString issues = QStringLiteral("Сумма расхода товаров за месяц не помещается в "
                                          "число: проверьте количества и суммы в журнале "
                                          "расхода");
    const QString balance = QStringLiteral("Остаток товара «B» на конец месяца не помещается "
                                           "в число: проверьте его остаток на 1-е число, "
                                           "приходы и расходы");
    // The PDF name is relative here and is turned into a path in the test directory before the
    // run.
    const QStringList stock{"stock"}, close{"close-month", "--yes"},
        oborot{"report", "ROborot", "--pdf", "oborot.pdf"}, money{"grand-money"};
    // The same overflowing issue sums are refused by the stock command, the month close and the
    // turnover report with one message, prefixed each time with the command's name.
    QTest::newRow("issue sums: stock") << "issue sums" << stock << "stock: " + issues;
    QTest::newRow("issue sums: close") << "issue sums" << close << "close-month: " + issues;
    QTest::newRow("issue sums: turnover") << "issue sums" << oborot << "report: " + issues;
    // The indicators meet the overflow in the sales sum and word it as such.
    QTest::newRow("issue sums: indicators")
        << "issue sums" << money
        << "grand-money: Сумма продаж за месяц не помещается в число: проверьте суммы в "
           "журнале расхода";
    QTest::newRow("closing balance: stock") << "closing balance" << stock << "stock: " + balance;
    QTest::newRow("closing balance: close") << "closing balance" << close
                                            << "close-month: " + balance;
    QTest::newRow("closing balance: turnover") << "closing balance" << oborot
                                               << "report: " + balance;
    // Only the indicators multiply quantity by purchase price, so only they meet this overflow.
    QTest::newRow("cost: indicators")
        << "cost" << money
        << "grand-money: Себестоимость продаж за месяц не помещается в число: проверьте "
           "количества в журнале расхода и закупочные цены товаров";
    // The points overflow only the indicators' sum of points.
    QTest::newRow("points: indicators")
        << "points" << money
        << "grand-money: Сумма баллов клиентов не помещается в число: проверьте объемы продаж "
           "и выполните расчет бонусов заново";
}

void TestAnalytics::monthBeyondNumbers()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, refusal);
    AnalyticsDb d;
    ::monthBeyondNumbers(d, kind);
    // The books as they stand before the command, to be compared afterwards.
    const QString before = books(d);
    // The PDF name is made a path in the test directory so the check at the end looks where the
    // command would have written.
    const int pdf = int(args.indexOf("oborot.pdf"));
    if (pdf >= 0)
        args[pdf] = d.dir.filePath(args[pdf]);
    // The data directory first, then the command and its arguments.
    const Run r = cli(QStringList{"--data-dir", d.dataDir()} + args);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    // Standard error holds exactly the refusal and one newline.
    QCOMPARE(r.err, refusal + u'\n');
    QCOMPARE(books(d), before);
    QCOMPARE(d.db().integrityCheck(), QStringLiteral("ok"));
    // Nothing written beside the books either: no archive of a close that cannot run, no
    // statement.
    QVERIFY(!QFileInfo::exists(d.dir.filePath("backups")));
    QVERIFY(!QFileInfo::exists(d.dir.filePath("oborot.pdf")));
}

// QTEST_MAIN supplies a main that creates the application and runs every slot of TestAnalytics;
// the moc include provides the meta-object code Q_OBJECT needs for a class declared in this source
// file.
QTEST_MAIN(TestAnalytics)
#include "test_analytics.moc"
