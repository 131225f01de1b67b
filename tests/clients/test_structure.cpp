// The consultant network at once: the forest with its loops cut, group volumes, downlines
// and levels against recursive queries of the database on random books with loops, orphans
// and a chain 10 000 deep; the item model under QAbstractItemModelTester, through chunks,
// sorting, a new top and readings that change under the view; search; the CSV of downline
// and the printed listing.
#include "clients/clientstructure.h"
#include "clients/clienttestdb.h"
#include "clients/structureexport.h"
#include "clients/structuremodel.h"
#include "core/error.h"
#include "db/transaction.h"
#include "largemonth.h"
#include "report/report.h"
#include "report/reporttemplates.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>
#include <map>
#include <set>

namespace {

// Random books: roots, empty, negative and unknown consultants, self-consultants, clients
// naming anyone (loops of any shape) and explicit loops of two to six, volumes of either
// sign with fractions, several lines or none, and lines of codes no client holds.
void randomBooks(ClientTestDb &t, quint64 seed, int n)
{
    // The generator takes only the low 32 bits of the seed, so each seed always yields the same
    // books and a failing row can be replayed.
    QRandomGenerator rnd{quint32(seed)};
    // The step depends on the seed: seed 3 gives 1, seed 7 gives 8, and seeds 11 and 20 give 15.
    // All codes start at 5, so no client code is zero or negative.
    const qint64 step = 1 + qint64(seed % 3) * 7;  // codes sparse enough for the hash lookup
    std::vector<qint64> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(5 + i * step);
    std::vector<std::optional<qint64>> tops(static_cast<size_t>(n));
    // Each client draws r from 0..99. Below 8 gives a root (0), 8..10 an empty consultant, 11..12
    // a negative one, 13..16 an unknown code of 1000000 or more, and 17..19 himself. From 20..29
    // he names any client, later ones included, so loops of any shape can form. Otherwise he names
    // an earlier client.
    for (int i = 0; i < n; ++i) {
        const int r = int(rnd.bounded(100));
        // The first client is always a root. This also means the last branch calls bounded(i) only
        // with i of at least 1.
        if (r < 8 || i == 0)
            tops[size_t(i)] = 0;
        else if (r < 11)
            tops[size_t(i)] = std::nullopt;
        else if (r < 13)
            tops[size_t(i)] = -1 - qint64(rnd.bounded(3));
        else if (r < 17)
            tops[size_t(i)] = 1000000 + rnd.bounded(50);
        else if (r < 20)
            tops[size_t(i)] = codes[size_t(i)];
        else if (r < 30)
            tops[size_t(i)] = codes[rnd.bounded(n)];
        else
            tops[size_t(i)] = codes[rnd.bounded(i)];
    }
    // Four explicit loops are laid over the random links: each chosen member names the next one
    // and the last names the first. Members are drawn independently, so they may repeat and a
    // later link replaces an earlier one.
    for (int loop = 0; loop < 4; ++loop) {
        const int length = 2 + int(rnd.bounded(5));
        std::vector<int> members;
        for (int k = 0; k < length; ++k)
            members.push_back(int(rnd.bounded(n)));
        for (int k = 0; k < length; ++k)
            tops[size_t(members[size_t(k)])] = codes[size_t(members[size_t((k + 1) % length)])];
    }
    // All clients and lines go in under one transaction, committed at the end.
    Transaction tx(t.db);
    for (int i = 0; i < n; ++i) {
        t.client(codes[size_t(i)], tops[size_t(i)], QStringLiteral("Клиент %1").arg(codes[size_t(i)]));
        const int lines = int(rnd.bounded(4));
        for (int l = 0; l < lines; ++l)
            t.sale(codes[size_t(i)], Currency::fromRaw(qint64(rnd.bounded(2000000)) - 400000));
    }
    t.sale(999999999, Currency::fromInt(7));  // nobody's line
    tx.commit();
}

// Returns the first column of the query's single result as a 64-bit integer.
qint64 scalarInt(Database &db, const QString &sql, const QVariantMap &params = {})
{
    return db.scalar(sql, params).toLongLong();
}

// The clients whose consultant chain comes back to them, by a walk up the chain in SQL.
std::set<qint64> loopMembers(Database &db, int n)
{
    std::set<qint64> out;
    // Walks up from every client with a positive consultant. A walk stops when it meets a missing
    // client, a non-positive link, or its own start. The steps bound is needed because UNION ALL
    // would otherwise follow a tail that enters a loop without it forever. A self-consultant
    // returns on the first row, so he counts as a loop of one.
    Statement st(db, QStringLiteral(
                         "WITH RECURSIVE up(start, cur, steps) AS ("
                         " SELECT IDKlient, IDTopKlient, 1 FROM SprKlient WHERE IDTopKlient > 0"
                         " UNION ALL"
                         " SELECT up.start, k.IDTopKlient, up.steps + 1 FROM up"
                         " JOIN SprKlient k ON k.IDKlient = up.cur"
                         " WHERE up.steps <= :n AND up.cur <> up.start AND k.IDTopKlient > 0)"
                         " SELECT DISTINCT start FROM up WHERE cur = start"));
    // A loop has at most n members, so n + 1 steps are enough for any member to come back to
    // himself.
    st.bind(QStringLiteral("n"), n + 1);
    while (st.step())
        out.insert(st.int64(0));
    return out;
}

// Each loop's lowest code.
std::set<qint64> loopHeads(Database &db, int n)
{
    const std::set<qint64> members = loopMembers(db, n);
    // Every client's consultant link, keyed by code, is read so the loops can be walked in memory.
    std::map<qint64, qint64> top;
    Statement st(db, QStringLiteral("SELECT IDKlient, IDTopKlient FROM SprKlient"));
    while (st.step())
        top[st.int64(0)] = st.int64(1);
    std::set<qint64> heads;
    for (qint64 m : members) {
        qint64 lowest = m;
        // The walk starts from a loop member, so it is certain to come back to m. For a loop
        // 8→9→8, both members compute 8, so each loop gives exactly one head.
        for (qint64 v = top[m]; v != m; v = top[v])
            lowest = std::min(lowest, v);
        heads.insert(lowest);
    }
    return heads;
}

void storeCut(Database &db, const std::set<qint64> &heads)
{
    // The temporary table lives on this connection only. The recursive reference queries below
    // read it to avoid entering the loop heads from above.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS cut(value INTEGER PRIMARY KEY)"));
    // The table is emptied first, so a second call replaces the heads instead of adding to them.
    db.exec(QStringLiteral("DELETE FROM cut"));
    for (qint64 h : heads)
        db.exec(QStringLiteral("INSERT INTO cut VALUES (:v)"), {{"v", h}});
}

// Downline size and group volume of code by a recursive query over the consultant links,
// the loop heads never entered from above.
std::pair<qint64, qint64> recursiveDownline(Database &db, qint64 code)
{
    // UNION drops repeated ids, and cut heads are never joined as children, so the walk ends even
    // on books with loops. The start itself is always included, even if it is a head. For the loop
    // 8:9 9:8 10:9 with head 8, d is {8, 9, 10}, giving a downline of 2 and the sum of all three
    // clients' volumes.
    Statement st(db, QStringLiteral(
                         "WITH RECURSIVE d(id) AS (SELECT :c UNION"
                         " SELECT k.IDKlient FROM SprKlient k JOIN d ON k.IDTopKlient = d.id"
                         " WHERE k.IDKlient NOT IN (SELECT value FROM cut))"
                         " SELECT (SELECT count(*) FROM d) - 1,"
                         " (SELECT coalesce(sum(PV), 0) FROM RasxSklad"
                         "  WHERE IDKlient IN (SELECT id FROM d))"));
    st.bind(QStringLiteral("c"), code);
    st.step();
    return {st.int64(0), st.int64(1)};
}

// The level volumes as the bonus calculation descends: every path of consultant links.
std::array<qint64, 3> recursiveLevels(Database &db, qint64 code)
{
    std::array<qint64, 3> out{0, 0, 0};
    // There is no cut and UNION ALL is used here, so every path up to three links long is
    // followed, including paths around a loop. In 8:9 9:8, level 2 of client 8 is client 8
    // himself. The structure's level volumes must agree with this.
    Statement st(db, QStringLiteral(
                         "WITH RECURSIVE p(id, lvl) AS (SELECT :c, 0 UNION ALL"
                         " SELECT k.IDKlient, p.lvl + 1 FROM SprKlient k JOIN p"
                         " ON k.IDTopKlient = p.id WHERE p.lvl < 3)"
                         " SELECT lvl, sum((SELECT coalesce(sum(PV), 0) FROM RasxSklad r"
                         " WHERE r.IDKlient = p.id)) FROM p WHERE lvl > 0 GROUP BY lvl"));
    st.bind(QStringLiteral("c"), code);
    // Each row is one level from 1 to 3, stored at index level − 1. Levels without a row stay 0.
    while (st.step())
        out[size_t(st.int64(0) - 1)] = st.int64(1);
    return out;
}

// Formats each line as code:depth, the form the expected strings use, such as "4999:0".
QStringList codesOf(const ClientStructure &s, const std::vector<StructureLine> &lines)
{
    QStringList out;
    for (const StructureLine &l : lines)
        out << QStringLiteral("%1:%2").arg(s.code(l.node)).arg(l.depth);
    return out;
}

// The node's code through the model: -1 for an invalid index.
qint64 codeAt(const StructureModel &m, const QModelIndex &i)
{
    return i.isValid() ? m.structure()->code(m.nodeOf(i)) : -1;
}

} // namespace

