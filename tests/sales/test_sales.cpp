// The sale document: the catalogue snapshot, the recount, posting as one transaction with
// the client re-check, and the shared lists after a sale.
#include "salestestdb.h"

#include "core/error.h"
#include "db/statement.h"
#include "sales/saledocument.h"

#include <QSignalSpy>

namespace {

// Parses as the goods rows are parsed and throws on text that is not a number.
Currency cur(const QString &text) { return Currency::parseOrThrow(text); }

// Sets the typed client and the looked-up client to the same id, so the client re-check in post()
// passes unless a test changes one of them.
SaleDocument::Header header(qint64 client, qint64 noDoc = 1, QDate date = QDate(2026, 3, 14))
{
    SaleDocument::Header h;
    h.clientField = client;
    h.chosenClient = client;
    h.noDoc = noDoc;
    h.date = date;
    return h;
}

// Rows of RasxSklad as "item:kol:price:sum:pv:client:doc:date", in IDRasx order.
QStringList issueRows(Database &db)
{
    QStringList rows;
    // Kol, Price, Sum and PV are written with '.' and in General format, which drops trailing
    // zeros, so half a unit prints as "0.5" and 150 as "150".
    Statement st(db, QStringLiteral("SELECT IDMatSklad, Kol, Price, Sum, PV, IDKlient, "
                                             "NoDoc, Date FROM RasxSklad ORDER BY IDRasx"));
    while (st.step()) {
        QStringList cells{QString::number(st.int64(0))};
        for (int c = 1; c <= 4; ++c)
            cells << st.currency(c).toString(Currency::Format::General, u'.');
        cells << QString::number(st.int64(5)) << QString::number(st.int64(6)) << st.text(7);
        rows << cells.join(u':');
    }
    return rows;
}

// Types quantities into the lines as the window does: "name=qty" pairs, each posted.
void type(TDMN &dmn, const QStringList &pairs, bool leaveLastPending = false)
{
    // Goes through the shared lines dataset as the window does. KolVo is set as text, so both
    // "0,5" and "0.5" are parsed by the dataset.
    Dataset *lines = dmn.ADOT_Mat;
    for (int i = 0; i < pairs.size(); ++i) {
        const QStringList p = pairs[i].split(u'=');
        QVERIFY2(lines->locate(QStringLiteral("NameSklad"), p[0]), qPrintable(p[0]));
        lines->setValue(QStringLiteral("KolVo"), p[1]);
        // With leaveLastPending set, the last value stays unposted in the row, so recount() and
        // post() must save it themselves.
        if (!(leaveLastPending && i == pairs.size() - 1))
            lines->post();
    }
}

} // namespace

