#include "bonuscalc.h"

#include "core/error.h"
#include "core/teststop.h"
#include "db/booksbusy.h"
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
#include <atomic>
#include <optional>
#include <thread>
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

// Key -> slot: a plain array when the keys are dense enough, as codes are when the
// directory proposes them and row ids are, else a hash. Keys are distinct, in any order.
class CodeSlots
{
public:
    explicit CodeSlots(const std::vector<qint64> &keys)
    {
        if (keys.empty())
            return;
        const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
        const __int128 span = __int128(*high) - *low;
        if (span < __int128(keys.size()) * 4 + 1024) {
            m_low = *low;
            m_dense.assign(size_t(span) + 1, -1);
            for (int i = 0; i < int(keys.size()); ++i)
                m_dense[size_t(keys[size_t(i)] - m_low)] = i;
        } else {
            m_hash.reserve(keys.size());
            for (int i = 0; i < int(keys.size()); ++i)
                m_hash.emplace(keys[size_t(i)], i);
        }
    }
    int find(qint64 key) const
    {
        if (!m_dense.empty()) {
            const quint64 offset = quint64(key) - quint64(m_low);
            return offset < m_dense.size() ? m_dense[offset] : -1;
        }
        const auto it = m_hash.find(key);
        return it == m_hash.end() ? -1 : it->second;
    }
    // The plain array's range: keys from low() on, denseSize() of them; 0 for a hash.
    qint64 low() const { return m_low; }
    size_t denseSize() const { return m_dense.size(); }

private:
    qint64 m_low = 0;
    std::vector<int> m_dense;
    std::unordered_map<qint64, int> m_hash;
};

// One row's part of the data's fingerprint. The parts are added up, so the rows may be read
// in any order and by two threads.
quint64 mix64(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

quint64 rowPart(qint64 rowId, int kindA, qint64 a, int kindB, qint64 b)
{
    quint64 h = mix64(quint64(rowId) + 0x9e3779b97f4a7c15ULL);
    h = mix64(h ^ (quint64(a) + quint64(kindA) * 0x632be59bd9b4e019ULL));
    return mix64(h ^ (quint64(b) + quint64(kindB) * 0x85157af5ULL));
}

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
    resetRows();
}

void GrandCalculation::resetRows()
{
    // Rows already holding whole zeros are only read: rewriting them would change nothing.
    // (IS NOT 0 is true of anything but a whole 0: integer affinity keeps no 0.0 or '0'.)
    m_db.exec(QStringLiteral("UPDATE SprKlient SET PV=0, Grand=0 "
                             "WHERE PV IS NOT 0 OR Grand IS NOT 0"));
}

namespace {

// A page cache large enough for the client table while it lives: the client rows read for
// the plan are still there for the write, and the pages a pass dirties stay in memory until
// the commit instead of being written to the log half-way. Taken once the issue lines are
// read (or while a worker reads them on its own connection), so that they stream through the
// usual small cache. The previous size is restored at the end; let it go after the commit.
class PageCacheScope
{
public:
    explicit PageCacheScope(Database &db) : m_db(db)
    {
        m_previous = m_db.scalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
        // Negative sizes are KiB, positive ones pages; compared in KiB at the usual page size.
        const qint64 currentKiB = m_previous < 0 ? -m_previous : m_previous * 4;
        if (currentKiB < kKiB) {
            m_db.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kKiB));
            m_changed = true;
        }
    }
    ~PageCacheScope()
    {
        if (!m_changed || !m_db.isOpen())
            return;
        try {
            m_db.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_previous));
        } catch (...) {
            // A destructor must not throw; the larger cache only costs memory.
        }
    }
    PageCacheScope(const PageCacheScope &) = delete;
    PageCacheScope &operator=(const PageCacheScope &) = delete;

private:
    static constexpr qint64 kKiB = 64 * 1024;  // grows only as far as pages are read
    Database &m_db;
    qint64 m_previous = 0;
    bool m_changed = false;
};

} // namespace

struct GrandCalculation::CacheSlot {
    std::optional<PageCacheScope> scope;
};