// Each slot with a _data twin runs once per row that twin adds, reading the row through QFETCH.
class TestStructure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void againstRecursiveQueries_data();
    void againstRecursiveQueries();
    void chainTenThousandDeep_data();
    void chainTenThousandDeep();
    void edgesOfTheBooks_data();
    void edgesOfTheBooks();
    void sumsThatDoNotFitAreRefused();
    void linesWithoutCodeOrVolume();
    void modelPassesTheTester();
    void modelFollowsNewReadingInPlace_data();
    void modelFollowsNewReadingInPlace();
    void modelSortsChildren_data();
    void modelSortsChildren();
    void search_data();
    void search();
    void downlineCsv();
    void printedListingIndentsNames();
};

void TestStructure::againstRecursiveQueries_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("clients");
    // These rows give steps 1, 8, 15 and 15, so codes range from consecutive to widely spread.
    QTest::newRow("dense codes") << quint64(3) << 240;
    QTest::newRow("sparse codes") << quint64(7) << 300;
    QTest::newRow("another forest") << quint64(11) << 280;
    QTest::newRow("small") << quint64(20) << 25;
}

void TestStructure::againstRecursiveQueries()
{
    QFETCH(quint64, seed);
    QFETCH(int, clients);
    ClientTestDb t;
    // The cut table has to be filled before any reference query runs, since those queries read it.
    randomBooks(t, seed, clients);
    const std::set<qint64> heads = loopHeads(t.db, clients);
    QVERIFY2(!heads.empty(), "the books should hold a loop");
    storeCut(t.db, heads);

    const auto s = ClientStructure::read(t.db);
    // Read in parts on connections of their own, the same figures.
    const auto parts = ClientStructure::read(t.path(), 3);
    QCOMPARE(s->size(), clients);
    QCOMPARE(parts->size(), clients);

    // The expected roots are the loop heads plus every client whose consultant is empty,
    // non-positive or not in the register. A self-consultant is his own loop's head.
    std::set<qint64> expectedRoots = heads;
    {
        Statement st(t.db, QStringLiteral(
                               "SELECT IDKlient FROM SprKlient k WHERE IDTopKlient IS NULL"
                               " OR IDTopKlient <= 0 OR NOT EXISTS (SELECT 1 FROM SprKlient c"
                               " WHERE c.IDKlient = k.IDTopKlient)"));
        while (st.step())
            expectedRoots.insert(st.int64(0));
    }
    std::set<qint64> roots;
    for (int r : s->roots()) {
        roots.insert(s->code(r));
        QCOMPARE(s->parent(r), -1);
        QCOMPARE(s->depth(r), 0);
    }
    QCOMPARE(roots, expectedRoots);

    qint64 everyone = 0;
    for (int v = 0; v < s->size(); ++v) {
        const qint64 code = s->code(v);
        const QByteArray at = QByteArray::number(code);
        // A client heads a loop exactly when loopHeads chose his code.
        QCOMPARE(s->headsLoop(v), heads.count(code) > 0);
        const auto [downline, group] = recursiveDownline(t.db, code);
        QVERIFY2(s->downline(v) == downline, at);
        QVERIFY2(s->group(v).raw() == group, at);
        QVERIFY2(s->own(v).raw() == scalarInt(t.db, QStringLiteral("SELECT coalesce(sum(PV), 0) "
                                                                  "FROM RasxSklad WHERE "
                                                                  "IDKlient=:c"),
                                              {{"c", code}}),
                 at);
        // Children exclude a loop head hanging under a member of his loop, since that link is the
        // one cut.
        QVERIFY2(s->childCount(v)
                     == scalarInt(t.db, QStringLiteral("SELECT count(*) FROM SprKlient WHERE "
                                                       "IDTopKlient=:c AND IDKlient NOT IN "
                                                       "(SELECT value FROM cut)"),
                                  {{"c", code}}),
                 at);
        const auto levels = recursiveLevels(t.db, code);
        for (int l = 1; l <= 3; ++l)
            QVERIFY2(s->levelVolume(v, l).raw() == levels[size_t(l - 1)], at);
        // Every reading tells the same.
        QCOMPARE(parts->code(v), code);
        QCOMPARE(parts->group(v), s->group(v));
        QCOMPARE(parts->own(v), s->own(v));
        QCOMPARE(parts->downline(v), s->downline(v));
        // This counts clients with a non-empty downline; it must be nonzero so the downline checks
        // tested something.
        everyone += s->downline(v) == 0 ? 0 : 1;
    }
    // Depths below each root as the recursive walk counts generations.
    for (int r : s->roots()) {
        // Every loop head is in cut, so this UNION ALL walk is over a forest and ends. Its
        // generation count must equal the structure's depth.
        Statement st(t.db, QStringLiteral(
                               "WITH RECURSIVE d(id, g) AS (SELECT :c, 0 UNION ALL"
                               " SELECT k.IDKlient, d.g + 1 FROM SprKlient k JOIN d"
                               " ON k.IDTopKlient = d.id"
                               " WHERE k.IDKlient NOT IN (SELECT value FROM cut))"
                               " SELECT id, g FROM d"));
        st.bind(QStringLiteral("c"), s->code(r));
        while (st.step())
            QCOMPARE(s->depth(s->find(st.int64(0))), int(st.int64(1)));
    }
    QVERIFY(everyone > 0);
    // Depth first, children in code order; a client's downline follows him.
    for (int v = 0; v < s->size(); ++v) {
        const std::vector<StructureLine> all = s->downlineLines(v);
        // The lines hold the client himself, first, plus his whole downline.
        QCOMPARE(int(all.size()), s->downline(v) + 1);
        QCOMPARE(all.front().node, v);
        for (size_t k = 1; k < all.size(); ++k) {
            const int p = s->parent(all[k].node);
            QCOMPARE(all[k].depth, s->depth(all[k].node) - s->depth(v));
            // A step down of one level must go to the previous line's child. Any other step must
            // go back up or stay level, never down by two. For "2:0 3:1 1:2 4:2", 1 follows 3 as
            // its child and 4 returns to depth 2.
            if (all[k].depth == all[k - 1].depth + 1)
                QCOMPARE(p, all[k - 1].node);
            else
                QVERIFY(all[k].depth <= all[k - 1].depth);
        }
    }
}