class TestSales : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each test function gets the scripted prompter, and cleanup removes it so no prompter
    // outlives the test.
    void init() { Prompter::install(&m_prompter); }
    void cleanup() { Prompter::install(nullptr); }

    void proposedNumber()
    {
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        // With no issues in the books, numbering starts at 1.
        QCOMPARE(doc.proposedNumber(), 1);
        t.db().exec("INSERT INTO RasxSklad (IDMatSklad, Kol, NoDoc, IDKlient) VALUES "
                    "(1, 10000, 41, 7), (1, 10000, 9, 7)");
        // The proposal is the largest NoDoc plus one (41 + 1), not the number of the last row
        // inserted (9).
        QCOMPARE(doc.proposedNumber(), 42);
        // A database made before the number had its index gets it with the next document.
        t.db().exec("DROP INDEX RasxSklad_NoDoc");
        // start() recreates the dropped RasxSklad_NoDoc index, and the proposal is unchanged.
        doc.start();
        QCOMPARE(t.count("SELECT count(*) FROM sqlite_master WHERE name = 'RasxSklad_NoDoc'"), 1);
        QCOMPARE(doc.proposedNumber(), 42);
    }

    void snapshotOfTheCatalogue()
    {
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        Dataset *lines = t.dmn->ADOT_Mat;
        QVERIFY(lines->isOpen());
        // One line per catalogue item, each with its quantity still null.
        QCOMPARE(lines->rowCount(), 3);
        QCOMPARE(lines->value(0, "NameSklad").toString(), QStringLiteral("Бальзам"));
        QCOMPARE(t.count("SELECT count(*) FROM _Mat WHERE KolVo IS NULL"), 3);
        // The catalogue's price changes while the document is open: the line shows the
        // new price, the posting takes the one of the snapshot.
        const qint64 balsam = t.itemId("Бальзам");
        // Raw 2000000 is 200 at 10000 per unit.
        t.db().exec("UPDATE MatSklad SET PriceSklad = 2000000 WHERE IDMatSklad = :i",
                    {{"i", balsam}});
        // The line's shown price follows the catalogue, but the document keeps the price it took
        // at start().
        t.dmn->refreshItems({balsam});
        QVERIFY(lines->locate("IDMatSklad", balsam));
        QCOMPARE(lines->currency("PriceSklad"), cur("200"));
        type(*t.dmn, {"Бальзам=1"});
        // The posted row carries the snapshot's 150, not the refreshed 200.
        doc.post(header(7));
        QCOMPARE(issueRows(t.db()), QStringList{QStringLiteral("%1:1:150:150:10:7:1:2026-03-14")
                                                    .arg(balsam)});
        // A new showing takes the new price; a second start drops the old table cleanly.
        doc.start();
        // Two starts in a row must not fail on the table left by the first. The new snapshot holds
        // raw 2000000 and no typed quantities.
        doc.start();
        QVERIFY(lines->locate("IDMatSklad", balsam));
        QCOMPARE(t.count("SELECT Price FROM _Mat WHERE IDMatSklad = 1"), 2000000);
        QCOMPARE(t.count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 0);
    }

    void postingAndTotals_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("lastPending");
        QTest::addColumn<QString>("sumGrand");
        QTest::addColumn<QString>("sumPV");
        QTest::addColumn<QStringList>("rows"); // item:kol:price:sum:pv

        // Worked numbers: 2 × 150 = 300 and 0.5 × 80 = 40 give 340. PV is 2 × 10 + 0.5 × 4 = 22.
        QTest::newRow("worked example")
            << QStringList{"Бальзам=2", "Крем=0,5"} << false << "340" << "22"
            << QStringList{"1:2:150:300:20", "2:0.5:80:40:2"};
        QTest::newRow("last quantity still being typed")
            << QStringList{"Бальзам=2", "Крем=0.5"} << true << "340" << "22"
            << QStringList{"1:2:150:300:20", "2:0.5:80:40:2"};
        // Totals include every line: 150 + 0 + (−2 × 45.5 = −91) = 59, and PV is 10 + 0 − 3 = 7.
        // Only the positive line is written.
        QTest::newRow("zero and negative lines count but are not posted")
            << QStringList{"Бальзам=1", "Крем=0", "Шампунь=-2"} << false << "59" << "7"
            << QStringList{"1:1:150:150:10"};
        QTest::newRow("nothing typed")
            << QStringList{} << false << "0" << "0" << QStringList{};
        // 0.3333 × 45.5 = 15.16515 and × 1.5 = 0.49995: halves go to the even digit.
        QTest::newRow("rounded once, halves to even")
            << QStringList{"Шампунь=0.3333"} << false << "15.1652" << "0.5"
            << QStringList{"3:0.3333:45.5:15.1652:0.5"};
        // 0.0003 × 45.5 = 0.01365 and × 1.5 = 0.00045: the even digit is kept.
        QTest::newRow("half down to even")
            << QStringList{"Шампунь=0.0003"} << false << "0.0136" << "0.0004"
            << QStringList{"3:0.0003:45.5:0.0136:0.0004"};
    }

    // Each row types its lines, checks the recount totals, then posts under client 8, number 5 and
    // 2026-03-02. It checks the issue rows and that only client 8 gets DateLastSale.
    void postingAndTotals()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, lastPending);
        QFETCH(QString, sumGrand);
        QFETCH(QString, sumPV);
        QFETCH(QStringList, rows);
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        type(*t.dmn, typed, lastPending);
        const auto totals = doc.recount();
        QCOMPARE(totals.sumGrand, cur(sumGrand));
        QCOMPARE(totals.sumPV, cur(sumPV));
        // The recount has already saved the pending line, so it is typed again to make post() meet
        // a pending edit of its own.
        if (lastPending) // the recount saved it; type it again to leave it pending for posting
            type(*t.dmn, typed.mid(typed.size() - 1), true);
        const auto posted = doc.post(header(8, 5, QDate(2026, 3, 2)));
        // posted.lines counts only the rows written, not the lines typed.
        QCOMPARE(posted.lines, rows.size());
        QStringList expected;
        for (const QString &r : rows)
            expected << r + QStringLiteral(":8:5:2026-03-02");
        QCOMPARE(issueRows(t.db()), expected);
        QCOMPARE(t.db().scalar("SELECT DateLastSale FROM SprKlient WHERE IDKlient = 8").toString(),
                 QStringLiteral("2026-03-02"));
        QVERIFY(t.db().scalar("SELECT DateLastSale FROM SprKlient WHERE IDKlient = 7").isNull());
    }

    void sharedListsShowTheSale()
    {
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        Dataset *goods = t.dmn->ADOTMatSklad;
        QVERIFY(goods->locate("NameSklad", "Крем"));
        // Remembers the catalogue cursor so the test can check that the refresh after posting does
        // not move it.
        const int cursor = goods->currentRow();
        QVERIFY(t.dmn->ADOTSprKlient->locate("IDKlient", 7)); // another window's client row
        type(*t.dmn, {"Бальзам=2", "Крем=0,5"});
        // Counts the rows the shared issue list gains on its own after the posting.
        QSignalSpy issuesAdded(t.dmn->ADOTRasxSklad, &Dataset::rowInserted);
        doc.post(header(8, 3, QDate(2026, 3, 9)));
        // Stock on hand, the lines' "В наличии" and the issue list follow at once.
        QVERIFY(t.dmn->ADOT_Mat->locate("NameSklad", "Бальзам"));
        // Stock on hand after the sale is 10 − 2 = 8, and its sum is 0 − 300.
        QCOMPARE(t.dmn->ADOT_Mat->currency("NewKolOstEnd"), cur("8"));
        QCOMPARE(t.dmn->ADOT_Mat->currency("NewSumOstEnd"), cur("-300"));
        QCOMPARE(goods->currentRow(), cursor);
        // NewKolRasx is read at the row the cursor was left on (Крем), which shows its 0.5 issued.
        QCOMPARE(goods->currency("NewKolRasx"), cur("0.5"));
        QCOMPARE(issuesAdded.count(), 2);
        QCOMPARE(t.dmn->ADOTRasxSklad->rowCount(), 2);
        // The issue list shows the name of client 8, under whom the document was posted.
        QCOMPARE(t.dmn->ADOTRasxSklad->value(0, "NewNameKlient").toString(),
                 QStringLiteral("Петрова"));
        // The client stamped is the document's, whatever row the shared list is on.
        QCOMPARE(t.dmn->ADOTSprKlient->integer("IDKlient"), 7);
        QVERIFY(t.dmn->ADOTSprKlient->isNull("DateLastSale"));
        QVERIFY(t.dmn->ADOTSprKlient->locate("IDKlient", 8));
        QCOMPARE(t.dmn->ADOTSprKlient->date("DateLastSale"), QDate(2026, 3, 9));
        // The next document: number above the last, empty lines, totals at 0.
        QCOMPARE(doc.recount().sumGrand, cur("340"));
        QCOMPARE(doc.proposedNumber(), 4);
        doc.start();
        QCOMPARE(t.count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 0);
        QVERIFY(doc.totals().sumGrand.isZero() && doc.totals().sumPV.isZero());
    }

    void totalsClearedForANewDocument()
    {
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        type(*t.dmn, {"Бальзам=1"});
        QCOMPARE(doc.recount().sumGrand, cur("150"));
        // Starting again while quantities are typed clears both the lines and the totals.
        doc.start(); // closed with quantities typed and shown again
        QVERIFY(doc.totals().sumGrand.isZero());
        QCOMPARE(doc.recount().sumGrand, cur("0"));
    }

    void clientRecheck_data()
    {
        // field is the client typed in the header, chosen the one found by lookup.
        QTest::addColumn<qint64>("field");
        QTest::addColumn<qint64>("chosen"); // 0: none chosen
        QTest::addColumn<QString>("message");
        // Each row makes post() refuse for a different reason: 8 typed but 7 chosen, nothing
        // chosen, or a client id that SprKlient does not hold.
        QTest::newRow("number edited after the lookup") << qint64(8) << qint64(7)
                                                        << "не совпадает";
        QTest::newRow("no client found or chosen") << qint64(7) << qint64(0) << "не выбран";
        QTest::newRow("client deleted since") << qint64(99) << qint64(99) << "не найден";
    }

    void clientRecheck()
    {
        QFETCH(qint64, field);
        QFETCH(qint64, chosen);
        QFETCH(QString, message);
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        type(*t.dmn, {"Бальзам=2"});
        SaleDocument::Header h = header(field);
        // A 0 in the data stands for no chosen client.
        h.chosenClient = chosen ? std::optional<qint64>(chosen) : std::nullopt;
        try {
            doc.post(h);
            QFAIL("posted");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // A refused posting writes no issue rows and stamps no client.
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 0);
        QCOMPARE(t.count("SELECT count(*) FROM SprKlient WHERE DateLastSale IS NOT NULL"), 0);
        // The document stays as typed and posts once the client is right.
        QCOMPARE(t.count("SELECT KolVo FROM _Mat WHERE IDMatSklad = 1"), 20000);
        doc.post(header(7));
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 1);
    }

    void failureMidwayLeavesNothing()
    {
        SalesTestDb t;
        // Keeps the file path, since the module is dropped before the database is reopened.
        const QString path = t.dmn->DBFileName;
        {
            SaleDocument doc(*t.dmn);
            doc.start();
            type(*t.dmn, {"Бальзам=2", "Крем=1", "Шампунь=3"});
            // The database refuses the third line, after the stamp and two rows.
            t.db().exec("CREATE TRIGGER fail_third BEFORE INSERT ON RasxSklad "
                        "WHEN NEW.IDMatSklad = 3 BEGIN SELECT RAISE(ABORT, 'диск полон'); END");
            // Two rows and the client stamp come before the refused third line. The checks after
            // it show that all of them are undone together.
            QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.post(header(7)));
            QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 0);
            QCOMPARE(t.dmn->ADOTRasxSklad->rowCount(), 0);
            // The typed lines survive the failure, so the document can be posted again.
            QCOMPARE(t.count("SELECT count(*) FROM _Mat WHERE KolVo > 0"), 3);
        }
        // Drops the module so the file is checked only through the separate handle opened below.
        t.dmn.reset();
        Database db;
        db.open(path);
        // integrityCheck returns "ok" for an undamaged file, and the rolled-back rows and stamp
        // are absent on disk too.
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(db.scalar("SELECT count(*) FROM RasxSklad").toLongLong(), 0);
        QVERIFY(db.scalar("SELECT DateLastSale FROM SprKlient WHERE IDKlient = 7").isNull());
    }

    void emptyCatalogueOnlyStamps()
    {
        // An empty goods list gives a catalogue with no items.
        SalesTestDb t(QStringList{});
        SaleDocument doc(*t.dmn);
        doc.start();
        QCOMPARE(t.dmn->ADOT_Mat->rowCount(), 0);
        QVERIFY(doc.recount().sumGrand.isZero());
        // Posting with no lines still stamps the client's DateLastSale and writes zero rows.
        const auto posted = doc.post(header(7, 1, QDate(2026, 2, 28)));
        QCOMPARE(posted.lines, 0);
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 0);
        QCOMPARE(t.db().scalar("SELECT DateLastSale FROM SprKlient WHERE IDKlient = 7").toString(),
                 QStringLiteral("2026-02-28"));
    }

    void quantityOutOfRangeRefused()
    {
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        QVERIFY(t.dmn->ADOT_Mat->locate("NameSklad", "Бальзам"));
        // Text that is not a number is refused when set into the line.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, t.dmn->ADOT_Mat->setValue("KolVo", "два"));
        // A quantity that fits a number but whose line sum does not is refused when typed;
        // put into the lines all the same, it is refused at the recount and at the posting,
        // with nothing written.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.setQuantity(1, cur("900000000000000")));
        // Writing KolVo straight into _Mat gets past the check made on typing, so the check in
        // recount() and post() is what refuses it.
        t.db().exec("UPDATE _Mat SET KolVo = 9000000000000000000 WHERE IDMatSklad = 1");
        QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.recount());
        QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.post(header(7)));
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 0);
        QCOMPARE(t.count("SELECT count(*) FROM SprKlient WHERE DateLastSale IS NOT NULL"), 0);
        // Item 99 is not in the lines, so setting its quantity throws.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.setQuantity(99, cur("1")));
    }

    // A line's quantity within its limit, and its sum and volume within the largest sum,
    // typed into the window's lines or set as the command line sets it.
    void lineLimits_data()
    {
        // window chooses between typing into the shared lines and calling setQuantity on a private
        // scratch. Every case is listed once for each.
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("line"); // name=quantity
        QTest::addColumn<QString>("refusal");
        for (const bool window : {true, false}) {
            const char *how = window ? "window: " : "command: ";
            // newRow returns a reference. Passing its address lets each row take the prefixed name
            // and the window column before the remaining values are streamed.
            const auto row = [&](const char *name) {
                return &(QTest::newRow(qPrintable(QString::fromUtf8(how) + name)) << window);
            };
            *row("at the limits") << "Вода=1000000" << "";
            *row("negative at the bound") << "Вода=-1000000" << "";
            *row("a tick above") << "Вода=1000000,0001" << "Кол-во: не больше 1 000 000";
            *row("a tick below") << "Вода=-1000000,0001" << "Кол-во: не меньше -1 000 000";
            *row("the sum of a line") << "Масло=1000000"
                                      << "Кол-во: кол-во × цена не больше 10 000 000";
            *row("the sum of a negative line") << "Масло=-1000000"
                                               << "Кол-во: кол-во × цена не больше 10 000 000";
            *row("the volume of a line") << "Соль=1000000"
                                         << "Кол-во: кол-во × объем не больше 10 000 000";
            *row("a quantity that overflows the sum") << "Масло=999999999999"
                                                      << "Кол-во: не больше 1 000 000";
        }
    }

    void lineLimits()
    {
        QFETCH(bool, window);
        QFETCH(QString, line);
        QFETCH(QString, refusal);
        // Вода at 10 and 10 reaches both limits at exactly 1 000 000 pieces (10 000 000). Масло's
        // price of 10.0001 takes the sum over the limit, and Соль's PV takes the volume over it.
        SalesTestDb t({"Вода;10;10", "Масло;10.0001;1", "Соль;1;10.0001"});
        const QStringList p = line.split(u'=');
        const qint64 item = t.itemId(p[0]);
        // Shared works on the window's lines, Private on a scratch of its own.
        SaleDocument doc(*t.dmn, window ? SaleDocument::Scratch::Shared
                                        : SaleDocument::Scratch::Private);
        doc.start();
        try {
            if (window) {
                QVERIFY(t.dmn->ADOT_Mat->locate("NameSklad", p[0]));
                t.dmn->ADOT_Mat->setValue("KolVo", p[1]);
            } else {
                doc.setQuantity(item, cur(p[1]));
            }
            // Reached only when the quantity was accepted, so an accepted row that expected a
            // refusal fails here.
            QVERIFY2(refusal.isEmpty(), "accepted");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), refusal);
        }
        // Posts whatever the line holds after the attempt. A refused quantity leaves the line
        // empty, and a negative one is not written.
        doc.post(header(7));
        // A refused quantity never reaches the lines; an accepted positive one is posted.
        const bool posted = refusal.isEmpty() && !p[1].startsWith(u'-');
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), posted ? 1 : 0);
        if (posted)
            QCOMPARE(issueRows(t.db()).first().section(u':', 3, 4),
                     QStringLiteral("10000000:10000000"));
    }

    void privateScratchLeavesTheWindowsDocument()
    {
        SalesTestDb t;
        SaleDocument window(*t.dmn);
        window.start();
        type(*t.dmn, {"Крем=4"});
        // A Private document keeps its lines in temp._Mat, apart from the window's main._Mat.
        SaleDocument cli(*t.dmn, SaleDocument::Scratch::Private);
        cli.start();
        cli.setQuantity(1, cur("2"));
        // 2 × 150 = 300 from the private lines alone; the window's Крем is not counted.
        QCOMPARE(cli.recount().sumGrand, cur("300"));
        cli.post(header(7, 1));
        QCOMPARE(issueRows(t.db()), QStringList{"1:2:150:300:20:7:1:2026-03-14"});
        // Dropping the temp table unhides main._Mat. There the window's raw 40000, that is 4
        // pieces, is still in place.
        t.db().exec("DROP TABLE temp._Mat");
        QCOMPARE(t.count("SELECT KolVo FROM main._Mat WHERE IDMatSklad = 2"), 40000);
        // The window's document is whole after the command's posting: 4 × 80 = 320.
        QCOMPARE(window.recount().sumGrand, cur("320"));
    }

    // The number is settled inside the posting: a proposed one that another desk took
    // meanwhile gives way to the next free one; a typed one is kept and the lines join it.
    void proposedNumberTakenMeanwhile_data()
    {
        QTest::addColumn<bool>("proposed");
        QTest::addColumn<qint64>("posted");
        QTest::newRow("proposed gives way") << true << qint64(6);
        QTest::newRow("typed is kept") << false << qint64(5);
    }
    // The data's posted column is the number expected: 6 when the proposal gives way, 5 when the
    // typed number is kept.
    void proposedNumberTakenMeanwhile()
    {
        QFETCH(bool, proposed);
        QFETCH(qint64, posted);
        SalesTestDb t;
        t.db().exec("INSERT INTO RasxSklad (IDMatSklad, Kol, NoDoc, IDKlient) VALUES "
                    "(1, 10000, 4, 8)");
        SaleDocument doc(*t.dmn);
        doc.start();
        // With number 4 already in the books, the proposal is 5.
        const qint64 offered = doc.proposedNumber();
        QCOMPARE(offered, 5);
        type(*t.dmn, {"Крем=1"});
        {
            // Another desk posts number 5 while the document is being typed.
            Database other;
            // The second handle on the same file takes number 5 before this document posts.
            other.open(t.dir.filePath(QLatin1String(Database::FileName)));
            other.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, NoDoc, IDKlient) VALUES "
                       "(3, 10000, 5, 8)");
        }
        SaleDocument::Header h = header(7, offered);
        // proposed marks the header number as one offered by proposedNumber() rather than one
        // typed.
        h.proposed = proposed;
        const SaleDocument::Posted p = doc.post(h);
        QCOMPARE(p.noDoc, posted);
        QCOMPARE(p.renumbered, proposed);
        QCOMPARE(t.count("SELECT NoDoc FROM RasxSklad WHERE IDKlient = 7"), posted);
        // A kept number leaves two documents' rows under NoDoc 5.
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad WHERE NoDoc = 5"), proposed ? 1 : 2);
        QCOMPARE(SaleDocument::renumberedText(5, 6),
                 QStringLiteral("Номер 5 тем временем занял другой документ; документ проведен "
                                "под номером 6."));
    }

    void numberOutOfRangeRefused_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("ten digits") << qint64(1000000000);
    }
    void numberOutOfRangeRefused()
    {
        QFETCH(qint64, number);
        SalesTestDb t;
        SaleDocument doc(*t.dmn);
        doc.start();
        type(*t.dmn, {"Крем=1"});
        try {
            // Both −1 and 1 000 000 000 are outside 0 to 999 999 999, so posting is refused before
            // anything is written.
            doc.post(header(7, number));
            QFAIL("posted");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), QStringLiteral("Поле «Документ №»: введите целое число от 0 "
                                                 "до 999 999 999."));
        }
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad"), 0);
        // A number beyond the range already in the books leaves nothing to propose.
        t.db().exec("INSERT INTO RasxSklad (IDMatSklad, Kol, NoDoc, IDKlient) VALUES "
                    "(1, 10000, 1000000000000000000, 8)");
        // The largest NoDoc is past the range, so there is no number left above it to propose.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, doc.proposedNumber());
    }

    // _Mat holds 100 characters of a name, the catalogue 150: the name is cut, in
    // characters, and the document still sells it.
    void longNameIsCutInTheLines()
    {
        // The name is 150 characters; the first 100 are 99 'Я' and one 'Ж'.
        const QString name = QString(99, u'Я') + QStringLiteral("ЖЁ") + QString(49, u'ю');
        SalesTestDb t(SalesTestDb::defaultGoods() << name + QStringLiteral(";10;1"));
        using Scratch = SaleDocument::Scratch;
        // Runs the same sale once on the shared lines and once on the private scratch. Each
        // posting writes one row for item 4.
        for (const auto scratch : {Scratch::Shared, Scratch::Private}) {
            SaleDocument doc(*t.dmn, scratch);
            doc.start();
            const qint64 item = t.itemId(name);
            // The lines hold the name cut to 100 characters, while the item id still points at the
            // full catalogue name.
            QCOMPARE(t.db().scalar("SELECT NameSklad FROM _Mat WHERE IDMatSklad = :i",
                                   {{"i", item}}).toString(),
                     QString(99, u'Я') + QStringLiteral("Ж"));
            doc.setQuantity(item, cur("3"));
            QCOMPARE(doc.recount().sumGrand, cur("30"));
            QCOMPARE(doc.post(header(7, 1)).lines, 1);
            // The private pass leaves temp._Mat behind, and dropping it leaves only main._Mat
            // named _Mat.
            if (scratch == SaleDocument::Scratch::Private)
                t.db().exec("DROP TABLE temp._Mat");
        }
        QCOMPARE(t.count("SELECT count(*) FROM RasxSklad WHERE IDMatSklad = 4"), 2);
    }

private:
    ScriptedPrompter m_prompter;
};

QTEST_GUILESS_MAIN(TestSales)
#include "test_sales.moc"
