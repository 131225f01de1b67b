// The data module: start-up, the shared datasets and the derived stock figures.
#include "core/currency.h"
#include "core/error.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "support/scriptedprompter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Wraps the parsed amount in a QVariant so it compares equal to the Currency variants that the
// derived fields return. Amounts are fixed-point with four decimals: in init, OstKolVo 50000 is
// expected back as money("5").
QVariant money(const char *text)
{
    return QVariant::fromValue(Currency::parseOrThrow(QString::fromLatin1(text)));
}

// Two receipts of item 2 whose sum passes 64 bits: data written before the limits.
const char *const kReceiptsBeyond =
    "INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) VALUES "
    "(2, 10000, 0, 5000000000000000000, '2026-03-06', 8), "
    "(2, 10000, 0, 5000000000000000000, '2026-03-06', 9)";
// The exact text expected wherever the month's receipt sums overflow: from stockFiguresProblem,
// from apply, from refreshItems and from opening the sums on their own.
const QString kReceiptsProblem = QStringLiteral("Сумма прихода товаров за месяц не помещается в "
                                                "число: проверьте количества и суммы в журнале "
                                                "прихода");

// Every row of a list with every field, lookups and calculated ones included.
QStringList rowsOf(const Dataset &ds)
{
    // Each row becomes one line of name=value pairs in field order. Two datasets therefore compare
    // equal only if they have the same fields in the same order, with equal values row by row.
    QStringList rows;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < ds.fieldCount(); ++f) {
            const QVariant v = ds.value(r, f);
            // A null prints as "null" and a Currency prints as its raw integer, so amounts are
            // compared exactly rather than through formatted text.
            cells << ds.field(f).name + u'='
                         + (!v.isValid() ? QStringLiteral("null")
                            : v.metaType() == QMetaType::fromType<Currency>()
                                ? QString::number(v.value<Currency>().raw())
                                : v.toString());
        }
        rows << cells.join(u' ');
    }
    return rows;
}

} // namespace

