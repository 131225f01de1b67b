// lirvena-cli's maintenance commands as scripts use them, and the same commands killed at
// chosen steps of their writes: afterwards the database passes its integrity check and holds
// the books either as before or as after, never anything in between.
#include "maintdb.h"
#include "ziptestutil.h"
#include "maint/backup.h"
#include "support/testprocess.h"

#include <QRandomGenerator>

namespace {

struct Run {
    int code;
    QString out;
    QString err;
};

// Built from the LIRVENA_BIN_DIR environment variable; when that is unset qEnvironmentVariable
// gives an empty string, and the path becomes "/lirvena-cli".
QString cliProgram()
{
    return qEnvironmentVariable("LIRVENA_BIN_DIR") + QStringLiteral("/lirvena-cli");
}

// A command that does not end in two minutes fails the test; it never reads as exit 0.
Run cli(const QString &dataDir, const QStringList &args)
{
    // Every call puts --data-dir first, so the command works on the test's own directory; the
    // 120000 ms limit is the two minutes named above.
    const ProcessRun run = runProcess(
        cliProgram(), QStringList{QStringLiteral("--data-dir"), dataDir} + args, 120000);
    // Both streams are decoded as UTF-8, so the Cyrillic messages compare exactly with the
    // QStringLiteral texts in the tests, trailing newline included.
    return {run.code, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// Runs the command until it reaches step and dies there.
bool stoppedAt(const QString &dataDir, const QStringList &args, const QString &step)
{
    // The step names come from the data rows below, such as "close:item:150" or "restore:rename";
    // the same --data-dir prefix as cli is added.
    return runStoppedAt(cliProgram(), QStringList{QStringLiteral("--data-dir"), dataDir} + args,
                        step);
}

// A month of goods with their receipts and issues.
void fillMonth(MaintDb &m, int goods, int movements)
{
    // The inserts are wrapped in one BEGIN/COMMIT, so the 6000 or 60000 rows the tests ask for
    // land as a single commit.
    m.db.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < goods; ++i)
        m.db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) "
                                 "VALUES (:n, :k, :s)"),
                  {{"n", QStringLiteral("Товар %1").arg(i)}, {"k", i * 10000}, {"s", i * 70000}});
    // When i % 3 is nonzero the row goes to RasxSklad, so two of every three rows are issues: i=0
    // goes to PrihSklad, i=1 and i=2 to RasxSklad, i=3 to PrihSklad. The good cycles through
    // 1..goods, so with goods=300, i=300 points at good 1 again. goods must be above zero, because
    // it is the divisor.
    for (int i = 0; i < movements; ++i) {
        const char *table = i % 3 ? "RasxSklad" : "PrihSklad";
        m.db.exec(QStringLiteral("INSERT INTO %1 (IDMatSklad, Kol, Sum, Date, NoDoc) "
                                 "VALUES (:i, 10000, 123400, '2026-03-04', 1)")
                      .arg(QLatin1String(table)),
                  {{"i", 1 + i % goods}});
    }
    m.db.exec(QStringLiteral("COMMIT"));
}

// QFile::copy does not overwrite an existing file, so the target is removed first; the result is
// false if the copy still fails.
bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