void TestStructure::chainTenThousandDeep_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("chain from a root") << false;
    QTest::newRow("loop of ten thousand") << true;
}

void TestStructure::chainTenThousandDeep()
{
    QFETCH(bool, loop);
    constexpr int n = 10000;
    ClientTestDb t;
    {
        Transaction tx(t.db);
        for (int i = 1; i <= n; ++i) {
            // Client i names i − 1. Client 1 names 0, which makes a chain from a root, or names n,
            // which closes one loop of n clients whose lowest code is 1.
            t.client(i, i == 1 ? (loop ? n : 0) : i - 1);
            t.sale(i, Currency::fromRaw(10000 + i));
        }
        // A short branch off the middle of the chain.
        t.client(n + 1, 5000);
        t.sale(n + 1, Currency::fromInt(3));
        tx.commit();
    }
    // Only in the loop case is client 1 a head that the reference query must not re-enter. The
    // chain has nothing to cut.
    storeCut(t.db, loop ? std::set<qint64>{1} : std::set<qint64>{});
    const auto s = ClientStructure::read(t.path());
    QCOMPARE(s->rootCount(), 1);
    QCOMPARE(s->code(s->root(0)), qint64(1));
    QCOMPARE(s->headsLoop(s->root(0)), loop);
    // Client 1 has everyone else below him: 9999 in the chain plus the branch, which makes n.
    QCOMPARE(s->downline(s->find(1)), n);
    QCOMPARE(s->depth(s->find(n)), n - 1);
    // These codes sit on both sides of the branch point and at both ends of the chain.
    for (qint64 code : {qint64(1), qint64(2), qint64(4999), qint64(5000), qint64(5001),
                        qint64(n - 1), qint64(n)}) {
        const auto [downline, group] = recursiveDownline(t.db, code);
        const int v = s->find(code);
        QCOMPARE(s->downline(v), int(downline));
        QCOMPARE(s->group(v).raw(), group);
    }
    // The last client's whole chain comes out depth first, and a depth limit cuts it.
    QCOMPARE(int(s->downlineLines(s->find(1)).size()), n + 1);
    // A limit of 2 below 4999 keeps 5000 at depth 1, and both children of 5000 at depth 2, 5001
    // before 10001 by code.
    const std::vector<StructureLine> three = s->downlineLines(s->find(4999), 2);
    QCOMPARE(codesOf(*s, three), QStringList({"4999:0", "5000:1", "5001:2", "10001:2"}));

    // The model reaches the bottom of the chain and back up without recursion.
    StructureModel m;
    m.setStructure(s);
    // The bottom client is n − 1 levels deep, so reaching him takes that many parents.
    const QModelIndex bottom = m.indexOf(s->find(n));
    QVERIFY(bottom.isValid());
    int ancestors = 0;
    for (QModelIndex p = bottom.parent(); p.isValid(); p = p.parent())
        ++ancestors;
    QCOMPARE(ancestors, n - 1);
    QCOMPARE(m.search(QString::number(n)).front(), s->find(n));
    // With no top set, every one of the n + 1 clients is shown.
    QCOMPARE(int(m.shownLines().size()), n + 1);
}

