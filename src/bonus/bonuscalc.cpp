#include "bonuscalc.h"

#include "core/error.h"
#include "core/teststop.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/sqlfunction.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace {

bool g_running = false;

// Marks a pass as running for its lifetime, so a second start is refused.
class RunningGuard
{
public:
    RunningGuard()
    {
        if (g_running)
            throw LirvenaError(QStringLiteral("Расчет премиальных уже выполняется."));
        g_running = true;
    }
    ~RunningGuard() { g_running = false; }
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;
};

[[noreturn]] void overflow()
{
    throw LirvenaError(QStringLiteral("Переполнение: число слишком велико"));
}

Currency toCurrency(__int128 raw)
{
    if (raw > std::numeric_limits<qint64>::max() || raw < std::numeric_limits<qint64>::min())
        overflow();
    return Currency::fromRaw(qint64(raw));
}

__int128 addChecked(__int128 a, __int128 b)
{
    __int128 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        overflow();
    return r;
}

__int128 mulChecked(__int128 a, __int128 b)
{
    __int128 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        overflow();
    return r;
}

const QString kUpdateSql = QStringLiteral("UPDATE SprKlient SET PV=:b WHERE rowid=:r");

// Code -> slot: a plain array when the codes are dense enough, as they are when the
// directory proposes them, else a hash.
class CodeSlots
{
public:
    explicit CodeSlots(const std::vector<qint64> &ascending)
    {
        if (ascending.empty())
            return;
        const __int128 span = __int128(ascending.back()) - ascending.front();
        if (span < __int128(ascending.size()) * 4 + 1024) {
            m_low = ascending.front();
            m_dense.assign(size_t(span) + 1, -1);
            for (int i = 0; i < int(ascending.size()); ++i)
                m_dense[size_t(ascending[i] - m_low)] = i;
        } else {
            m_hash.reserve(ascending.size());
            for (int i = 0; i < int(ascending.size()); ++i)
                m_hash.emplace(ascending[i], i);
        }
    }
    int find(qint64 code) const
    {
        if (!m_dense.empty()) {
            if (code < m_low)
                return -1;
            const quint64 offset = quint64(code) - quint64(m_low);
            return offset < m_dense.size() ? m_dense[offset] : -1;
        }
        const auto it = m_hash.find(code);
        return it == m_hash.end() ? -1 : it->second;
    }

private:
    qint64 m_low = 0;
    std::vector<int> m_dense;
    std::unordered_map<qint64, int> m_hash;
};

} // namespace

BonusSettings BonusSettings::read(Database &db)
{
    BonusSettings s;
    Statement st(db,
                 QStringLiteral("SELECT Kval1Stav, Kva2Stav, ProcMain, ProcOf1Level, "
                                "ProcOf2Level, ProcOf3Level FROM Config "
                                "ORDER BY IDConfig LIMIT 1"));
    if (st.step()) {
        s.kval1Stav = st.currency(0);
        s.kva2Stav = st.currency(1);
        s.procMain = st.currency(2);
        s.procOf1Level = st.currency(3);
        s.procOf2Level = st.currency(4);
        s.procOf3Level = st.currency(5);
    }
    return s;
}

BonusSettings BonusSettings::fromConfig(const Dataset &config)
{
    BonusSettings s;
    if (!config.isOpen() || config.currentRow() < 0)
        return s;
    s.kval1Stav = config.currency(QStringLiteral("Kval1Stav"));
    s.kva2Stav = config.currency(QStringLiteral("Kva2Stav"));
    s.procMain = config.currency(QStringLiteral("ProcMain"));
    s.procOf1Level = config.currency(QStringLiteral("ProcOf1Level"));
    s.procOf2Level = config.currency(QStringLiteral("ProcOf2Level"));
    s.procOf3Level = config.currency(QStringLiteral("ProcOf3Level"));
    return s;
}

Currency bonusPoints(const BonusSettings &s, Currency o, Currency l1, Currency l2, Currency l3)
{
    if (o < s.kval1Stav)
        return Currency();
    // Percent × volume ÷ 100 in ten-thousandths is raw × raw ÷ 10^6.
    constexpr __int128 kDivisor = __int128(Currency::Scale) * 100;
    const qint64 own = roundedDivide(mulChecked(s.procMain.raw(), o.raw()), kDivisor);
    __int128 levels = mulChecked(s.procOf1Level.raw(), l1.raw());
    levels = addChecked(levels, mulChecked(s.procOf2Level.raw(), l2.raw()));
    if (o >= s.kva2Stav)
        levels = addChecked(levels, mulChecked(s.procOf3Level.raw(), l3.raw()));
    // R + the level terms rounded once: on a tie the last digit of R decides the direction.
    return toCurrency(roundedDivide(addChecked(mulChecked(own, kDivisor), levels), kDivisor));
}

std::vector<int> progressPercents(int n)
{
    std::vector<int> out;
    out.reserve(n > 0 ? n : 0);
    double p = 0;
    for (int i = 0; i < n; ++i) {
        p += 100.0 / n;
        out.push_back(int(std::nearbyint(p)));  // the default rounding: halves to even
    }
    return out;
}

