/*
 * Times the client structure and its window on one database, and sets each figure against a bare
 * read of the issue lines. benchStructure first starts this same executable three times with
 * --measure-structure-data, so that measureStructureDataInThisProcess reads its memory from
 * /proc/self/status of a fresh process, and prints the one line each child writes. It then points
 * the global DMN at a local data module, opens TFStructure on it and times the load, expanding
 * clients, search with reveal and the downline command. Each repeated timing is reduced by spread
 * to a median with its low and high. DMN is cleared again before the module it points at goes out
 * of scope.
 */
#include "bench_structure.h"

#include "clients/clientstructure.h"
#include "clients/structureexport.h"
#include "clients/structuremodel.h"
#include "clients/ui/tfstructure.h"
#include "core/error.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/statement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

// Repetitions for the model re-reads, the window loads and each timed() action. In the window loop
// the first pass is the cold open, which leaves four in-place reads.
constexpr int kRepeats = 5;

// A line of /proc/self/status in kB: VmRSS now, VmHWM the peak. The peak of getrusage()
// would also hold what the parent had at the fork, which outlives the exec.
long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A status line looks like "VmRSS:    12345 kB". The key with its colon is matched at the
    // start of the line, the rest is trimmed and its first word parsed, which gives 12345. A file
    // that cannot be opened or a field that is absent gives 0.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return 0;
}

long peakKilobytes()
{
    // VmHWM is the high-water mark over the whole life of the process, so it also covers whatever
    // was resident before the measured step.
    return statusKilobytes("VmHWM");
}

long residentKilobytes()
{
    return statusKilobytes("VmRSS");
}