void TestStructure::edgesOfTheBooks_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("roots");
    QTest::addColumn<QString>("order"); // depth first, code:depth
    QTest::newRow("empty register") << "" << "" << "";
    QTest::newRow("own consultant") << "7:7" << "7" << "7:0";
    // Consultant 99 is not in the register, so 3 becomes a root and 4 hangs under him.
    QTest::newRow("unknown consultant") << "3:99 4:3" << "3" << "3:0 4:1";
    QTest::newRow("empty, zero and negative consultants") << "1:null 2:0 3:-4 5:1"
                                                           << "1 2 3" << "1:0 5:1 2:0 3:0";
    QTest::newRow("two naming each other") << "8:9 9:8 10:9" << "8" << "8:0 9:1 10:2";
    // 2, 3 and 4 form a loop and 2 is its lowest code. 1 hangs from 3, and 3's children come in
    // code order, 1 before 4.
    QTest::newRow("loop with a tail into it") << "2:4 3:2 4:3 1:3" << "2"
                                              << "2:0 3:1 1:2 4:2";
}

void TestStructure::edgesOfTheBooks()
{
    QFETCH(QString, layout);
    QFETCH(QString, roots);
    QFETCH(QString, order);
    ClientTestDb t;
    t.clients(layout);
    const auto s = ClientStructure::read(t.db);
    QStringList rootCodes;
    for (int r : s->roots())
        rootCodes << QString::number(s->code(r));
    QCOMPARE(rootCodes.join(u' '), roots);
    QStringList all;
    for (int r : s->roots())
        all << codesOf(*s, s->downlineLines(r));
    QCOMPARE(all.join(u' '), order);
    StructureModel m;
    // The tester is attached before the structure is set, so it checks the model's signals while
    // the structure arrives.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setStructure(s);
    QCOMPARE(m.rowCount(), s->rootCount());
    QCOMPARE(int(m.shownLines().size()), s->size());
}

