/*
 * Benchmarks the maintenance work on copies of the large month, each against a command-line
 * reference. The month close is set against a sqlite3 script of the same statements, closed-month
 * statements against the current month's, the backup against zip -1, and the restore against unzip
 * plus an integrity check. benchMaintenance finds the tools, makes a temporary folder beside the
 * database and runs the four in that order. The closed-month statements read the copy left closed
 * by the last close run, and the restore uses the archive the backup returned. Every figure is the
 * median of kRepeats runs, the program and the reference alternating within each run. A Failed or
 * LirvenaError ends all of it with one line of output.
 */
#include "bench_maint.h"

#include "bonus/bonusreports.h"
#include "core/error.h"
#include "data/closedmonths.h"
#include "data/dmn.h"
#include "report/freport.h"
#include "db/database.h"
#include "maint/backup.h"
#include "maint/monthclose.h"
#include "db/schema.h"
#include "maint/restore.h"
#include "sales/salereports.h"
#include "warehouse/warehousereports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

// With three runs the median is the middle value of the sorted three.
constexpr int kRepeats = 3;
// The close as the shell runs it: the closed month's record with the clients, groups,
// organisation and goods, the carry-forward in one UPDATE, the closing balances, the
// movements moved by INSERT ... SELECT, the same two DELETEs; one transaction, the program's
// synchronous setting. Of the ways to write the UPDATE tried (correlated sums, UPDATE ...
// FROM a grouped UNION ALL) this one is the faster.
QByteArray closeScript()
{
    // The history tables and indexes come from Schema, so the shell's copy gets the same archive
    // tables the program's close creates.
    QByteArray sql = "PRAGMA synchronous=FULL;\nBEGIN;\n";
    for (const auto &t : Schema::historyTables())
        sql += Schema::createHistoryTableSql(t).toUtf8() + ";\n";
    for (const auto &ix : Schema::historyIndexes())
        sql += ix.sql.toUtf8() + ";\n";
    // Period is the year and month of the latest receipt or issue date, or the current month when
    // both tables are empty. Each archive row is tagged with max(IDClose), the record inserted
    // just before. ArxMatSklad is filled before the carry-forward so it keeps the opening
    // balances, and its End columns are then read from the updated MatSklad. coalesce makes a good
    // without movements, or with a null balance, count as 0. For example, balance 10, receipts 5
    // and issues 3 gives 12. The DELETEs come last because every step before them reads the
    // movements.
    sql +=
        "INSERT INTO ClosedMonth (Period, ClosedAt, Receipts, Issues, Revenue, Points, Paid,\n"
        " Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, ProcMain, ProcOf1Level,\n"
        " ProcOf2Level, ProcOf3Level)\n"
        " SELECT coalesce(substr((SELECT max(d) FROM (SELECT max(Date) AS d FROM PrihSklad\n"
        "  UNION ALL SELECT max(Date) FROM RasxSklad)), 1, 7), strftime('%Y-%m', 'now')),\n"
        " date('now'), (SELECT count(*) FROM PrihSklad), (SELECT count(*) FROM RasxSklad),\n"
        " (SELECT coalesce(sum(Sum), 0) FROM RasxSklad), (SELECT coalesce(sum(PV), 0)\n"
        " FROM RasxSklad), (SELECT coalesce(sum(Grand), 0) FROM SprKlient), Kval1, Kval2,\n"
        " Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, ProcMain, ProcOf1Level, ProcOf2Level,\n"
        " ProcOf3Level FROM Config ORDER BY IDConfig LIMIT 1;\n"
        "INSERT INTO ArxKlient SELECT (SELECT max(IDClose) FROM ClosedMonth), IDKlient,\n"
        " IDTopKlient, KlienteName, PV, Grand, DateLastSale FROM SprKlient ORDER BY rowid;\n"
        "INSERT INTO ArxGroup SELECT (SELECT max(IDClose) FROM ClosedMonth), IDGroup, NameGroup\n"
        " FROM SprGroup ORDER BY rowid;\n"
        "INSERT INTO ArxFirm SELECT (SELECT max(IDClose) FROM ClosedMonth), Name, RS, INN, KPP,\n"
        " FIOBuh, FIORuk, Adress, Bank, KS, Bik, Tel FROM Firm ORDER BY rowid;\n"
        "INSERT INTO ArxMatSklad (IDClose, IDMatSklad, NameSklad, IDGroup, EdIzm, Proizved,\n"
        " NameKlient, PriceSklad, PriceZakup, PV, OstKolVo, OstSum)\n"
        " SELECT (SELECT max(IDClose) FROM ClosedMonth), IDMatSklad, NameSklad, IDGroup, EdIzm,\n"
        " Proizved, NameKlient, PriceSklad, PriceZakup, PV, OstKolVo, OstSum FROM MatSklad\n"
        " ORDER BY rowid;\n"
        "UPDATE MatSklad SET\n"
        " OstKolVo = coalesce(OstKolVo, 0)\n"
        "  + coalesce((SELECT Sum(Kol) FROM PrihSklad p\n"
        "              WHERE p.IDMatSklad = MatSklad.IDMatSklad), 0)\n"
        "  - coalesce((SELECT Sum(Kol) FROM RasxSklad r\n"
        "              WHERE r.IDMatSklad = MatSklad.IDMatSklad), 0),\n"
        " OstSum = coalesce(OstSum, 0)\n"
        "  + coalesce((SELECT Sum(Sum) FROM PrihSklad p\n"
        "              WHERE p.IDMatSklad = MatSklad.IDMatSklad), 0)\n"
        "  - coalesce((SELECT Sum(Sum) FROM RasxSklad r\n"
        "              WHERE r.IDMatSklad = MatSklad.IDMatSklad), 0);\n"
        "UPDATE ArxMatSklad SET (OstKolVoEnd, OstSumEnd) = (SELECT OstKolVo, OstSum\n"
        " FROM MatSklad WHERE MatSklad.IDMatSklad = ArxMatSklad.IDMatSklad)\n"
        " WHERE IDClose = (SELECT max(IDClose) FROM ClosedMonth);\n"
        "INSERT INTO ArxPrihSklad SELECT (SELECT max(IDClose) FROM ClosedMonth), IDPrih,\n"
        " IDMatSklad, Kol, Price, Sum, Date, Postavchik, NoDoc FROM PrihSklad ORDER BY rowid;\n"
        "INSERT INTO ArxRasxSklad SELECT (SELECT max(IDClose) FROM ClosedMonth), IDRasx,\n"
        " IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, PV FROM RasxSklad ORDER BY rowid;\n"
        "DELETE FROM PrihSklad;\n"
        "DELETE FROM RasxSklad;\n"
        "COMMIT;\n";
    return sql;
}