GrandResult GrandCalculation::run()
{
    RunningGuard guard;
    // The reset and the pass are one transaction, committed only when the whole result is
    // written (or, with a window, at a stop): a failure or a crash anywhere leaves last
    // month's figures exactly. A caller's transaction is that transaction: no savepoint is
    // taken inside it, as one would copy every page written aside first. The cache outlives
    // the transaction.
    CacheSlot cache;
    const bool fresh = !m_db.inTransaction();
    const BooksBusyMark mark(m_db, QString::fromUtf8(OperationName));
    std::optional<Transaction> tx;
    if (fresh)
        tx.emplace(m_db);
    const GrandResult result =
        m_observer ? passWatched(true, cache) : passAtOnce(true, cache, fresh);
    if (tx)
        tx->commit();
    return result;
}

GrandResult GrandCalculation::pass()
{
    RunningGuard guard;
    CacheSlot cache;
    return m_observer ? passWatched(false, cache)
                      : passAtOnce(false, cache, !m_db.inTransaction());
}

namespace {

// Own volumes of the issue lines by code, summed exactly as Sum(PV) would. With the
// directory's codes dense, as they are when it proposes them, the lines add straight into an
// array by code: one memory access a line, which is most of the cost of a million lines in
// random order.
// A large month's lines are read in ranges of row ids by a worker thread on a connection of
// its own, and by this thread as well once it has read the clients. That connection sees what
// this one sees only while this one holds the write lock without having written anything
// yet, which the caller vouches for.
class IssueVolumes
{
public:
    // fingerprint: the row ids, codes and volumes of the lines are summed into lineHash().
    IssueVolumes(Database &db, bool fingerprint) : m_db(db), m_fingerprint(fingerprint)
    {
        const auto integer = [&db](const char *sql) -> std::optional<qint64> {
            Statement st(db, QString::fromLatin1(sql));
            if (st.step() && st.isInteger(0))
                return st.int64(0);
            return std::nullopt;
        };
        m_clients = integer("SELECT count(*) FROM SprKlient").value_or(0);
        const auto low = integer("SELECT min(IDKlient) FROM SprKlient");
        const auto high = integer("SELECT max(IDKlient) FROM SprKlient");
        if (!low || !high)
            return;
        const __int128 span = __int128(*high) - *low;
        if (span < __int128(m_clients) * 4 + 1024) {
            m_low = quint64(*low);
            m_size = size_t(span) + 1;
        }
    }
    IssueVolumes(const IssueVolumes &) = delete;
    IssueVolumes &operator=(const IssueVolumes &) = delete;

    // Rows of SprKlient, as counted at the start.
    qint64 clientCount() const { return m_clients; }
    // After join(): the lines read and their fingerprint.
    qint64 lineCount() const { return m_lineCount; }
    quint64 lineHash() const { return m_lineHash; }

    // Starts the worker when the month is large enough for it to pay.
    void startWorker()
    {
        if (m_size == 0 || m_db.path().isEmpty())
            return;
        const QVariant first = m_db.scalar(QStringLiteral("SELECT min(rowid) FROM RasxSklad"));
        const QVariant last = m_db.scalar(QStringLiteral("SELECT max(rowid) FROM RasxSklad"));
        if (first.isNull() || last.isNull()
            || last.toLongLong() - first.toLongLong() < GrandCalculation::ParallelReadLines)
            return;
        m_next = first.toLongLong();
        m_last = last.toLongLong();
        m_shared = true;
        m_worker = std::jthread([this, path = m_db.path()] {
            try {
                Database other;
                other.open(path, Database::Mode::ReadOnly);
                m_theirs = Sums(m_size);
                readRanges(other, m_theirs);
            } catch (...) {
                // Whatever it left unread, or read only in part, is read here instead.
                m_workerFailure = std::current_exception();
            }
        });
    }

    // Without a worker: reads the lines here, through the usual small cache.
    void readHere()
    {
        if (m_size > 0 && !m_shared && !m_read) {
            m_mine = Sums(m_size);
            readRange(m_db, m_mine, std::nullopt);
            m_read = true;
        }
    }

