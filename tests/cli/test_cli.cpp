// lirvena-cli as scripts use it: exit codes, one-line messages, CSV output, nothing changed
// on bad input.
#include "db/database.h"
#include "db/schema.h"
#include "support/testprocess.h"
#include "support/xlsxread.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// The outcome of one program run: its exit code and both output streams, decoded from UTF-8.
struct Run {
    int code;
    QString out;
    QString err;
};

// A command that hangs fails the test (runProcess kills it) and reads as code -1.
// asUser: a command prefix that runs the program as another user (setpriv ...).
Run cli(const QStringList &args, const QString &envDataDir = {}, const QStringList &asUser = {},
        const std::source_location where = std::source_location::current())
{
    // The process starts from the test runner's own environment with both data variables removed,
    // so only envDataDir, when given, reaches the program as LIRVENA_DATA_DIR, and a value set in
    // the shell running the tests has no effect.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LIRVENA_DATA_DIR");
    env.remove("LIRVENA_DB");
    if (!envDataDir.isEmpty())
        env.insert("LIRVENA_DATA_DIR", envDataDir);
    // If LIRVENA_BIN_DIR is unset, the path collapses to "/lirvena-cli" at the filesystem root.
    const QString program = qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli";
    // With asUser, its first element becomes the program, and the rest of it is placed before the
    // CLI path and args. For example, {"setpriv", "--reuid=65534", ..., "--"} runs "setpriv
    // --reuid=65534 ... -- <bin>/lirvena-cli args". Both branches allow 60000 ms and pass the
    // caller's source location on, not this helper's.
    const ProcessRun run =
        asUser.isEmpty()
            ? runProcess(program, args, 60000, env, where)
            : runProcess(asUser.first(), asUser.mid(1) + QStringList{program} + args, 60000, env,
                         where);
    // UTF-8 decoding is what lets the Russian messages checked below compare as text.
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// This returns the SHA-1 of the whole file, or an empty array if the file cannot be opened. Two
// reads of a missing file therefore compare equal, which the rows without a database in badInput
// rely on.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
               : QByteArray();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A fresh init must build the complete schema with one Config row, one Firm row and no
    // clients. A second init, even with --demo, must fail with a one-line error and leave the file
    // byte for byte the same.
    void initCreatesAndRefusesExisting()
    {
        QTemporaryDir dir;
        const Run made = cli({"--data-dir", dir.path(), "init"});
        QCOMPARE(made.code, 0);
        const QString path = dir.filePath("Lirvena.mde");
        {
            Database db;
            db.open(path);
            QCOMPARE(Schema::missingParts(db), QStringList());
            QCOMPARE(db.scalar("SELECT count(*) FROM Config").toInt(), 1);
            QCOMPARE(db.scalar("SELECT count(*) FROM Firm").toInt(), 1);
            QCOMPARE(db.scalar("SELECT count(*) FROM SprKlient").toInt(), 0);
        }
        const QByteArray before = hashOf(path);
        const Run again = cli({"--data-dir", dir.path(), "init", "--demo"});
        QVERIFY(again.code != 0);
        // trimmed() drops the final newline, so zero remaining newlines means the error is a
        // single line.
        QCOMPARE(again.err.trimmed().count('\n'), 0);
        QCOMPARE(hashOf(path), before);
    }

    // fromEnv already holds a database after the first run, and init refuses an existing one. The
    // second run can therefore exit 0 only if it used fromOption.
    void dataDirectoryFromEnvironmentOrOption()
    {
        QTemporaryDir fromEnv, fromOption;
        QCOMPARE(cli({"init"}, fromEnv.path()).code, 0);
        QVERIFY(QFile::exists(fromEnv.filePath("Lirvena.mde")));
        // The option wins over the environment.
        QCOMPARE(cli({"--data-dir", fromOption.path(), "init"}, fromEnv.path()).code, 0);
        QVERIFY(QFile::exists(fromOption.filePath("Lirvena.mde")));
    }

    // The demo data must be big enough to exercise every command: at least 25 clients, exactly 3
    // groups, 15 or more goods, both receipts and sales, a positive main percentage and a firm
    // name.
    void demoBusinessIsBelievable()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        Database db;
        db.open(dir.filePath("Lirvena.mde"));
        QVERIFY(db.scalar("SELECT count(*) FROM SprKlient").toInt() >= 25);
        QCOMPARE(db.scalar("SELECT count(*) FROM SprGroup").toInt(), 3);
        QVERIFY(db.scalar("SELECT count(*) FROM MatSklad").toInt() >= 15);
        QVERIFY(db.scalar("SELECT count(*) FROM PrihSklad").toInt() > 0);
        QVERIFY(db.scalar("SELECT count(*) FROM RasxSklad").toInt() > 0);
        QVERIFY(db.scalar("SELECT ProcMain FROM Config").toLongLong() > 0);
        // The recursion starts at rows whose IDTopKlient is 0 or negative, at depth 1, and adds
        // one per join to a child. The t.d < 10 bound stops it even if the parent links form a
        // cycle. A chain of four rows, top included, yields max(d) = 4.
        QVERIFY(!db.scalar("SELECT Name FROM Firm").toString().isEmpty());
        // At least four generations below a top client.
        const int depth = db.scalar(
            "WITH RECURSIVE t(id, d) AS (SELECT IDKlient, 1 FROM SprKlient WHERE IDTopKlient <= 0 "
            "UNION ALL SELECT k.IDKlient, t.d + 1 FROM SprKlient k JOIN t ON k.IDTopKlient = t.id "
            "WHERE t.d < 10) SELECT max(d) FROM t").toInt();
        QVERIFY(depth >= 4);
        // The database engine's own consistency check must report "ok" after the demo data has
        // been loaded.
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    }

    // Stored quantities and sums are integers scaled by 10000 and printed with four decimals. For
    // example, 25000 prints as 2.5000 and 123456 as 12.3456.
    void stockCsv()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init"}).code, 0);
        {
            Database db;
            db.open(dir.filePath("Lirvena.mde"));
            // The first name holds a comma and double quotes, to exercise CSV quoting. The second
            // item gets the receipt and the sale below, while the first has none.
            db.exec("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) VALUES "
                    "('Мыло \"Весна\", кусок', 25000, 123456), ('Аромамасло', 0, 0)");
            // Item 2 moves as follows. Received 100000/55000 reads 10.0000/5.5000, and sold
            // 120000/70001 reads 12.0000/7.0001. It ends at 0 + 10 − 12 = −2.0000 in quantity and
            // 0 + 5.5 − 7.0001 = −1.5001 in sum, so a negative balance is printed as it is.
            db.exec("INSERT INTO PrihSklad (IDMatSklad, Kol, Sum) VALUES (2, 100000, 55000)");
            db.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Sum) VALUES (2, 120000, 70001)");
        }
        const QByteArray before = hashOf(dir.filePath("Lirvena.mde"));
        const Run run = cli({"--data-dir", dir.path(), "stock"});
        QCOMPARE(run.code, 0);
        QCOMPARE(hashOf(dir.filePath("Lirvena.mde")), before); // reading changes nothing
        // SkipEmptyParts drops the piece after the final newline, so three lines means the header
        // plus one line per item.
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("IDMatSklad,NameSklad,OstKolVo,OstSum,NewKolPrih,"
                                          "NewSumPrih,NewKolRasx,NewSumRasx,"
                                          "NewKolOstEnd,NewSumOstEnd"));
        // Goods order is by name.
        QCOMPARE(lines[1], QStringLiteral("2,Аромамасло,0.0000,0.0000,10.0000,5.5000,"
                                          "12.0000,7.0001,-2.0000,-1.5001"));
        // The quoted name has each inner quote doubled. With no movements, the four receipt and
        // sale fields are empty and the closing figures equal the opening ones.
        QCOMPARE(lines[2], QStringLiteral("1,\"Мыло \"\"Весна\"\", кусок\",2.5000,12.3456,,,,,"
                                          "2.5000,12.3456"));
    }

    // Only the first five bytes are checked: a PDF file begins with "%PDF-".
    void reportWritesPdf()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QString pdf = dir.filePath("oborot.pdf");
        const Run run = cli({"--data-dir", dir.path(), "report", "ROborot", "--pdf", pdf});
        QCOMPARE(run.code, 0);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
    }

    // A prepared report written by the report command prints later without any database,
    // to the same PDF as the report printed directly.
    void preparedReportPrintsWithoutDatabase()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QString direct = dir.filePath("direct.pdf");
        const QString prepared = dir.filePath("chart.lrp");
        // One run writes both the direct PDF and the prepared file. The date range covers
        // everything in the demo data, and stdout must name the prepared file.
        const Run made = cli({"--data-dir", dir.path(), "report", "RChart", "--from",
                              "2000-01-01", "--to", "2099-12-31", "--pdf", direct, "--prepared",
                              prepared});
        QCOMPARE(made.code, 0);
        QVERIFY2(made.out.contains(prepared), qPrintable(made.out));

        QTemporaryDir empty; // no database anywhere near
        const QString printed = empty.filePath("printed.pdf");
        const QString rows = empty.filePath("rows.csv");
        // The data directory is an empty folder, so the prepared file alone has to carry
        // everything the printout needs.
        const Run run = cli({"--data-dir", empty.path(), "print-prepared", prepared, "--pdf",
                             printed, "--csv", rows});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        // The summary line starts with the report name and its page count.
        QVERIFY(run.out.startsWith(QStringLiteral("RChart: 1 стр., ")));
        // Exactly the two named files appear, so printing creates no database or other file in the
        // data directory.
        QCOMPARE(QDir(empty.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{"printed.pdf", "rows.csv"}));
        QFile csv(rows);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The CSV uses CRLF line ends, and its first data row begins with the value 1.
        QVERIFY(csv.readAll().startsWith("Chart,Label,Value\r\n1,"));

        // The two PDFs are compared by the text pdftotext extracts, with its layout kept, rather
        // than byte for byte. Without the tool, the rest of the test is skipped.
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const auto text = [&](const QString &pdf) {
            const ProcessRun r = runProcess(pdftotext, {"-layout", "-enc", "UTF-8", pdf, "-"});
            return QString::fromUtf8(r.out);
        };
        const QString expected = text(direct);
        // pdftotext ends each page with a form feed, so this confirms the direct PDF gave text
        // with at least one page end before the comparison.
        QVERIFY(expected.contains(u'\f'));
        QCOMPARE(text(printed), expected);

        // A damaged file: one line, exit 1, nothing written.
        QFile f(prepared);
        // This flips bit 0x04 of the middle byte and writes the file back in place at the same
        // length. For a 1000-byte file, byte 500 changes.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x04);
        f.seek(0);
        f.write(bytes);
        f.close();
        const QString none = empty.filePath("none.pdf");
        const Run bad = cli({"--data-dir", empty.path(), "print-prepared", prepared, "--pdf",
                             none});
        // The damaged file must be rejected with exit 1, the "not a saved report" message on one
        // line, an empty stdout, and no PDF created.
        QCOMPARE(bad.code, 1);
        QVERIFY2(bad.err.contains(QStringLiteral("не является сохранённым отчётом программы")),
                 qPrintable(bad.err));
        QCOMPARE(bad.err.trimmed().count(u'\n'), 0);
        QVERIFY(bad.out.isEmpty());
        QVERIFY(!QFile::exists(none));
        // No output named: a usage error.
        QCOMPARE(cli({"print-prepared", prepared}).code, 2);
    }

    // In the demo database, grand must print a line mentioning 30, leave some clients with
    // positive PV, and leave no client with a nonzero Grand.
    void grandTreeAndCheck()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const Run grand = cli({"--data-dir", dir.path(), "grand"});
        QCOMPARE(grand.code, 0);
        QVERIFY(grand.out.contains("30"));
        {
            Database db;
            db.open(dir.filePath("Lirvena.mde"));
            QVERIFY(db.scalar("SELECT count(*) FROM SprKlient WHERE PV > 0").toInt() > 0);
            QCOMPARE(db.scalar("SELECT count(*) FROM SprKlient WHERE Grand <> 0").toInt(), 0);
        }
        const QString out = dir.filePath("tree-1");
        // tree writes to exactly the path given, with CRLF line ends and CP1251 text, and does not
        // fall back to the default TREELINE.TXT in the data folder.
        const Run tree = cli({"--data-dir", dir.path(), "tree", "1", "--out", out});
        QCOMPARE(tree.code, 0);
        QFile f(out); // exactly the name given: nothing appended
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("\r\n"));
        QVERIFY(bytes.contains(QByteArray("\xc8\xe2\xe0\xed\xee\xe2\xe0"))); // Иванова in CP1251
        QVERIFY(!QFile::exists(dir.filePath("TREELINE.TXT")));
        // check succeeds on the demo data, and its report starts with the Russian heading.
        const Run check = cli({"--data-dir", dir.path(), "check"});
        QCOMPARE(check.code, 0);
        QVERIFY(check.out.startsWith(QStringLiteral("Анализ информации ")));
    }

    // Each row gives the arguments, whether a demo database is made first, the expected exit code,
    // and a piece of text stderr must contain. Code 2 marks a usage error. Code 1 marks a failure
    // while running: no database, an unknown client, or a path that cannot be written. "@dir" is
    // replaced in badInput by the row's temporary folder.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString dir = QStringLiteral("@dir");
        QTest::newRow("no command") << QStringList{} << true << 2 << "Использование";
        QTest::newRow("unknown command") << QStringList{"launch"} << true << 2 << "launch";
        // The row gives --data-dir itself, so badInput passes its arguments through unchanged and
        // the empty value reaches the program.
        QTest::newRow("empty data dir") << QStringList{"--data-dir", "", "stock"} << true << 2
                                        << "папка данных";
        // Both copies of "@dir" are replaced by the same real folder, so the program refuses the
        // repetition itself and not an odd path.
        QTest::newRow("data dir twice") << QStringList{"--data-dir", dir, "--data-dir", dir,
                                                       "stock"}
                                        << true << 2 << "дважды";
        QTest::newRow("unknown global option") << QStringList{"--fast", "stock"} << true << 2
                                               << "--fast";
        QTest::newRow("stock extra argument") << QStringList{"stock", "now"} << true << 2
                                              << "«now»";
        QTest::newRow("init bad flag") << QStringList{"init", "--demos"} << false << 2
                                       << "--demos";
        QTest::newRow("init flag with value") << QStringList{"init", "--demo=yes"} << false << 2
                                              << "--demo";
        // No database is created for this row, and the message must report it not found.
        QTest::newRow("stock without database") << QStringList{"stock"} << false << 1
                                                << "НЕ НАЙДЕНА";
        QTest::newRow("tree unknown client") << QStringList{"tree", "999"} << true << 1 << "999";
        QTest::newRow("tree without code") << QStringList{"tree"} << true << 2 << "tree КОД";
        QTest::newRow("tree code not a number") << QStringList{"tree", "abc"} << true << 2
                                                << "«abc»";
        QTest::newRow("tree two codes") << QStringList{"tree", "1", "2"} << true << 2 << "«2»";
        QTest::newRow("tree out without file") << QStringList{"tree", "1", "--out"} << true
                                               << 2 << "--out";
        QTest::newRow("tree out twice") << QStringList{"tree", "1", "--out", "a", "--out", "b"}
                                        << true << 2 << "дважды";
        QTest::newRow("tree unknown flag") << QStringList{"tree", "1", "--all"} << true << 2
                                           << "--all";
        QTest::newRow("grand extra argument") << QStringList{"grand", "now"} << true << 2
                                              << "«now»";
        QTest::newRow("grand without database") << QStringList{"grand"} << false << 1
                                                << "НЕ НАЙДЕНА";
        QTest::newRow("check without database") << QStringList{"check"} << false << 1
                                                << "НЕ НАЙДЕНА";
        QTest::newRow("check extra flag") << QStringList{"check", "--now"} << true << 2
                                          << "--now";
        // This row and the next use the same arguments. This one checks the start of the list of
        // known reports, and the next one checks the whole list in its exact order.
        QTest::newRow("report unknown") << QStringList{"report", "RNothing", "--pdf", "x.pdf"}
                                        << true << 2 << "известные отчеты: RAnalizRent";
        QTest::newRow("report unknown lists every report")
            << QStringList{"report", "RNothing", "--pdf", "x.pdf"} << true << 2
            << "известные отчеты: RAnalizRent, RChart, RGurPrih, RGurRasx, ROborot, RVedGrand, "
               "RVedLinePV, RVedPV";
        QTest::newRow("report without name") << QStringList{"report", "--pdf", "x.pdf"} << true
                                             << 2 << "report ИМЯ";
        QTest::newRow("report without pdf") << QStringList{"report", "ROborot"} << true << 2
                                            << "--pdf";
        // 30 February does not exist, so the date is refused even though its form is valid.
        QTest::newRow("report bad date") << QStringList{"report", "ROborot", "--to",
                                                        "2026-02-30", "--pdf", "x.pdf"}
                                         << true << 2 << "2026-02-30";
        // A range whose start comes after its end is a usage error naming --from.
        QTest::newRow("report from after to")
            << QStringList{"report", "ROborot", "--from", "2026-03-02", "--to", "2026-03-01",
                           "--pdf", "x.pdf"}
            << true << 2 << "--from";
        QTest::newRow("report unknown option") << QStringList{"report", "ROborot", "--xls",
                                                              "a", "--pdf", "x.pdf"}
                                               << true << 2 << "--xls";
        // Every field is set once, and only a field the program writes.
        QTest::newRow("firm tax number") << QStringList{"firm", "INN=7701234567"} << true << 2
                                         << "INN";
        QTest::newRow("firm field twice") << QStringList{"firm", "Name=А", "Bank=Б", "Name=В"}
                                          << true << 2 << "Name указано дважды";
        QTest::newRow("settings field twice")
            << QStringList{"settings", "ProcMain=5", "ProcMain=7"} << true << 2 << "дважды";
        QTest::newRow("settings unknown field") << QStringList{"settings", "Nope=1"} << true
                                                << 2 << "Nope";
        QTest::newRow("settings counter") << QStringList{"settings", "IDConfig=5"} << true << 2
                                          << "IDConfig";
        QTest::newRow("firm without value sign") << QStringList{"firm", "Name"} << true << 2
                                                 << "КЛЮЧ=ЗНАЧЕНИЕ";
        // Codes are 0..999 999 999 in the digits 0-9.
        QTest::newRow("tree negative code") << QStringList{"tree", "-1"} << true << 2 << "-1";
        // Ten digits is one more than the largest code of nine digits, so the value is refused
        // before any lookup.
        QTest::newRow("tree code beyond nine digits") << QStringList{"tree", "1000000000"}
                                                      << true << 2 << "«1000000000»";
        // This character is a decimal digit in Unicode, but only the ASCII digits 0-9 are
        // accepted.
        QTest::newRow("tree code in other digits") << QStringList{"tree", "٣"} << true << 2
                                                   << "«٣»";
        // The path under /proc cannot be created, so the failure comes while writing, with exit 1,
        // and the message names the path.
        QTest::newRow("report unwritable") << QStringList{"report", "ROborot", "--pdf",
                                                          "/proc/no/such/dir/r.pdf"}
                                           << true << 1 << "/proc/no/such/dir/r.pdf";
        QTest::newRow("downline unknown client") << QStringList{"downline", "999", "--csv",
                                                                "@dir/d.csv"}
                                                 << true << 1 << "999";
        // A downline needs either a client code or --roots, and the message names both choices.
        QTest::newRow("downline without code") << QStringList{"downline", "--csv", "@dir/d.csv"}
                                               << true << 2 << "КОД клиента или --roots";
        QTest::newRow("downline without csv") << QStringList{"downline", "1"} << true << 2
                                              << "--csv";
        QTest::newRow("downline negative depth") << QStringList{"downline", "1", "--depth", "-1",
                                                                "--csv", "@dir/d.csv"}
                                                 << true << 2 << "--depth";
        QTest::newRow("downline depth not a number")
            << QStringList{"downline", "1", "--depth", "два", "--csv", "@dir/d.csv"} << true
            << 2 << "«два»";
        QTest::newRow("downline code not a number") << QStringList{"downline", "1x", "--csv",
                                                                   "@dir/d.csv"}
                                                    << true << 2 << "«1x»";
        // --roots cannot be combined with a client code.
        QTest::newRow("downline roots and a code") << QStringList{"downline", "1", "--roots",
                                                                  "--csv", "@dir/d.csv"}
                                                   << true << 2 << "--roots";
        // --roots cannot be combined with --depth either.
        QTest::newRow("downline roots with depth") << QStringList{"downline", "--roots", "--depth",
                                                                  "2", "--csv", "@dir/d.csv"}
                                                   << true << 2 << "--depth";
        QTest::newRow("downline two codes") << QStringList{"downline", "1", "2", "--csv",
                                                           "@dir/d.csv"}
                                            << true << 2 << "«2»";
        QTest::newRow("downline without database") << QStringList{"downline", "1", "--csv",
                                                                  "@dir/d.csv"}
                                                   << false << 1 << "НЕ НАЙДЕНА";
        // Unlike the other downline rows, this target is outside the temporary folder, so the
        // d.csv check in badInput holds trivially here.
        QTest::newRow("downline unwritable") << QStringList{"downline", "1", "--csv",
                                                            "/proc/no/such/dir/d.csv"}
                                             << true << 1 << "/proc/no/such/dir/d.csv";
    }
    // Each row runs in a fresh folder. The folder holds a demo database only when the row asks for
    // one.
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withDatabase);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        if (withDatabase)
            QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        // Without a database this hash is empty, and the check after the run then also requires
        // that no file has appeared.
        const QByteArray before = hashOf(dir.filePath("Lirvena.mde"));
        // Only a leading "@dir" is replaced, and mid(4) keeps what follows it. For example,
        // "@dir/d.csv" becomes "<folder>/d.csv".
        for (QString &a : args)
            if (a.startsWith(QLatin1String("@dir")))
                a = dir.path() + a.mid(4);
        // Rows about the data directory option give it themselves.
        const Run run = args.contains(QLatin1String("--data-dir"))
                            ? cli(args)
                            : cli(QStringList{"--data-dir", dir.path()} + args);
        QCOMPARE(run.code, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // With no arguments at all the program prints its usage, which is not held to one line.
        if (!args.isEmpty())
            QCOMPARE(run.err.trimmed().count(u'\n'), 0); // one line
        // A refused command writes nothing to stdout, leaves the database bytes as they were, and
        // creates no d.csv.
        QVERIFY(run.out.isEmpty());
        QCOMPARE(hashOf(dir.filePath("Lirvena.mde")), before);
        if (!withDatabase)
            QVERIFY(!QFile::exists(dir.filePath("Lirvena.mde")));
        QVERIFY(!QFile::exists(dir.filePath("d.csv")));
    }

    // The downline as scripts read it: the demo business, depth first, children by code.
    void downlineWritesCsv()
    {
        // Client 7 is the root of the downline checked here.
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QString csv = dir.filePath("d.csv");
        const Run all = cli({"--data-dir", dir.path(), "downline", "7", "--csv", csv});
        QVERIFY2(all.code == 0, qPrintable(all.err));
        QVERIFY(all.out.contains(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Splitting on '\n' alone leaves each line's trailing '\r', and the file's final newline
        // leaves an empty last piece.
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("IDKlient,KlienteName,Depth,IDTopKlient,Own,Group,"
                                           "Children,Downline,Points\r"));
        QStringList order;
        // Starting at 1 skips the header, and stopping before the last piece skips the empty tail.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> cells = lines[i].split(',');
            order << QString::fromUtf8(cells[0] + ':' + cells[2]);
        }
        // Depth first with children by ascending code, the walk goes: 7 has children 10 and 11, 10
        // has 12 and 13, 12 has 14, 13 has 29, and 11 has 28.
        QCOMPARE(order, QStringList({"7:0", "10:1", "12:2", "14:3", "13:2", "29:3", "11:1",
                                     "28:2"}));
        QVERIFY(lines[1].startsWith("7,Волкова Ирина Сергеевна,0,4,"));
        // The last three fields are Children, Downline and Points. Children 2 counts 10 and 11,
        // and Downline 7 counts every row below 7 in the order above.
        QVERIFY(lines[1].endsWith(",2,7,0.0000\r"));
        // Down to one generation: the counts stay those of the whole downline.
        const Run one = cli({"--data-dir", dir.path(), "downline", "7", "--depth", "1", "--csv",
                             csv});
        QCOMPARE(one.code, 0);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> shallow = f.readAll().split('\n');
        // At depth 1 the file holds the header, client 7, its two children and the empty tail: 1 +
        // 3 + 1 pieces. Row 7 still reports 2 and 7, the counts of the full downline.
        QCOMPARE(shallow.size(), 1 + 3 + 1);
        QVERIFY(shallow[1].endsWith(",2,7,0.0000\r"));
        // With --roots, the same CSV is written with one row per root client, here codes 1, 18 and
        // 30 in ascending order.
        const Run roots = cli({"--data-dir", dir.path(), "downline", "--roots", "--csv", csv});
        QCOMPARE(roots.code, 0);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> top = f.readAll().split('\n');
        QStringList rootCodes;
        for (qsizetype i = 1; i + 1 < top.size(); ++i)
            rootCodes << QString::fromUtf8(top[i].split(',').first());
        QCOMPARE(rootCodes, QStringList({"1", "18", "30"}));
        // Asking for downline help exits 0 and prints the command's synopsis on stdout.
        const Run help = cli({"downline", "--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains(QStringLiteral("downline (КОД [--depth N] | --roots) --csv ФАЙЛ")));
    }

    // General help is in Russian, exits 0 and lists each named command on its own line after two
    // spaces of indent. No word "usage" may appear in any letter case.
    void helpInRussian()
    {
        const Run help = cli({"--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Использование: lirvena-cli")));
        for (const char *command : {"init", "stock", "grand", "tree", "check", "report"})
            QVERIFY2(help.out.contains(QStringLiteral("\n  %1").arg(QLatin1String(command))),
                     command);
        QVERIFY(!help.out.contains(QStringLiteral("usage"), Qt::CaseInsensitive));
        const Run tree = cli({"tree", "--help"});
        QCOMPARE(tree.code, 0);
        QVERIFY(tree.out.contains(QStringLiteral("tree КОД [--out ФАЙЛ]")));
        // Running with no arguments is a usage error: exit 2, nothing on stdout, and the usage
        // text on stderr.
        const Run none = cli({});
        QCOMPARE(none.code, 2);
        QVERIFY(none.out.isEmpty());
        QVERIFY(none.err.startsWith(QStringLiteral("Использование")));
    }

    // A command that fails prints nothing on standard output, not even what it had ready.
    void failureWritesNothingToStdout()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init"}).code, 0);
        {
            Database db;
            db.open(dir.filePath("Lirvena.mde"));
            // One row of goods is inserted so the command has something ready to print before it
            // fails.
            db.exec("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) VALUES ('Мыло', 1, 1)");
            db.exec("DROP TABLE RasxSklad"); // the stock figures cannot be read
        }
        const Run run = cli({"--data-dir", dir.path(), "stock"});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.out, QString());
        // The error message is prefixed with the command name.
        QVERIFY(run.err.startsWith(QStringLiteral("stock: ")));
    }

    // A bonus run killed at any moment leaves last month's points or the new ones, never zeros
    // or a mixture.
    // Killed inside its transaction, at the first, a middle and the last row of the points'
    // rewrite (the reset of every row already done), the bonus run leaves the old points.
    void grandKilledLeavesOldOrNewFigures()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init"}).code, 0);
        const QString path = dir.filePath("Lirvena.mde");
        // This returns "damaged" if the integrity check fails. Otherwise it returns every client's
        // PV as "id=PV" pairs in code order, so any change, reset to zero or mixture shows in the
        // string.
        const auto points = [&path] {
            Database db;
            db.open(path);
            if (db.integrityCheck() != QLatin1String("ok"))
                return QStringLiteral("damaged");
            return db.scalar("SELECT group_concat(IDKlient || '=' || PV, ' ') FROM "
                             "(SELECT IDKlient, PV FROM SprKlient ORDER BY IDKlient)")
                .toString();
        };
        constexpr int clients = 4000;
        {
            Database db;
            db.open(path);
            // Nonzero percentages are needed so that the bonus run actually computes new points.
            db.exec("UPDATE Config SET ProcMain=100000, ProcOf1Level=50000, ProcOf2Level=30000, "
                    "ProcOf3Level=10000");
            // Client i has IDTopKlient i / 2 in integer division, which makes a binary tree of
            // 4000 clients: client 1 sits under 0, 2 and 3 under 1, 4 and 5 under 2. Every client
            // starts with the same PV, 77770000.
            db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   "FROM n WHERE i < %1) INSERT INTO SprKlient (IDKlient, "
                                   "KlienteName, IDTopKlient, PV, Grand) SELECT i, 'Клиент ' || "
                                   "i, i / 2, 77770000, 0 FROM n")
                        .arg(clients));
            // This adds 40000 sales dated 2026-12-01, spread over the clients as 1 + i % 4000.
            // Each sale's PV is 10000 + i % 997, so the clients' totals differ.
            db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   "FROM n WHERE i < %1) INSERT INTO RasxSklad (IDMatSklad, Kol, "
                                   "Sum, Date, IDKlient, PV) SELECT 1, 10000, 10000, "
                                   "'2026-12-01', 1 + i % %2, 10000 + i % 997 FROM n")
                        .arg(clients * 10)
                        .arg(clients));
        }
        const QString before = points();
        // The copy keeps the database as it was before any bonus run, and every killed run below
        // restarts from it.
        QVERIFY(QFile::copy(path, dir.filePath("copy.mde")));
        // One completed run must change the points; otherwise old and new could not be told apart.
        QCOMPARE(cli({"--data-dir", dir.path(), "grand"}).code, 0);
        const QString after = points();
        QVERIFY(after != before);
        const QString program = qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli";
        // The points are looked up twice a row: in the WHERE and in the SET.
        for (const int lookup : {1, clients, 2 * clients}) {
            // A killed run leaves its -wal and -shm beside the file; they belong to it alone.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
            QVERIFY(QFile::copy(dir.filePath("copy.mde"), path));
            // The stop label carries the lookup number. With two lookups per row, 1, 4000 and 8000
            // are the first, a middle and the last lookup of the rewrite.
            QVERIFY(runStoppedAt(program, {"--data-dir", dir.path(), "grand"},
                                 QStringLiteral("grand:update:%1").arg(lookup)));
            // The log file must still be beside the database, showing the run was stopped inside
            // its work rather than after closing. Even so, the points must read exactly as before.
            QVERIFY2(QFileInfo(path + "-wal").exists(), "the killed run left no -wal");
            QVERIFY2(points() == before, qPrintable(QStringLiteral("killed at lookup %1: not "
                                                                   "the old points")
                                                        .arg(lookup)));
        }
    }

    // The Excel book of a report holds the figures of its CSV, as numbers, under the column
    // titles of the printout, and the journal printout's book follows the journal's filter.
    void reportXlsxHoldsTheCsvFigures()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QString csv = dir.filePath("o.csv");
        const QString xlsx = dir.filePath("o.xlsx");
        // One run writes both the CSV and the Excel book, so the two can be compared figure by
        // figure.
        const Run run = cli({"--data-dir", dir.path(), "report", "ROborot", "--csv", csv,
                             "--xlsx", xlsx});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(xlsx), qPrintable(run.out));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The CSV lines end in CRLF, and SkipEmptyParts drops the empty piece after the last line.
        QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        lines.removeFirst(); // field names
        XlsxSheet x;
        QVERIFY(x.read(xlsx));
        QVERIFY(x.cell("A1").text.startsWith(QStringLiteral("Оборотная ведомость за ")));
        // Row 1 holds the title and row 3 the column titles, so data starts at row 4.
        QCOMPARE(x.row(3).mid(0, 4),
                 (QStringList{"№ п/п", "Наименование", "Ед изм", "Цена"}));
        QVERIFY(lines.size() > 3);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            // CSV line i goes to sheet row 4 + i. Column A holds the running number i + 1, and
            // column B holds the CSV's first field.
            const int row = 4 + i;
            QCOMPARE(x.cell("A" + QString::number(row)).text, QString::number(i + 1));
            QCOMPARE(x.cell("B" + QString::number(row)).text, fields[0]);
            for (int c = 2; c < fields.size(); ++c) {
                // CSV field c goes to column letter A + c + 1: field 2 lands in D and field 3 in
                // E. Field 1 is not compared.
                const QString ref = QChar(u'A' + c + 1) + QString::number(row);
                // An empty CSV field must be an absent cell, not an empty text. Any other field
                // must be a numeric cell equal to the CSV value.
                if (fields[c].isEmpty()) {
                    QCOMPARE(x.cell(ref).kind, XlsxCell::Kind::Missing);
                    continue;
                }
                QCOMPARE(x.cell(ref).kind, XlsxCell::Kind::Number);
                QCOMPARE(x.cell(ref).number(), fields[c].toDouble());
            }
        }
        // The total row comes right after the data. For example, with 10 data lines, rows 4 to 13
        // hold the data and row 14 holds "Итого:".
        QCOMPARE(x.cell("A" + QString::number(4 + lines.size())).text, QStringLiteral("Итого:"));

        const QString journal = dir.filePath("j.xlsx");
        // The book and the CSV are made with the same --docs 1 1 filter, so the CSV's line count
        // gives the number of rows the book should have.
        QCOMPARE(cli({"--data-dir", dir.path(), "report", "RGurRasx", "--docs", "1", "1",
                      "--xlsx", journal}).code, 0);
        const QString jcsv = dir.filePath("j.csv");
        QCOMPARE(cli({"--data-dir", dir.path(), "report", "RGurRasx", "--docs", "1", "1",
                      "--csv", jcsv}).code, 0);
        QFile jfile(jcsv);
        QVERIFY(jfile.open(QIODevice::ReadOnly));
        // One is subtracted for the CSV's header line.
        const int rows = int(QString::fromUtf8(jfile.readAll())
                                 .split("\r\n", Qt::SkipEmptyParts).size()) - 1;
        XlsxSheet j;
        QVERIFY(j.read(journal));
        QCOMPARE(j.cell("A1").text, QStringLiteral("Журнал расхода (продаж)"));
        QCOMPARE(j.row(3), (QStringList{"№ п/п", "Наименование", "Кол-во", "Цена", "Сумма"}));
        QCOMPARE(j.rowCount(), 3 + rows + 1); // the rows of the filter, then the total

        // Without any file the report is a usage error.
        const Run none = cli({"--data-dir", dir.path(), "report", "ROborot"});
        // A report run without any output file is a usage error, and the message mentions --xlsx
        // among the choices.
        QCOMPARE(none.code, 2);
        QVERIFY2(none.err.contains("--xlsx"), qPrintable(none.err));
    }

    // Reading commands work where the user may read but not write.
    // Every command that writes a file refuses a target that is the books or a companion
    // of them, by any path; the books stay whole and unchanged.
    void outputsNeverLandOnTheBooks_data()
    {
        // "PREPARED", where it appears, is replaced by a prepared report made during the test.
        QTest::addColumn<QStringList>("args"); // "TARGET" stands for the path to try
        QTest::addColumn<QString>("kind");
        // The set covers every command that writes a file. Each is paired with five kinds of
        // target, giving 70 rows.
        const QList<QPair<const char *, QStringList>> commands{
            {"report csv", {"report", "RVedGrand", "--csv", "TARGET"}},
            {"report pdf", {"report", "ROborot", "--pdf", "TARGET"}},
            {"report xlsx", {"report", "ROborot", "--xlsx", "TARGET"}},
            {"journal xlsx", {"report", "RGurPrih", "--xlsx", "TARGET"}},
            {"journal printout", {"report", "RGurRasx", "--csv", "TARGET"}},
            {"sale printout", {"report", "RNaklad", "--doc", "7", "--date", "2026-03-01",
                               "1=1", "--pdf", "TARGET"}},
            {"tree text", {"tree", "1", "--out", "TARGET"}},
            {"downline csv", {"downline", "1", "--csv", "TARGET"}},
            {"grand-money pdf", {"grand-money", "--pdf", "TARGET"}},
            {"grand-money csv", {"grand-money", "--csv", "TARGET"}},
            {"grand-money xlsx", {"grand-money", "--xlsx", "TARGET"}},
            {"backup", {"backup", "TARGET"}},
            {"report prepared", {"report", "ROborot", "--prepared", "TARGET"}},
            {"print-prepared pdf", {"print-prepared", "PREPARED", "--pdf", "TARGET"}},
        };
        for (const auto &[name, args] : commands)
            for (const char *kind : {"direct", "symlink", "hardlink", "wal", "journal-via-link"})
                QTest::addRow("%s, %s", name, kind) << args << QString::fromLatin1(kind);
    }

    // Each row makes a fresh demo database, points the command's output at it or at one of its
    // companions, and expects a one-line refusal with exit 1.
    void outputsNeverLandOnTheBooks()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QString books = dir.filePath("Lirvena.mde");
        QTemporaryDir other;
        QString target;
        // "direct" names the database file itself. "symlink" and "hardlink" reach the same file
        // under another name in another folder.
        if (kind == "direct") {
            target = books;
        } else if (kind == "symlink") {
            target = other.filePath("out.file");
            QVERIFY(QFile::link(books, target));
        } else if (kind == "hardlink") {
            target = other.filePath("hard.file");
            // POSIX link() returns 0 on success, so the hard link must exist before the run.
            QCOMPARE(::link(QFile::encodeName(books).constData(),
                            QFile::encodeName(target).constData()), 0);
        } else if (kind == "wal") {
            // The write-ahead log name beside the database is refused as well, whether or not the
            // file exists.
            target = books + "-wal";
        } else {
            // The folder is reached through a symlinked directory, so the rollback journal's path
            // does not textually match the database's folder.
            QVERIFY(QFile::link(dir.path(), other.filePath("books")));
            target = other.filePath("books/Lirvena.mde-journal");
        }
        // The database is opened read-only here. The result joins each client's Grand, with NULL
        // read as 0, and the number of sales, so a write to either table shows.
        const auto contents = [&] {
            Database db;
            db.open(books, Database::Mode::ReadOnly);
            return db.scalar("SELECT group_concat(IDKlient || ':' || coalesce(Grand, 0), ',') "
                             "FROM SprKlient").toString()
                   + db.scalar("SELECT count(*) FROM RasxSklad").toString();
        };
        const QString before = contents();
        const QFileInfo beforeInfo(books);

        args.replace(args.indexOf("TARGET"), target);
        if (args.contains("PREPARED")) {
            const QString prepared = other.filePath("saved.lrp");
            // The prepared input is made by a separate run and saved in the other folder, outside
            // the data directory.
            QCOMPARE(cli({"--data-dir", dir.path(), "report", "ROborot", "--prepared", prepared})
                         .code, 0);
            args.replace(args.indexOf("PREPARED"), prepared);
        }
        const Run run = cli(QStringList{"--data-dir", dir.path()} + args);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("файл базы данных")), qPrintable(run.err));
        QCOMPARE(run.err.trimmed().count('\n'), 0);
        QVERIFY(run.out.isEmpty());
        // A leftover rollback journal beside the database would mean something had opened it for
        // writing.
        QVERIFY(!QFile::exists(books + "-journal"));
        Database db;
        // The database must open and pass its integrity check, and its clients' Grand values and
        // sales count must match what was read before the run.
        db.open(books);
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        db.close();
        QCOMPARE(contents(), before);
    }

    void readOnlyFolder()
    {
        // Root writes everywhere: there the commands run as the unprivileged user instead.
        QStringList asUser;
        // When running as root, the commands run through setpriv as uid and gid 65534 with no
        // extra groups. If that user cannot even print the version, the test is skipped.
        if (::geteuid() == 0) {
            asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
            if (cli({"--version"}, {}, asUser).code != 0)
                QSKIP("the unprivileged user cannot run the program from this build folder");
        }
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        // The folder becomes read and enter for everyone with no write, and the database becomes
        // read-only for everyone.
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
        QFile::setPermissions(dir.path(), readOnly);
        QFile::setPermissions(dir.filePath("Lirvena.mde"),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = hashOf(dir.filePath("Lirvena.mde"));
        const Run stock = cli({"--data-dir", dir.path(), "stock"}, {}, asUser);
        const Run tree = cli({"--data-dir", dir.path(), "tree", "1"}, {}, asUser);
        const Run check = cli({"--data-dir", dir.path(), "check"}, {}, asUser);
        const Run grand = cli({"--data-dir", dir.path(), "grand"}, {}, asUser);
        // Owner write is restored before any check, because a failing check returns early and the
        // temporary folder could otherwise not be emptied.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(hashOf(dir.filePath("Lirvena.mde")), before);
        // stock, tree and check must succeed by reading alone, and stock must print more than ten
        // lines.
        QVERIFY2(stock.code == 0, qPrintable(stock.err));
        QVERIFY(stock.out.count(u'\n') > 10);
        QVERIFY2(tree.code == 0, qPrintable(tree.err));
        QVERIFY2(check.code == 0, qPrintable(check.err));
        // grand has to write, so it must fail with exit 1, a message on stderr and nothing on
        // stdout.
        QCOMPARE(grand.code, 1); // a write is refused with a message
        QVERIFY(!grand.err.isEmpty());
        QVERIFY(grand.out.isEmpty());
    }
};

// This builds main around a QCoreApplication, since none of these tests need a GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
