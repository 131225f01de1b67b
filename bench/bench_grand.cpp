#include "bench_grand.h"
#include "grandreference.h"
#include "largemonth.h"

#include "bonus/bonuscalc.h"
#include "core/error.h"
#include "db/database.h"
#include "db/statement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <unordered_map>

namespace {

constexpr const char *kShell = "/usr/bin/sqlite3";
constexpr int kRounds = 7;
// The per-client method is measured on an even sample of the clients within this budget.
constexpr qint64 kReferenceBudgetMs = 15000;

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

QString fmt(double s)
{
    return QString::number(s, 'f', 3) + QStringLiteral(" s");
}

// Processor time of the finished child processes, and of this process.
qint64 childrenCpuNs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000
           + (qint64(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

qint64 ownCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Timing {
    qint64 wallNs = -1;
    qint64 cpuNs = -1;
};

// One run of the shell reading every issue line, output thrown away; wallNs -1 on a failure.
Timing shellRead(const QString &dbPath, QString *error)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const qint64 cpu = childrenCpuNs();
    QElapsedTimer t;
    t.start();
    p.start(QString::fromLatin1(kShell), {dbPath, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad")});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("sqlite3 failed: ") + p.errorString() + u' '
                 + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return {};
    }
    return {t.nsecsElapsed(), childrenCpuNs() - cpu};
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 0);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::unordered_map<qint64, qint64> pointsByRow(Database &db)
{
    std::unordered_map<qint64, qint64> out;
    Statement st(db, QStringLiteral("SELECT rowid, PV FROM SprKlient"));
    while (st.step())
        out[st.int64(0)] = st.int64(1);
    return out;
}

} // namespace

void benchGrand(QTextStream &out, const QString &dbPath)
{
    out << "== Bonus calculation (grand) ==\n";
    if (!QFileInfo::exists(dbPath)) {
        QElapsedTimer t;
        t.start();
        generateLargeMonth(dbPath);
        out << "generated the large month in " << fmt(seconds(t.nsecsElapsed())) << '\n';
    }
    qint64 clients = 0;
    qint64 lines = 0;
    {
        Database db;
        db.open(dbPath);
        clients = db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient")).toLongLong();
        lines = db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toLongLong();
        // Fold the WAL into the file so the shell and the pass read the same pages.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    out << "database: " << dbPath << " (" << clients << " clients, " << lines
        << " issue lines)\n";

    Database db;
    db.open(dbPath);
    // The month's points first, untimed: last month's figures are made from them below.
    GrandCalculation(db).run();
    const qint64 withPoints =
        db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE PV <> 0")).toLongLong();
    // Each timed run starts from last month's figures, set untimed, so that it has as much
    // to write as a real month (a run finding every figure in place would dirty no page):
    //   usual: the clients with points had other points, and their payouts in Grand;
    //   every client: each row holds figures to replace.
    // The shell's read and the two runs take turns, so that a change in the machine's load
    // falls on all three; the ratio is taken within each round.
    const QString lastMonth[2] = {
        QStringLiteral("UPDATE SprKlient SET Grand=PV*3, PV=PV+10000 WHERE PV <> 0"),
        QStringLiteral("UPDATE SprKlient SET PV=10000 + rowid % 977, Grand=20000")};
    qint64 shellBest = -1;
    qint64 best[2] = {-1, -1};
    std::vector<double> ratios[2];
    std::vector<double> cpuRatios[2];
    std::vector<double> shellCpu;
    std::vector<double> cpu[2];
    GrandResult results[2];
    const QString loadBefore = loadAverage();
    for (int round = 0; round < kRounds; ++round) {
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QString error;
        const Timing shell = shellRead(dbPath, &error);
        if (shell.wallNs < 0) {
            out << error << '\n';
            return;
        }
        shellBest = shellBest < 0 ? shell.wallNs : std::min(shellBest, shell.wallNs);
        shellCpu.push_back(seconds(shell.cpuNs));
        for (int k = 0; k < 2; ++k) {
            db.exec(lastMonth[k]);
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            const qint64 cpu0 = ownCpuNs();
            QElapsedTimer t;
            t.start();
            GrandCalculation calc(db);
            results[k] = calc.run();
            const qint64 ns = t.nsecsElapsed();
            const qint64 cpuNs = ownCpuNs() - cpu0;
            best[k] = best[k] < 0 ? ns : std::min(best[k], ns);
            ratios[k].push_back(double(ns) / double(shell.wallNs));
            cpu[k].push_back(seconds(cpuNs));
            cpuRatios[k].push_back(double(cpuNs) / double(std::max<qint64>(shell.cpuNs, 1)));
        }
    }
    const GrandResult &result = results[0];
    const qint64 fastNs = best[0];
    out << "load average " << loadBefore << " before, " << loadAverage() << " after\n";
    out << "sqlite3 shell, SELECT IDKlient, PV FROM RasxSklad > /dev/null: "
        << fmt(seconds(shellBest)) << " (best of " << kRounds << "; processor time median "
        << fmt(median(shellCpu)) << ")\n";
    const auto ratioText = [&](int k) {
        const double m = median(ratios[k]);
        return QStringLiteral("%1x the shell's read (median of the rounds' ratios; best against "
                              "best %2x; processor time %3, %4x the shell's)")
            .arg(m, 0, 'f', 2)
            .arg(double(best[k]) / double(shellBest), 0, 'f', 2)
            .arg(fmt(median(cpu[k])))
            .arg(median(cpuRatios[k]), 0, 'f', 2);
    };
    out << "grand, reset + pass + points written, one transaction (" << withPoints
        << " clients with last month's points and payouts): " << fmt(seconds(best[0]))
        << " (best of " << kRounds << "), " << result.clients << " clients, total points "
        << result.totalPoints.toString(Currency::Format::Plain4) << '\n';
    out << "  " << ratioText(0) << " (goal <= 1.25x) "
        << (median(ratios[0]) <= 1.25 ? "ok" : "OVER THE GOAL") << '\n';
    out << "grand, the same with figures to replace on every client: " << fmt(seconds(best[1]))
        << " (best of " << kRounds << ")"
        << (results[1].totalPoints == result.totalPoints ? "" : ", TOTAL DIFFERS") << '\n';
    out << "  " << ratioText(1) << '\n';

    // The per-client method on an even sample, timed until the budget is spent; the points it
    // writes must equal the fast pass's. It starts from the run's reset, as a real run does:
    // rewriting a row with the value it already holds dirties no page and would flatter it.
    const std::unordered_map<qint64, qint64> fast = pointsByRow(db);
    db.exec(QStringLiteral("UPDATE SprKlient SET PV=0, Grand=0"));
    const int n = int(result.clients);
    int stride = std::max(1, n / 1000);
    int sampled = 0;
    qint64 refNs = 0;
    {
        // A first small sample tells how many clients the budget allows.
        QElapsedTimer t;
        t.start();
        sampled = referenceGrandPass(db, stride, 50);
        refNs = t.nsecsElapsed();
        const double perClient = double(refNs) / std::max(sampled, 1);
        const int affordable = int(double(kReferenceBudgetMs) * 1e6 / std::max(perClient, 1.0));
        const int wanted = std::clamp(affordable, 50, n);
        stride = std::max(1, n / wanted);
        t.restart();
        sampled = referenceGrandPass(db, stride, wanted);
        refNs = t.nsecsElapsed();
    }
    const std::unordered_map<qint64, qint64> ref = pointsByRow(db);
    int compared = 0;
    int differing = 0;
    {
        Statement st(db, QStringLiteral("SELECT rowid FROM SprKlient ORDER BY IDKlient"));
        int index = 0;
        while (st.step()) {
            if (index % stride == 0 && compared < sampled) {
                ++compared;
                const qint64 row = st.int64(0);
                if (fast.at(row) != ref.at(row))
                    ++differing;
            }
            ++index;
        }
    }
    // The client list is read once whatever the sample: counted once, not scaled up.
    QElapsedTimer fixedTimer;
    fixedTimer.start();
    referenceGrandPass(db, 1, 0);
    const qint64 fixedNs = std::min(fixedTimer.nsecsElapsed(), refNs);
    const double refTotal =
        double(fixedNs) + double(refNs - fixedNs) * double(n) / std::max(sampled, 1);
    out << "per-client queries (each row stored on its own): " << sampled << " of " << n
        << " clients (one in every " << stride << ") took " << fmt(seconds(refNs))
        << "; extrapolated linearly to all clients (the one read of the client list counted "
           "once): "
        << fmt(refTotal / 1e9) << '\n';
    const QString same =
        differing == 0 ? QStringLiteral("yes") : QStringLiteral("NO, %1 differ").arg(differing);
    out << "  sample's points equal the fast pass's: " << same << " (" << compared
        << " compared)\n";
    const double speedup = refTotal / double(fastNs);
    out << "  fast pass is " << QString::number(speedup, 'f', 1)
        << "x faster than the per-client method (need >= 30x) "
        << (speedup >= 30.0 ? "ok" : "TOO SLOW") << '\n';
    out.flush();
}