    // The volume of each code (the slots of slotOfCode, ascending codes).
    std::vector<__int128> join(const std::vector<qint64> &codes, const CodeSlots &slotOfCode)
    {
        std::vector<__int128> volume(codes.size(), 0);
        if (m_size > 0) {
            if (m_shared) {
                // Through a small cache of its own, not this connection's large one.
                m_mine = Sums(m_size);
                try {
                    Database reader;
                    reader.open(m_db.path(), Database::Mode::ReadOnly);
                    readRanges(reader, m_mine);
                } catch (...) {
                    m_next = m_last + 1;  // the worker stops at its next range
                    m_worker.join();
                    m_workerFailure = std::current_exception();
                }
                if (m_worker.joinable())
                    m_worker.join();
                if (m_workerFailure) {
                    // A reader could not read (its connection refused, say): every line is
                    // read again here, where a fault of the data is reported as usual.
                    m_shared = false;
                    readHere();
                    m_theirs = Sums();
                }
            } else {
                readHere();
            }
            // A line whose code or volume is not a whole number is summed below as it always
            // was, by every line again.
            bool overflow = m_mine.overflow || m_theirs.overflow || m_mine.unusual
                            || m_theirs.unusual;
            m_lineCount = m_mine.lines + m_theirs.lines;
            m_lineHash = m_mine.hash + m_theirs.hash;
            for (size_t s = 0; s < codes.size() && !overflow; ++s) {
                const size_t k = size_t(quint64(codes[s]) - m_low);
                qint64 sum = m_mine.byCode[k];
                if (!m_theirs.byCode.empty())
                    overflow = __builtin_add_overflow(sum, m_theirs.byCode[k], &sum);
                volume[s] = sum;
            }
            if (!overflow)
                return volume;
            std::fill(volume.begin(), volume.end(), 0);
        }
        // Sums beyond 64 bits, codes too sparse for an array, values of another kind.
        Statement st(m_db, QStringLiteral("SELECT IDKlient, PV, rowid FROM RasxSklad"));
        m_lineCount = 0;
        m_lineHash = 0;
        while (st.step()) {
            if (m_fingerprint) {
                ++m_lineCount;
                const auto kind = [&st](int i) {
                    return st.isNull(i) ? 1 : st.isInteger(i) ? 0 : 2;
                };
                const int pvKind = kind(1);
                m_lineHash += rowPart(st.int64(2), kind(0), st.isNull(0) ? 0 : st.int64(0),
                                      pvKind, pvKind == 2 ? st.currency(1).raw()
                                                          : (pvKind == 1 ? 0 : st.int64(1)));
            }
            if (st.isNull(0))
                continue;
            const int slot = slotOfCode.find(st.int64(0));
            if (slot < 0)
                continue;
            if (st.isInteger(1))
                volume[size_t(slot)] += st.int64(1);
            else if (!st.isNull(1))
                volume[size_t(slot)] += st.currency(1).raw();
        }
        return volume;
    }

private:
    struct Sums {
        Sums() = default;
        explicit Sums(size_t size) : byCode(size, 0) {}
        std::vector<qint64> byCode;
        bool overflow = false;
        bool unusual = false;  // a code or a volume neither a whole number nor null
        qint64 lines = 0;
        quint64 hash = 0;
    };
    static constexpr qint64 kRange = 32768;  // row ids taken at a time

    // Takes ranges of row ids until none is left.
    void readRanges(Database &db, Sums &sums)
    {
        for (;;) {
            const qint64 from = m_next.fetch_add(kRange);
            if (from > m_last)
                break;
            readRange(db, sums, from);
        }
    }

    // Adds the lines of row ids from `from` on (kRange of them; all lines without it): a
    // function of the statement's condition sees each line's code and volume, and no row
    // comes back to be stepped through.
    void readRange(Database &db, Sums &sums, std::optional<qint64> from) const
    {
        qint64 *byCode = sums.byCode.data();
        const quint64 size = m_size;
        const quint64 low = m_low;
        bool overflow = false;
        bool unusual = false;
        qint64 lines = 0;
        quint64 hash = 0;
        const bool fingerprint = m_fingerprint;
        using Kind = ScopedRowVisitor::Kind;
        const ScopedRowVisitor visitor(
            db, QStringLiteral("lirvena_issue_volume"), fingerprint ? 3 : 2,
            [&](const ScopedRowVisitor::Value *line) {
                const ScopedRowVisitor::Value &code = line[0];
                const ScopedRowVisitor::Value &pv = line[1];
                if (fingerprint) {
                    ++lines;
                    hash += rowPart(line[2].whole, int(code.kind), code.whole, int(pv.kind),
                                    pv.whole);
                }
                if (code.kind != Kind::Whole || pv.kind != Kind::Whole) {
                    unusual |= code.kind == Kind::Other || pv.kind == Kind::Other;
                    return;  // no code or no volume: nothing to add
                }
                const quint64 offset = quint64(code.whole) - low;
                if (offset < size)  // else nobody's code
                    overflow |= __builtin_add_overflow(byCode[offset], pv.whole, &byCode[offset]);
            });
        const QString call = fingerprint
                                 ? QStringLiteral("lirvena_issue_volume(IDKlient, PV, rowid)")
                                 : QStringLiteral("lirvena_issue_volume(IDKlient, PV)");
        Statement st(db, from ? QStringLiteral("SELECT 1 FROM RasxSklad WHERE rowid >= ?1 AND "
                                               "rowid < ?2 AND ") + call
                              : QStringLiteral("SELECT 1 FROM RasxSklad WHERE ") + call);
        if (from) {
            st.bindInt(1, *from);
            st.bindInt(2, *from + kRange);
        }
        while (st.step()) {
        }
        sums.overflow = sums.overflow || overflow;
        sums.unusual = sums.unusual || unusual;
        sums.lines += lines;
        sums.hash += hash;
    }