void TestStructure::linesWithoutCodeOrVolume()
{
    // Lines without a code or a volume add nothing; a volume that is no number of ours is
    // named, whichever way the lines are read.
    ClientTestDb t;
    // The sales below give raw 100000, 25000 and 10000, so client 1's group is 135000 raw, or
    // 13.5.
    t.clients("1:0 2:1 3:1");
    t.sales("1=10 2=2.5 3=1");
    // A line with no code, a line with no volume, and a line for code 0 must each leave every
    // figure unchanged.
    t.db.exec(QStringLiteral("INSERT INTO RasxSklad (IDKlient, PV) VALUES (NULL, 50000), "
                             "(2, NULL), (0, 70000)"));
    // 0 means reading on t.db; 1 and 2 mean reading from the file in that many parts.
    for (int threads : {0, 1, 2}) {
        const auto s = threads == 0 ? ClientStructure::read(t.db)
                                    : ClientStructure::read(t.path(), threads);
        QCOMPARE(s->own(s->find(1)), Currency::fromInt(10));
        QCOMPARE(s->own(s->find(2)), Currency::fromRaw(25000));
        QCOMPARE(s->group(s->find(1)), Currency::fromRaw(135000));
    }
    // The same figures no longer matter once a volume stored as text is present; each reading must
    // refuse, and its error must contain the text.
    t.db.exec(QStringLiteral("INSERT INTO RasxSklad (IDKlient, PV) VALUES (3, 'много')"));
    for (int threads : {0, 1, 2}) {
        try {
            if (threads == 0)
                ClientStructure::read(t.db);
            else
                ClientStructure::read(t.path(), threads);
            QFAIL("a volume written as text was read");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("много")), qPrintable(e.message()));
        }
    }
}

void TestStructure::sumsThatDoNotFitAreRefused()
{
    // Lines written before the limits: the figure that cannot be held is named, and no
    // structure comes back at all.
    ClientTestDb own;
    own.clients("1:0");
    // The maximum plus 1 cannot be held as an own volume, and the error must name client 1.
    own.sale(1, Currency::fromRaw(std::numeric_limits<qint64>::max()));
    own.sale(1, Currency::fromRaw(1));
    for (int reader = 0; reader < 2; ++reader) {
        try {
            if (reader == 0)
                ClientStructure::read(own.db);
            else
                ClientStructure::read(own.path(), 2);  // by code first, then exactly
            QFAIL("an own volume beyond the number's range was read");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Объем клиента 1 ")),
                     qPrintable(e.message()));
        }
    }
    // Sums beyond 64 bits on the way that come back within them are exact.
    ClientTestDb back;
    back.clients("1:0 2:0");
    // The running sum exceeds 64 bits once 10 is added to the maximum, but −20 brings it back to
    // max − 10, which must come out exact.
    back.sale(1, Currency::fromRaw(std::numeric_limits<qint64>::max()));
    back.sale(2, Currency::fromInt(5));
    back.sale(1, Currency::fromRaw(10));
    back.sale(1, Currency::fromRaw(-20));
    const auto s = ClientStructure::read(back.path(), 1);
    QCOMPARE(s->own(s->find(1)).raw(), std::numeric_limits<qint64>::max() - 10);
    QCOMPARE(s->own(s->find(2)), Currency::fromInt(5));
    ClientTestDb group;
    // Each own volume fits, but client 1's group is max − 5 + 10, which is 5 past the maximum. The
    // error must name that group volume.
    group.clients("1:0 2:1 3:1");
    group.sale(2, Currency::fromRaw(std::numeric_limits<qint64>::max() - 5));
    group.sale(3, Currency::fromRaw(10));
    try {
        ClientStructure::read(group.path());
        QFAIL("a group volume beyond the number's range was read");
    } catch (const LirvenaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Групповой объем клиента 1")),
                 qPrintable(e.message()));
    }
}