// Each case gets a fresh database in its own temporary directory, a module installed as the global
// DMN, and a scripted prompter that records messages instead of showing them.
class TestData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The prompter is installed before the module starts, so any message raised during
        // start-up lands in shown and the check below catches it.
        Prompter::install(&m_prompter);
        // The prompter is a member that lives across all cases, so messages left by the previous
        // case are dropped here.
        m_prompter.shown.clear();
        // Each case gets a new directory; the previous one was destroyed in cleanup.
        QVERIFY(m_dir.emplace().isValid());
        Database db;
        db.open(m_dir->filePath("Lirvena.mde"), Database::Mode::CreateNew);
        Schema::create(db);
        // Only group 1 exists. Item 3 is given group 7, so its group lookup finds nothing and its
        // NewNameGroup is empty.
        db.exec("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (1, 'Косметика')");
        // 1: no movements; 2: 0 + 10 - 12; 3: receipts only.
        db.exec("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum, IDGroup, PV) VALUES "
                "('Бальзам', 50000, 1234500, 1, 10000), ('Аромамасло', 0, 0, 1, 0), "
                "('Крем', 20000, 40000, 7, 0)");
        // Item 2 receives 6 + 4 = 10 at a total of 10, and item 3 receives 1.5 for 3. Item 1 has
        // no receipts.
        db.exec("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) VALUES "
                "(2, 60000, 10000, 60000, '2026-03-02', 1), "
                "(2, 40000, 10000, 40000, '2026-03-03', 2), "
                "(3, 15000, 20000, 30000, '2026-03-04', 3)");
        // The one issue is 12 of item 2 for 30, to client 7. Item 2 therefore closes at 0 + 10 -
        // 12 = -2 in quantity and 0 + 10 - 30 = -20 in sum.
        db.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, PV) "
                "VALUES (2, 120000, 25000, 300000, '2026-03-05', 1, 7, 0)");
        // Client 7 is at the top, and clients 8 and 9 name 7 as their IDTopKlient.
        db.exec("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) VALUES "
                "(7, 'Иванов', 0), (8, 'Петров', 7), (9, 'Сидоров', 7)");
        m_dmn = std::make_unique<TDMN>();
        // The global DMN is pointed at this case's module before start-up runs.
        DMN = m_dmn.get();
        QString status;
        // The callback keeps the last status text that start-up reports.
        m_dmn->DataModuleCreate(m_dir->path(), [&status](const QString &s) { status = s; });
        // On success the status names the full path of the database file it found.
        QCOMPARE(status, QStringLiteral("Путь к базе данных: ") + m_dir->filePath("Lirvena.mde"));
        // A start-up on a sound database raises no message.
        QVERIFY(m_prompter.shown.empty());
        // The cases below work on every shared list, read as the windows read them.
        m_dmn->loadDeferred();
    }
    void cleanup()
    {
        // The module is destroyed before the directory, so it lets go of the database file before
        // its directory is deleted. The prompter is removed last.
        m_dmn.reset();
        m_dir.reset();
        Prompter::install(nullptr);
    }

    // After loadDeferred in init, all eleven listed shared datasets are open. The four in the
    // second list stay closed, because they are opened only when used.
    void everySharedDatasetOpen()
    {
        for (Dataset *ds : {m_dmn->ADOTSprKlient, m_dmn->ADOTMatSklad, m_dmn->ADOTPrihSklad,
                            m_dmn->ADOTRasxSklad, m_dmn->ADOQSumPrih, m_dmn->ADOQSumRasx,
                            m_dmn->ADOQListTable, m_dmn->ADOTSprEdIzm, m_dmn->ADOTSprGroup,
                            m_dmn->ADOTConfig, m_dmn->ADOTFirm})
            QVERIFY2(ds->isOpen(), qPrintable(ds->name()));
        for (Dataset *ds : {m_dmn->ADOT_Mat, m_dmn->ADOTSprKlientTOP, m_dmn->ADOQ, m_dmn->ADOQAll})
            QVERIFY2(!ds->isOpen(), qPrintable(ds->name()));
        // Aromamaslo was inserted second but is row 0: the goods come back sorted by name, not in
        // insertion order.
        QCOMPARE(m_dmn->ADOTMatSklad->value(0, "NameSklad").toString(),
                 QStringLiteral("Аромамасло"));
        // The table list holds the real tables. _Mat appears only once createMatSql has run, which
        // this case never does.
        QVERIFY(m_dmn->ADOQListTable->locate("Name", "SprKlient"));
        QVERIFY(!m_dmn->ADOQListTable->locate("Name", "_Mat"));
        // The goods data source hands out the very same dataset, not a copy.
        QCOMPARE(m_dmn->DSMatSklad, m_dmn->ADOTMatSklad);
    }

    // Start-up reads the small lists at once; the clients, the goods and the month's
    // movements with their sums wait for their first use, their fields already known.
    void startupLeavesLargeListsUnread()
    {
        // A second module on the same file, with no loadDeferred call, so its six large lists stay
        // unread.
        TDMN dmn;
        const std::vector<Dataset *> large = {dmn.ADOTSprKlient, dmn.ADOTMatSklad,
                                              dmn.ADOTPrihSklad, dmn.ADOTRasxSklad,
                                              dmn.ADOQSumPrih, dmn.ADOQSumRasx};
        // Each read of a list emits reset, so these spies count the reads of each large list.
        std::vector<std::unique_ptr<QSignalSpy>> reads;
        for (Dataset *ds : large)
            reads.push_back(std::make_unique<QSignalSpy>(ds, &Dataset::reset));
        QString status;
        dmn.DataModuleCreate(m_dir->path(), [&status](const QString &s) { status = s; });
        QCOMPARE(status, QStringLiteral("Путь к базе данных: ") + m_dir->filePath("Lirvena.mde"));
        for (size_t i = 0; i < large.size(); ++i) {
            Dataset *ds = large[i];
            // A deferred list is closed, holds no rows and has not been reset yet.
            QVERIFY2(dmn.isDeferred(ds), qPrintable(ds->name()));
            QVERIFY2(!ds->isOpen(), qPrintable(ds->name()));
            QCOMPARE(ds->rowCount(), 0);
            QCOMPARE(reads[i]->count(), 0);
            // Every schema column is already a field before the read, so windows can bind their
            // columns ahead of the data.
            if (const TableDef *t = Schema::table(ds->tableName()))
                for (const auto &c : t->columns)
                    QVERIFY2(ds->fieldIndex(c.name) >= 0, qPrintable(c.name));
        }
        // The calculated and lookup fields are declared up front as well, not only the stored
        // columns.
        for (const char *f : {"NewKolOstEnd", "NewNameGroup", "PriceSklad"})
            QVERIFY2(dmn.ADOTMatSklad->fieldIndex(f) >= 0, f);
        QVERIFY(dmn.ADOTRasxSklad->fieldIndex("NewNameKlient") >= 0);
        QVERIFY(dmn.ADOQSumRasx->fieldIndex("SumRasx") >= 0);
        // The small lists are read at start and never marked deferred.
        for (Dataset *ds : {dmn.ADOQListTable, dmn.ADOTSprEdIzm, dmn.ADOTSprGroup, dmn.ADOTConfig,
                            dmn.ADOTFirm}) {
            QVERIFY2(ds->isOpen(), qPrintable(ds->name()));
            QVERIFY(!dmn.isDeferred(ds));
        }

        // The receipts journal brings the goods it names and their sums; the issues and the
        // clients still wait.
        dmn.ensureLoaded({dmn.ADOTPrihSklad});
        // Reading the receipts also read the goods their rows look names up in, and both month-sum
        // queries the goods' derived fields need.
        for (Dataset *ds : {dmn.ADOTPrihSklad, dmn.ADOTMatSklad, dmn.ADOQSumPrih,
                            dmn.ADOQSumRasx})
            QVERIFY2(ds->isOpen() && !dmn.isDeferred(ds), qPrintable(ds->name()));
        // Nothing the receipts depend on needs the issues or the clients, so those two still wait.
        for (Dataset *ds : {dmn.ADOTRasxSklad, dmn.ADOTSprKlient})
            QVERIFY2(!ds->isOpen() && dmn.isDeferred(ds), qPrintable(ds->name()));
        // Row 2 is the receipt of item 3, and its name comes through the goods, which were read
        // along with it.
        QCOMPARE(dmn.ADOTPrihSklad->rowCount(), 3);
        QCOMPARE(dmn.ADOTPrihSklad->value(2, "NewNameMatSklad").toString(),
                 QStringLiteral("Крем"));
        // A list read once is not read again.
        dmn.ensureLoaded({dmn.ADOTPrihSklad, dmn.ADOTMatSklad});
        // reads[2] is the receipts and reads[1] is the goods. Each was read once, even though the
        // goods were pulled in indirectly and then asked for again.
        QCOMPARE(reads[2]->count(), 1);
        QCOMPARE(reads[1]->count(), 1);
    }

    // A list read at its first use holds what reading it at start would have, also after
    // writes made while it waited (the program's own, whose refreshes found nothing to
    // refresh, and another program's).
    void firstUseReadsWhatStartWould_data()
    {
        // Each row names one window or query whose first use triggers the reads. "every list" asks
        // for all startup datasets at once.
        QTest::addColumn<QString>("user");
        for (const char *user : {"stock window", "purchases journal", "sales journal",
                                 "client directory", "sale lines", "statement's own query",
                                 "every list"})
            QTest::newRow(user) << QString::fromLatin1(user);
    }
    void firstUseReadsWhatStartWould()
    {
        QFETCH(QString, user);
        // Start-up here is left lazy: no loadDeferred, so every large list is still deferred when
        // the writes below happen.
        TDMN lazy;
        lazy.DataModuleCreate(m_dir->path());
        // A sale of item 3 to a new client and a receipt of item 1, posted as the program
        // does, with the refreshes that follow a posting.
        lazy.ADOCommand("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) VALUES "
                        "(10, 'Кузнецов', 8)");
        lazy.ADOCommand("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                        "IDKlient, PV) VALUES (3, 5000, 20000, 10000, '2026-03-07', 2, 10, 0)");
        // The issue's id is kept for refreshRowIds in case the journal is already open.
        const qint64 issue = lazy.db().lastInsertId();
        lazy.ADOCommand("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) "
                        "VALUES (1, 10000, 30000, 30000, '2026-03-07', 4)");
        // Both items sit in lists not yet read. The refresh must leave nothing stale behind for
        // the later first read.
        lazy.refreshItems({1, 3});
        // The journal is refreshed only if open, as after a posting. Here it is still deferred, so
        // this is skipped.
        if (lazy.ADOTRasxSklad->isOpen())
            lazy.ADOTRasxSklad->refreshRowIds({issue});
        // Another program renames an item and sells it.
        {
            Database other;
            // A separate connection to the same file, standing for another program. It is closed
            // at the end of the block, before the module looks for outside changes.
            other.open(m_dir->filePath("Lirvena.mde"));
            other.exec("UPDATE MatSklad SET NameSklad = 'Крем для рук' WHERE IDMatSklad = 3");
            other.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                       "IDKlient, PV) VALUES (3, 1000, 20000, 2000, '2026-03-08', 3, 9, 0)");
        }
        // Lets the module take in what other connections wrote, whether its lists are read or not.
        lazy.followOutsideChanges();
        // The != acts as exclusive-or: each startup list is exactly one of open or deferred, never
        // both and never neither.
        for (Dataset *ds : lazy.startupDatasets())
            QVERIFY2(ds->isOpen() != lazy.isDeferred(ds), qPrintable(ds->name()));
        QVERIFY(!lazy.ADOTMatSklad->isOpen());

        // An ad-hoc query whose lookup draws on the still-deferred client list. ensureLoaded must
        // read that list before the lookup can resolve.
        Dataset statement(lazy.db(), QStringLiteral("ADOQVedLinePV"));
        statement.setSql("SELECT IDKlient, Sum(Sum) AS Total FROM RasxSklad GROUP BY IDKlient");
        statement.addLookupField("NameKlient", FieldType::Text, "IDKlient", lazy.ADOTSprKlient,
                                 "IDKlient", "KlienteName", 100);
        // Maps each row's user to the lists it asks for. "sale lines" asks for ADOT_Mat, whose
        // _Mat table this case never creates.
        const std::map<QString, std::vector<Dataset *>> users = {
            {"stock window", {lazy.ADOTMatSklad}},
            {"purchases journal", {lazy.ADOTPrihSklad}},
            {"sales journal", {lazy.ADOTRasxSklad}},
            {"client directory", {lazy.ADOTSprKlient}},
            {"sale lines", {lazy.ADOTSprKlient, lazy.ADOT_Mat}},
            {"statement's own query", {&statement}},
            {"every list", lazy.startupDatasets()}};
        lazy.ensureLoaded(users.at(user));
        // The statement is left out because it is opened further down. ADOT_Mat is left out
        // because its table does not exist here.
        for (Dataset *ds : users.at(user))
            if (ds != lazy.ADOT_Mat && ds != &statement)
                QVERIFY2(ds->isOpen(), qPrintable(ds->name()));

        // A module that reads every list at once, straight from the file. It serves as the
        // reference for what the lazy reads must equal.
        TDMN eager;
        eager.openOrThrow(m_dir->path());
        const std::vector<Dataset *> lazyLists = lazy.startupDatasets();
        const std::vector<Dataset *> eagerLists = eager.startupDatasets();
        // This relies on startupDatasets returning the lists in the same order in both modules.
        // Only the lists the lazy module has read are compared.
        for (size_t i = 0; i < lazyLists.size(); ++i)
            if (lazyLists[i]->isOpen())
                QCOMPARE(rowsOf(*lazyLists[i]), rowsOf(*eagerLists[i]));
        if (user == QLatin1String("statement's own query")) {
            statement.open();
            Dataset same(eager.db(), QStringLiteral("ADOQVedLinePV"));
            same.setSql(statement.sql());
            same.addLookupField("NameKlient", FieldType::Text, "IDKlient", eager.ADOTSprKlient,
                                "IDKlient", "KlienteName", 100);
            same.open();
            QCOMPARE(rowsOf(statement), rowsOf(same));
            // Client 10 was added while the clients were unread, yet the statement's lookup finds
            // the client's name.
            QVERIFY(statement.locate("IDKlient", 10));
            QCOMPARE(statement.text("NameKlient"), QStringLiteral("Кузнецов"));
        }
        if (user == QLatin1String("sale lines")) {
            // The lines look up the goods, which bring their month's sums.
            for (Dataset *ds : {lazy.ADOTMatSklad, lazy.ADOQSumPrih, lazy.ADOQSumRasx})
                QVERIFY2(ds->isOpen(), qPrintable(ds->name()));
            // Item 3 closes at opening 2 + received 1.5 - issued 0.5 - 0.1 = 2.9. The rename and
            // the sale by the other connection both show.
            QVERIFY(lazy.ADOTMatSklad->locate("IDMatSklad", 3));
            QCOMPARE(lazy.ADOTMatSklad->text("NameSklad"), QStringLiteral("Крем для рук"));
            QCOMPARE(lazy.ADOTMatSklad->value("NewKolOstEnd"), money("2.9"));
        }
    }

    // A long first read is announced: what is read, in Russian, how far the whole is, and
    // its end, also when it fails; a list that failed waits for its next use.
    void firstUseAnnouncesLongReads()
    {
        TDMN dmn;
        dmn.DataModuleCreate(m_dir->path());
        // Lowers the row count above which a read is announced, so these small tables still send
        // the signals.
        dmn.setBusyRows(1);
        QSignalSpy started(&dmn, &TDMN::loadStarted);
        QSignalSpy progress(&dmn, &TDMN::loadProgress);
        QSignalSpy finished(&dmn, &TDMN::loadFinished);
        QSignalSpy loaded(&dmn, &TDMN::datasetLoaded);
        dmn.ensureLoaded({dmn.ADOTRasxSklad});
        // One start and one finish cover the whole batch, though five lists are read.
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QStringList titles;
        int last = 0;
        // Each progress signal carries a title and a percentage. Repeated titles are folded into
        // one, and the percentage must never go down and must end at 100.
        for (const auto &args : progress) {
            const QString what = args.at(0).toString();
            if (titles.isEmpty() || titles.last() != what)
                titles << what;
            QVERIFY(args.at(1).toInt() >= last);
            last = args.at(1).toInt();
        }
        QCOMPARE(last, 100);
        // What a row looks its values up in comes first.
        QCOMPARE(titles, QStringList({"приход товаров за месяц", "расход товаров за месяц",
                                      "товары на складе", "справочник клиентов",
                                      "журнал расхода"}));
        // datasetLoaded fires once per list read, and the list asked for is the last.
        QCOMPARE(loaded.count(), 5);
        QCOMPARE(loaded.last().at(0).value<Dataset *>(), dmn.ADOTRasxSklad);
        // Lists already read are not read again, so no new start is announced.
        dmn.ensureLoaded({dmn.ADOTRasxSklad, dmn.ADOTMatSklad});
        QCOMPARE(started.count(), 1);

        {
            Database other;
            other.open(m_dir->filePath("Lirvena.mde"));
            // Renaming the table from outside makes the next read of the receipts fail.
            other.exec("ALTER TABLE PrihSklad RENAME TO PrihSkladAway");
        }
        // Even on failure the start and finish stay paired, and the receipts stay deferred, so
        // their next use tries again.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, dmn.ensureLoaded({dmn.ADOTPrihSklad}));
        QCOMPARE(started.count(), 2);
        QCOMPARE(finished.count(), 2);
        QVERIFY(dmn.isDeferred(dmn.ADOTPrihSklad));
        QVERIFY(!dmn.ADOTPrihSklad->isOpen());
        {
            Database other;
            other.open(m_dir->filePath("Lirvena.mde"));
            other.exec("ALTER TABLE PrihSkladAway RENAME TO PrihSklad");
        }
        // With the table back, the retry reads all 3 receipts and announces a third finish.
        dmn.ensureLoaded({dmn.ADOTPrihSklad});
        QVERIFY(!dmn.isDeferred(dmn.ADOTPrihSklad));
        QCOMPARE(dmn.ADOTPrihSklad->rowCount(), 3);
        QCOMPARE(finished.count(), 3);
    }

    // No receipts or issues gives a null derived field, not zero. Item 2 closes at -2 and -20;
    // item 3 at 2 + 1.5 = 3.5 and 4 + 3 = 7, with an empty group name.
    void derivedGoodsFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("kolPrih");
        QTest::addColumn<QVariant>("kolRasx");
        QTest::addColumn<QVariant>("kolEnd");
        QTest::addColumn<QVariant>("sumEnd");
        QTest::addColumn<QString>("group");
        QTest::newRow("no movements") << "Бальзам" << QVariant() << QVariant() << money("5")
                                      << money("123.45") << "Косметика";
        QTest::newRow("more issued than held") << "Аромамасло" << money("10") << money("12")
                                               << money("-2") << money("-20") << "Косметика";
        QTest::newRow("receipts only, unknown group") << "Крем" << money("1.5") << QVariant()
                                                      << money("3.5") << money("7") << "";
    }
    void derivedGoodsFields()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, kolPrih);
        QFETCH(QVariant, kolRasx);
        QFETCH(QVariant, kolEnd);
        QFETCH(QVariant, sumEnd);
        QFETCH(QString, group);
        Dataset *goods = m_dmn->ADOTMatSklad;
        QVERIFY(goods->locate("NameSklad", name));
        QCOMPARE(goods->value("NewKolPrih"), kolPrih);
        QCOMPARE(goods->value("NewKolRasx"), kolRasx);
        QCOMPARE(goods->value("NewKolOstEnd"), kolEnd);
        QCOMPARE(goods->value("NewSumOstEnd"), sumEnd);
        QCOMPARE(goods->text("NewNameGroup"), group);
        // A Currency field's display text is its Currency::toString.
        QCOMPARE(goods->displayText(goods->currentRow(), goods->fieldIndex("NewKolOstEnd")),
                 goods->currency("NewKolOstEnd").toString());
    }

    void deletingLastReceiptEmptiesReceivedFields()
    {
        Dataset *goods = m_dmn->ADOTMatSklad;
        QVERIFY(goods->locate("NameSklad", "Крем"));
        // Item 3's only receipt gives NewSumPrih 3.
        QCOMPARE(goods->value("NewSumPrih"), money("3"));
        Dataset *prih = m_dmn->ADOTPrihSklad;
        QVERIFY(prih->locate("IDMatSklad", 3));
        QCOMPARE(prih->text("NewNameMatSklad"), QStringLiteral("Крем"));
        QSignalSpy derived(goods, &Dataset::derivedChanged);
        // Removes the current receipt, which locate placed on item 3's only one.
        prih->remove();
        // The goods follow only once the sums are re-read. derivedChanged tells the goods' viewers
        // that the derived fields moved.
        m_dmn->ADOQSumPrih->requery();
        QVERIFY(derived.count() > 0);
        // With no receipts left, the received fields go null rather than 0, and the closing
        // quantity is the opening 2 alone.
        QVERIFY(!goods->value("NewKolPrih").isValid());
        QVERIFY(!goods->value("NewSumPrih").isValid());
        QCOMPARE(goods->value("NewKolOstEnd"), money("2"));
    }

    void issueLinesLookUpNames()
    {
        Dataset *rasx = m_dmn->ADOTRasxSklad;
        rasx->first();
        // The first issue names item 2 and client 7, through the goods and client lookups.
        QCOMPARE(rasx->text("NewNameMatSklad"), QStringLiteral("Аромамасло"));
        QCOMPARE(rasx->text("NewNameKlient"), QStringLiteral("Иванов"));
    }

    void secondClientViewMovesIndependently()
    {
        // A second view of the clients with its own cursor. Moving either view leaves the other
        // where it was.
        m_dmn->ADOTSprKlientTOP->open();
        m_dmn->ADOTSprKlient->first();
        m_dmn->ADOTSprKlientTOP->last();
        QCOMPARE(m_dmn->ADOTSprKlient->integer("IDKlient"), 7);
        QCOMPARE(m_dmn->ADOTSprKlientTOP->integer("IDKlient"), 9);
        m_dmn->ADOTSprKlient->next();
        QCOMPARE(m_dmn->ADOTSprKlientTOP->integer("IDKlient"), 9);
    }

    void postedGoodsRowShowsCounterAndFigures()
    {
        Dataset *goods = m_dmn->ADOTMatSklad;
        goods->append();
        goods->setValue("NameSklad", "Шампунь");
        // The text "4,5" is read as 4.5.
        goods->setValue("OstKolVo", "4,5");
        goods->post();
        // The new row gets an id after the three seeded goods.
        QVERIFY(goods->integer("IDMatSklad") > 3);
        // With no movements, the closing quantity equals the opening 4.5.
        QCOMPARE(goods->value("NewKolOstEnd"), money("4.5"));
    }

    void saleLinesShowTheItemsCurrentValues()
    {
        // The scratch table stores its own copies, but the lines show the item as it is now.
        m_dmn->ADOCommand(Schema::createMatSql());
        // The scratch copies carry PV 990000 and unit 'old', which the lines must not show.
        m_dmn->ADOCommand("INSERT INTO _Mat (IDMatSklad, NameSklad, KolVo, Price, PV, EdIzm) "
                          "SELECT IDMatSklad, NameSklad, NULL, 0, 990000, 'old' FROM MatSklad");
        m_dmn->ADOCommand("UPDATE MatSklad SET EdIzm = 'шт', PriceSklad = 25000 "
                          "WHERE IDMatSklad = 2");
        // The goods are re-read for the new unit and price. The table list is re-read so that _Mat
        // is known.
        m_dmn->ADOTMatSklad->requery();
        m_dmn->ADOQListTable->requery();
        QVERIFY(m_dmn->ADOQListTable->locate("Name", "_Mat"));
        Dataset *lines = m_dmn->ADOT_Mat;
        lines->open();
        // One line per item, sorted by name like the goods.
        QCOMPARE(lines->rowCount(), 3);
        QCOMPARE(lines->value(0, "NameSklad").toString(), QStringLiteral("Аромамасло"));
        QVERIFY(lines->locate("IDMatSklad", 2));
        QCOMPARE(lines->text("EdIzm"), QStringLiteral("шт"));
        // PV, unit and sale price come from the current goods row, not the scratch copy: 25000 raw
        // is 2.5.
        QCOMPARE(lines->value("PV"), money("0"));
        QCOMPARE(lines->value("PriceSklad"), money("2.5"));
        // Item 2's closing -2 is drawn from the goods' derived field.
        QCOMPARE(lines->value("NewKolOstEnd"), money("-2"));
        // KolVo was copied as NULL, so it reads as null, not 0.
        QVERIFY(!lines->value("KolVo").isValid());
        lines->setValue("KolVo", "1,5");
        lines->post();
        // "1,5" is stored as the raw 15000.
        QCOMPARE(m_dmn->db().scalar("SELECT KolVo FROM _Mat WHERE IDMatSklad = 2").toLongLong(),
                 15000);
        // A receipt re-read through the sums reaches the sale lines too.
        m_dmn->ADOCommand("INSERT INTO PrihSklad (IDMatSklad, Kol, Sum) VALUES (2, 30000, 0)");
        m_dmn->ADOQSumPrih->requery();
        // A receipt of 3 moves item 2 from -2 to 1 once the sums are re-read, and the lines see it
        // without being re-read themselves.
        QCOMPARE(lines->value("NewKolOstEnd"), money("1"));
    }

    void refreshItemsReadsOnlyTheItemsNamed()
    {
        Dataset *goods = m_dmn->ADOTMatSklad;
        // Reads an item's closing quantity and puts the cursor back. QVERIFY's bare return cannot
        // sit in a lambda that returns a QVariant, so it runs inside a void lambda; a failure is
        // still recorded.
        auto closing = [goods](qint64 id) {
            const int row = goods->currentRow();
            [&] { QVERIFY(goods->locate("IDMatSklad", id)); }();
            const QVariant v = goods->value("NewKolOstEnd");
            goods->setCurrentRow(row);
            return v;
        };
        QVERIFY(goods->locate("NameSklad", "Крем"));
        const int cursor = goods->currentRow();
        QSignalSpy derived(goods, &Dataset::derivedChanged);
        // Item 1 gets its first issue (a new sums row), item 2 one more, item 3 loses its
        // receipt (its sums row goes) and the catalogue renames item 2.
        m_dmn->ADOCommand("INSERT INTO RasxSklad (IDMatSklad, Kol, Sum, IDKlient, NoDoc) VALUES "
                          "(1, 10000, 5000, 7, 2), (2, 5000, 1000, 7, 2)");
        m_dmn->ADOCommand("DELETE FROM PrihSklad WHERE IDMatSklad = 3");
        m_dmn->ADOCommand("UPDATE MatSklad SET NameSklad = 'Аромамасло 2' WHERE IDMatSklad = 2");
        // Item 3 is left out on purpose: its figures must stay as they were read.
        m_dmn->refreshItems({1, 2});
        QCOMPARE(closing(1), money("4"));
        QCOMPARE(closing(2), money("-2.5"));
        QCOMPARE(closing(3), money("3.5"));
        QVERIFY(derived.count() > 0);
        // The refresh keeps the cursor on the row it was on.
        QCOMPARE(goods->currentRow(), cursor);
        QVERIFY(goods->locate("IDMatSklad", 2));
        QCOMPARE(goods->text("NameSklad"), QStringLiteral("Аромамасло 2"));
        // After the refresh, items 1 and 2 both have issues, so the issue sums hold two rows.
        QCOMPARE(m_dmn->ADOQSumRasx->rowCount(), 2);
        m_dmn->refreshItems({3});
        // Named now, item 3 drops to its opening 2. Only item 2 is left with receipt sums.
        QCOMPARE(closing(3), money("2"));
        QCOMPARE(m_dmn->ADOQSumPrih->rowCount(), 1);
        // The same figures as summing everything again.
        TDMN fresh;
        // A module reading everything from scratch must give the same closing figures as the
        // partial refreshes did.
        fresh.openOrThrow(m_dir->path());
        for (qint64 id : {1, 2, 3}) {
            QVERIFY(fresh.ADOTMatSklad->locate("IDMatSklad", id));
            QCOMPARE(closing(id), fresh.ADOTMatSklad->value("NewKolOstEnd"));
        }
    }

    void refreshRowIdsAddsChangesAndDrops()
    {
        Dataset *issues = m_dmn->ADOTRasxSklad;
        Dataset *clients = m_dmn->ADOTSprKlient;
        QSignalSpy inserted(issues, &Dataset::rowInserted);
        m_dmn->ADOCommand("INSERT INTO RasxSklad (IDMatSklad, Kol, Sum, IDKlient, NoDoc) VALUES "
                          "(3, 10000, 5000, 8, 2)");
        const qint64 added = m_dmn->db().lastInsertId();
        // An id not yet in the list is read and appended, firing one rowInserted signal, with its
        // lookups filled in.
        issues->refreshRowIds({added});
        QCOMPARE(issues->rowCount(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(issues->value(1, "IDKlient").toLongLong(), 8);
        QCOMPARE(issues->value(1, "NewNameKlient").toString(), QStringLiteral("Петров"));
        // The id is bound to the :r parameter.
        m_dmn->ADOCommand("DELETE FROM RasxSklad WHERE IDRasx = :r", {{"r", added}});
        // An id whose row is gone is dropped from the list.
        issues->refreshRowIds({added});
        QCOMPARE(issues->rowCount(), 1);
        // A client list sorted on the client side keeps its order and its cursor.
        clients->setSort("KlienteName");
        QVERIFY(clients->locate("IDKlient", 9));
        m_dmn->ADOCommand("UPDATE SprKlient SET DateLastSale = '2026-03-07' WHERE IDKlient = 8");
        const qint64 rowId = m_dmn->db().scalar("SELECT rowid FROM SprKlient WHERE IDKlient = 8")
                                 .toLongLong();
        // The clients are refreshed by SQLite rowid, which is looked up first rather than assumed
        // to equal IDKlient.
        clients->refreshRowIds({rowId});
        QCOMPARE(clients->integer("IDKlient"), 9);
        QVERIFY(clients->locate("IDKlient", 8));
        QCOMPARE(clients->date("DateLastSale"), QDate(2026, 3, 7));
        // The grouped sums query refuses a refresh by row id.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, m_dmn->ADOQSumRasx->refreshRowIds({1}));
    }

    // What the windows and grids may put into the shared lists: each value within its limit,
    // a line's quantity times its price within the largest sum.
    void valueChecks_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The value is given as the user types it, with a comma before the decimals.
        QTest::addColumn<QString>("refusal"); // empty: taken and written
        QTest::newRow("purchase price at the limit") << "goods" << "PriceZakup" << "10000000"
                                                     << "";
        QTest::newRow("purchase price a tick above")
            << "goods" << "PriceZakup" << "10000000,0001"
            << "Цена закуп.: не больше 10 000 000";
        QTest::newRow("sale price a tick below") << "goods" << "PriceSklad" << "-10000000,0001"
                                                 << "Цена реализ.: не меньше -10 000 000";
        QTest::newRow("volume a tick below") << "goods" << "PV" << "-1000000,0001"
                                             << "Объем: не меньше -1 000 000";
        QTest::newRow("opening quantity at the bound") << "goods" << "OstKolVo" << "-1000000"
                                                       << "";
        QTest::newRow("opening quantity a tick above")
            << "goods" << "OstKolVo" << "1000000,0001"
            << "Остатки на 1-е, Кол.: не больше 1 000 000";
        // Receipt 1 of item 2 is 6 at 1.
        QTest::newRow("receipt quantity at the limit") << "receipts" << "Kol" << "1000000" << "";
        QTest::newRow("receipt quantity a tick above") << "receipts" << "Kol" << "1000000,0001"
                                                       << "Кол-во: не больше 1 000 000";
        // 6 × 1666666.6666 = 9999999.9996 is within the largest sum; 6 × 1666666.6667 =
        // 10000000.0002 is over.
        QTest::newRow("receipt price, line sum at the limit")
            << "receipts" << "Price" << "1666666,6666" << "";
        QTest::newRow("receipt price, line sum a tick above")
            << "receipts" << "Price" << "1666666,6667"
            << "Цена: кол-во × цена не больше 10 000 000";
        QTest::newRow("receipt sum a tick below") << "receipts" << "Sum" << "-10000000,0001"
                                                  << "Сумма: не меньше -10 000 000";
        // The issue is 12 at 2.5.
        QTest::newRow("issue quantity a tick above") << "issues" << "Kol" << "1000000,0001"
                                                     << "Кол-во: не больше 1 000 000";
        // 4000000 also passes the quantity limit, and that limit is the one reported, not the line
        // sum.
        QTest::newRow("issue quantity, line sum a tick above")
            << "issues" << "Kol" << "4000000" << "Кол-во: не больше 1 000 000";
        // 12 × 833333.3334 = 10000000.0008, over the largest sum by less than a tick of the price.
        QTest::newRow("issue price, line sum a tick above")
            << "issues" << "Price" << "833333,3334" << "Цена: кол-во × цена не больше 10 000 000";
        QTest::newRow("issue volume a tick above") << "issues" << "PV" << "10000000,0001"
                                                   << "PV: не больше 10 000 000";
        // Percentages may be 0 to 100 inclusive, and the message names the field's caption.
        QTest::newRow("percentage 100") << "settings" << "ProcMain" << "100" << "";
        QTest::newRow("percentage a tick above") << "settings" << "ProcOf1Level" << "100,0001"
                                                 << "% С 1-го уровня: от 0 до 100";
        QTest::newRow("negative percentage") << "settings" << "ProcOf3Level" << "-1"
                                             << "% С 3-го уровня: от 0 до 100";
        QTest::newRow("threshold at the limit") << "settings" << "Kval1Stav" << "1000000000"
                                                << "";
        QTest::newRow("threshold a tick above") << "settings" << "Kva2Stav" << "1000000000,0001"
                                                << "Квалификация 3 ур.: не больше 1 000 000 000";
        QTest::newRow("overheads a tick below") << "settings" << "RasxFirm" << "-1000000000,0001"
                                                << "Накладные расходы: не меньше "
                                                   "-1 000 000 000";
    }

    void valueChecks()
    {
        QFETCH(QString, list);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        // Any list name other than the three goes to the settings.
        Dataset *ds = list == "goods"      ? m_dmn->ADOTMatSklad
                      : list == "receipts" ? m_dmn->ADOTPrihSklad
                      : list == "issues"   ? m_dmn->ADOTRasxSklad
                                           : m_dmn->ADOTConfig;
        // The settings row has IDConfig 1. In the other lists, the first row found for item 2 is
        // used.
        QVERIFY(ds->locate(ds == m_dmn->ADOTConfig ? "IDConfig" : "IDMatSklad",
                           ds == m_dmn->ADOTConfig ? 1 : 2));
        // Kept so a refused value can be shown to have left the field untouched.
        const QVariant before = ds->value(field);
        try {
            // A refusal is thrown from setValue itself, before post.
            ds->setValue(field, value);
            QVERIFY2(refusal.isEmpty(), "taken");
            // Read back by rowid, the stored raw integer must equal the typed value parsed.
            ds->post();
            const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3")
                                    .arg(field, ds->tableName())
                                    .arg(ds->currentRowId());
            QCOMPARE(Currency::fromRaw(m_dmn->db().scalar(sql).toLongLong()),
                     Currency::parseOrThrow(value));
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), refusal);
            // After a refusal the dataset is back to browsing, with no half-made edit left to
            // post.
            QCOMPARE(ds->state(), Dataset::State::Browse);
            QCOMPARE(ds->value(field), before);
        }
    }

    // Receipts written before the limits whose sums pass 64 bits: the program starts, the
    // goods are listed, and no closing figure is shown that leaves the receipts out.
    void sumsBeyondNumbersShowNoFigures()
    {
        // The module is dropped first, so the rows written below are first seen by a fresh
        // start-up.
        m_dmn.reset();
        {
            Database db;
            db.open(m_dir->filePath("Lirvena.mde"));
            // Two sums of 5 × 10^18 add up to 10^19, past the signed 64-bit maximum of about 9.22
            // × 10^18.
            db.exec(kReceiptsBeyond);
        }
        m_dmn = std::make_unique<TDMN>();
        DMN = m_dmn.get();
        m_dmn->DataModuleCreate(m_dir->path());
        QVERIFY(m_prompter.shown.empty());
        Dataset *goods = m_dmn->ADOTMatSklad;
        // Reading the goods must not raise a message, and the sums that cannot be computed stay
        // closed.
        m_dmn->ensureLoaded({goods}); // as the stock window does
        QVERIFY(m_prompter.shown.empty());
        QVERIFY(goods->isOpen());
        QCOMPARE(goods->rowCount(), 3);
        QVERIFY(!m_dmn->ADOQSumPrih->isOpen());
        QVERIFY(m_dmn->ADOTConfig->isOpen() && m_dmn->ADOTFirm->isOpen());
        // Every item loses its month and closing figures, item 1 as well as item 2. Figures that
        // silently left out the receipts would be wrong.
        for (int r = 0; r < goods->rowCount(); ++r)
            for (const char *f : {"NewKolPrih", "NewSumPrih", "NewKolOstEnd", "NewSumOstEnd"})
                QVERIFY2(!goods->value(r, f).isValid(), f);
        QCOMPARE(m_dmn->stockFiguresProblem(), kReceiptsProblem);
        // What opens the sums on its own (the command line) is refused in Russian.
        try {
            TDMN cli;
            // A bare connection that opens only the sums, with no goods around them.
            cli.connectOnly(m_dir->path(), true);
            cli.openDatasets({cli.ADOQSumPrih});
            QFAIL("opened");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), kReceiptsProblem);
        }
        // Corrected (here by SQL, in the program through the receipt card), the figures
        // come back with the next refresh.
        m_dmn->ADOCommand("DELETE FROM PrihSklad WHERE NoDoc IN (8, 9)");
        // Refreshing only item 2 clears the problem and brings back every item's figures, item 1's
        // opening 5 included.
        m_dmn->refreshItems({2});
        QCOMPARE(m_dmn->stockFiguresProblem(), QString());
        QVERIFY(goods->locate("IDMatSklad", 2));
        QCOMPARE(goods->value("NewKolOstEnd"), money("-2"));
        QVERIFY(goods->locate("IDMatSklad", 1));
        QCOMPARE(goods->value("NewKolOstEnd"), money("5"));
    }

    // A write tells what it changed; the shared lists follow just that, and the windows hear
    // of it once.
    void applyFollowsWhatTheWriteNamed_data()
    {
        // 0 names keys, 1 names whole tables, 2 names nothing.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("item1");   // item 1 got a receipt
        QTest::addColumn<QString>("item3");   // item 3 lost its receipt
        QTest::addColumn<int>("journalRows");
        QTest::addColumn<QString>("client8"); // both clients renamed
        QTest::addColumn<QString>("client9");
        // Named keys follow receipt 4 (item 1: 5 + 2 = 7) and client 8 only. The deleted receipt
        // of item 3 and client 9 are left as read.
        QTest::newRow("keys named") << 0 << "7" << "3.5" << 4 << "Петров 2" << "Сидоров";
        // Whole tables re-read everything: item 3 drops to 2, and the journal is 3 + 1 - 1 = 3.
        QTest::newRow("whole tables") << 1 << "7" << "2" << 3 << "Петров 2" << "Сидоров 2";
        // With nothing named, the lists keep what they read.
        QTest::newRow("nothing named") << 2 << "5" << "3.5" << 3 << "Петров" << "Сидоров";
    }
    void applyFollowsWhatTheWriteNamed()
    {
        QFETCH(int, kind);
        QFETCH(QString, item1);
        QFETCH(QString, item3);
        QFETCH(int, journalRows);
        QFETCH(QString, client8);
        QFETCH(QString, client9);
        m_dmn->ADOCommand("INSERT INTO PrihSklad (IDPrih, IDMatSklad, Kol, Price, Sum, Date, "
                          "NoDoc) VALUES (4, 1, 20000, 10000, 20000, '2026-03-06', 4)");
        m_dmn->ADOCommand("DELETE FROM PrihSklad WHERE IDMatSklad = 3");
        m_dmn->ADOCommand("UPDATE SprKlient SET KlienteName = KlienteName || ' 2' "
                          "WHERE IDKlient IN (8, 9)");
        BooksChange change;
        if (kind == 0) {
            change.item(1);
            change.receiptRows = {4};
            change.clients = {8};
        } else if (kind == 1) {
            change.table(BooksChange::Receipts).table(BooksChange::Clients);
        }
        QList<unsigned> told;
        // Records each booksChanged signal's table mask.
        connect(m_dmn.get(), &TDMN::booksChanged, this,
                [&told](const BooksChange &c) { told << c.tables; });
        m_dmn->apply(change);
        // The signal fires exactly once, carrying the change's tables, even when nothing is named.
        QCOMPARE(told, QList<unsigned>{change.tables});

        Dataset *goods = m_dmn->ADOTMatSklad;
        // Leaves the goods cursor on the item located.
        const auto closing = [goods](qint64 id) {
            [&] { QVERIFY(goods->locate("IDMatSklad", id)); }();
            return goods->value("NewKolOstEnd");
        };
        QCOMPARE(closing(1), QVariant::fromValue(Currency::parseOrThrow(item1)));
        QCOMPARE(closing(3), QVariant::fromValue(Currency::parseOrThrow(item3)));
        QCOMPARE(m_dmn->ADOTPrihSklad->rowCount(), journalRows);
        Dataset *clients = m_dmn->ADOTSprKlient;
        QVERIFY(clients->locate("IDKlient", 8));
        QCOMPARE(clients->text("KlienteName"), client8);
        QVERIFY(clients->locate("IDKlient", 9));
        QCOMPARE(clients->text("KlienteName"), client9);
    }

    void applyTellsAFailureAfterTheRest()
    {
        // The sums of item 2 no longer fit: that is told, after the journal and the clients
        // have followed and the windows have heard of the change.
        m_dmn->ADOCommand(kReceiptsBeyond);
        m_dmn->ADOCommand("UPDATE SprKlient SET KlienteName = 'Петров 2' WHERE IDKlient = 8");
        // The two rows just added take ids 4 and 5 after the three seeded receipts. The count
        // confirms it.
        const QList<qint64> added = {4, 5};
        QCOMPARE(m_dmn->db().scalar("SELECT count(*) FROM PrihSklad WHERE IDPrih IN (4, 5)")
                     .toInt(), 2);
        BooksChange change;
        change.item(2);
        change.receiptRows = added;
        change.clients = {8};
        int told = 0;
        connect(m_dmn.get(), &TDMN::booksChanged, this, [&told] { ++told; });
        try {
            m_dmn->apply(change);
            QFAIL("applied");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), kReceiptsProblem);
        }
        // The windows heard of the change once before the failure was thrown.
        QCOMPARE(told, 1);
        QCOMPARE(m_dmn->stockFiguresProblem(), kReceiptsProblem);
        // The journal took both new rows and the client took the new name, though the sums failed.
        QCOMPARE(m_dmn->ADOTPrihSklad->rowCount(), 5);
        QVERIFY(m_dmn->ADOTSprKlient->locate("IDKlient", 8));
        QCOMPARE(m_dmn->ADOTSprKlient->text("KlienteName"), QStringLiteral("Петров 2"));
    }

    void refreshIntoSumsBeyondNumbers()
    {
        // The refresh after a correction meets sums that do not fit: it says so, and the
        // figures it read before are not left standing.
        Dataset *goods = m_dmn->ADOTMatSklad;
        m_dmn->ADOCommand(kReceiptsBeyond);
        try {
            // Only item 2 is named, but the overflow is told in the same words as at start.
            m_dmn->refreshItems({2});
            QFAIL("refreshed");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), kReceiptsProblem);
        }
        QCOMPARE(m_dmn->stockFiguresProblem(), kReceiptsProblem);
        // checkStockFigures throws while the problem stands.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, m_dmn->checkStockFigures());
        QVERIFY(goods->locate("IDMatSklad", 3));
        // Item 3 was not named, yet its figures are cleared too: none of the figures read before
        // survive.
        QVERIFY(!goods->value("NewKolPrih").isValid());
        QVERIFY(!goods->value("NewKolOstEnd").isValid());
    }

    void balancesBeyondNumbers_data()
    {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("problem");
        // Holds 0 when every item keeps its closing sum.
        QTest::addColumn<int>("emptyItem"); // the item whose closing sum is not shown, or 0
        // Item 3: opening 4, receipts 3, no issues.
        QTest::newRow("one item's closing sum")
            << "UPDATE MatSklad SET OstSum = 9223372036854775000 WHERE IDMatSklad = 3"
            << "Остаток товара «Крем» на конец месяца не помещается в число: проверьте его "
               "остаток на 1-е число, приходы и расходы"
            << 3;
        // Each item fits on its own, at 5 × 10^18 plus at most 3, but the total over the goods
        // passes 64 bits.
        QTest::newRow("the total over the goods")
            << "UPDATE MatSklad SET OstSum = 5000000000000000000 WHERE IDMatSklad IN (1, 3)"
            << "Итог сумм по всем товарам не помещается в число: проверьте остатки на 1-е "
               "число и суммы движений товаров"
            << 0;
    }

    void balancesBeyondNumbers()
    {
        QFETCH(QString, update);
        QFETCH(QString, problem);
        QFETCH(int, emptyItem);
        m_dmn->ADOCommand(update);
        // The goods are re-read so their derived sums meet the new opening sum.
        m_dmn->ADOTMatSklad->requery();
        QCOMPARE(m_dmn->stockFiguresProblem(), problem);
        Dataset *goods = m_dmn->ADOTMatSklad;
        for (int r = 0; r < goods->rowCount(); ++r) {
            // Only the named item's closing sum is empty. With 0 every row matches nothing and
            // keeps its sum.
            const bool empty = goods->value(r, "IDMatSklad").toLongLong() == emptyItem;
            QCOMPARE(goods->value(r, "NewSumOstEnd").isValid(), !empty);
        }
    }

    void sumBeyondNumbersInRussian()
    {
        // SQLite's own "integer overflow" and the overflow of the money functions in SQL.
        for (const char *sql : {"SELECT sum(x) FROM (SELECT 9223372036854775807 AS x UNION ALL "
                                "SELECT 1)",
                                "SELECT cur_mul(9223372036854775807, 9223372036854775807)"}) {
            try {
                m_dmn->db().scalar(QString::fromLatin1(sql));
                QFAIL(sql);
            } catch (const NumberOverflow &e) {
                // Both overflows are turned into one Russian message. SQLite's English "overflow"
                // text must not reach the user.
                QVERIFY2(e.message().startsWith(QStringLiteral("Сумма значений в базе данных ")),
                         qPrintable(e.message()));
                QVERIFY2(!e.message().contains(QStringLiteral("overflow")),
                         qPrintable(e.message()));
            }
        }
    }

    void missingDatabase()
    {
        QTemporaryDir empty;
        TDMN dmn;
        QString status;
        // An empty directory holds no database file.
        dmn.DataModuleCreate(empty.path(), [&status](const QString &s) { status = s; });
        QCOMPARE(status, QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
        // The module stays unconnected and keeps no file name, and it creates no database in that
        // directory.
        QVERIFY(!dmn.isConnected());
        QVERIFY(dmn.DBFileName.isEmpty());
        QVERIFY(!dmn.ADOTSprKlient->isOpen());
        QVERIFY(!QFile::exists(empty.filePath("Lirvena.mde")));
        // The throwing variant of start-up fails instead of reporting through a status.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, dmn.openOrThrow(empty.path()));
    }

private:
    // Lives for the whole object, so init clears its record before each case.
    ScriptedPrompter m_prompter;
    // Optional, so init can make a new directory each time and cleanup can remove it.
    std::optional<QTemporaryDir> m_dir;
    // Held by pointer so a case can drop it and start a new module on the same file.
    std::unique_ptr<TDMN> m_dmn;
};

// Runs the cases under a console application, with no widgets created.
QTEST_GUILESS_MAIN(TestData)
#include "test_data.moc"