    Database &m_db;
    bool m_fingerprint = false;
    qint64 m_lineCount = 0;
    quint64 m_lineHash = 0;
    qint64 m_clients = 0;
    quint64 m_low = 0;
    size_t m_size = 0;      // 0: no array by code
    bool m_shared = false;  // read in ranges, with the worker
    bool m_read = false;
    std::atomic<qint64> m_next{0};
    qint64 m_last = 0;
    Sums m_mine;
    Sums m_theirs;
    std::exception_ptr m_workerFailure;
    std::jthread m_worker;  // last: joined before the rest goes
};

// Everything a pass writes, worked out before the first row is touched.
struct GrandPlan {
    std::vector<qint64> rowIds;   // processing order: ascending IDKlient, then row id
    CodeSlots clientOfRow{std::vector<qint64>()};
    std::vector<qint64> points;   // of the first `computed` clients
    int computed = 0;
    std::exception_ptr failure;   // why the client after them could not be computed
    // Only for a pass shown client by client: the names, and what each row holds (PV when
    // it is a whole number), so that a row already holding its points is not rewritten.
    std::vector<QString> names;
    std::vector<qint64> storedPv;
    std::vector<unsigned char> pvIsWhole;
    // Of the rows read (clients and issue lines), when asked for.
    QString fingerprint;
    // Each client with a code, once per code, in processing order, when asked for.
    std::vector<BonusFigure> figures;

    bool holdsItsPoints(int i) const
    {
        return pvIsWhole[size_t(i)] && storedPv[size_t(i)] == points[size_t(i)];
    }
};

enum class Stored {
    NotNeeded,  // the pass sweeps the table and compares there
    Zero,       // the reset is about to make every figure a whole 0
    Read,       // read PV of every row
};

// What a plan is worked out for beyond the points.
struct PlanExtras {
    bool fingerprint = false;
    bool figures = false;
};

GrandPlan makePlan(Database &db, const BonusSettings &settings, bool wantNames, Stored stored,
                   bool parallel, std::optional<PageCacheScope> &cache, PlanExtras extras = {})
{
    // The issue lines first, or meanwhile on a worker: through the usual small cache, so that
    // the client rows read next stay in the large one for the write.
    IssueVolumes volumes(db, extras.fingerprint);
    if (parallel)
        volumes.startWorker();
    volumes.readHere();
    if (!cache)
        cache.emplace(db);

    // The clients in table order, then in processing order: ORDER BY IDKlient, rowid.
    struct Row {
        qint64 code;
        qint64 rowId;
        qint64 top;
        qint64 pv;
        int index;  // in table order
        bool hasCode;
        bool hasTop;
        bool pvIsWhole;
    };
    std::vector<Row> rows;
    std::vector<QString> names;
    quint64 clientHash = 0;
    rows.reserve(size_t(std::max<qint64>(volumes.clientCount(), 0)));
    if (!wantNames && stored != Stored::Read) {
        // Three whole numbers a row: seen inside the statement, as the issue lines are.
        const ScopedRowVisitor visitor(
            db, QStringLiteral("lirvena_client"), 3, [&](const ScopedRowVisitor::Value *v) {
                Row r;
                r.rowId = v[0].whole;
                r.hasCode = v[1].kind != ScopedRowVisitor::Kind::Null;
                r.code = v[1].whole;
                r.hasTop = v[2].kind != ScopedRowVisitor::Kind::Null;
                r.top = v[2].whole;
                r.pvIsWhole = stored == Stored::Zero;
                r.pv = 0;
                r.index = int(rows.size());
                rows.push_back(r);
                clientHash += rowPart(r.rowId, int(v[1].kind), v[1].whole, int(v[2].kind),
                                      v[2].whole);
            });
        Statement st(db, QStringLiteral("SELECT 1 FROM SprKlient "
                                        "WHERE lirvena_client(rowid, IDKlient, IDTopKlient)"));
        while (st.step()) {
        }
    } else {
        const bool readPv = stored == Stored::Read;
        Statement st(db, QStringLiteral("SELECT rowid, IDKlient, IDTopKlient, ")
                             + (readPv ? QStringLiteral("PV") : QStringLiteral("NULL"))
                             + (wantNames ? QStringLiteral(", KlienteName") : QString())
                             + QStringLiteral(" FROM SprKlient"));
        while (st.step()) {
            Row r;
            r.rowId = st.int64(0);
            r.hasCode = !st.isNull(1);
            r.code = st.int64(1);
            r.hasTop = !st.isNull(2);
            r.top = st.int64(2);
            r.pvIsWhole = readPv ? st.isInteger(3) : stored == Stored::Zero;
            r.pv = readPv ? st.int64(3) : 0;
            r.index = int(rows.size());
            if (wantNames)
                names.push_back(st.text(4));
            rows.push_back(r);
            const auto kind = [&st](int i) { return st.isNull(i) ? 1 : st.isInteger(i) ? 0 : 2; };
            clientHash += rowPart(r.rowId, kind(1), r.hasCode ? r.code : 0, kind(2),
                                  r.hasTop ? r.top : 0);
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.hasCode != b.hasCode)
            return !a.hasCode;
        if (a.hasCode && a.code != b.code)
            return a.code < b.code;
        return a.rowId < b.rowId;
    });

