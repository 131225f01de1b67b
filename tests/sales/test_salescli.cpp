// lirvena-cli's sell and the sale printouts: a document posted as the window posts it, and
// bad input refused with a one-line message, a non-zero exit and nothing changed.
#include "salestestdb.h"
#include "support/testprocess.h"

#include "db/statement.h"
#include "sales/saledocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <QProcess>
#include <QStandardPaths>

namespace {

// code stays −1 unless the process ran and its exit code was read.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestSalesCli : public QObject
{
    Q_OBJECT
private:
    // Runs the built lirvena-cli from LIRVENA_BIN_DIR against this test's data directory and
    // returns its exit code, stdout and stderr.
    Run cli(const QStringList &args)
    {
        QProcess p;
        p.start(QDir(qEnvironmentVariable("LIRVENA_BIN_DIR")).filePath("lirvena-cli"),
                QStringList{"--data-dir", m_db->dir.path()} + args);
        // QVERIFY returns from the function it is in, and cli() must return a Run. The lambda
        // takes that return, and on a timeout the failure is recorded while the output read so far
        // is still returned.
        [&] { QVERIFY(p.waitForFinished(60000)); }();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Same rows as in the sale tests but without Price: item:kol:sum:pv:client:doc:date.
    QStringList issues()
    {
        QStringList rows;
        Statement st(m_db->db(),
                     QStringLiteral("SELECT IDMatSklad, Kol, Sum, PV, IDKlient, NoDoc, Date "
                                    "FROM RasxSklad ORDER BY IDRasx"));
        while (st.step()) {
            QStringList c{QString::number(st.int64(0))};
            for (int i = 1; i <= 3; ++i)
                c << st.currency(i).toString(Currency::Format::General, u'.');
            c << QString::number(st.int64(4)) << QString::number(st.int64(5)) << st.text(6);
            rows << c.join(u':');
        }
        return rows;
    }

private Q_SLOTS:
    // Every test function gets a new data directory and module, dropped again in cleanup.
    void init() { m_db.emplace(); }
    void cleanup() { m_db.reset(); }

    void sellPostsAsTheWindowDoes()
    {
        // A document the window holds stays as it is.
        SaleDocument window(*m_db->dmn);
        window.start();
        // The window's item 3 with raw quantity 40000 (4 pieces) checks that the command leaves
        // the shared lines alone.
        window.setQuantity(3, Currency::fromInt(4));
        const Run r = cli({"sell", "--client", "8", "--date", "2026-03-14", "1=2", "2=0,5"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // sell prints only the document number, followed by a newline.
        QCOMPARE(r.out, QStringLiteral("1\n"));
        QCOMPARE(issues(), (QStringList{"1:2:300:20:8:1:2026-03-14", "2:0.5:40:2:8:1:2026-03-14"}));
        QCOMPARE(m_db->db().scalar("SELECT DateLastSale FROM SprKlient WHERE IDKlient=8")
                     .toString(), QStringLiteral("2026-03-14"));
        QCOMPARE(m_db->count("SELECT KolVo FROM _Mat WHERE IDMatSklad = 3"), 40000);
        // The next one takes the next number and today's date unless told.
        const Run second = cli({"sell", "--client", "7", "3=1.5"});
        // 1.5 × 45.5 = 68.25 and 1.5 × 1.5 = 2.25. With no --date the sale takes the current date,
        // and the number follows the last one, 1.
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, QStringLiteral("2\n"));
        QCOMPARE(issues().last(),
                 QStringLiteral("3:1.5:68.25:2.25:7:2:")
                     + QDate::currentDate().toString(Qt::ISODate));
        // --doc gives the number outright, and it is echoed back.
        QCOMPARE(cli({"sell", "--client", "7", "--doc", "40", "1=1"}).out, QStringLiteral("40\n"));
    }

    // In these rows exit 2 goes with arguments that do not parse or are malformed, and exit 1 with
    // parsed values that the data or the line limits refuse.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown client") << QStringList{"sell", "--client", "99", "1=1"} << 1
                                        << "не найден";
        QTest::newRow("unknown item") << QStringList{"sell", "--client", "7", "1=1", "77=1"} << 1
                                      << "77";
        QTest::newRow("quantity not a number") << QStringList{"sell", "--client", "7", "1=два"}
                                               << 2 << "не является числом";
        QTest::newRow("quantity too large") << QStringList{"sell", "--client", "7",
                                                           "1=99999999999999999999"}
                                            << 2 << "не является числом";
        // 900000000000000 parses as a number but is refused by the 1 000 000 quantity limit, hence
        // exit 1.
        QTest::newRow("line sum too large") << QStringList{"sell", "--client", "7",
                                                           "1=900000000000000"}
                                            << 1 << "sell: Кол-во: не больше 1 000 000";
        // The limits: a quantity, and a line's sum (150 a unit here).
        QTest::newRow("quantity beyond the limit")
            << QStringList{"sell", "--client", "7", "1=999999999999"} << 1
            << "sell: Кол-во: не больше 1 000 000\n";
        // 66 666,6667 × 150 = 10 000 000,005, just over the largest line sum. The valid line
        // before it must not be posted either.
        QTest::newRow("line sum a tick above the limit")
            << QStringList{"sell", "--client", "7", "2=1", "1=66666,6667"} << 1
            << "sell: Кол-во: кол-во × цена не больше 10 000 000\n";
        // The report command checks the same quantity limit as sell before making any PDF.
        QTest::newRow("printout beyond the limit")
            << QStringList{"report", "RNaklad", "--doc", "3", "--date", "2026-03-01",
                           "1=1000000,0001", "--pdf", "x.pdf"}
            << 1 << "report: Кол-во: не больше 1 000 000\n";
        QTest::newRow("zero quantity") << QStringList{"sell", "--client", "7", "1=0"} << 2
                                       << "больше нуля";
        QTest::newRow("not a date") << QStringList{"sell", "--client", "7", "--date",
                                                   "2026-02-30", "1=1"}
                                    << 2 << "дата";
        // Without --client the sale is refused before any line is read.
        QTest::newRow("no client") << QStringList{"sell", "1=1"} << 2 << "клиент";
        QTest::newRow("no lines") << QStringList{"sell", "--client", "7"} << 2 << "строка";
        QTest::newRow("item twice") << QStringList{"sell", "--client", "7", "1=1", "1=2"} << 2
                                    << "дважды";
        QTest::newRow("not item=qty") << QStringList{"sell", "--client", "7", "мыло"} << 2
                                      << "КОД_ТОВАРА";
        QTest::newRow("bad document number") << QStringList{"sell", "--client", "7", "--doc",
                                                            "x", "1=1"}
                                             << 2 << "--doc";
        QTest::newRow("document number beyond nine digits")
            << QStringList{"sell", "--client", "7", "--doc", "1000000000", "1=1"} << 2
            << "--doc: нужно целое число от 0 до 999 999 999";
        QTest::newRow("negative document number")
            << QStringList{"sell", "--client", "7", "--doc", "-1", "1=1"} << 2 << "--doc";
        QTest::newRow("document number in other digits")
            << QStringList{"sell", "--client", "7", "--doc", "١٢", "1=1"} << 2 << "--doc";
        // 10000000007 has eleven digits, past the nine that a client code may have.
        QTest::newRow("client code beyond nine digits")
            << QStringList{"sell", "--client", "10000000007", "1=1"} << 2 << "--client";
        QTest::newRow("item code in other digits") << QStringList{"sell", "--client", "7", "١=1"}
                                                   << 2 << "КОД_ТОВАРА";
        // "01" and "1" name the same item, so the duplicate is found after parsing rather than by
        // comparing the text.
        QTest::newRow("item given twice in another spelling")
            << QStringList{"sell", "--client", "7", "1=1", "01=2"} << 2 << "дважды";
        QTest::newRow("printout number beyond nine digits")
            << QStringList{"report", "RCopyCheck", "--doc", "1000000000", "--date", "2026-03-01",
                           "1=1", "--pdf", "x.pdf"}
            << 2 << "--doc";
        QTest::newRow("printout without date") << QStringList{"report", "RNaklad", "--doc", "3",
                                                              "1=1", "--pdf", "x.pdf"}
                                               << 2 << "--date";
        // An unknown item in a printout is named in the message, and the command exits 1.
        QTest::newRow("printout of an unknown item")
            << QStringList{"report", "RCopyCheck", "--doc", "3", "--date", "2026-03-01", "9=1",
                           "--pdf", "x.pdf"}
            << 1 << "9";
    }

    // Every refusal must leave stdout empty, put exactly one line on stderr, write no issue rows
    // and no client stamp, and create no x.pdf.
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
        QCOMPARE(m_db->count("SELECT count(*) FROM SprKlient WHERE DateLastSale IS NOT NULL"), 0);
        // x.pdf is a relative path, so it would land in the test's working directory.
        QVERIFY(!QFile::exists("x.pdf"));
    }

    void sellAtTheLimit()
    {
        // 66 666,6666 at 150 make 9 999 999,99: within the largest line sum.
        const Run r = cli({"sell", "--client", "7", "--date", "2026-03-14", "1=66666,6666"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // PV at 10 a unit is 666 666,666.
        QCOMPARE(issues(), QStringList{"1:66666.6666:9999999.99:666666.666:7:1:2026-03-14"});
    }

    void printoutWithoutPosting()
    {
        // The printed text is read back with pdftotext, so the test is skipped where that tool is
        // absent.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        const QString pdf = m_db->dir.filePath("naklad.pdf");
        const Run r = cli({"report", "RNaklad", "--doc", "5", "--date", "2026-03-14", "1=2",
                           "2=0.5", "3=-1", "--pdf", pdf});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QProcess text;
        text.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(30000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("Накладная № 5 от 14.03.2026")),
                 qPrintable(printed));
        // 2 × 150 + 0.5 × 80 gives the 340,00 total.
        QVERIFY(printed.contains(QStringLiteral("340,00")));
        QVERIFY(!printed.contains(QStringLiteral("Шампунь")));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
    }

    // Commands started together never share a number: it is taken inside the posting.
    void simultaneousSalesTakeDistinctNumbers()
    {
        const QString program =
            QDir(qEnvironmentVariable("LIRVENA_BIN_DIR")).filePath("lirvena-cli");
        const QStringList common{"--data-dir", m_db->dir.path(), "sell"};
        QStringList numbers;
        // 20 rounds of two commands started together make 40 sales, one line each.
        for (int pair = 0; pair < 20; ++pair) {
            const QList<ProcessRun> runs =
                runTogether(program, {common + QStringList{"--client", "7", "1=1"},
                                      common + QStringList{"--client", "8", "2=1"}});
            for (const ProcessRun &r : runs) {
                QVERIFY2(r.code == 0, r.err.constData());
                numbers << QString::fromUtf8(r.out).trimmed();
            }
        }
        // The 40 printed numbers are all different. The rows hold 40 distinct numbers, the largest
        // being 40, so they run from 1 to 40 with no gap.
        QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), 40);
        QCOMPARE(m_db->count("SELECT count(DISTINCT NoDoc) FROM RasxSklad"), 40);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 40);
        QCOMPARE(m_db->count("SELECT Max(NoDoc) FROM RasxSklad"), 40);
        // Each printed number is the document its own line went to.
        for (const QString &n : numbers)
            QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad WHERE NoDoc = " + n), 1);
    }

    // A number given is kept even when used: the lines join that document, as lines posted
    // under a number typed in the window do. 0 is a number like any other.
    void givenNumberIsKept()
    {
        // The first sale in an empty book gets number 1.
        QCOMPARE(cli({"sell", "--client", "7", "1=1"}).out, QStringLiteral("1\n"));
        // Giving the used number 1 adds client 8's line to that document instead of taking a new
        // one.
        const Run joined = cli({"sell", "--client", "8", "--doc", "1", "2=1"});
        QCOMPARE(joined.code, 0);
        QCOMPARE(joined.out, QStringLiteral("1\n"));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad WHERE NoDoc = 1"), 2);
        // 0 and 999 999 999, the ends of the range, are both accepted when given.
        QCOMPARE(cli({"sell", "--client", "8", "--doc", "0", "2=1"}).out, QStringLiteral("0\n"));
        QCOMPARE(cli({"sell", "--client", "8", "--doc", "999999999", "2=1"}).out,
                 QStringLiteral("999999999\n"));
        // Nothing is left above the largest number to propose.
        const Run full = cli({"sell", "--client", "8", "2=1"});
        // With 999 999 999 used, proposing the next number fails with exit 1 and a one-line
        // message. The four earlier sales stay the only rows.
        QCOMPARE(full.code, 1);
        QVERIFY2(full.err.contains(QStringLiteral("999 999 999")), qPrintable(full.err));
        QCOMPARE(full.err.count(u'\n'), 1);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 4);
    }

    // The catalogue takes 150 characters of a name, a document's lines 100.
    void longNameSellsAndPrints()
    {
        // 50 + 50 + 50 characters: the catalogue holds all 150, while a document's lines keep the
        // first 100.
        const QString name = QString(50, u'Ж') + QString(50, u'щ') + QString(50, u'Ё');
        QCOMPARE(name.size(), 150);
        // Drops the directory made by init() so the new one can carry the extra item.
        m_db.reset();
        m_db.emplace(SalesTestDb::defaultGoods() << name + QStringLiteral(";12.5;1"));
        const qint64 item = m_db->itemId(name);
        const QString line = QString::number(item) + QStringLiteral("=2");
        const Run sold = cli({"sell", "--client", "7", "--date", "2026-03-14", line});
        QCOMPARE(sold.err, QString());
        QCOMPARE(sold.out, QStringLiteral("1\n"));
        // 2 × 12.5 = 25, stored raw as 250000.
        QCOMPARE(m_db->count("SELECT Sum FROM RasxSklad WHERE IDMatSklad = "
                             + QString::number(item)),
                 250000);
        // Both printouts are made from the same typed line and must produce a non-empty PDF
        // without errors.
        for (const char *report : {"RCopyCheck", "RNaklad"}) {
            const QString pdf = m_db->dir.filePath(QString::fromLatin1(report) + ".pdf");
            const Run printed = cli({"report", report, "--doc", "1", "--date", "2026-03-14",
                                     line, "--pdf", pdf});
            QCOMPARE(printed.err, QString());
            QCOMPARE(printed.code, 0);
            QVERIFY(QFileInfo(pdf).size() > 0);
        }
    }

private:
    std::optional<SalesTestDb> m_db;
};

QTEST_GUILESS_MAIN(TestSalesCli)
#include "test_salescli.moc"