QString progressTitle(int percent)
{
    return QString::number(percent) + QStringLiteral("% - выполнено");
}

// ---- The fast pass ----------------------------------------------------------------------------

GrandCalculation::GrandCalculation(Database &db) : m_db(db) {}

void GrandCalculation::setSettings(const BonusSettings &settings)
{
    m_settings = settings;
    m_haveSettings = true;
}

bool GrandCalculation::isRunning()
{
    return g_running;
}

void GrandCalculation::reset()
{
    if (g_running)
        throw LirvenaError(QStringLiteral("Расчет премиальных уже выполняется."));
    m_db.exec(QStringLiteral("UPDATE SprKlient SET PV=0, Grand=0"));
}

GrandResult GrandCalculation::run()
{
    // The reset and the pass are one transaction, committed only when the whole result is
    // written: a failure or a crash anywhere leaves last month's figures exactly.
    Transaction tx(m_db);
    reset();
    GrandResult result = pass();
    tx.commit();
    return result;
}

namespace {

// Everything a pass writes, worked out before the first row is touched.
struct GrandPlan {
    std::vector<qint64> rowIds;   // processing order: ascending IDKlient
    std::vector<QString> names;   // only when a progress window wants them
    std::vector<qint64> points;   // of the first `computed` clients
    int computed = 0;
    std::exception_ptr failure;   // why the client after them could not be computed
};

GrandPlan makePlan(Database &db, const BonusSettings &settings, bool wantNames)
{
    GrandPlan plan;
    // The clients in processing order. Codes are mapped to slots, one per distinct code,
    // so that a duplicated code (a foreign file without the unique index) behaves as the
    // per-client queries would: one volume, every holder counted as a child.
    std::vector<qint64> codes;         // distinct codes, ascending; the slot is the index
    std::vector<int> slotOf;           // client -> slot, -1 for a null code
    std::vector<qint64> tops;          // consultant code of each client
    std::vector<unsigned char> hasTop;
    {
        Statement st(db,
                     QStringLiteral("SELECT rowid, IDKlient, IDTopKlient, KlienteName "
                                    "FROM SprKlient ORDER BY IDKlient, rowid"));
        while (st.step()) {
            plan.rowIds.push_back(st.int64(0));
            if (st.isNull(1)) {
                slotOf.push_back(-1);
            } else {
                const qint64 code = st.int64(1);
                if (codes.empty() || codes.back() != code)
                    codes.push_back(code);
                slotOf.push_back(int(codes.size()) - 1);
            }
            hasTop.push_back(st.isNull(2) ? 0 : 1);
            tops.push_back(st.int64(2));
            if (wantNames)
                plan.names.push_back(st.text(3));
        }
    }
    const int n = int(plan.rowIds.size());
    const int slots = int(codes.size());
    const CodeSlots slotOfCode(codes);

    // Own volumes per code, summed exactly as Sum(PV) would.
    std::vector<__int128> volume(slots, 0);
    {
        Statement st(db, QStringLiteral("SELECT IDKlient, PV FROM RasxSklad"));
        while (st.step()) {
            if (st.isNull(0))
                continue;
            const int slot = slotOfCode.find(st.int64(0));
            if (slot < 0)
                continue;
            if (st.isInteger(1))
                volume[slot] += st.int64(1);
            else if (!st.isNull(1))
                volume[slot] += st.currency(1).raw();
        }
    }

    // Children of each slot (clients whose consultant code is that slot's code), kept as
    // compact arrays.
    std::vector<int> childStart(slots + 1, 0);
    std::vector<int> parentSlot(n, -1);
    for (int i = 0; i < n; ++i) {
        if (!hasTop[i])
            continue;
        const int slot = slotOfCode.find(tops[i]);
        if (slot >= 0) {
            parentSlot[i] = slot;
            ++childStart[slot + 1];
        }
    }
    for (int s = 0; s < slots; ++s)
        childStart[s + 1] += childStart[s];
    std::vector<int> children(childStart[slots]);
    {
        std::vector<int> fill(childStart.begin(), childStart.end() - 1);
        for (int i = 0; i < n; ++i)
            if (parentSlot[i] >= 0)
                children[fill[parentSlot[i]]++] = i;
    }

    // The level sums of every code at once: level k+1 of a code is the sum of level k over
    // its children. Loops and self-consultants are counted at each level they occur, as the
    // bounded descent counts them.
    const auto sumOverChildren = [&](const std::vector<__int128> &below) {
        std::vector<__int128> out(slots, 0);
        for (int s = 0; s < slots; ++s) {
            __int128 sum = 0;
            for (int k = childStart[s]; k < childStart[s + 1]; ++k) {
                const int cs = slotOf[children[k]];
                if (cs >= 0)
                    sum = addChecked(sum, below[cs]);
            }
            out[s] = sum;
        }
        return out;
    };
    const std::vector<__int128> level1 = sumOverChildren(volume);
    const std::vector<__int128> level2 = sumOverChildren(level1);
    const std::vector<__int128> level3 = sumOverChildren(level2);

    plan.points.reserve(n);
    try {
        for (int i = 0; i < n; ++i) {
            const int s = slotOf[i];
            const Currency points =
                s >= 0 ? bonusPoints(settings, toCurrency(volume[s]), toCurrency(level1[s]),
                                     toCurrency(level2[s]), toCurrency(level3[s]))
                       : bonusPoints(settings, Currency(), Currency(), Currency(), Currency());
            plan.points.push_back(points.raw());
            plan.computed = i + 1;
        }
    } catch (...) {
        // Clients before this one are still written, as the row-by-row pass would have.
        plan.failure = std::current_exception();
    }
    return plan;
}

// The points of the planned rows by row id, for the one-statement write.
struct PointsByRow {
    CodeSlots slots{std::vector<qint64>()};
    std::vector<qint64> points;
};

} // namespace