    // Codes are mapped to slots, one per distinct code, so that a duplicated code (a foreign
    // file without the unique index) behaves as the per-client queries would: one volume,
    // every holder counted as a child.
    const int n = int(rows.size());
    GrandPlan plan;
    std::vector<qint64> codes;         // distinct codes, ascending; the slot is the index
    std::vector<int> slotOf(n, -1);    // client -> slot, -1 for a null code
    plan.rowIds.reserve(n);
    if (stored != Stored::NotNeeded) {
        plan.storedPv.reserve(n);
        plan.pvIsWhole.reserve(n);
    }
    if (wantNames)
        plan.names.reserve(n);
    for (int i = 0; i < n; ++i) {
        const Row &r = rows[size_t(i)];
        plan.rowIds.push_back(r.rowId);
        if (stored != Stored::NotNeeded) {
            plan.storedPv.push_back(r.pv);
            plan.pvIsWhole.push_back(r.pvIsWhole ? 1 : 0);
        }
        if (wantNames)
            plan.names.push_back(std::move(names[size_t(r.index)]));
        if (r.hasCode) {
            if (codes.empty() || codes.back() != r.code)
                codes.push_back(r.code);
            slotOf[size_t(i)] = int(codes.size()) - 1;
        }
    }
    const int slots = int(codes.size());
    const CodeSlots slotOfCode(codes);
    plan.clientOfRow = CodeSlots(plan.rowIds);

    // The consultant's slot of each client.
    std::vector<int> parentSlot(n, -1);
    for (int i = 0; i < n; ++i)
        if (rows[size_t(i)].hasTop)
            parentSlot[size_t(i)] = slotOfCode.find(rows[size_t(i)].top);
    rows = std::vector<Row>();

    // Own volumes per code, summed exactly as Sum(PV) would.
    std::vector<__int128> volume = volumes.join(codes, slotOfCode);
    if (extras.fingerprint)
        plan.fingerprint = QStringLiteral("%1:%2:%3:%4")
                               .arg(n)
                               .arg(clientHash, 16, 16, QLatin1Char('0'))
                               .arg(volumes.lineCount())
                               .arg(volumes.lineHash(), 16, 16, QLatin1Char('0'));