void TestStructure::modelPassesTheTester()
{
    ClientTestDb t;
    LargeMonthSizes sizes;
    sizes.clients = 700;
    sizes.goods = 30;
    sizes.issueLines = 4000;
    sizes.receiptLines = 10;
    fillLargeMonth(t.db, sizes);
    const auto s = ClientStructure::read(t.db);
    StructureModel m;
    // With chunks of 4, the top level shows only 4 rows at first and reports more to fetch.
    m.setChunkSize(4);  // small chunks, so that lists come in several
    m.setStructure(s);
    QCOMPARE(m.rowCount(), 4);
    QVERIFY(m.canFetchMore({}));
    // The tester is attached before fetchAll, so the rows added by every fetch are checked.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.fetchAll();
    QCOMPARE(m.rowCount(), s->rootCount());
    for (int v = 0; v < s->size(); ++v) {
        const QModelIndex i = m.indexOf(v);
        QCOMPARE(m.nodeOf(i), v);
        QCOMPARE(m.rowCount(i), s->childCount(v));
        QCOMPARE(m.parent(i), s->parent(v) < 0 ? QModelIndex() : m.indexOf(s->parent(v)));
    }
    for (auto key : {StructureModel::SortKey::Name, StructureModel::SortKey::Own,
                     StructureModel::SortKey::Group, StructureModel::SortKey::Code})
        m.setSortKey(key);
    // A view from the client with the largest downline, then the whole network again.
    int widest = 0;
    // Ties keep the earliest node, so the choice is fixed for fixed books.
    for (int v = 0; v < s->size(); ++v)
        if (s->downline(v) > s->downline(widest))
            widest = v;
    m.setTop(widest);
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.nodeOf(m.index(0, 0)), widest);
    QCOMPARE(m.shownCount(), s->downline(widest) + 1);
    for (int v = 0; v < s->size(); ++v) {
        const bool below = m.indexOf(v).isValid();
        QCOMPARE(below, m.isShown(v));
        int up = v;
        // The walk climbs parents to −1 or to widest. A node is shown exactly when it stops at
        // widest.
        while (up >= 0 && up != widest)
            up = s->parent(up);
        QCOMPARE(below, up == widest);
    }
    m.setTop(-1);
    QCOMPARE(m.shownCount(), s->size());
    // Setting a fresh reading of the same books is also done under the tester.
    m.setStructure(ClientStructure::read(t.db));
}

void TestStructure::modelFollowsNewReadingInPlace_data()
{
    QTest::addColumn<int>("chunk");
    // DefaultChunk hands out every row at once; 1 holds rows back until they are fetched.
    QTest::newRow("every row handed out") << StructureModel::DefaultChunk;
    QTest::newRow("rows held back") << 1;
}

void TestStructure::modelFollowsNewReadingInPlace()
{
    QFETCH(int, chunk);
    ClientTestDb t;
    // The tree is 1 over 2 and 3, 2 over 4 and 5, 4 over 6, 3 over 10, and 7 over 8 over 9. Client
    // 4 has 10 of volume, 6 has 5 and 8 has 2.
    t.clients("1:0 2:1 3:1 4:2 5:2 6:4 7:0 8:7 9:8 10:3");
    t.sales("4=10 6=5 8=2");
    StructureModel m;
    m.setChunkSize(chunk);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setStructure(ClientStructure::read(t.db));
    // What a view holds: expanded clients, the current one.
    std::map<qint64, QPersistentModelIndex> held;
    // The persistent indexes are taken in column 1, to check that a row keeps its column across
    // the update.
    for (qint64 code : {2, 4, 6, 8, 9, 10})
        held[code] = QPersistentModelIndex(m.indexOf(m.structure()->find(code), 1));
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&m, &QAbstractItemModel::layoutChanged);

    // A sale, a re-hang, a deletion, a new client and a moved one.
    t.sale(6, Currency::fromInt(100));
    // This moves 6 from 4 up to 1 before 4 is deleted, so 6 survives while 4 goes.
    t.db.exec("UPDATE SprKlient SET IDTopKlient=1 WHERE IDTopKlient=4");  // 6 moves up
    t.db.exec("DELETE FROM SprKlient WHERE IDKlient=4");
    t.db.exec("DELETE FROM SprKlient WHERE IDKlient=9");
    t.clients("11:2 12:7");
    t.db.exec("UPDATE SprKlient SET IDTopKlient=3 WHERE IDKlient=8");
    // The new reading must come as one layout change, with no reset, so the held indexes follow
    // their clients.
    m.setStructure(ClientStructure::read(t.db));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(layouts.size(), 1);
    for (const auto &[code, index] : held) {
        if (code == 4 || code == 9) {
            QVERIFY2(!index.isValid(), qPrintable(QString::number(code)));
            continue;
        }
        QVERIFY2(index.isValid(), qPrintable(QString::number(code)));
        QCOMPARE(codeAt(m, index), code);
        QCOMPARE(index.column(), 1);
        QCOMPARE(QModelIndex(index), m.indexOf(m.structure()->find(code), 1));
    }
    const ClientStructure &s = *m.structure();
    // 4's 10 is now nobody's. 6 has 5 + 100 and 8 has 2 under 3, so client 1's group is 107.
    QCOMPARE(s.group(s.find(1)), Currency::fromInt(107));
    // The Own column shows two decimals with a comma.
    QCOMPARE(m.data(held[6].sibling(held[6].row(), StructureModel::Own)).toString(),
             QStringLiteral("105,00"));
    QCOMPARE(codeAt(m, held[6].parent()), qint64(1));
    QCOMPARE(codeAt(m, held[8].parent()), qint64(3));
    // Every row the model hands out is a client in his place.
    for (int v = 0; v < s.size(); ++v) {
        const QModelIndex i = m.indexOf(v);
        QCOMPARE(m.nodeOf(i), v);
        const QModelIndex p = m.parent(i);
        QCOMPARE(m.nodeOf(p), s.parent(v));
        QCOMPARE(m.index(i.row(), 0, p), i);
    }

    // The shown root goes: the whole network comes back.
    m.setTop(s.find(7));
    t.db.exec("DELETE FROM SprKlient WHERE IDKlient=7");
    m.setStructure(ClientStructure::read(t.db));
    QCOMPARE(m.top(), -1);
    QCOMPARE(m.rowCount(), m.structure()->rootCount());
    // An empty register resets to nothing.
    t.db.exec("DELETE FROM SprKlient");
    m.setStructure(ClientStructure::read(t.db));
    QCOMPARE(m.rowCount(), 0);
}