GrandResult GrandCalculation::pass()
{
    RunningGuard guard;
    return m_observer ? passWatched() : passAtOnce();
}

GrandResult GrandCalculation::passAtOnce()
{
    // Nobody can stop this pass, so it reads and writes in one transaction: a consistent
    // month, and one statement rewriting the points instead of a statement per client.
    Transaction tx(m_db);
    const BonusSettings settings = m_haveSettings ? m_settings : BonusSettings::read(m_db);
    const GrandPlan plan = makePlan(m_db, settings, false);
    // A result that cannot be computed whole (an overflow) writes nothing.
    if (plan.failure)
        std::rethrow_exception(plan.failure);

    std::vector<std::pair<qint64, qint64>> byRow;
    byRow.reserve(plan.computed);
    for (int i = 0; i < plan.computed; ++i)
        byRow.emplace_back(plan.rowIds[i], plan.points[i]);
    std::sort(byRow.begin(), byRow.end());
    PointsByRow data;
    std::vector<qint64> keys;
    keys.reserve(byRow.size());
    data.points.reserve(byRow.size());
    for (const auto &[row, points] : byRow) {
        keys.push_back(row);
        data.points.push_back(points);
    }
    data.slots = CodeSlots(keys);
    {
        qint64 lookups = 0;
        const ScopedSqlFunction function(m_db, QStringLiteral("lirvena_grand_points"),
                                         [&data, &lookups](qint64 row) -> std::optional<qint64> {
                                             TestStop::at("grand:update", ++lookups);
                                             const int k = data.slots.find(row);
                                             if (k < 0)
                                                 return std::nullopt;
                                             return data.points[size_t(k)];
                                         });
        m_db.exec(QStringLiteral("UPDATE SprKlient SET PV=lirvena_grand_points(rowid) "
                                 "WHERE lirvena_grand_points(rowid) IS NOT NULL"));
    }
    tx.commit();

    GrandResult result;
    result.clients = int(plan.rowIds.size());
    result.processed = plan.computed;
    for (int i = 0; i < plan.computed; ++i)
        result.totalPoints += Currency::fromRaw(plan.points[i]);
    result.complete = result.processed == result.clients;
    if (result.complete && m_list && m_list->isOpen())
        m_list->requery();
    return result;
}

GrandResult GrandCalculation::passWatched()
{
    m_observer->processEvents(0);
    const BonusSettings settings = m_haveSettings ? m_settings : BonusSettings::read(m_db);
    const GrandPlan plan = makePlan(m_db, settings, true);
    const int n = int(plan.rowIds.size());

    GrandResult result;
    result.clients = n;
    m_observer->passStarted(n);
    const std::vector<int> percents = progressPercents(n);

    // Points are committed in batches (released into the caller's transaction, when there
    // is one), always before events are processed: a stop seen at the next client then keeps
    // exactly the clients already processed.
    Statement update(m_db, kUpdateSql);
    std::optional<Transaction> tx;
    QElapsedTimer sinceYield;
    sinceYield.start();
    try {
        for (int i = 0; i < n; ++i) {
            m_observer->clientStarting(i, percents[i], plan.names[size_t(i)]);
            if (m_observer->stopRequested())
                break;
            if (i == plan.computed)
                std::rethrow_exception(plan.failure);
            if (!tx)
                tx.emplace(m_db);
            update.bindInt(1, plan.points[i]);
            update.bindInt(2, plan.rowIds[i]);
            update.run();
            result.processed = i + 1;
            result.totalPoints += Currency::fromRaw(plan.points[i]);
            if (m_yieldMs <= 0 || sinceYield.elapsed() >= m_yieldMs) {
                tx->commit();
                tx.reset();
                m_observer->processEvents(result.processed);
                sinceYield.restart();
            }
        }
        if (tx) {
            tx->commit();
            tx.reset();
        }
    } catch (...) {
        // What was written before the failure stays: the clients before it keep their points.
        if (tx) {
            try {
                tx->commit();
            } catch (...) {
            }
            tx.reset();
        }
        throw;
    }
    result.complete = result.processed == n;
    m_observer->processEvents(result.processed);
    if (result.complete && m_list && m_list->isOpen())
        m_list->requery();
    return result;
}