    // The slots of the children of each slot (clients with a code whose consultant code is
    // that slot's code), kept as compact arrays.
    std::vector<int> childStart(slots + 1, 0);
    for (int i = 0; i < n; ++i)
        if (parentSlot[size_t(i)] >= 0 && slotOf[size_t(i)] >= 0)
            ++childStart[size_t(parentSlot[size_t(i)]) + 1];
    for (int s = 0; s < slots; ++s)
        childStart[s + 1] += childStart[s];
    std::vector<int> childSlots(childStart[slots]);
    {
        std::vector<int> fill(childStart.begin(), childStart.end() - 1);
        for (int i = 0; i < n; ++i)
            if (parentSlot[size_t(i)] >= 0 && slotOf[size_t(i)] >= 0)
                childSlots[size_t(fill[size_t(parentSlot[size_t(i)])]++)] = slotOf[size_t(i)];
    }

    // The level sums of every code at once: level k+1 of a code is the sum of level k over
    // its children. Loops and self-consultants are counted at each level they occur, as the
    // bounded descent counts them. In 64 bits while every figure fits, as in any real month;
    // else in 128, where a client whose figure does not fit a Currency fails at his turn.
    bool narrow = true;
    std::vector<qint64> narrowLevels[4];
    narrowLevels[0].resize(size_t(slots));
    for (int s = 0; s < slots && narrow; ++s) {
        narrow = volume[size_t(s)] >= std::numeric_limits<qint64>::min()
                 && volume[size_t(s)] <= std::numeric_limits<qint64>::max();
        narrowLevels[0][size_t(s)] = qint64(volume[size_t(s)]);
    }
    for (int level = 1; level <= 3 && narrow; ++level) {
        const std::vector<qint64> &below = narrowLevels[level - 1];
        std::vector<qint64> &out = narrowLevels[level];
        out.resize(size_t(slots));
        bool overflow = false;
        for (int s = 0; s < slots; ++s) {
            qint64 sum = 0;
            for (int k = childStart[s]; k < childStart[s + 1]; ++k)
                overflow |= __builtin_add_overflow(sum, below[size_t(childSlots[size_t(k)])], &sum);
            out[size_t(s)] = sum;
        }
        narrow = !overflow;
    }
    std::vector<__int128> wideLevels[3];
    if (!narrow) {
        const auto sumOverChildren = [&](const std::vector<__int128> &below) {
            std::vector<__int128> out(slots, 0);
            for (int s = 0; s < slots; ++s) {
                __int128 sum = 0;
                for (int k = childStart[s]; k < childStart[s + 1]; ++k)
                    sum = addChecked(sum, below[size_t(childSlots[size_t(k)])]);
                out[size_t(s)] = sum;
            }
            return out;
        };
        wideLevels[0] = sumOverChildren(volume);
        wideLevels[1] = sumOverChildren(wideLevels[0]);
        wideLevels[2] = sumOverChildren(wideLevels[1]);
    }

    plan.points.reserve(n);
    if (extras.figures)
        plan.figures.reserve(size_t(slots));
    int lastSlot = -1;
    try {
        for (int i = 0; i < n; ++i) {
            const int s = slotOf[i];
            Currency points;
            Currency figure[4];
            if (s < 0) {
                points = bonusPoints(settings, Currency(), Currency(), Currency(), Currency());
            } else if (narrow) {
                for (int level = 0; level < 4; ++level)
                    figure[level] = Currency::fromRaw(narrowLevels[level][size_t(s)]);
                points = bonusPoints(settings, figure[0], figure[1], figure[2], figure[3]);
            } else {
                figure[0] = toCurrency(volume[s]);
                for (int level = 1; level < 4; ++level)
                    figure[level] = toCurrency(wideLevels[level - 1][size_t(s)]);
                points = bonusPoints(settings, figure[0], figure[1], figure[2], figure[3]);
            }
            plan.points.push_back(points.raw());
            // Holders of one code share every figure: one line for the code.
            if (extras.figures && s >= 0 && s != lastSlot)
                plan.figures.push_back(
                    {codes[size_t(s)], figure[0], figure[1], figure[2], figure[3], points});
            lastSlot = s;
            plan.computed = i + 1;
        }
    } catch (...) {
        // Clients before this one are still written, as the row-by-row pass would have.
        plan.failure = std::current_exception();
    }
    return plan;
}

} // namespace