void TestStructure::modelSortsChildren_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("children"); // of client 1
    QTest::newRow("code") << int(StructureModel::SortKey::Code) << "2 3 4 5";
    QTest::newRow("name") << int(StructureModel::SortKey::Name) << "4 5 3 2";
    QTest::newRow("own volume") << int(StructureModel::SortKey::Own) << "3 5 2 4";
    QTest::newRow("group volume") << int(StructureModel::SortKey::Group) << "2 3 5 4";
}

void TestStructure::modelSortsChildren()
{
    QFETCH(int, key);
    QFETCH(QString, children);
    ClientTestDb t;
    t.client(1, 0, "Корень");
    t.client(2, 1, "Яковлев");
    t.client(3, 1, "Ёлкин");       // Ё beside Е
    t.client(4, 1, "Абрамов");
    // Lowercase е and Ё are both ordered as Е, so by name 4 comes first, then 5 (ж before л), then
    // 3, then 2.
    t.client(5, 1, "ежов");        // regardless of case
    t.client(6, 2, "Внук");
    // Own volumes are 2:5, 3:40, 4:1 and 5:20, so descending gives 3 5 2 4. Groups add the
    // grandchild to 2, giving 105, so the order is 2 3 5 4.
    t.sales("2=5 3=40 4=1 5=20 6=100");
    StructureModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    m.setStructure(ClientStructure::read(t.db));
    // Taken before sorting, so the check below shows the index moves with client 2's row.
    const QPersistentModelIndex two(m.indexOf(m.structure()->find(2)));
    m.setSortKey(StructureModel::SortKey(key));
    const QModelIndex root = m.index(0, 0);
    QStringList got;
    for (int r = 0; r < m.rowCount(root); ++r)
        got << m.data(m.index(r, StructureModel::Code, root)).toString();
    QCOMPARE(got.join(u' '), children);
    QCOMPARE(codeAt(m, two), qint64(2));  // a held client moves with his row
    QCOMPARE(two.row(), got.indexOf(QStringLiteral("2")));
}

void TestStructure::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("top"); // code of the shown root, 0 for the whole network
    QTest::addColumn<QString>("hits");
    QTest::newRow("empty") << "  " << 0 << "";
    // In every row the hits appear in the network's depth-first order, with 1's subtree before
    // 30's. Here that order also puts the exact code first.
    QTest::newRow("exact code first") << "12" << 0 << "12 120 121";
    QTest::newRow("code prefix") << "3" << 0 << "3 30 31";
    QTest::newRow("name regardless of case") << "пЕТ" << 0 << "1 120 30";
    // No code starts with 2, so this hit can come only from client 121's name.
    QTest::newRow("name with a digit") << "2-й" << 0 << "121";
    QTest::newRow("only in the shown part") << "12" << 12 << "12 120 121";
    // With 12 as the top, client 1 is outside the shown part and is not found.
    QTest::newRow("nothing outside the shown part") << "Петр" << 12 << "120";
    QTest::newRow("no such client") << "Сидор" << 0 << "";
    QTest::newRow("ё read as е") << "СЁМИН" << 0 << "31";
    QTest::newRow("е finds ё") << "семин" << 0 << "31";
    // Text that spans a line break or two adjacent names in the listing must not match.
    QTest::newRow("within one name only") << "нов\nКоз" << 0 << "";
    QTest::newRow("end of one name and start of the next") << "овИв" << 0 << "";
}

void TestStructure::search()
{
    QFETCH(QString, text);
    QFETCH(int, top);
    QFETCH(QString, hits);
    ClientTestDb t;
    t.client(1, 0, "Петров");
    t.client(3, 1, "Иванов");
    t.client(12, 1, "Смирнов");
    t.client(120, 12, "Петренко");
    t.client(121, 12, "Козлов 2-й");
    t.client(30, 0, "Петухов");
    t.client(31, 30, "Сёмин");
    StructureModel m;
    m.setStructure(ClientStructure::read(t.db));
    // A top of 0 keeps the whole network.
    if (top)
        m.setTop(m.structure()->find(top));
    QStringList got;
    for (int v : m.search(text))
        got << QString::number(m.structure()->code(v));
    QCOMPARE(got.join(u' '), hits);
}

