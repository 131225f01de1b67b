// lirvena-cli's maintenance commands as scripts use them, and the same commands killed at
// chosen steps of their writes: afterwards the database passes its integrity check and holds
// the books either as before or as after, never anything in between.
#include "maintdb.h"
#include "ziptestutil.h"
#include "maint/backup.h"
#include "support/testprocess.h"

namespace {

struct Run {
    int code;
    QString out;
    QString err;
};

QString cliProgram()
{
    return qEnvironmentVariable("LIRVENA_BIN_DIR") + QStringLiteral("/lirvena-cli");
}

// A command that does not end in two minutes fails the test; it never reads as exit 0.
Run cli(const QString &dataDir, const QStringList &args)
{
    const ProcessRun run = runProcess(
        cliProgram(), QStringList{QStringLiteral("--data-dir"), dataDir} + args, 120000);
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// Runs the command until it reaches step and dies there.
bool stoppedAt(const QString &dataDir, const QStringList &args, const QString &step)
{
    return runStoppedAt(cliProgram(), QStringList{QStringLiteral("--data-dir"), dataDir} + args,
                        step);
}

// A month of goods with their receipts and issues.
void fillMonth(MaintDb &m, int goods, int movements)
{
    m.db.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < goods; ++i)
        m.db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) "
                                 "VALUES (:n, :k, :s)"),
                  {{"n", QStringLiteral("Товар %1").arg(i)}, {"k", i * 10000}, {"s", i * 70000}});
    for (int i = 0; i < movements; ++i) {
        const char *table = i % 3 ? "RasxSklad" : "PrihSklad";
        m.db.exec(QStringLiteral("INSERT INTO %1 (IDMatSklad, Kol, Sum, Date, NoDoc) "
                                 "VALUES (:i, 10000, 123400, '2026-03-04', 1)")
                      .arg(QLatin1String(table)),
                  {{"i", 1 + i % goods}});
    }
    m.db.exec(QStringLiteral("COMMIT"));
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

class TestMaintCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void closeMonthNeedsYes()
    {
        MaintDb m;
        m.month();
        const QString books = m.books();
        m.db.close();
        const Run refused = cli(m.dataDir(), {QStringLiteral("close-month")});
        QCOMPARE(refused.code, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY(refused.err.contains(QStringLiteral("--yes")));
        QCOMPARE(MaintDb::booksAt(m.path()), books);

        const Run done = cli(m.dataDir(), {QStringLiteral("close-month"), QStringLiteral("--yes")});
        QCOMPARE(done.code, 0);
        const QString archive = done.out.trimmed();
        QVERIFY(archive.endsWith(QStringLiteral("-before-close.zip")));
        QVERIFY(QFileInfo::exists(archive));
        QVERIFY(MaintDb::booksAt(m.path()) != books);
        QTemporaryDir back;
        QCOMPARE(cli(back.path(), {QStringLiteral("restore"), archive}).code, 0);
        QCOMPARE(MaintDb::booksAt(back.filePath(QStringLiteral("Lirvena.mde"))), books);
    }

    void backupAndRestoreCommands()
    {
        MaintDb m;
        m.month();
        const QString books = m.books();
        m.db.close();
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("exactly.this"));
        const Run made = cli(m.dataDir(), {QStringLiteral("backup"), file});
        QCOMPARE(made.code, 0);
        QVERIFY(QFileInfo::exists(file)); // no ".zip" added here
        QCOMPARE(cli(m.dataDir(), {QStringLiteral("backup")}).code, 2);

        const QString bad = out.filePath(QStringLiteral("bad.zip"));
        QVERIFY(makeZip(bad, {{QStringLiteral("../x"), "x"}}));
        MaintDb other;
        other.item(QStringLiteral("Чужое"), "1", "1");
        const QString otherBooks = other.books();
        other.db.close();
        const Run refused = cli(other.dataDir(), {QStringLiteral("restore"), bad});
        QCOMPARE(refused.code, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY(refused.err.contains(QStringLiteral("..")));
        QCOMPARE(MaintDb::booksAt(other.path()), otherBooks);
        QCOMPARE(cli(other.dataDir(), {QStringLiteral("restore"), file}).code, 0);
        QCOMPARE(MaintDb::booksAt(other.path()), books);
    }

    void settingsAndFirm()
    {
        MaintDb m;
        m.db.close();
        const Run shown = cli(m.dataDir(), {QStringLiteral("settings")});
        QCOMPARE(shown.code, 0);
        QVERIFY(shown.out.contains(QStringLiteral("Kval1Stav=")));
        QVERIFY(shown.out.contains(QStringLiteral("ProcOf3Level=")));
        const Run set = cli(m.dataDir(),
                            {QStringLiteral("settings"), QStringLiteral("Kval1Stav=150,5"),
                             QStringLiteral("Level2=3"), QStringLiteral("Kval1=Бронза")});
        QCOMPARE(set.code, 0);
        QVERIFY(set.out.contains(QStringLiteral("Kval1Stav=150.5000\n")));
        QVERIFY(set.out.contains(QStringLiteral("Level2=3\n")));
        QVERIFY(set.out.contains(QStringLiteral("Kval1=Бронза\n")));
        const QByteArray before = readFile(m.path());
        const QStringList refusals[] = {
            {QStringLiteral("settings"), QStringLiteral("Nope=1")},
            {QStringLiteral("settings"), QStringLiteral("Level1=7")},
            {QStringLiteral("settings"), QStringLiteral("ProcMain=abc")},
            {QStringLiteral("settings"), QStringLiteral("Kval1=ok"), QStringLiteral("IDConfig=5")},
            {QStringLiteral("firm"), QStringLiteral("Name=") + QString(151, u'Я')},
            {QStringLiteral("firm"), QStringLiteral("Name")},
        };
        for (const QStringList &args : refusals) {
            const Run r = cli(m.dataDir(), args);
            QVERIFY2(r.code == 1 || r.code == 2, qPrintable(args.join(u' ')));
            QVERIFY(r.out.isEmpty());
            QCOMPARE(r.err.trimmed().count(u'\n'), 0);
        }
        QCOMPARE(readFile(m.path()), before);
        const Run firm = cli(m.dataDir(),
                             {QStringLiteral("firm"), QStringLiteral("Name=ООО \"Ромашка\"")});
        QCOMPARE(firm.code, 0);
        QVERIFY(firm.out.contains(QStringLiteral("Name=ООО \"Ромашка\"\n")));
        QVERIFY(firm.out.contains(QStringLiteral("INN=")));
    }

    // The settings take the limits of the settings window, named by the key typed.
    void settingsWithinTheirLimits()
    {
        MaintDb m;
        m.db.close();
        const Run atLimits = cli(m.dataDir(), {QStringLiteral("settings"),
                                               QStringLiteral("RasxFirm=-1000000000"),
                                               QStringLiteral("ProcMain=100")});
        QCOMPARE(atLimits.code, 0);
        QVERIFY(atLimits.out.contains(QStringLiteral("RasxFirm=-1000000000.0000\n")));
        const QByteArray before = readFile(m.path());
        const QStringList refusals[] = {
            {QStringLiteral("Kval1Stav=1000000000,0001"),
             QStringLiteral("settings: Kval1Stav: не больше 1 000 000 000\n")},
            {QStringLiteral("ProcMain=100,0001"),
             QStringLiteral("settings: ProcMain: от 0 до 100\n")},
            {QStringLiteral("ProcOf2Level=-1"),
             QStringLiteral("settings: ProcOf2Level: от 0 до 100\n")},
        };
        for (const QStringList &r : refusals) {
            const Run run = cli(m.dataDir(), {QStringLiteral("settings"), r[0]});
            QCOMPARE(run.code, 1);
            QVERIFY(run.out.isEmpty());
            QCOMPARE(run.err, r[1]);
        }
        QCOMPARE(readFile(m.path()), before);
    }

    // Leftovers of a killed backup or restore go with the next command that writes; a
    // command that only reads leaves the data directory as it is.
    void writingCommandsRemoveLeftovers()
    {
        MaintDb m;
        m.db.close();
        const QStringList leftovers = makeLeftovers(m.dataDir(), endedProcessId());
        QCOMPARE(cli(m.dataDir(), {QStringLiteral("stock")}).code, 0);
        for (const QString &l : leftovers)
            QVERIFY2(dataDirEntries(m.dataDir()).contains(l), qPrintable(l));
        QCOMPARE(cli(m.dataDir(), {QStringLiteral("settings")}).code, 0);
        for (const QString &l : leftovers)
            QVERIFY2(!dataDirEntries(m.dataDir()).contains(l), qPrintable(l));
        QVERIFY(dataDirEntries(m.dataDir()).contains(QStringLiteral("Lirvena.mde")));

        // The restore sweeps first as well.
        MaintDb source;
        source.month();
        QTemporaryDir store;
        const QString archive = store.filePath(QStringLiteral("month.zip"));
        Backup::write(source.db, archive);
        makeLeftovers(m.dataDir(), endedProcessId());
        QCOMPARE(cli(m.dataDir(), {QStringLiteral("restore"), archive}).code, 0);
        QCOMPARE(dataDirEntries(m.dataDir()).filter(QStringLiteral("Lirvena-")), QStringList());
        QCOMPARE(dataDirEntries(m.dataDir()).filter(QStringLiteral(".part")), QStringList());
    }

    // Killed inside the close's transaction (after its first item, in the middle, after the
    // deletions) the books stay as before; killed right after the commit they are as after.
    void closeKilledAtItsSteps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("closed");
        QTest::newRow("first item") << QStringLiteral("close:item:1") << false;
        QTest::newRow("middle item") << QStringLiteral("close:item:150") << false;
        QTest::newRow("deletions") << QStringLiteral("close:deletes") << false;
        QTest::newRow("committed") << QStringLiteral("close:committed") << true;
    }

    void closeKilledAtItsSteps()
    {
        QFETCH(QString, step);
        QFETCH(bool, closed);
        MaintDb m;
        fillMonth(m, 300, 6000);
        const QString before = m.books();
        m.db.close();
        QTemporaryDir store;
        const QString pristine = store.filePath(QStringLiteral("pristine.mde"));
        QVERIFY(copyFile(m.path(), pristine));
        // The books after a close that ran to its end.
        const Run done =
            cli(m.dataDir(), {QStringLiteral("close-month"), QStringLiteral("--yes")});
        QCOMPARE(done.code, 0);
        const QString after = MaintDb::booksAt(m.path());
        QVERIFY(after != before);

        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Lirvena.mde"));
        QVERIFY(copyFile(pristine, db));
        QVERIFY(stoppedAt(dir.path(), {QStringLiteral("close-month"), QStringLiteral("--yes")},
                          step));
        QString integrity;
        const QString books = MaintDb::booksAt(db, &integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QVERIFY(books == (closed ? after : before));
    }

    // Killed while unpacking, just before the database is put in place and just after, the
    // restore leaves the old books or the archive's, and its folder goes with the next
    // command that writes.
    void restoreKilledAtItsSteps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("restored");
        QTest::newRow("unpacking") << QStringLiteral("restore:chunk:2") << false;
        QTest::newRow("before the rename") << QStringLiteral("restore:rename") << false;
        QTest::newRow("after the rename") << QStringLiteral("restore:renamed") << true;
    }

    void restoreKilledAtItsSteps()
    {
        QFETCH(QString, step);
        QFETCH(bool, restored);
        MaintDb source;
        // More than two of the restore's 1 MB chunks.
        fillMonth(source, 3000, 60000);
        const QString after = source.books();
        QTemporaryDir store;
        const QString archive = store.filePath(QStringLiteral("month.zip"));
        Backup::write(source.db, archive);
        MaintDb target;
        target.month();
        const QString before = target.books();
        target.db.close();

        QVERIFY(stoppedAt(target.dataDir(), {QStringLiteral("restore"), archive}, step));
        QVERIFY(!dataDirEntries(target.dataDir())
                     .filter(QStringLiteral(".Lirvena-restore-"))
                     .isEmpty());
        QString integrity;
        const QString books = MaintDb::booksAt(target.path(), &integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QVERIFY(books == (restored ? after : before));
        QCOMPARE(cli(target.dataDir(), {QStringLiteral("settings")}).code, 0);
        QCOMPARE(dataDirEntries(target.dataDir()).filter(QStringLiteral(".Lirvena-")),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMaintCli)
#include "test_maintcli.moc"
