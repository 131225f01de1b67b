// lirvena-cli as scripts use it: exit codes, one-line messages, CSV output, nothing changed
// on bad input.
#include "db/database.h"
#include "db/schema.h"
#include "support/testprocess.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code;
    QString out;
    QString err;
};

// A command that hangs fails the test (runProcess kills it) and reads as code -1.
Run cli(const QStringList &args, const QString &envDataDir = {},
        const std::source_location where = std::source_location::current())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LIRVENA_DATA_DIR");
    if (!envDataDir.isEmpty())
        env.insert("LIRVENA_DATA_DIR", envDataDir);
    const ProcessRun run = runProcess(qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli",
                                      args, 60000, env, where);
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                       : QByteArray();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initCreatesAndRefusesExisting()
    {
        QTemporaryDir dir;
        const Run made = cli({"--data-dir", dir.path(), "init"});
        QCOMPARE(made.code, 0);
        const QString path = dir.filePath("Lirvena.mde");
        {
            Database db(QStringLiteral("check"));
            db.open(path);
            QCOMPARE(Schema::missingParts(db), QStringList());
            QCOMPARE(db.scalar("SELECT count(*) FROM Config").toInt(), 1);
            QCOMPARE(db.scalar("SELECT count(*) FROM Firm").toInt(), 1);
            QCOMPARE(db.scalar("SELECT count(*) FROM SprKlient").toInt(), 0);
        }
        const QByteArray before = hashOf(path);
        const Run again = cli({"--data-dir", dir.path(), "init", "--demo"});
        QVERIFY(again.code != 0);
        QCOMPARE(again.err.trimmed().count('\n'), 0);
        QCOMPARE(hashOf(path), before);
    }

    void dataDirectoryFromEnvironmentOrOption()
    {
        QTemporaryDir fromEnv, fromOption;
        QCOMPARE(cli({"init"}, fromEnv.path()).code, 0);
        QVERIFY(QFile::exists(fromEnv.filePath("Lirvena.mde")));
        // The option wins over the environment.
        QCOMPARE(cli({"--data-dir", fromOption.path(), "init"}, fromEnv.path()).code, 0);
        QVERIFY(QFile::exists(fromOption.filePath("Lirvena.mde")));
    }

    void demoBusinessIsBelievable()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        Database db(QStringLiteral("check"));
        db.open(dir.filePath("Lirvena.mde"));
        QVERIFY(db.scalar("SELECT count(*) FROM SprKlient").toInt() >= 25);
        QCOMPARE(db.scalar("SELECT count(*) FROM SprGroup").toInt(), 3);
        QVERIFY(db.scalar("SELECT count(*) FROM MatSklad").toInt() >= 15);
        QVERIFY(db.scalar("SELECT count(*) FROM PrihSklad").toInt() > 0);
        QVERIFY(db.scalar("SELECT count(*) FROM RasxSklad").toInt() > 0);
        QVERIFY(db.scalar("SELECT ProcMain FROM Config").toLongLong() > 0);
        QVERIFY(!db.scalar("SELECT Name FROM Firm").toString().isEmpty());
        // At least four generations below a top client.
        const int depth = db.scalar(
            "WITH RECURSIVE t(id, d) AS (SELECT IDKlient, 1 FROM SprKlient WHERE IDTopKlient <= 0 "
            "UNION ALL SELECT k.IDKlient, t.d + 1 FROM SprKlient k JOIN t ON k.IDTopKlient = t.id "
            "WHERE t.d < 10) SELECT max(d) FROM t").toInt();
        QVERIFY(depth >= 4);
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    }

    void stockCsv()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init"}).code, 0);
        {
            Database db(QStringLiteral("fill"));
            db.open(dir.filePath("Lirvena.mde"));
            db.exec("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) VALUES "
                    "('Мыло \"Весна\", кусок', 25000, 123456), ('Аромамасло', 0, 0)");
            db.exec("INSERT INTO PrihSklad (IDMatSklad, Kol, Sum) VALUES (2, 100000, 55000)");
            db.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Sum) VALUES (2, 120000, 70001)");
        }
        const QByteArray before = hashOf(dir.filePath("Lirvena.mde"));
        const Run run = cli({"--data-dir", dir.path(), "stock"});
        QCOMPARE(run.code, 0);
        QCOMPARE(hashOf(dir.filePath("Lirvena.mde")), before); // reading changes nothing
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("IDMatSklad,NameSklad,OstKolVo,OstSum,NewKolPrih,"
                                          "NewSumPrih,NewKolRasx,NewSumRasx,NewKolOstEnd,NewSumOstEnd"));
        // Goods order is by name.
        QCOMPARE(lines[1], QStringLiteral("2,Аромамасло,0.0000,0.0000,10.0000,5.5000,12.0000,7.0001,"
                                          "-2.0000,-1.5001"));
        QCOMPARE(lines[2], QStringLiteral("1,\"Мыло \"\"Весна\"\", кусок\",2.5000,12.3456,,,,,"
                                          "2.5000,12.3456"));
    }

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

    void grandTreeAndCheck()
    {
        QTemporaryDir dir;
        QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const Run grand = cli({"--data-dir", dir.path(), "grand"});
        QCOMPARE(grand.code, 0);
        QVERIFY(grand.out.contains("30"));
        {
            Database db(QStringLiteral("points"));
            db.open(dir.filePath("Lirvena.mde"));
            QVERIFY(db.scalar("SELECT count(*) FROM SprKlient WHERE PV > 0").toInt() > 0);
            QCOMPARE(db.scalar("SELECT count(*) FROM SprKlient WHERE Grand <> 0").toInt(), 0);
        }
        const QString out = dir.filePath("tree-1");
        const Run tree = cli({"--data-dir", dir.path(), "tree", "1", "--out", out});
        QCOMPARE(tree.code, 0);
        QFile f(out); // exactly the name given: nothing appended
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("\r\n"));
        QVERIFY(bytes.contains(QByteArray("\xc8\xe2\xe0\xed\xee\xe2\xe0"))); // Иванова in CP1251
        QVERIFY(!QFile::exists(dir.filePath("TREELINE.TXT")));
        const Run check = cli({"--data-dir", dir.path(), "check"});
        QCOMPARE(check.code, 0);
        QVERIFY(check.out.startsWith(QStringLiteral("Анализ информации ")));
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withDatabase");
        QTest::newRow("no command") << QStringList{} << true;
        QTest::newRow("unknown command") << QStringList{"launch"} << true;
        QTest::newRow("stock extra argument") << QStringList{"stock", "now"} << true;
        QTest::newRow("init bad flag") << QStringList{"init", "--demos"} << false;
        QTest::newRow("stock without database") << QStringList{"stock"} << false;
        QTest::newRow("tree unknown client") << QStringList{"tree", "999"} << true;
        QTest::newRow("tree without code") << QStringList{"tree"} << true;
        QTest::newRow("tree code not a number") << QStringList{"tree", "abc"} << true;
        QTest::newRow("grand extra argument") << QStringList{"grand", "now"} << true;
        QTest::newRow("check without database") << QStringList{"check"} << false;
        QTest::newRow("report unknown") << QStringList{"report", "RNothing", "--pdf", "x.pdf"} << true;
        QTest::newRow("report without pdf") << QStringList{"report", "ROborot"} << true;
        QTest::newRow("report unwritable") << QStringList{"report", "ROborot", "--pdf",
                                                          "/proc/no/such/dir/r.pdf"} << true;
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withDatabase);
        QTemporaryDir dir;
        if (withDatabase)
            QCOMPARE(cli({"--data-dir", dir.path(), "init", "--demo"}).code, 0);
        const QByteArray before = hashOf(dir.filePath("Lirvena.mde"));
        const Run run = cli(QStringList{"--data-dir", dir.path()} + args);
        QVERIFY(run.code != 0);
        QVERIFY(!run.err.trimmed().isEmpty());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(hashOf(dir.filePath("Lirvena.mde")), before);
        if (!withDatabase)
            QVERIFY(!QFile::exists(dir.filePath("Lirvena.mde")));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