void TestStructure::downlineCsv()
{
    ClientTestDb t;
    t.client(1, 0, "Петров, Иван");
    t.client(2, 1, "Сидоров \"Младший\"");
    t.client(3, 2, "Козлов");
    t.client(4, 1, "Орлов");
    t.client(5, 5, "Сам себе");
    t.client(6, 77, "Сирота");
    // Client 5 names himself and 6 names the unknown 77, so both are roots outside 1's downline.
    t.sales("1=10 2=2.5 3=0.0001 4=-1 6=3");
    // A raw 125000 in the register's PV column appears as 12.5000 in the Points column.
    t.db.exec("UPDATE SprKlient SET PV=125000 WHERE IDKlient=2");
    QTemporaryDir out;
    QString printed;
    QTextStream stream(&printed);
    const QString whole = out.filePath("whole.csv");
    // A depth of −1 applies no limit. The downline of 1 is 1, 2, 3, 4 depth first, and the group
    // is 10 + 2.5 + 0.0001 − 1 = 11.5001.
    runDownlineCommand(t.path(), 1, -1, whole, stream);
    const QByteArray header = "IDKlient,KlienteName,Depth,IDTopKlient,Own,Group,Children,Downline,"
                              "Points\r\n";
    QFile f(whole);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), header
                              + QStringLiteral(
                                    "1,\"Петров, Иван\",0,0,10.0000,11.5001,2,3,0.0000\r\n"
                                    "2,\"Сидоров \"\"Младший\"\"\",1,1,2.5000,2.5001,1,1,12.5000\r\n"
                                    "3,Козлов,2,2,0.0001,0.0001,0,0,0.0000\r\n"
                                    "4,Орлов,1,1,-1.0000,-1.0000,0,0,0.0000\r\n")
                                    .toUtf8());
    QVERIFY(printed.contains(QStringLiteral("4 строк")));
    // Group, Children and Downline stay those of the whole downline under a depth limit.
    const QString shallow = out.filePath("shallow.csv");
    runDownlineCommand(t.path(), 1, 1, shallow, stream);
    QFile g(shallow);
    QVERIFY(g.open(QIODevice::ReadOnly));
    // The header, clients 1, 2 and 4, and the empty piece after the final line ending make five
    // pieces.
    QCOMPARE(g.readAll().split('\n').size(), 1 + 3 + 1);
    const QString roots = out.filePath("roots.csv");
    // With no client, only the roots are written, each at depth 0 with his own consultant code, 5
    // or 77 included.
    runDownlineCommand(t.path(), std::nullopt, -1, roots, stream);
    QFile r(roots);
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(),
             header
                 + QStringLiteral("1,\"Петров, Иван\",0,0,10.0000,11.5001,2,3,0.0000\r\n"
                                  "5,Сам себе,0,5,0.0000,0.0000,0,0,0.0000\r\n"
                                  "6,Сирота,0,77,3.0000,3.0000,0,0,0.0000\r\n")
                       .toUtf8());
    // An unknown client, and the books as the target: refused, nothing written.
    const QString unknown = out.filePath("unknown.csv");
    // The error comes before the file is created.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, runDownlineCommand(t.path(), 99, -1, unknown, stream));
    QVERIFY(!QFile::exists(unknown));
    // The file's bytes are kept so it can be shown unchanged after the refused export onto itself.
    const QByteArray books = [&] {
        QFile b(t.path());
        return b.open(QIODevice::ReadOnly) ? b.readAll() : QByteArray();
    }();
    QVERIFY_THROWS_EXCEPTION(LirvenaError, runDownlineCommand(t.path(), 1, -1, t.path(), stream));
    QFile b(t.path());
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), books);
}

void TestStructure::printedListingIndentsNames()
{
    ClientTestDb t;
    t.clients("1:0 2:1 3:2 4:3 5:1");
    t.sales("3=1234567.5");
    const auto s = ClientStructure::read(t.db);
    const auto report = StructureExport::prepareReport(
        ReportTemplates::xml(QString::fromLatin1(StructureExport::ReportName)), *s,
        s->downlineLines(s->find(1)), QStringLiteral("От клиента 1 Клиент 1"),
        QStringLiteral("ООО \"Тест\""));
    // Five clients fit on one page.
    QCOMPARE(report->pageCount(), 1);
    const QStringList texts = report->prepared().texts(0);
    QCOMPARE(texts.filter(QStringLiteral("От клиента 1 Клиент 1, ")).size(), 1);
    // U+2002 is the en space, used to indent names.
    const QString en(QChar(0x2002));
    QVERIFY(texts.contains(QStringLiteral(" Клиент 1")));
    // One leading space, then two en spaces per level: depth 1 gives 2 and client 4 at depth 3
    // gives 6.
    QVERIFY(texts.contains(QStringLiteral(" ") + en.repeated(2) + QStringLiteral("Клиент 2")));
    QVERIFY(texts.contains(QStringLiteral(" ") + en.repeated(6) + QStringLiteral("Клиент 4")));
    QVERIFY(texts.contains(QStringLiteral(" ") + en.repeated(2) + QStringLiteral("Клиент 5")));
    QVERIFY(texts.filter(QStringLiteral("1234567,50")).size() >= 2);  // own and group
    // The total counts client 1 and the whole of his downline, five in all.
    QVERIFY(texts.contains(QStringLiteral("Всего: 5 человек")));
}

// Creates the application and runs every test slot of TestStructure.
QTEST_MAIN(TestStructure)
#include "test_structure.moc"