double ms(qint64 ns)
{
    // QElapsedTimer counts nanoseconds: 2,500,000 ns becomes 2.5 ms.
    return double(ns) / 1e6;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

// Takes the vector by value, so sorting leaves the caller's copy alone, and it needs at least one
// value. For an even count the upper middle is taken: {4,1,3,2} sorts to {1,2,3,4}, which gives a
// median of 3, a low of 1 and a high of 4.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

QString fmt(const Spread &s, const char *unit = "ms")
{
    // The placeholders are numbered, so %4 takes the unit even though it is filled last: a median
    // of 12.34, a low of 10 and a high of 15 print as "12.3 ms (10.0–15.0)".
    return QStringLiteral("%1 %4 (%2–%3)")
        .arg(s.median, 0, 'f', 1)
        .arg(s.low, 0, 'f', 1)
        .arg(s.high, 0, 'f', 1)
        .arg(QString::fromLatin1(unit));
}

// The reference: every issue line read once on one connection, as bare as a read can be.
double bareReadMs(const QString &dbPath)
{
    Database db;
    db.open(dbPath, Database::Mode::ReadOnly);
    // The timer starts after the open, so the connection's cost stays out of this figure, but
    // preparing the statement is inside it.
    QElapsedTimer t;
    t.start();
    Statement st(db, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad"));
    qint64 sum = 0;
    while (st.step())
        sum += st.int64(0) ^ st.int64(1);
    const double took = ms(t.nsecsElapsed());
    return sum == 42 ? took + 0.0 : took;  // the sum keeps the loop from being dropped
}

// The sqlite3 shell reading every issue line, output thrown away: the reference the bonus
// calculation's figure is given against. Best of three; negative when there is no shell.
double shellReadMs(const QString &dbPath)
{
    const QString shell = QStringLiteral("/usr/bin/sqlite3");
    if (!QFileInfo::exists(shell))
        return -1;
    double best = -1;
    // Each run is a new process, so the figure includes the shell's start-up and its opening of
    // the file. Only the fastest run is kept: 40, 35 and 38 ms give 35.
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(shell, {dbPath, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad")});
        // A run that fails to finish within ten minutes or exits non-zero makes the whole result
        // -1, even after earlier good runs.
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return -1;
        const double took = ms(t.nsecsElapsed());
        best = best < 0 ? took : std::min(best, took);
    }
    return best;
}

// Times action kRepeats times.
Spread timed(const std::function<void()> &action, int repeats = kRepeats)
{
    // Each call is timed on its own and reduced by spread, so repeats must be at least 1.
    std::vector<double> runs;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        action();
        runs.push_back(ms(t.nsecsElapsed()));
    }
    return spread(runs);
}

} // namespace

int measureStructureDataInThisProcess(const QString &dbPath, QTextStream &out)
{
    // This is the baseline. peak_added is the high-water mark right after the first read minus
    // this figure, and kept is the resident size at that same moment minus it.
    const long rssBefore = residentKilobytes();
    StructureModel model;
    QElapsedTimer t;
    t.start();
    // The first read is timed alone because it meets a cold process. Each later read replaces the
    // structure in the same model and adds one of the four warm timings.
    model.setStructure(ClientStructure::read(dbPath));
    const double first = ms(t.nsecsElapsed());
    const long peakAfter = peakKilobytes();
    const long rssAfter = residentKilobytes();
    std::vector<double> again;
    for (int i = 1; i < kRepeats; ++i) {
        QElapsedTimer r;
        r.start();
        model.setStructure(ClientStructure::read(dbPath));
        again.push_back(ms(r.nsecsElapsed()));
    }
    std::vector<double> reference;
    for (int i = 0; i < 3; ++i)
        reference.push_back(bareReadMs(dbPath));
    // Relies on setStructure having left a structure in the model.
    const ClientStructure &s = *model.structure();
    // threads prints the ideal thread count clamped to 1–4, so a machine with 8 cores prints 4.
    out << "first_ms=" << first << " again_ms=" << spread(again).median
        << " again_low=" << spread(again).low << " again_high=" << spread(again).high
        << " bare_read_ms=" << spread(reference).median
        << " peak_added_kb=" << (peakAfter - rssBefore)
        << " kept_kb=" << (rssAfter - rssBefore) << " clients=" << s.size()
        << " roots=" << s.rootCount() << " max_depth=" << s.extremes().maxDepth
        << " threads=" << std::clamp(QThread::idealThreadCount(), 1, 4) << Qt::endl;
    return 0;
}

void benchStructure(QTextStream &out, const QString &dbPath)
{
    out << "== Structure window ==" << Qt::endl;
    out << "cores: " << QThread::idealThreadCount() << Qt::endl;

    // The data and their memory, in a child process of their own.
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        // The child is this same executable, waited for without a time limit. Its trimmed standard
        // output is printed, and a child that prints nothing leaves an empty figure.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure-structure-data"), dbPath});
        child.waitForFinished(-1);
        out << "structure data (read + model), run " << run + 1 << ": "
            << QString::fromUtf8(child.readAllStandardOutput()).trimmed() << Qt::endl;
    }

    // The window itself, offscreen, on the data module's connection.
    TDMN dmn;
    // The window finds its data through the global DMN. It is reset at the end of the function,
    // before dmn is destroyed.
    DMN = &dmn;
    dmn.connectOnly(QFileInfo(dbPath).absolutePath(), true);
    {
        // The window lives in the inner block, so it is destroyed before DMN is cleared.
        TFStructure window;
        window.resize(1100, 640);
        // Opened, then read again four times as after a write: until the rows are painted.
        std::vector<double> readings;
        for (int i = 0; i < kRepeats; ++i) {
            // Each pass waits in an event loop of its own until loaded fires or sixty seconds
            // pass. A load that timed out shows up below as a missing structure and throws.
            QEventLoop wait;
            QObject::connect(&window, &TFStructure::loaded, &wait, &QEventLoop::quit);
            QTimer::singleShot(60000, &wait, &QEventLoop::quit);
            QElapsedTimer open;
            open.start();
            // Only the first pass opens the window with showClient. The rest reload, so
            // readings[0] is the open and readings 1 to 4 are the in-place reads.
            if (i == 0)
                window.showClient();
            else
                window.reload();
            wait.exec();
            if (!window.model()->structure())
                throw LirvenaError(QStringLiteral("the structure window did not load"));
            // repaint paints at once rather than queueing an update, so the time includes the
            // painted rows.
            window.view()->repaint();
            readings.push_back(ms(open.nsecsElapsed()));
        }
        out << "window opened with its data painted: " << QString::number(readings[0], 'f', 1)
            << " ms; read again in place: "
            << fmt(spread(std::vector<double>(readings.begin() + 1, readings.end())))
            << Qt::endl;

        const ClientStructure &s = *window.model()->structure();
        StructureModel &m = *window.model();
        // Clients to expand: the one with the longest first line, the largest root, and a
        // random sample of clients with a first line.
        std::vector<int> withChildren;
        // largestRoot needs at least one root, while longest and deepest start at client 0. The
        // comparisons are strict, so on a tie the earlier client is kept.
        int longest = 0, largestRoot = s.root(0), deepest = 0;
        for (int v = 0; v < s.size(); ++v) {
            if (s.childCount(v) > 0)
                withChildren.push_back(v);
            if (s.childCount(v) > s.childCount(longest))
                longest = v;
            if (s.depth(v) > s.depth(deepest))
                deepest = v;
        }
        for (int r : s.roots())
            if (s.downline(r) > s.downline(largestRoot))
                largestRoot = r;
        // A fixed seed gives the same sample on every run. The draws are with replacement, so a
        // client may come up more than once, for at most 202 expansions.
        QRandomGenerator rnd(20261213);
        std::vector<int> sample{longest, largestRoot};
        for (int i = 0; i < 200 && !withChildren.empty(); ++i)
            sample.push_back(withChildren[rnd.bounded(int(withChildren.size()))]);

        std::vector<double> expandRuns;
        double expandLongest = 0;
        for (int v : sample) {
            // The collapse, opening the ancestors, scrolling and the first repaint all happen
            // before the timer starts, so only the expand, the forced layout and the repaint are
            // measured.
            window.collapseEverything();
            const QModelIndex index = m.indexOf(v);
            QModelIndexList ancestors;
            for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
                ancestors << p;
            window.view()->expandMany(ancestors);
            window.view()->scrollTo(index);
            window.view()->repaint();
            QElapsedTimer t;
            t.start();
            window.view()->expand(index);
            window.view()->layoutNow();
            window.view()->repaint();
            const double took = ms(t.nsecsElapsed());
            expandRuns.push_back(took);
            // If the sample draws the longest client again, expandLongest keeps the last of its
            // timings.
            if (v == longest)
                expandLongest = took;
        }
        out << "expand a client (" << expandRuns.size() << " clients, the longest first line "
            << s.childCount(longest) << " clients: " << QString::number(expandLongest, 'f', 1)
            << " ms): " << fmt(spread(expandRuns)) << ", worst "
            << QString::number(spread(expandRuns).high, 'f', 1) << " ms" << Qt::endl;

        // Search as typed and reveal with Enter: the deepest client by code, clients by code
        // at random, and a name.
        std::vector<QString> texts{QString::number(s.code(deepest))};
        // The codes are picked by client index, so clients are chosen evenly whatever their code
        // values.
        for (int i = 0; i < 50; ++i)
            texts.push_back(QString::number(s.code(rnd.bounded(s.size()))));
        texts.push_back(s.name(deepest).toString());
        std::vector<double> searchRuns;
        double deepestMs = 0;
        for (const QString &text : texts) {
            window.collapseEverything();
            // Every search starts from the whole tree collapsed and painted, so earlier reveals do
            // not shorten the next one.
            window.showWhole();
            window.view()->repaint();
            QElapsedTimer t;
            t.start();
            window.searchEdit()->setText(text);
            // setText runs the search as typing would, and revealHit does what Enter does.
            window.revealHit();
            window.view()->repaint();
            const double took = ms(t.nsecsElapsed());
            searchRuns.push_back(took);
            // The match is on the text, so a random code equal to the deepest client's code
            // overwrites deepestMs.
            if (text == texts.front())
                deepestMs = took;
        }
        out << "search and reveal (" << searchRuns.size() << " searches; the deepest client, "
            << s.depth(deepest) << " generations down: " << QString::number(deepestMs, 'f', 1)
            << " ms): " << fmt(spread(searchRuns)) << ", worst "
            << QString::number(spread(searchRuns).high, 'f', 1) << " ms" << Qt::endl;

        // The downline of the largest root, every generation, as the command writes it.
        QTemporaryDir temp;
        const QString csv = temp.filePath(QStringLiteral("downline.csv"));
        QString ignored;
        // The command's messages are collected into a string nobody reads, so only the CSV writing
        // is measured.
        QTextStream quiet(&ignored);
        const qint64 rootCode = s.code(largestRoot);
        const Spread command = timed([&] {
            runDownlineCommand(dbPath, rootCode, -1, csv, quiet);
        });
        out << "downline " << rootCode << " (" << s.downline(largestRoot) + 1
            << " clients) to CSV: " << fmt(command) << Qt::endl;
        const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/lirvena-cli");
        // The whole-process figure is taken only when lirvena-cli sits beside this executable. It
        // includes the process start-up and overwrites the same CSV.
        if (QFileInfo::exists(cli)) {
            const Spread process = timed([&] {
                QProcess p;
                p.start(cli, {QStringLiteral("--data-dir"), QFileInfo(dbPath).absolutePath(),
                              QStringLiteral("downline"), QString::number(rootCode),
                              QStringLiteral("--csv"), csv});
                p.waitForFinished(-1);
            });
            out << "lirvena-cli downline " << rootCode << " --csv, whole process: "
                << fmt(process) << Qt::endl;
        }
        // Here the whole bareReadMs call is timed, so unlike bare_read_ms in the child's figures,
        // this one also includes opening the database.
        const Spread reference = timed([&] { bareReadMs(dbPath); }, 3);
        out << "reference, bare read of every issue line on one connection: " << fmt(reference)
            << Qt::endl;
        const double shell = shellReadMs(dbPath);
        // The ratio is the median in-place read over the shell's best: 120 ms against 40 ms prints
        // 3.00.
        if (shell >= 0)
            out << "reference, the sqlite3 shell reading every issue line: "
                << QString::number(shell, 'f', 1) << " ms (best of 3); the window's reading "
                << "in place is " << QString::number(spread(std::vector<double>(
                                                         readings.begin() + 1, readings.end()))
                                                         .median / shell, 'f', 2)
                << " × that, downline " << QString::number(command.median / shell, 'f', 2)
                << " ×" << Qt::endl;
    }
    DMN = nullptr;
}