// Carries the message that benchMaintenance prints; each helper throws it to stop the whole
// benchmark.
struct Failed {
    QString what;
};

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

QString fmt(double s)
{
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

// Sorts its own copy, so the caller's order is kept; for an even count it takes the upper of the
// two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a tool to its end and gives its standard output; a failure stops the benchmark.
QByteArray run(const QString &program, const QStringList &args, const QString &input = {})
{
    // Waits with no time limit. A failed start, a crash or a nonzero exit throws with the error
    // text and the tool's standard error. When input is given, that file becomes the tool's
    // standard input, which is how the close script reaches the shell.
    QProcess p;
    if (!input.isEmpty())
        p.setStandardInputFile(input);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw Failed{QStringLiteral("%1 failed: %2 %3")
                         .arg(program, p.errorString(),
                              QString::fromLocal8Bit(p.readAllStandardError()).trimmed())};
    return p.readAllStandardOutput();
}

// A fresh copy of the large month as dir/Lirvena.mde, without companion files.
QString freshCopy(const QString &dbPath, const QString &dir)
{
    // QFile::copy does not overwrite an existing file, so the old copy and its companion files are
    // removed first. A leftover -wal or -journal beside the new copy would otherwise be taken as
    // part of it.
    const QString copy = QDir(dir).filePath(QLatin1String(Database::FileName));
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(copy + QLatin1String(suffix));
    if (!QFile::copy(dbPath, copy))
        throw Failed{QStringLiteral("cannot copy %1 to %2").arg(dbPath, copy)};
    return copy;
}

// What the close leaves: the balances and the movements left, to see both did the same.
QString books(const QString &path)
{
    // The answers are joined with '/', so two closes compare equal only when balances, remaining
    // movement counts, archive counts and totals and the ClosedMonth figures all agree. total
    // gives 0.0 rather than null on empty tables. ClosedMonth is compared by Period, Receipts,
    // Issues, Revenue, Points, Paid and RasxFirm only.
    Database db;
    db.open(path, Database::Mode::ReadOnly);
    QStringList parts;
    for (const char *q :
         {"SELECT total(OstKolVo) FROM MatSklad", "SELECT total(OstSum) FROM MatSklad",
          "SELECT count(*) FROM PrihSklad", "SELECT count(*) FROM RasxSklad",
          "SELECT count(*) || ':' || total(Kol) || ':' || total(Sum) FROM ArxPrihSklad",
          "SELECT count(*) || ':' || total(Kol) || ':' || total(PV) FROM ArxRasxSklad",
          "SELECT count(*) || ':' || total(OstKolVoEnd) || ':' || total(OstSum) FROM ArxMatSklad",
          "SELECT count(*) || ':' || total(Grand) FROM ArxKlient",
          "SELECT group_concat(Period || ',' || Receipts || ',' || Issues || ',' || Revenue || "
          "',' || Points || ',' || Paid || ',' || RasxFirm) FROM ClosedMonth"})
        parts << db.scalar(QString::fromLatin1(q)).toString();
    return parts.join(u'/');
}

// The ratio is ours over the reference, e.g. 3.00 s against 2.00 s prints 1.50 x; the goal is only
// printed, not checked.
void line(QTextStream &out, const char *what, double ours, double reference,
          const char *referenceName)
{
    out << "maintenance: " << what << ": " << fmt(ours) << " vs " << referenceName << ' '
        << fmt(reference) << " = " << QString::number(ours / reference, 'f', 2)
        << " x (goal <= 2 x)" << Qt::endl;
}

void benchClose(QTextStream &out, const QString &dbPath, const QString &work,
                const QString &shell)
{
    // Written once and fed to the shell on every repeat.
    const QString script = QDir(work).filePath(QStringLiteral("close.sql"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(closeScript()) < 0)
            throw Failed{QStringLiteral("cannot write %1").arg(script)};
    }
    const QString oursDir = QDir(work).filePath(QStringLiteral("close"));
    const QString refDir = QDir(work).filePath(QStringLiteral("close-ref"));
    QDir().mkpath(oursDir);
    QDir().mkpath(refDir);
    std::vector<double> ours;
    std::vector<double> reference;
    int items = 0;
    // Every repeat closes fresh copies on both sides, since a close empties the movements; the
    // shell's run comes first.
    for (int i = 0; i < kRepeats; ++i) {
        const QString refCopy = freshCopy(dbPath, refDir);
        QElapsedTimer t;
        t.start();
        run(shell, {refCopy}, script);
        reference.push_back(seconds(t.nsecsElapsed()));

        const QString copy = freshCopy(dbPath, oursDir);
        t.start();
        {
            // Opened and closed as the shell does: the close's commit and the final checkpoint.
            Database db;
            db.open(copy);
            MonthClose close(db, oursDir);
            // The backup is measured on its own below, and the shell's script makes none.
            close.setWriteBackup(false);
            const MonthCloseResult r = close.run();
            if (!r.complete)
                throw Failed{QStringLiteral("the month close did not complete")};
            items = r.items;
        }
        // The time is taken after the block, so opening, the close and the Database's destruction
        // are all counted.
        ours.push_back(seconds(t.nsecsElapsed()));
        // Checked on the first repeat only: every repeat closes a copy of the same file.
        if (i == 0 && books(copy) != books(refCopy))
            throw Failed{QStringLiteral("the close and the shell's script disagree: %1 vs %2")
                             .arg(books(copy), books(refCopy))};
    }
    out << "maintenance: month close of " << items << " goods, median of " << kRepeats
        << " runs" << Qt::endl;
    line(out, "month close without the backup", median(ours), median(reference),
         "sqlite3 shell: the same record, UPDATE, INSERT ... SELECTs and 2 DELETEs");
}

// Each statement of the month prepared from a closed month's archive tables against the same
// statement of the current month it was closed from, in turns.
void benchClosedStatements(QTextStream &out, const QString &currentDir, const QString &closedDir)
{
    struct Printed {
        const char *name;
        QDate from;
        QDate to;
    };
    const Printed statements[] = {
        {"ROborot", {}, {}},
        {"RVedLinePV", {}, {}},
        {"RAnalizRent", QDate(2026, 3, 10), QDate(2026, 3, 12)},
        {"RChart", QDate(2026, 3, 1), QDate(2026, 3, 31)},
        {"RGurRasx", {}, {}},
    };
    // Each call builds its own data module and report module, so nothing opened by one run is
    // reused by the next. A closed run switches to the last month in ClosedMonths::list. The timer
    // starts after connection and registration and covers reading the data and preparing the
    // report. ROborot, RVedLinePV and RGurRasx get default dates.
    const auto prepare = [](const QString &dir, bool closed, const Printed &s) {
        TDMN dmn;
        dmn.connectOnly(dir, true);
        if (closed)
            dmn.showClosedMonth(ClosedMonths::list(dmn.db()).constLast().id);
        TFReport module(dmn);
        registerWarehouseReports(module, dmn);
        registerSalesReports(module, dmn);
        registerBonusReports(module, dmn);
        ReportRequest r;
        r.from = s.from;
        r.to = s.to;
        QElapsedTimer t;
        t.start();
        module.openDataFor(QString::fromLatin1(s.name));
        const auto report = module.prepareReport(QString::fromLatin1(s.name), r);
        return std::pair{seconds(t.nsecsElapsed()), report->pageCount()};
    };
    out << "maintenance: statements of the closed month (data read + prepare, median of "
        << kRepeats << " runs each, in turns with the current month's)" << Qt::endl;
    for (const Printed &s : statements) {
        std::vector<double> current;
        std::vector<double> closed;
        int pages = 0;
        int closedPages = 0;
        for (int i = 0; i < kRepeats; ++i) {
            // Current and closed alternate within each repeat, so a change in the machine's load
            // falls on both; the page counts kept are the last repeat's.
            const auto [c, p] = prepare(currentDir, false, s);
            const auto [a, q] = prepare(closedDir, true, s);
            current.push_back(c);
            closed.push_back(a);
            pages = p;
            closedPages = q;
        }
        if (pages != closedPages)
            throw Failed{QStringLiteral("%1: %2 pages in the current month, %3 closed")
                             .arg(QLatin1String(s.name))
                             .arg(pages)
                             .arg(closedPages)};
        out << "maintenance:   " << s.name << " (" << pages << " pages): closed "
            << fmt(median(closed)) << " vs current " << fmt(median(current)) << " = "
            << QString::number(median(closed) / median(current), 'f', 2)
            << " x (goal <= 1.5 x)" << Qt::endl;
    }
}

// Returns the archive the backup wrote, for the restore.
QString benchBackup(QTextStream &out, const QString &dbPath, const QString &work,
                    const QString &zip)
{
    // zip reads the original file while Backup::write reads the copy through one Database kept
    // open over all repeats. zip's flags are the fastest deflate, quiet output, no folder names in
    // the archive and no extra file attributes.
    const QString dir = QDir(work).filePath(QStringLiteral("backup"));
    QDir().mkpath(dir);
    const QString copy = freshCopy(dbPath, dir);
    const QString archive = QDir(work).filePath(QStringLiteral("Lirvena-bench.zip"));
    const QString refArchive = QDir(work).filePath(QStringLiteral("Lirvena-zip.zip"));
    std::vector<double> ours;
    std::vector<double> reference;
    Database db;
    db.open(copy);
    for (int i = 0; i < kRepeats; ++i) {
        QFile::remove(refArchive); // zip would add to an existing archive
        QElapsedTimer t;
        t.start();
        run(zip, {QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("-j"),
                  QStringLiteral("-X"), refArchive, dbPath});
        reference.push_back(seconds(t.nsecsElapsed()));

        t.start();
        Backup::write(db, archive);
        ours.push_back(seconds(t.nsecsElapsed()));
    }
    db.close();
    // Sizes in whole megabytes by integer division, e.g. 2 000 000 000 bytes prints 1907.
    out << "maintenance: database " << QFileInfo(dbPath).size() / (1 << 20)
        << " MB, archive " << QFileInfo(archive).size() / (1 << 20) << " MB (zip -1: "
        << QFileInfo(refArchive).size() / (1 << 20) << " MB)" << Qt::endl;
    line(out, "backup (snapshot, deflate 1, sync, read back)", median(ours), median(reference),
         "zip -1");
    return archive;
}

void benchRestore(QTextStream &out, const QString &dbPath, const QString &archive,
                  const QString &work, const QString &unzip, const QString &shell)
{
    const QString dir = QDir(work).filePath(QStringLiteral("restore"));
    const QString refDir = QDir(work).filePath(QStringLiteral("restore-ref"));
    QDir().mkpath(dir);
    QDir().mkpath(refDir);
    std::vector<double> ours;
    std::vector<double> reference;
    for (int i = 0; i < kRepeats; ++i) {
        QFile::remove(QDir(refDir).filePath(QLatin1String(Database::FileName)));
        QElapsedTimer t;
        // The reference time covers unpacking and the integrity check; the shell prints only "ok"
        // for a sound file, and anything else throws.
        t.start();
        run(unzip, {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"),
                    refDir});
        const QByteArray check =
            run(shell, {QDir(refDir).filePath(QLatin1String(Database::FileName)),
                        QStringLiteral("PRAGMA integrity_check;")});
        reference.push_back(seconds(t.nsecsElapsed()));
        if (check.trimmed() != "ok")
            throw Failed{QStringLiteral("integrity_check of the unpacked file: %1")
                             .arg(QString::fromUtf8(check))};

        // Puts in place the database the restore replaces; the copy is made before the timer
        // starts, so only the restore itself is timed.
        freshCopy(dbPath, dir); // the database the restore replaces
        t.start();
        RestorePlan plan(archive, dir);
        plan.commit();
        ours.push_back(seconds(t.nsecsElapsed()));
    }
    line(out, "restore (unpack, checks, integrity check, rename)", median(ours),
         median(reference), "unzip + sqlite3 PRAGMA integrity_check");
}

QString tool(const char *name)
{
    // The three folders are tried in order and the first executable is used.
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const QString path = QDir(QLatin1String(dir)).filePath(QLatin1String(name));
        if (QFileInfo(path).isExecutable())
            return path;
    }
    throw Failed{QStringLiteral("%1 is not installed (scripts/deps.sh installs it)")
                     .arg(QLatin1String(name))};
}

} // namespace

void benchMaintenance(QTextStream &out, const QString &dbPath)
{
    out << "== Maintenance: month close, backup, restore ==" << Qt::endl;
    try {
        const QString shell = tool("sqlite3");
        const QString zip = tool("zip");
        const QString unzip = tool("unzip");
        // Beside the large month, so that every copy and archive is on the same disk.
        QTemporaryDir work(QFileInfo(dbPath).absolutePath() + QStringLiteral("/maint-XXXXXX"));
        if (!work.isValid())
            throw Failed{QStringLiteral("no temporary folder beside %1").arg(dbPath)};
        benchClose(out, dbPath, work.path(), shell);
        benchClosedStatements(out, QFileInfo(dbPath).absolutePath(),
                              QDir(work.path()).filePath(QStringLiteral("close")));
        const QString archive = benchBackup(out, dbPath, work.path(), zip);
        benchRestore(out, dbPath, archive, work.path(), unzip, shell);
    } catch (const Failed &f) {
        out << "maintenance: " << f.what << Qt::endl;
    } catch (const LirvenaError &e) {
        out << "maintenance: " << e.message() << Qt::endl;
    }
}
