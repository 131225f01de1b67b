// lirvena-cli with the books on a PostgreSQL server: where the books live (--db, LIRVENA_DB,
// Database= in lirvena.ini), init on an empty database and the refusal of one that holds
// books, and every bad address or database as one Russian line with nothing changed.
#include "db/database.h"
#include "support/pgtestdb.h"
#include "support/testprocess.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {

// What one CLI run left behind: its exit code and its standard output and error, each decoded from
// UTF-8.
struct Run {
    int code;
    QString out;
    QString err;
};

// Runs lirvena-cli from LIRVENA_BIN_DIR with a copy of the system environment. LIRVENA_DATA_DIR
// and LIRVENA_DB are removed so the outer shell cannot choose where the books live, and LIRVENA_DB
// is set again only when envDb is non-empty. The caller's source location and a 60-second limit go
// to runProcess.
Run cli(const QStringList &args, const QString &envDb = {},
        const std::source_location where = std::source_location::current())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LIRVENA_DATA_DIR");
    env.remove("LIRVENA_DB");
    if (!envDb.isEmpty())
        env.insert("LIRVENA_DB", envDb);
    const QString program = qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli";
    const ProcessRun run = runProcess(program, args, 60000, env, where);
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// Opens a new Database on every call, so each check reads the books as the finished CLI process
// left them, and returns the query's first value as a 64-bit integer.
qint64 scalar(const QString &uri, const QString &sql)
{
    Database db;
    db.open(uri);
    return db.scalar(sql).toLongLong();
}

} // namespace