// Each private slot is one test. It drives the built lirvena-cli as a separate process and checks
// its exit code, its stdout and stderr, and the books left in the data directory.
class TestMaintCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without --yes the close is refused with exit code 2, an empty stdout, a stderr that names
    // --yes and untouched books. With --yes it prints the path of the archive it made before
    // closing.
    void closeMonthNeedsYes()
    {
        MaintDb m;
        m.month();
        const QString books = m.books();
        // The test's connection is closed before the CLI runs, so the child process is the only
        // one using the file.
        m.db.close();
        const Run refused = cli(m.dataDir(), {QStringLiteral("close-month")});
        QCOMPARE(refused.code, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY(refused.err.contains(QStringLiteral("--yes")));
        QCOMPARE(MaintDb::booksAt(m.path()), books);

        const Run done = cli(m.dataDir(), {QStringLiteral("close-month"), QStringLiteral("--yes")});
        QCOMPARE(done.code, 0);
        // A successful close prints only the archive path, so the trimmed stdout is that path.
        const QString archive = done.out.trimmed();
        QVERIFY(archive.endsWith(QStringLiteral("-before-close.zip")));
        QVERIFY(QFileInfo::exists(archive));
        QVERIFY(MaintDb::booksAt(m.path()) != books);
        QTemporaryDir back;
        // Restoring into an empty temporary directory creates Lirvena.mde there, and its books
        // must equal the ones taken before the close.
        QCOMPARE(cli(back.path(), {QStringLiteral("restore"), archive}).code, 0);
        QCOMPARE(MaintDb::booksAt(back.filePath(QStringLiteral("Lirvena.mde"))), books);
    }

    // months lists the closed months; report, journal and grand-money with --close N give
    // what they gave just before that close, and grand-money writes nothing then; a close
    // that does not exist, a period outside the month and a --close that is no number are
    // refused with one Russian line.
    void closedMonthCommands()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        QCOMPARE(cli(d, {QStringLiteral("init"), QStringLiteral("--demo")}).code, 0);
        const QString header =
            QStringLiteral("IDClose,Period,ClosedAt,Receipts,Issues,Revenue,Points,Paid\n");
        // Before any close, months prints only the CSV header line.
        QCOMPARE(cli(d, {QStringLiteral("months")}).out, header);
        const Run none = cli(d, {QStringLiteral("journal"), QStringLiteral("sales"),
                                 QStringLiteral("--close"), QStringLiteral("1")});
        QCOMPARE(none.code, 1);
        QVERIFY(none.out.isEmpty());
        QCOMPARE(none.err, QStringLiteral("journal: Закрытого месяца № 1 нет: список закрытых "
                                          "месяцев выводит команда months\n"));
        // The stdout of grand-money is kept, and its SumGrand= value is checked later against the
        // row the close records.
        QCOMPARE(cli(d, {QStringLiteral("grand")}).code, 0);
        const Run money = cli(d, {QStringLiteral("grand-money")});
        QCOMPARE(money.code, 0);

        // from and to span the current calendar month, which is the month the close below records.
        const QDate today = QDate::currentDate();
        const QString from = QDate(today.year(), today.month(), 1).toString(Qt::ISODate);
        const QString to = QDate(today.year(), today.month(), today.daysInMonth())
                               .toString(Qt::ISODate);
        QTemporaryDir files;
        // Each command's standard output and the CSV file it writes.
        const auto outputs = [&](const QStringList &close) {
            QStringList all;
            const QList<QStringList> commands = {
                {"report", "ROborot"},
                {"report", "RVedLinePV"},
                {"report", "RVedPV"},
                {"report", "RVedGrand"},
                {"report", "RAnalizRent", "--from", from, "--to", to},
                {"report", "RChart", "--from", from, "--to", to},
                {"report", "RGurRasx", "--sort", "Sum"},
                {"report", "RGurPrih", "--dates", from, to},
                {"journal", "sales", "--sort", "IDKlient"},
                {"journal", "purchases", "--docs", "1", "3"},
                {"grand-money"},
            };
            for (const QStringList &c : commands) {
                const QString csv = files.filePath(QStringLiteral("out.csv"));
                // The CSV file is removed first, so a file left by the previous command is never
                // read as this one's output.
                QFile::remove(csv);
                const bool writes = c.first() != QLatin1String("journal");
                const Run r = cli(d, c + close
                                         + (writes ? QStringList{QStringLiteral("--csv"), csv}
                                                   : QStringList()));
                all << c.join(u' ') + QStringLiteral(" -> %1 %2").arg(r.code).arg(r.err) + r.out;
                if (writes)
                    all << QString::fromUtf8(readFile(csv));
            }
            return all;
        };
        const QStringList before = outputs({});
        // More than 100 lines in total guards against the comparison passing on empty or refused
        // outputs.
        QVERIFY(before.join(QString()).count(u'\n') > 100);
        QCOMPARE(cli(d, {QStringLiteral("close-month"), QStringLiteral("--yes")}).code, 0);
        const Run months = cli(d, {QStringLiteral("months")});
        QCOMPARE(months.code, 0);
        const QStringList lines = months.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // lines[0] is the header; lines[1] must start with IDClose 1, the current yyyy-MM and
        // today's ISO date.
        QVERIFY2(lines[1].startsWith(QStringLiteral("1,%1,%2,")
                                         .arg(today.toString(u"yyyy-MM"),
                                              today.toString(Qt::ISODate))),
                 qPrintable(lines[1]));
        // The row must end with the text that followed SumGrand= in the grand-money output taken
        // before the close.
        QVERIFY(lines[1].endsWith(
            money.out.section(QStringLiteral("SumGrand="), 1).trimmed()));

        const QString books = MaintDb::booksAt(QDir(d).filePath(QStringLiteral("Lirvena.mde")));
        // The same commands with --close 1 must reproduce the earlier outputs one by one.
        // Comparing per index makes a failure name the first entry that differs.
        const QStringList after = outputs({QStringLiteral("--close"), QStringLiteral("1")});
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(after[i], before[i]);
        // The books stay byte-for-byte as read before, which shows that grand-money wrote nothing
        // when given --close.
        QCOMPARE(MaintDb::booksAt(QDir(d).filePath(QStringLiteral("Lirvena.mde"))), books);
        // The current month is empty now.
        QVERIFY(cli(d, {QStringLiteral("journal"), QStringLiteral("sales")}).out.count(u'\n')
                == 1);

        // Each refusal must match its exit code exactly, leave stdout empty and write one stderr
        // line that starts with the given prefix.
        const auto refused = [&](const QStringList &args, int code, const QString &start) {
            const Run r = cli(d, args);
            QCOMPARE(r.code, code);
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.startsWith(start) && r.err.count(u'\n') == 1, qPrintable(r.err));
        };
        const QString csv = files.filePath(QStringLiteral("x.csv"));
        const QString nextMonth = QDate(today.year(), today.month(), 1).addMonths(1)
                                      .toString(Qt::ISODate);
        // The period runs into the first day of the next month, so it lies outside the closed
        // month and the command exits 1.
        refused({"report", "RChart", "--close", "1", "--from", from, "--to", nextMonth, "--csv",
                 csv},
                1, QStringLiteral("report: Период с "));
        refused({"report", "RVedPV", "--close", "2", "--csv", csv}, 1,
                QStringLiteral("report: Закрытого месяца № 2 нет"));
        // A --close value that is not a number gives exit 2 here, and so does the value -1 below,
        // unlike the missing close 2, which gives 1.
        refused({"report", "RVedPV", "--close", "первый", "--csv", csv}, 2,
                QStringLiteral("report: "));
        refused({"grand-money", "--close", "-1"}, 2, QStringLiteral("grand-money: "));
        // RCopyCheck refuses --close itself with exit 2, even though the other arguments are well
        // formed.
        refused({"report", "RCopyCheck", "--close", "1", "--doc", "1", "--date", from, "1=1",
                 "--pdf", csv},
                2, QStringLiteral("report: параметр --close"));
        // No refused command created x.csv.
        QVERIFY(!QFileInfo::exists(csv));

        // A backup keeps the closed months; a restored file made before them gets them.
        QTemporaryDir restored;
        const QString archive = files.filePath(QStringLiteral("with-months.zip"));
        QCOMPARE(cli(d, {QStringLiteral("backup"), archive}).code, 0);
        QCOMPARE(cli(restored.path(), {QStringLiteral("restore"), archive}).code, 0);
        QCOMPARE(cli(restored.path(), {QStringLiteral("months")}).out, months.out);
        {
            // The block ends before the next CLI call, so the older connection is gone by then.
            // Dropping every history table gives a file from before closed months existed.
            Database older;
            older.open(QDir(restored.path()).filePath(QStringLiteral("Lirvena.mde")));
            for (const auto &t : Schema::historyTables())
                older.exec(QStringLiteral("DROP TABLE %1").arg(t.name));
        }
        const QString olderArchive = files.filePath(QStringLiteral("older.zip"));
        QCOMPARE(cli(restored.path(), {QStringLiteral("backup"), olderArchive}).code, 0);
        // Restoring that older archive over d leaves months with just its header. A following
        // close must still succeed and add exactly one row: header plus row is two newlines.
        QCOMPARE(cli(d, {QStringLiteral("restore"), olderArchive}).code, 0);
        QCOMPARE(cli(d, {QStringLiteral("months")}).out, header);
        QCOMPARE(cli(d, {QStringLiteral("close-month"), QStringLiteral("--yes")}).code, 0);
        QCOMPARE(cli(d, {QStringLiteral("months")}).out.count(u'\n'), 2);
    }

    // A backup is written to the exact path given, and with no path the command exits 2. A restore
    // from an archive whose entry is named "../x" is refused without touching the books. A valid
    // archive then replaces another directory's books.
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
        // The archive holds one entry whose name starts with "..". The refusal must exit 1,
        // mention "..", and leave other's books exactly as they were.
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

    // A decimal comma is accepted and echoed as a point with four decimals, e.g. 150,5 becomes
    // 150.5000. Each refused call exits 1 or 2 with one stderr line.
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
        // The file is compared byte for byte, so even a partial write by a refused command would
        // fail the test.
        QCOMPARE(readFile(m.path()), before);
        // Quotes inside the value are kept as typed, and the firm output also lists INN.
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
        // Values exactly at the limits are accepted: RasxFirm at -1000000000 and ProcMain at 100.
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
        // r[0] is the single pair passed to settings; r[1] is the exact stderr text expected,
        // newline included.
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
        // The leftovers are made under a process id that has ended. stock must leave every one of
        // them, while settings, run with no pairs, must remove them all and keep Lirvena.mde.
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
        // The archive is written in-process by Backup::write, not through the CLI.
        Backup::write(source.db, archive);
        makeLeftovers(m.dataDir(), endedProcessId());
        QCOMPARE(cli(m.dataDir(), {QStringLiteral("restore"), archive}).code, 0);
        QCOMPARE(dataDirEntries(m.dataDir()).filter(QStringLiteral("Lirvena-")), QStringList());
        QCOMPARE(dataDirEntries(m.dataDir()).filter(QStringLiteral(".part")), QStringList());
    }

    // Killed inside the close's transaction (after its first item, at a random one, in the
    // middle, with the closed month's record opened, with the rows moved into it, after the
    // deletions) the books and the closed months stay as before; killed right after the
    // commit they are as after. The same over a file that holds a closed month already.
    void closeKilledAtItsSteps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("second");
        // bounded(1, 301) excludes its upper bound, so the item falls in 1..300, the 300 goods
        // fillMonth creates. It is drawn once, so the first and second close rows share the same
        // item.
        const QString random = QStringLiteral("close:item:%1")
                                   .arg(QRandomGenerator::global()->bounded(1, 301));
        // Each of the eight steps is listed twice, the second time tagged "second close, ". Only
        // "committed" expects the books as after the close.
        for (const bool second : {false, true}) {
            const char *tag = second ? "second close, " : "";
            const auto row = [&](const char *name, const QString &step, bool closed) {
                QTest::addRow("%s%s", tag, name) << step << closed << second;
            };
            row("first item", QStringLiteral("close:item:1"), false);
            row("random item", random, false);
            row("middle item", QStringLiteral("close:item:150"), false);
            row("record opened", QStringLiteral("close:archive-opened"), false);
            row("rows part moved", QStringLiteral("close:slice:2"), false);
            row("rows moved", QStringLiteral("close:archived"), false);
            row("deletions", QStringLiteral("close:deletes"), false);
            row("committed", QStringLiteral("close:committed"), true);
        }
    }

    void closeKilledAtItsSteps()
    {
        QFETCH(QString, step);
        QFETCH(bool, closed);
        QFETCH(bool, second);
        MaintDb m;
        fillMonth(m, 300, 6000);
        // For a second close the month is first closed through the CLI. Then 900 new rows dated
        // 2026-04-07 are added, alternating PrihSklad and RasxSklad over goods 1..300, so the next
        // close has rows to move.
        if (second) {
            m.db.close();
            QCOMPARE(cli(m.dataDir(), {QStringLiteral("close-month"), QStringLiteral("--yes")})
                         .code,
                     0);
            m.db.open(m.path());
            m.db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 900; ++i)
                m.db.exec(QStringLiteral("INSERT INTO %1 (IDMatSklad, Kol, Sum, Date, NoDoc) "
                                         "VALUES (:i, 20000, 5000, '2026-04-07', 2)")
                              .arg(QLatin1String(i % 2 ? "RasxSklad" : "PrihSklad")),
                          {{"i", 1 + i % 300}});
            m.db.exec(QStringLiteral("COMMIT"));
        }
        const QString before = m.books();
        // The books text carries the count of closed months as "ClosedMonth=N:", 0 or 1 here and
        // one more after the close.
        QVERIFY(before.contains(QStringLiteral("ClosedMonth=%1:").arg(second ? 1 : 0)));
        m.db.close();
        QTemporaryDir store;
        const QString pristine = store.filePath(QStringLiteral("pristine.mde"));
        // A byte copy is taken before the full close runs, so the killed close below starts from
        // exactly the same file.
        QVERIFY(copyFile(m.path(), pristine));
        // The books after a close that ran to its end.
        const Run done =
            cli(m.dataDir(), {QStringLiteral("close-month"), QStringLiteral("--yes")});
        QCOMPARE(done.code, 0);
        const QString after = MaintDb::booksAt(m.path());
        QVERIFY(after != before);
        QVERIFY(after.contains(QStringLiteral("ClosedMonth=%1:").arg(second ? 2 : 1)));

        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Lirvena.mde"));
        // The kill happens on the copy in a fresh directory, because m.path() already holds the
        // completed close.
        QVERIFY(copyFile(pristine, db));
        QVERIFY(stoppedAt(dir.path(), {QStringLiteral("close-month"), QStringLiteral("--yes")},
                          step));
        QString integrity;
        const QString books = MaintDb::booksAt(db, &integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        // The books are compared as whole strings: any state between before and after fails.
        QVERIFY(books == (closed ? after : before));
    }

    // Killed while unpacking, just before the database is put in place and just after, the
    // restore leaves the old books or the archive's, and its folder goes with the next
    // command that writes.
    void restoreKilledAtItsSteps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("restored");
        // "restore:chunk:2" stops the restore partway through unpacking, with the old database
        // still in place.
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
        // A killed restore leaves a .Lirvena-restore- entry in the data directory, which the
        // following settings call must remove.
        QVERIFY(!dataDirEntries(target.dataDir())
                     .filter(QStringLiteral(".Lirvena-restore-"))
                     .isEmpty());
        QString integrity;
        const QString books = MaintDb::booksAt(target.path(), &integrity);
        QCOMPARE(integrity, QStringLiteral("ok"));
        QVERIFY(books == (restored ? after : before));
        // settings with no pairs counts as a writing command, and afterwards no entry starting
        // with .Lirvena- may remain.
        QCOMPARE(cli(target.dataDir(), {QStringLiteral("settings")}).code, 0);
        QCOMPARE(dataDirEntries(target.dataDir()).filter(QStringLiteral(".Lirvena-")),
                 QStringList());
    }
};

// The tests need no GUI, so the test main runs them without one.
QTEST_GUILESS_MAIN(TestMaintCli)
#include "test_maintcli.moc"
