// Several writers on the same books at once, as two desks or a desk and a script meet them:
// every sale reported posted is there whole under a number of its own, and the bonus run
// reads one state of the sales, never half of one.
#include "db/database.h"
#include "db/statement.h"
#include "support/pgtestdb.h"
#include "support/testprocess.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <optional>

namespace {

QString cliPath() { return qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli"; }

// A shell loop of n sales of one client, each of one unit of item 4 and two of item 5, on
// the books named by `books` (the options that name them); it prints "ok NUMBER" for a sale
// posted and "fail CODE" for one refused.
QStringList sellLoop(const QStringList &books, int client, int n)
{
    const QString script = QStringLiteral(
        "cli=\"$0\"; client=\"$1\"; n=\"$2\"; shift 3; "
        "for i in $(seq \"$n\"); do "
        "if out=$(\"$cli\" \"$@\" sell --client \"$client\" 4=1 5=2); then echo \"ok $out\"; "
        "else echo \"fail $?\"; fi; done");
    return QStringList{"-c", script, cliPath(), QString::number(client), QString::number(n), "--"}
           + books;
}

struct Outcome {
    QList<qint64> posted;
    int refused = 0;
};

Outcome outcomeOf(const ProcessRun &run)
{
    Outcome o;
    for (const QByteArray &line : run.out.split('\n')) {
        if (line.startsWith("ok "))
            o.posted << line.mid(3).trimmed().toLongLong();
        else if (line.startsWith("fail "))
            ++o.refused;
    }
    return o;
}

qint64 scalar(Database &db, const QString &sql)
{
    return db.scalar(sql).toLongLong();
}

} // namespace

class TestDesks : public QObject
{
    Q_OBJECT
private:
    QString makeBooks(QTemporaryDir &dir)
    {
        const ProcessRun made = runProcess(cliPath(), {"--data-dir", dir.path(), "init", "--demo"});
        [&] { QCOMPARE(made.code, 0); }();
        return dir.filePath("Lirvena.mde");
    }

private Q_SLOTS:
    void twoWritersGetNumbersOfTheirOwn_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("books in a file") << false;
        QTest::newRow("books on a server") << true;
    }
    void twoWritersGetNumbersOfTheirOwn()
    {
        QFETCH(bool, server);
        QTemporaryDir dir;
        std::optional<PgTestDatabase> pg;
        QStringList books{"--data-dir", dir.path()};
        QString location;
        if (server) {
            if (PgTestDatabase::serverUri().isEmpty())
                QSKIP("no test server (LIRVENA_TEST_PG)");
            pg.emplace();
            books << "--db" << pg->uri();
            location = pg->uri();
            QCOMPARE(runProcess(cliPath(), books + QStringList{"init", "--demo"}).code, 0);
        } else {
            location = makeBooks(dir);
        }
        qint64 before = 0, linesBefore = 0;
        {
            Database db;
            db.open(location);
            before = scalar(db, "SELECT coalesce(max(NoDoc), 0) FROM RasxSklad");
            linesBefore = scalar(db, "SELECT count(*) FROM RasxSklad");
        }
        const QList<ProcessRun> runs =
            runTogether("bash", {sellLoop(books, 1, 50), sellLoop(books, 2, 50)}, 180000);
        QSet<qint64> numbers;
        for (const ProcessRun &run : runs) {
            QCOMPARE(run.code, 0);
            const Outcome o = outcomeOf(run);
            // A writer waits for the other rather than being refused.
            QVERIFY2(o.refused == 0, run.err.constData());
            QCOMPARE(o.posted.size(), 50);
            for (qint64 n : o.posted)
                numbers.insert(n);
        }
        QCOMPARE(numbers.size(), 100);

        Database db;
        db.open(location);
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(scalar(db, "SELECT count(*) FROM RasxSklad") - linesBefore, 200);
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(DISTINCT NoDoc) FROM RasxSklad "
                                           "WHERE NoDoc > %1").arg(before)),
                 100);
        // Each number belongs to one client and holds both lines of its sale.
        for (qint64 n : numbers) {
            Statement doc(db, "SELECT count(*), count(DISTINCT IDKlient), "
                              "sum(CASE WHEN IDMatSklad = 4 AND Kol = 10000 THEN 1 ELSE 0 END), "
                              "sum(CASE WHEN IDMatSklad = 5 AND Kol = 20000 THEN 1 ELSE 0 END) "
                              "FROM RasxSklad WHERE NoDoc = :n");
            doc.bind("n", n);
            QVERIFY(doc.step());
            QVERIFY2(doc.int64(0) == 2 && doc.int64(1) == 1 && doc.int64(2) == 1
                         && doc.int64(3) == 1,
                     qPrintable(QStringLiteral("документ %1").arg(n)));
        }
    }

    void bonusRunSeesOneStateOfTheSales()
    {
        QTemporaryDir dir;
        const QString file = makeBooks(dir);
        qint64 before = 0;
        {
            Database db;
            db.open(file);
            before = scalar(db, "SELECT coalesce(max(NoDoc), 0) FROM RasxSklad");
        }
        const QString grandScript = QStringLiteral(
            "sleep 0.3; \"$0\" --data-dir \"$1\" grand");
        const QList<ProcessRun> runs = runTogether(
            "bash", {sellLoop({"--data-dir", dir.path()}, 3, 30),
                     {"-c", grandScript, cliPath(), dir.path()}},
            180000);
        QCOMPARE(runs[1].code, 0);
        const Outcome sales = outcomeOf(runs[0]);
        QCOMPARE(sales.posted.size() + sales.refused, 30);

        // Every sale reported posted is there; none refused left a line.
        Database db;
        db.open(file);
        QCOMPARE(db.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM RasxSklad WHERE IDKlient = 3 "
                                           "AND NoDoc > %1").arg(before)),
                 2 * sales.posted.size());
        // The points written are those of the sales up to some sale of the loop: the run read
        // the books between two commits. Each prefix is tried on a copy.
        const auto pointsOf = [](Database &books) {
            QStringList points;
            Statement st(books, "SELECT IDKlient, PV FROM SprKlient ORDER BY IDKlient");
            while (st.step())
                points << QStringLiteral("%1=%2").arg(st.int64(0)).arg(st.int64(1));
            return points;
        };
        const QStringList written = pointsOf(db);
        db.close();
        QList<qint64> order = sales.posted;
        std::sort(order.begin(), order.end());
        bool matched = false;
        for (qsizetype kept = 0; kept <= order.size() && !matched; ++kept) {
            QTemporaryDir copyDir;
            QVERIFY(QFile::copy(file, copyDir.filePath("Lirvena.mde")));
            {
                Database copy;
                copy.open(copyDir.filePath("Lirvena.mde"));
                if (kept < order.size())
                    copy.exec(QStringLiteral("DELETE FROM RasxSklad WHERE IDKlient = 3 AND "
                                             "NoDoc >= %1").arg(order[kept]));
            }
            QCOMPARE(runProcess(cliPath(), {"--data-dir", copyDir.path(), "grand"}).code, 0);
            Database copy;
            copy.open(copyDir.filePath("Lirvena.mde"));
            matched = pointsOf(copy) == written;
        }
        QVERIFY2(matched, "the points match no state of the sales between two commits");
    }
};

QTEST_GUILESS_MAIN(TestDesks)
#include "test_desks.moc"