class TestCliPg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // When PgTestDatabase reports no server address, skipping here skips every test of the class.
    void initTestCase()
    {
        if (PgTestDatabase::serverUri().isEmpty())
            QSKIP("LIRVENA_TEST_PG is not set: no test server (scripts/pg-test-server.sh)");
    }

    // init on an empty database must succeed, seed its tables and leave no Lirvena.mde in the data
    // directory. A second init on the same server must exit with code 1, print one line and add
    // nothing.
    void initMakesBooksAndRefusesThemAgain()
    {
        PgTestDatabase server;
        QTemporaryDir dir;
        const Run made = cli({"--data-dir", dir.path(), "--db", server.uri(), "init"});
        QCOMPARE(made.code, 0);
        QVERIFY2(made.out.startsWith("Созданы книги в базе данных "), qPrintable(made.out));
        // After init, Config holds exactly one row and SprEdIzm holds six.
        QCOMPARE(scalar(server.uri(), "SELECT count(*) FROM Config"), qint64(1));
        QCOMPARE(scalar(server.uri(), "SELECT count(*) FROM SprEdIzm"), qint64(6));
        QCOMPARE(scalar(server.uri(), "SELECT cur_mul(15, 5000)"), qint64(8)); // halves to even
        // No file in the data directory: the books are on the server.
        QVERIFY(!QFile::exists(dir.filePath("Lirvena.mde")));

        // The second init is given --demo so that SprKlient would fill with demo clients if the
        // refusal did not hold.
        const Run again = cli({"--data-dir", dir.path(), "--db", server.uri(), "init", "--demo"});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("уже есть книги программы"), qPrintable(again.err));
        // After trimming, the error holds no newline, so it is a single line.
        QCOMPARE(again.err.trimmed().count('\n'), 0);
        QCOMPARE(scalar(server.uri(), "SELECT count(*) FROM SprKlient"), qint64(0));
    }

    void operationsGiveTheFiguresOfTheFile()
    {
        // The same receipt, sale and reports on books in a file and on the server.
        PgTestDatabase server;
        QTemporaryDir fileDir, serverDir;
        const QString csvDir = fileDir.filePath("out");
        QDir().mkpath(csvDir);
        // Runs the same five commands on one set of books. It collects the stdout of receive, sell
        // and stock in that order, then the report's CSV, or an empty string if the file cannot be
        // opened. On the first failing command it returns only that command's name and stderr, so
        // the size check and the comparison show the failure.
        const auto steps = [&](const QStringList &where, const QString &tag) {
            QStringList outputs;
            // The tag keeps the file run and the server run from writing the same CSV in the
            // shared directory.
            const QString csv = QDir(csvDir).filePath(tag + ".csv");
            const QList<QStringList> commands = {
                {"init", "--demo"},
                {"receive", "1", "--qty", "5", "--price", "100", "--date", "2026-12-10"},
                {"sell", "--client", "7", "--date", "2026-12-11", "1=2", "3=0,5"},
                {"stock"},
                {"report", "ROborot", "--csv", csv},
            };
            for (const QStringList &command : commands) {
                const Run run = cli(where + command);
                if (run.code != 0)
                    return QStringList{command.first() + ": " + run.err};
                // init's stdout and report's stdout are left out; the report's figures are
                // compared through its CSV instead.
                if (command.first() != "init" && command.first() != "report")
                    outputs << run.out;
            }
            QFile f(csv);
            outputs << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : "");
            return outputs;
        };
        const QStringList onFile = steps({"--data-dir", fileDir.path()}, "file");
        const QStringList onServer
            = steps({"--data-dir", serverDir.path(), "--db", server.uri()}, "server");
        // Four entries means every command succeeded: three outputs plus the CSV. A failure yields
        // a list of one.
        QCOMPARE(onServer.size(), 4);
        QCOMPARE(onServer, onFile);
        // The CSV is not empty and has at least one line break.
        QVERIFY(onServer.last().contains("\n"));
        // The sale printed its document's number; its two lines are on the server.
        QCOMPARE(scalar(server.uri(), "SELECT count(*) FROM RasxSklad WHERE NoDoc = "
                                          + QString::number(onServer.at(1).toInt())),
                 qint64(2));
    }

    // One row for each way of naming the server: the --db option, the LIRVENA_DB variable, or a
    // Database key in lirvena.ini in the data directory.
    void whereTheBooksLive_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("--db") << "option";
        QTest::newRow("LIRVENA_DB") << "environment";
        QTest::newRow("lirvena.ini") << "ini";
    }

    void whereTheBooksLive()
    {
        QFETCH(QString, how);
        PgTestDatabase server;
        QTemporaryDir dir;
        QStringList args{"--data-dir", dir.path()};
        QString envDb;
        // Only one of the three ways is set in each row, so each must be enough on its own.
        if (how == "option")
            args << "--db" << server.uri();
        else if (how == "environment")
            envDb = server.uri();
        else
            QSettings(dir.filePath("lirvena.ini"), QSettings::IniFormat)
                .setValue("Database", server.uri());
        QCOMPARE(cli(args + QStringList{"init", "--demo"}, envDb).code, 0);
        QVERIFY(scalar(server.uri(), "SELECT count(*) FROM SprKlient") >= 25);
        QVERIFY(!QFile::exists(dir.filePath("Lirvena.mde")));
    }

    // Each row pairs a way the books can be wrong with a fragment that must appear in the one-line
    // error.
    void badBooksAreOneSentence_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("cause");
        QTest::newRow("malformed address") << "malformed" << "Адрес базы данных «";
        QTest::newRow("not a server address") << "foreign" << "записан неверно";
        QTest::newRow("server down") << "down" << "недоступен: он не запущен";
        QTest::newRow("wrong password") << "password" << "не принял имя пользователя или пароль";
        QTest::newRow("no books") << "empty" << "нет книг программы";
        QTest::newRow("newer schema") << "newer" << "более новой версией программы (схема 99";
    }

    void badBooksAreOneSentence()
    {
        QFETCH(QString, case_);
        QFETCH(QString, cause);
        PgTestDatabase server;
        // The socket directory of the test server, read from the host query item of its address.
        // The wrong-password case uses it to reach the running server under another user.
        const QString socket
            = QUrlQuery(QUrl(server.uri())).queryItemValue(QStringLiteral("host"));
        // The empty and newer cases keep the fresh test database's own address. empty is left with
        // no tables; newer first runs init and then sets the schema version to 99.
        QString uri = server.uri();
        if (case_ == "malformed")
            uri = "postgresql://u:secret@/db?colour=red";
        else if (case_ == "foreign")
            uri = "mysql://u@host/db";
        else if (case_ == "down")
            uri = "postgresql://lirvena@/lirvena_test?host=/nonexistent";
        else if (case_ == "password")
            uri = "postgresql://lirvena_pw:secret@/lirvena_test?host=" + socket;
        QTemporaryDir dir;
        if (case_ == "newer") {
            QCOMPARE(cli({"--data-dir", dir.path(), "--db", uri, "init"}).code, 0);
            Database db;
            db.open(uri);
            db.exec("UPDATE LirvenaBooks SET Version = 99");
        }
        // A reading command and check must both fail the same way: exit code 1, one line on
        // stderr, nothing on stdout, and never the password given in the address.
        for (const char *command : {"stock", "check"}) {
            const Run run = cli({"--data-dir", dir.path(), "--db", uri, command});
            QCOMPARE(run.code, 1);
            QVERIFY2(run.err.contains(cause), qPrintable(run.err));
            QCOMPARE(run.err.trimmed().count('\n'), 0);
            QVERIFY(run.out.isEmpty());
            QVERIFY(!run.err.contains("secret"));
        }
        // No failing command may fall back to creating a file in the data directory.
        QVERIFY(!QFile::exists(dir.filePath("Lirvena.mde")));
    }
};

QTEST_GUILESS_MAIN(TestCliPg)
#include "test_clipg.moc"
