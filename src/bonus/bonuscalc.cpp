#include "bonuscalc.h"

#include "core/error.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <sqlite3.h>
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
    Statement st(db.handle(),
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
        Statement st(db.handle(),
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
        Statement st(db.handle(), QStringLiteral("SELECT IDKlient, PV FROM RasxSklad"));
        sqlite3_stmt *raw = st.raw();
        while (st.step()) {
            if (sqlite3_column_type(raw, 0) == SQLITE_NULL)
                continue;
            const int slot = slotOfCode.find(sqlite3_column_int64(raw, 0));
            if (slot < 0)
                continue;
            switch (sqlite3_column_type(raw, 1)) {
            case SQLITE_INTEGER: volume[slot] += sqlite3_column_int64(raw, 1); break;
            case SQLITE_NULL: break;
            default: volume[slot] += st.currency(1).raw(); break;
            }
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

void pointsOfRow(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *data = static_cast<const PointsByRow *>(sqlite3_user_data(ctx));
    const int k = sqlite3_value_type(argv[0]) == SQLITE_INTEGER
                      ? data->slots.find(sqlite3_value_int64(argv[0]))
                      : -1;
    if (k < 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int64(ctx, data->points[size_t(k)]);
}

// Registers the row-points function for its lifetime.
class PointsFunction
{
public:
    PointsFunction(sqlite3 *handle, const PointsByRow *data) : m_handle(handle)
    {
        if (sqlite3_create_function_v2(handle, kName, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                       const_cast<PointsByRow *>(data), pointsOfRow, nullptr,
                                       nullptr, nullptr)
            != SQLITE_OK)
            throw LirvenaError(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    ~PointsFunction()
    {
        sqlite3_create_function_v2(m_handle, kName, 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    }
    PointsFunction(const PointsFunction &) = delete;
    PointsFunction &operator=(const PointsFunction &) = delete;
    static constexpr const char *kName = "lirvena_grand_points";

private:
    sqlite3 *m_handle;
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
        const PointsFunction function(m_db.handle(), &data);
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

    // Points are committed in batches, and always before events are processed: a stop
    // seen at the next client then keeps exactly the clients already processed.
    Statement update(m_db.handle(), kUpdateSql);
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
            sqlite3_bind_int64(update.raw(), 1, plan.points[i]);
            sqlite3_bind_int64(update.raw(), 2, plan.rowIds[i]);
            update.step();
            sqlite3_reset(update.raw());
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

// ---- The per-client reference -----------------------------------------------------------------

namespace {

Currency sumOf(Statement &volumeQuery, qint64 code)
{
    volumeQuery.reset();
    volumeQuery.bind(QStringLiteral("IDK"), code);
    Currency v;
    if (volumeQuery.step())
        v = volumeQuery.currency(0);  // a null sum reads as 0
    volumeQuery.reset();
    return v;
}

} // namespace

int referenceGrandPass(Database &db, int stride, int limit)
{
    RunningGuard guard;
    const BonusSettings s = BonusSettings::read(db);
    const QString childSql =
        QStringLiteral("SELECT * FROM SprKlient WHERE IDTOPKlient=:IDK ORDER BY IDKlient");
    const QString volumeSql =
        QStringLiteral("SELECT Sum(PV) as SPV FROM RasxSklad WHERE IDKlient=:IDK");
    // Three cursors and three volume queries, one per level, as the nested walk needs.
    Statement child1(db.handle(), childSql), child2(db.handle(), childSql),
        child3(db.handle(), childSql);
    Statement vol1(db.handle(), volumeSql), vol2(db.handle(), volumeSql),
        vol3(db.handle(), volumeSql);
    Statement update(db.handle(), kUpdateSql);

    struct Client {
        qint64 rowId;
        bool nullCode;
        qint64 code;
    };
    std::vector<Client> clients;
    {
        Statement all(db.handle(),
                      QStringLiteral("SELECT rowid, * FROM SprKlient ORDER BY IDKlient"));
        const int codeColumn = 1;  // after the rowid, IDKlient is the table's first column
        while (all.step())
            clients.push_back({all.int64(0), all.isNull(codeColumn), all.int64(codeColumn)});
    }
    const int idColumn = 0;  // IDKlient is the first column of SELECT *

    int processed = 0;
    for (int i = 0; i < int(clients.size()); i += std::max(1, stride)) {
        if (limit >= 0 && processed >= limit)
            break;
        const Client &c = clients[i];
        Currency o;
        if (!c.nullCode) {
            Statement own(db.handle(),
                          QStringLiteral("SELECT Sum(PV) as SPV FROM RasxSklad WHERE IDKlient=")
                              + QString::number(c.code));
            if (own.step())
                o = own.currency(0);
        }
        Currency r, l1, l2, l3;
        if (o >= s.kval1Stav && !c.nullCode) {
            child1.reset();
            child1.bind(QStringLiteral("IDK"), c.code);
            while (child1.step()) {
                if (child1.isNull(idColumn))
                    continue;
                const qint64 c1 = child1.int64(idColumn);
                l1 += sumOf(vol1, c1);
                child2.reset();
                child2.bind(QStringLiteral("IDK"), c1);
                while (child2.step()) {
                    if (child2.isNull(idColumn))
                        continue;
                    const qint64 c2 = child2.int64(idColumn);
                    l2 += sumOf(vol2, c2);
                    if (o >= s.kva2Stav) {
                        child3.reset();
                        child3.bind(QStringLiteral("IDK"), c2);
                        while (child3.step()) {
                            if (!child3.isNull(idColumn))
                                l3 += sumOf(vol3, child3.int64(idColumn));
                        }
                        child3.reset();
                    }
                }
                child2.reset();
            }
            child1.reset();
        }
        const Currency b = bonusPoints(s, o, l1, l2, l3);
        update.reset();
        update.bind(QStringLiteral("b"), QVariant::fromValue(b));
        update.bind(QStringLiteral("r"), c.rowId);
        update.step();  // each row stored on its own
        update.reset();
        ++processed;
    }
    return processed;
}