GrandResult GrandCalculation::passAtOnce(bool resetGrand, CacheSlot &cache, bool fresh)
{
    // Nobody can stop this pass, so it reads and writes in one transaction: a consistent
    // month, and each row written at most once. Inside a caller's transaction it is part of
    // that one.
    std::optional<Transaction> tx;
    if (!m_db.inTransaction())
        tx.emplace(m_db);
    const BonusSettings settings = m_haveSettings ? m_settings : BonusSettings::read(m_db);
    // In a transaction begun here nothing is written yet, so the issue lines may be read on
    // a second connection as well.
    PlanExtras extras;
    extras.fingerprint = !m_expected.isEmpty();
    const GrandPlan plan =
        makePlan(m_db, settings, false, Stored::NotNeeded, fresh, cache.scope, extras);
    if (extras.fingerprint && plan.fingerprint != m_expected)
        throw BonusDataChanged();
    // A result that cannot be computed whole (an overflow) writes nothing.
    if (plan.failure)
        std::rethrow_exception(plan.failure);

    // One sweep over the table writes the rows whose figures change (with the reset: the
    // points, and Grand back to 0); a row already holding them is only read. The points are
    // looked up by row id.
    if (!cache.scope)
        cache.scope.emplace(m_db);
    {
        qint64 lookups = 0;
        const ScopedSqlFunction function(
            m_db, QStringLiteral("lirvena_grand_points"),
            [&plan, &lookups](qint64 row) -> std::optional<qint64> {
                TestStop::at("grand:update", ++lookups);
                const int k = plan.clientOfRow.find(row);
                if (k < 0)
                    return std::nullopt;
                return plan.points[size_t(k)];
            });
        // IS NOT tells a whole number from anything else stored there (null, text, a
        // fraction): the columns' integer affinity keeps no whole number in another form.
        m_db.exec(resetGrand
                      ? QStringLiteral("UPDATE SprKlient SET PV=lirvena_grand_points(rowid), "
                                       "Grand=0 WHERE Grand IS NOT 0 OR "
                                       "PV IS NOT lirvena_grand_points(rowid)")
                      : QStringLiteral("UPDATE SprKlient SET PV=lirvena_grand_points(rowid) "
                                       "WHERE PV IS NOT lirvena_grand_points(rowid)"));
    }
    if (tx)
        tx->commit();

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

BonusFigures GrandCalculation::figures()
{
    RunningGuard guard;
    CacheSlot cache;
    std::optional<Transaction> tx;
    if (!m_db.inTransaction())
        tx.emplace(m_db);
    const BonusSettings settings = m_haveSettings ? m_settings : BonusSettings::read(m_db);
    PlanExtras extras;
    extras.fingerprint = true;
    extras.figures = true;
    GrandPlan plan = makePlan(m_db, settings, false, Stored::NotNeeded, true, cache.scope, extras);
    if (plan.failure)
        std::rethrow_exception(plan.failure);
    if (tx)
        tx->commit();
    BonusFigures out;
    out.clients = std::move(plan.figures);
    out.fingerprint = std::move(plan.fingerprint);
    return out;
}

GrandResult GrandCalculation::passWatched(bool reset, CacheSlot &cache)
{
    m_observer->processEvents(0);
    const BonusSettings settings = m_haveSettings ? m_settings : BonusSettings::read(m_db);
    // The month is read before the reset: the reset changes none of what is read, and
    // afterwards every row holds a whole 0.
    const GrandPlan plan =
        makePlan(m_db, settings, true, reset ? Stored::Zero : Stored::Read, false, cache.scope);
    if (!cache.scope)
        cache.scope.emplace(m_db);
    if (reset)
        resetRows();
    const int n = int(plan.rowIds.size());

    GrandResult result;
    result.clients = n;
    m_observer->passStarted(n);
    const std::vector<int> percents = progressPercents(n);

    // Points are committed in batches, always before events are processed: a stop seen at
    // the next client then keeps exactly the clients already processed. Inside a caller's
    // transaction they go straight into it, and the caller commits them.
    Statement update(m_db, QStringLiteral("UPDATE SprKlient SET PV=?1 WHERE rowid=?2"));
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
            // A row already holding its points (after the reset: every client without any)
            // is not written again.
            if (!plan.holdsItsPoints(i)) {
                if (!tx && !m_db.inTransaction())
                    tx.emplace(m_db);
                update.bindInt(1, plan.points[i]);
                update.bindInt(2, plan.rowIds[i]);
                update.run();
            }
            result.processed = i + 1;
            result.totalPoints += Currency::fromRaw(plan.points[i]);
            if (m_yieldMs <= 0 || sinceYield.elapsed() >= m_yieldMs) {
                if (tx) {
                    tx->commit();
                    tx.reset();
                }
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
