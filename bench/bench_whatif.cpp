/*
 * Measures the what-if bonus runs on the given database. It reads the bonus settings, runs the
 * calculation once and fills the kept previews, all untimed. Then seven rounds pair a calculation
 * with a preview and take their ratio, the last two runs are compared, and 200 clients are
 * explained from today's data and from the last preview. The load average is printed before and
 * after so a busy machine can be told apart.
 */
#include "bench_whatif.h"

#include "bonus/bonuscalc.h"
#include "bonus/bonusruns.h"
#include "db/database.h"
#include "db/statement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kRounds = 7;

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Gives 0 on an empty vector, and the upper middle for an even count.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString range(const std::vector<double> &v, int digits)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    // With {3.2, 1.5} and digits = 1 this prints "1.5–3.2".
    return QStringLiteral("%1–%2").arg(*lo, 0, 'f', digits).arg(*hi, 0, 'f', digits);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The first field of /proc/loadavg is the one-minute load average; "?" is printed when the
    // file cannot be read.
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 0);
}

} // namespace

void benchWhatIf(QTextStream &out, const QString &dbPath)
{
    out << "== What-if bonus runs ==\n";
    Database db;
    db.open(dbPath);
    const BonusSettings config = BonusSettings::read(db);
    GrandCalculation(db).run();
    // Twenty previews first, untimed, so that every timed one also removes the oldest.
    BonusSettings other = config;
    // The second settings differ only by one in procMain, and previews alternate between the two.
    other.procMain = other.procMain + Currency::fromInt(1);
    for (int i = 0; i < BonusRuns::KeptPreviews; ++i)
        BonusRuns::preview(db, i % 2 ? other : config, QStringLiteral("bench"));
    out << "load average " << loadAverage() << " before\n";

    // The calculation from last month's figures and a preview take turns; the ratio is
    // taken within each round.
    std::vector<double> grandMs;
    std::vector<double> previewMs;
    std::vector<double> ratios;
    qint64 lastPreview = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Untimed: every client with non-zero PV gets new Grand and PV values before each round's
        // calculation.
        db.exec(QStringLiteral("UPDATE SprKlient SET Grand=PV*3, PV=PV+10000 WHERE PV <> 0"));
        // Checkpointing before each timed step means neither step starts with the previous write
        // still in the write-ahead log.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QElapsedTimer t;
        t.start();
        GrandCalculation(db).run();
        const qint64 g = t.nsecsElapsed();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        t.restart();
        lastPreview = BonusRuns::preview(db, round % 2 ? other : config, QStringLiteral("bench"));
        const qint64 p = t.nsecsElapsed();
        grandMs.push_back(ms(g));
        previewMs.push_back(ms(p));
        // The ratio is taken within one round, so both steps share that round's load: a preview of
        // 120 ms against a calculation of 100 ms gives 1.20, which still passes.
        ratios.push_back(double(p) / double(g));
    }
    const BonusRuns::RunInfo info = BonusRuns::runOrThrow(db, lastPreview);
    out << "grand (reset + pass + points written, from last month's figures): "
        << range(grandMs, 0) << " ms\n";
    out << "preview (the same pass, " << info.clients << " lines written into a run, the "
        << "oldest of " << BonusRuns::KeptPreviews << " previews removed): " << range(previewMs, 0)
        << " ms\n";
    out << "  preview / grand in the same round: median " << QString::number(median(ratios), 'f', 2)
        << "x, range " << range(ratios, 2) << "x (goal <= 1.2x) "
        << (median(ratios) <= 1.2 ? "ok" : "OVER THE GOAL") << '\n';

    // Two full runs side by side.
    std::vector<double> compareMs;
    size_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        const BonusRuns::Comparison c =
            BonusRuns::compare(db, {false, lastPreview - 1}, {false, lastPreview});
        compareMs.push_back(ms(t.nsecsElapsed()));
        rows = c.rows.size();
    }
    out << "compare two runs of " << rows << " lines (names joined): median "
        << QString::number(median(compareMs), 'f', 1) << " ms, range " << range(compareMs, 1)
        << " ms (goal <= 200 ms) " << (median(compareMs) <= 200 ? "ok" : "OVER THE GOAL") << '\n';

    // Explanations with contributors: random clients and the one with the most below him.
    std::vector<qint64> codes;
    {
        Statement st(db, QStringLiteral("SELECT IDKlient FROM SprKlient WHERE IDKlient IS NOT NULL"));
        while (st.step())
            codes.push_back(st.int64(0));
    }
    qint64 widest = 0;
    {
        // Picks the client with the most direct children, counting only parents that are
        // themselves clients.
        Statement st(db, QStringLiteral("SELECT IDTopKlient FROM SprKlient WHERE IDTopKlient IN "
                                        "(SELECT IDKlient FROM SprKlient) GROUP BY IDTopKlient "
                                        "ORDER BY count(*) DESC LIMIT 1"));
        if (st.step())
            widest = st.int64(0);
    }
    std::mt19937 rnd(7);
    std::vector<double> explainMs;
    std::vector<double> explainRunMs;
    size_t most = 0;
    for (int i = 0; i < 200; ++i) {
        // The first explanation is the widest client; the rest are drawn with a fixed seed, so the
        // same clients come up on every run.
        const qint64 code = i == 0 ? widest : codes[rnd() % codes.size()];
        QElapsedTimer t;
        t.start();
        const BonusRuns::Explanation e = BonusRuns::explainCurrent(db, code, true);
        explainMs.push_back(ms(t.nsecsElapsed()));
        most = std::max(most, e.contributors.size());
        t.restart();
        // The same client is explained from the last preview's run, timed separately.
        BonusRuns::explainRun(db, lastPreview, code, true);
        explainRunMs.push_back(ms(t.nsecsElapsed()));
    }
    out << "explain one client with contributors, today's data (200 clients, up to " << most
        << " contributors): median " << QString::number(median(explainMs), 'f', 2)
        << " ms, worst " << QString::number(*std::max_element(explainMs.begin(), explainMs.end()), 'f', 2)
        << " ms (goal <= 50 ms) "
        << (*std::max_element(explainMs.begin(), explainMs.end()) <= 50 ? "ok" : "OVER THE GOAL")
        << '\n';
    out << "  from a run: median " << QString::number(median(explainRunMs), 'f', 2)
        << " ms, worst "
        << QString::number(*std::max_element(explainRunMs.begin(), explainRunMs.end()), 'f', 2)
        << " ms\n";
    out << "load average " << loadAverage() << " after\n";
}
