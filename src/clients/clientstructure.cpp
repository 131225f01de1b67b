#include "clientstructure.h"

#include "core/error.h"
#include "db/database.h"
#include "db/sqlfunction.h"
#include "db/statement.h"

#include <QThread>
#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>
#include <thread>
#include <unordered_map>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

bool fits(__int128 v)
{
    return v <= kMax && v >= kMin;
}

// Code -> node: a plain array when the codes are dense enough, as they are when the
// directory proposes them, else a hash.
class CodeIndex
{
public:
    explicit CodeIndex(const std::vector<qint64> &ascending)
    {
        if (ascending.empty())
            return;
        const __int128 span = __int128(ascending.back()) - ascending.front();
        if (span < __int128(ascending.size()) * 4 + 1024) {
            m_low = ascending.front();
            m_dense.assign(size_t(span) + 1, -1);
            // The first of equal codes wins, as a search of the sorted codes finds it.
            for (int i = int(ascending.size()) - 1; i >= 0; --i)
                m_dense[size_t(ascending[size_t(i)] - m_low)] = i;
        } else {
            m_hash.reserve(ascending.size());
            for (int i = int(ascending.size()) - 1; i >= 0; --i)
                m_hash[ascending[size_t(i)]] = i;
        }
    }
    // Dense: every code lies in [low, low + span) and finds its node by one array look-up.
    bool dense() const { return !m_dense.empty(); }
    qint64 low() const { return m_low; }
    size_t span() const { return m_dense.size(); }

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

ClientStructure::Settings readSettings(Database &db)
{
    ClientStructure::Settings s;
    Statement st(db, QStringLiteral("SELECT Kval1, Kval2, Kval1Stav, Kva2Stav FROM Config "
                                    "ORDER BY IDConfig LIMIT 1"));
    if (st.step()) {
        s.kval1 = st.text(0);
        s.kval2 = st.text(1);
        s.kval1Stav = st.currency(2);
        s.kva2Stav = st.currency(3);
    }
    return s;
}

const QString kIssuesSql = QStringLiteral("SELECT IDKlient, PV FROM RasxSklad "
                                          "WHERE rowid BETWEEN :a AND :b");

// The PV of the current line; an empty one is 0.
qint64 linePv(const Statement &st)
{
    if (st.isInteger(1))
        return st.int64(1);
    return st.isNull(1) ? 0 : st.currency(1).raw();
}

// The issue lines with rowid in [from, to] summed per code: byCode[k] holds code
// lowCode + k. A million lines in no order of clients: one look-up a line, in an array small
// enough for the processor's cache, is what the sum costs beside the reading. A function of
// the statement's condition sees each line's code and volume, so no row is stepped through;
// a range holding a code or a volume that is not a whole number is read row by row instead.
// False when a sum does not fit 64 bits (then it is summed again exactly per client).
bool sumByCode(Database &db, qint64 lowCode, qint64 from, qint64 to, std::vector<qint64> &byCode)
{
    qint64 *sums = byCode.data();
    const quint64 size = byCode.size();
    bool overflow = false;
    bool unusual = false;
    {
        using Kind = ScopedRowVisitor::Kind;
        const ScopedRowVisitor visitor(
            db, QStringLiteral("lirvena_structure_line"), 2,
            [&](const ScopedRowVisitor::Value *line) {
                const ScopedRowVisitor::Value &code = line[0];
                const ScopedRowVisitor::Value &pv = line[1];
                if (code.kind != Kind::Whole || pv.kind != Kind::Whole) {
                    unusual |= code.kind == Kind::Other || pv.kind == Kind::Other;
                    return;  // no code or no volume: nothing to add
                }
                const quint64 offset = quint64(code.whole) - quint64(lowCode);
                if (offset < size)  // else nobody's code
                    overflow |= __builtin_add_overflow(sums[offset], pv.whole, &sums[offset]);
            });
        Statement st(db, QStringLiteral("SELECT 1 FROM RasxSklad WHERE rowid BETWEEN ?1 AND ?2 "
                                        "AND lirvena_structure_line(IDKlient, PV)"));
        st.bindInt(1, from);
        st.bindInt(2, to);
        while (st.step()) {
        }
    }
    if (!unusual)
        return !overflow;
    std::fill(byCode.begin(), byCode.end(), 0);
    Statement st(db, kIssuesSql);
    st.bindInt(1, from);
    st.bindInt(2, to);
    while (st.step()) {
        const qint64 code = st.int64(0);
        const quint64 offset = quint64(code) - quint64(lowCode);
        // An empty code reads 0, which only a client with code 0 could take for his own.
        if (offset >= size || (code == 0 && st.isNull(0)))
            continue;
        if (__builtin_add_overflow(byCode[offset], linePv(st), &byCode[offset]))
            return false;
    }
    return true;
}

// The same exactly, per node; lines of codes no client holds are left out.
void sumByNode(Database &db, const CodeIndex &index, qint64 from, qint64 to,
               std::vector<__int128> &sums)
{
    Statement st(db, kIssuesSql);
    st.bindInt(1, from);
    st.bindInt(2, to);
    while (st.step()) {
        const qint64 code = st.int64(0);
        if (code == 0 && st.isNull(0))
            continue;
        const int node = index.find(code);
        if (node >= 0)
            sums[size_t(node)] += linePv(st);
    }
}

} // namespace

// Fills the arrays of a structure from its rows and volumes, then walks the forest.
class ClientStructure::Builder
{
public:
    explicit Builder(ClientStructure &s) : m_s(s) {}

    // Reads every client straight into the arrays, in the table's order; expected: how many
    // there are, as far as known.
    void read(Database &db, qint64 expected = 0)
    {
        const size_t n = size_t(std::max<qint64>(expected, 0));
        m_s.m_code.reserve(n);
        m_s.m_consultant.reserve(n);
        m_hasConsultant.reserve(n);
        m_s.m_points.reserve(n);
        m_s.m_money.reserve(n);
        m_s.m_lastSale.reserve(n);
        m_s.m_nameStart.reserve(n + 1);
        m_s.m_names.reserve(qsizetype(n) * 16);
        Statement st(db, QStringLiteral("SELECT IDKlient, IDTopKlient, KlienteName, PV, Grand, "
                                        "DateLastSale FROM SprKlient"));
        while (st.step()) {
            const QDate last = st.date(5);
            // An empty code reads 0, as every number does.
            add(st.int64(0), !st.isNull(1), st.int64(1), st.text(2), st.currency(3).raw(),
                st.currency(4).raw(), last.isValid() ? int(last.toJulianDay()) : 0);
        }
    }

    // Puts the clients in code order (they mostly come so already) and links every client
    // to his consultant; returns the code index.
    std::unique_ptr<CodeIndex> order()
    {
        const size_t n = m_s.m_code.size();
        m_s.m_nameStart.push_back(int(m_s.m_names.size()));
        if (!std::is_sorted(m_s.m_code.begin(), m_s.m_code.end())) {
            std::vector<int> perm(n);
            std::iota(perm.begin(), perm.end(), 0);
            std::stable_sort(perm.begin(), perm.end(), [this](int a, int b) {
                return m_s.m_code[size_t(a)] < m_s.m_code[size_t(b)];
            });
            const auto permute = [&perm, n](auto &v) {
                std::remove_reference_t<decltype(v)> sorted(n);
                for (size_t i = 0; i < n; ++i)
                    sorted[i] = v[size_t(perm[i])];
                v.swap(sorted);
            };
            permute(m_s.m_code);
            permute(m_s.m_consultant);
            permute(m_hasConsultant);
            permute(m_s.m_points);
            permute(m_s.m_money);
            permute(m_s.m_lastSale);
            QString names;
            names.reserve(m_s.m_names.size());
            std::vector<int> starts(n + 1);
            for (size_t i = 0; i < n; ++i) {
                starts[i] = int(names.size());
                names += m_s.name(perm[i]);
            }
            starts[n] = int(names.size());
            m_s.m_names.swap(names);
            m_s.m_nameStart.swap(starts);
        }
        auto index = std::make_unique<CodeIndex>(m_s.m_code);
        m_consultantNode.assign(n, -1);
        for (size_t i = 0; i < n; ++i) {
            // 0, less or empty: no consultant.
            if (m_hasConsultant[i] && m_s.m_consultant[i] > 0)
                m_consultantNode[i] = index->find(m_s.m_consultant[i]);
        }
        return index;
    }

    // volumes: per node, the exact sum of its lines.
    void finish(const std::vector<__int128> &volumes, const Settings &settings)
    {
        m_s.m_settings = settings;
        const int n = m_s.size();
        m_s.m_own.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            if (!fits(volumes[size_t(i)]))
                throw LirvenaError(
                    QStringLiteral("Объем клиента %1 (сумма PV его строк расхода) не помещается "
                                   "в число: проверьте его строки в журнале продаж")
                        .arg(m_s.m_code[size_t(i)]));
            m_s.m_own[size_t(i)] = qint64(volumes[size_t(i)]);
        }
        cutLoops();
        linkChildren();
        walk();
        sumLevels();
        findExtremes();
        if (m_s.m_foldedStart.empty())
            foldNames();
    }

private:
    // A consultant chain that comes back on itself gets its lowest code as a root. Each
    // client is visited once: a walk up the chain stops at a client seen before, and when
    // that client lies on the walk itself, the walk has gone round a loop.
    void cutLoops()
    {
        const int n = m_s.size();
        m_s.m_parent = m_consultantNode;
        m_s.m_flags.assign(size_t(n), 0);
        std::vector<int> walkOf(size_t(n), -1);  // which walk visited the client
        std::vector<int> path;
        for (int start = 0; start < n; ++start) {
            if (walkOf[size_t(start)] >= 0)
                continue;
            path.clear();
            int v = start;
            while (v >= 0 && walkOf[size_t(v)] < 0) {
                walkOf[size_t(v)] = start;
                path.push_back(v);
                v = m_s.m_parent[size_t(v)];
            }
            if (v < 0 || walkOf[size_t(v)] != start)
                continue;  // reached a root or a client whose chain is already known
            // v is on this walk: the loop runs from v to the end of the path.
            const auto first = std::find(path.begin(), path.end(), v);
            int lowest = v;
            for (auto it = first; it != path.end(); ++it)
                if (m_s.m_code[size_t(*it)] < m_s.m_code[size_t(lowest)])
                    lowest = *it;
            m_s.m_parent[size_t(lowest)] = -1;
            m_s.m_flags[size_t(lowest)] |= HeadsLoop;
        }
    }

    // Children as one array with offsets, in code order since the nodes are.
    void linkChildren()
    {
        const int n = m_s.size();
        m_s.m_childStart.assign(size_t(n) + 1, 0);
        for (int i = 0; i < n; ++i)
            if (m_s.m_parent[size_t(i)] >= 0)
                ++m_s.m_childStart[size_t(m_s.m_parent[size_t(i)]) + 1];
        for (int i = 0; i < n; ++i)
            m_s.m_childStart[size_t(i) + 1] += m_s.m_childStart[size_t(i)];
        m_s.m_children.resize(size_t(m_s.m_childStart[size_t(n)]));
        std::vector<int> fill(m_s.m_childStart.begin(), m_s.m_childStart.end() - 1);
        m_s.m_roots.clear();
        for (int i = 0; i < n; ++i) {
            const int p = m_s.m_parent[size_t(i)];
            if (p >= 0)
                m_s.m_children[size_t(fill[size_t(p)]++)] = i;
            else
                m_s.m_roots.push_back(i);
        }
    }

    // Depth first with a stack of our own: the order, the depths, and then, backwards over
    // the order (every client after his whole downline), the group volumes and downlines.
    void walk()
    {
        const int n = m_s.size();
        m_s.m_order.clear();
        m_s.m_order.reserve(size_t(n));
        m_s.m_pre.assign(size_t(n), -1);
        m_s.m_depth.assign(size_t(n), 0);
        std::vector<int> stack;
        for (auto r = m_s.m_roots.rbegin(); r != m_s.m_roots.rend(); ++r)
            stack.push_back(*r);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            m_s.m_pre[size_t(v)] = int(m_s.m_order.size());
            m_s.m_order.push_back(v);
            const int from = m_s.m_childStart[size_t(v)];
            for (int k = m_s.m_childStart[size_t(v) + 1] - 1; k >= from; --k) {
                const int c = m_s.m_children[size_t(k)];
                m_s.m_depth[size_t(c)] = m_s.m_depth[size_t(v)] + 1;
                stack.push_back(c);
            }
        }
        m_s.m_group = m_s.m_own;
        m_s.m_downline.assign(size_t(n), 0);
        for (int k = n - 1; k >= 0; --k) {
            const int v = m_s.m_order[size_t(k)];
            const int p = m_s.m_parent[size_t(v)];
            if (p < 0)
                continue;
            m_s.m_downline[size_t(p)] += m_s.m_downline[size_t(v)] + 1;
            if (__builtin_add_overflow(m_s.m_group[size_t(p)], m_s.m_group[size_t(v)],
                                       &m_s.m_group[size_t(p)]))
                throw LirvenaError(
                    QStringLiteral("Групповой объем клиента %1 не помещается в число: "
                                   "проверьте строки расхода его структуры в журнале продаж")
                        .arg(m_s.m_code[size_t(p)]));
        }
    }

    // Level k+1 of a client is the sum of level k over the clients who name him as their
    // consultant, loops included, exactly as the bonus calculation descends.
    void sumLevels()
    {
        const int n = m_s.size();
        const auto below = [&](const std::vector<qint64> &from, std::vector<qint64> &to,
                               int level) {
            std::vector<__int128> sums(size_t(n), 0);
            for (int i = 0; i < n; ++i) {
                const int c = m_consultantNode[size_t(i)];
                if (c >= 0)
                    sums[size_t(c)] += from[size_t(i)];
            }
            to.resize(size_t(n));
            for (int i = 0; i < n; ++i) {
                if (!fits(sums[size_t(i)]))
                    throw LirvenaError(
                        QStringLiteral("Объем %1-го уровня клиента %2 не помещается в число: "
                                       "проверьте строки расхода его структуры в журнале продаж")
                            .arg(level)
                            .arg(m_s.m_code[size_t(i)]));
                to[size_t(i)] = qint64(sums[size_t(i)]);
            }
        };
        below(m_s.m_own, m_s.m_level1, 1);
        below(m_s.m_level1, m_s.m_level2, 2);
        below(m_s.m_level2, m_s.m_level3, 3);
    }

    void findExtremes()
    {
        Extremes &e = m_s.m_extremes;
        e = Extremes();
        const int n = m_s.size();
        const auto widen = [](Currency &hi, Currency &lo, qint64 v) {
            hi = std::max(hi, Currency::fromRaw(v));
            lo = std::min(lo, Currency::fromRaw(v));
        };
        for (int i = 0; i < n; ++i) {
            const size_t k = size_t(i);
            widen(e.own, e.minOwn, m_s.m_own[k]);
            widen(e.group, e.minGroup, m_s.m_group[k]);
            widen(e.level1, e.minLevel1, m_s.m_level1[k]);
            widen(e.level2, e.minLevel2, m_s.m_level2[k]);
            widen(e.level3, e.minLevel3, m_s.m_level3[k]);
            widen(e.points, e.minPoints, m_s.m_points[k]);
            widen(e.money, e.minMoney, m_s.m_money[k]);
            e.minCode = std::min(e.minCode, m_s.m_code[k]);
            e.maxCode = std::max(e.maxCode, m_s.m_code[k]);
            e.maxChildren = std::max(e.maxChildren, m_s.childCount(i));
            e.maxDownline = std::max(e.maxDownline, m_s.m_downline[k]);
            e.maxDepth = std::max(e.maxDepth, m_s.m_depth[k]);
        }
    }

    void add(qint64 code, bool hasConsultant, qint64 consultant, QStringView name, qint64 points,
             qint64 money, int lastSale)
    {
        m_s.m_code.push_back(code);
        m_s.m_consultant.push_back(hasConsultant ? consultant : 0);
        m_hasConsultant.push_back(hasConsultant);
        m_s.m_points.push_back(points);
        m_s.m_money.push_back(money);
        m_s.m_lastSale.push_back(lastSale);
        m_s.m_nameStart.push_back(int(m_s.m_names.size()));
        m_s.m_names += name;
    }

public:
    // Done on the reading's thread, so the first search costs no more than the next; the
    // reading does it while another thread still reads lines.
    void foldNames()
    {
        const int n = m_s.size();
        m_s.m_folded.reserve(m_s.m_names.size() + n);
        m_s.m_foldedStart.resize(size_t(n) + 1);
        for (int v = 0; v < n; ++v) {
            m_s.m_foldedStart[size_t(v)] = int(m_s.m_folded.size());
            m_s.m_folded += folded(m_s.name(v));
            m_s.m_folded += u'\n';
        }
        m_s.m_foldedStart[size_t(n)] = int(m_s.m_folded.size());
    }

private:

    ClientStructure &m_s;
    std::vector<unsigned char> m_hasConsultant;
    std::vector<int> m_consultantNode;  // the node of the stored consultant code, or -1
};

std::shared_ptr<const ClientStructure> ClientStructure::read(Database &db)
{
    auto s = std::make_shared<ClientStructure>();
    Builder b(*s);
    b.read(db);
    const auto index = b.order();
    std::vector<__int128> sums(size_t(s->size()), 0);
    if (!s->isEmpty())
        sumByNode(db, *index, std::numeric_limits<qint64>::min(),
                  std::numeric_limits<qint64>::max(), sums);
    b.finish(sums, readSettings(db));
    return s;
}

std::shared_ptr<const ClientStructure> ClientStructure::read(const QString &dbPath, int threads)
{
    const bool automatic = threads <= 0;
    if (automatic)
        threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    Database db;
    db.open(dbPath, Database::Mode::ReadOnly);
    // One snapshot for the codes, the clients, the settings and this thread's lines; closing
    // the connection ends it.
    db.exec(QStringLiteral("BEGIN"));

    // The range of the codes (an empty one reads 0) and of the issue lines, from the indexes.
    qint64 lowCode = 0, highCode = -1, clients = 0;
    {
        // Each bound a query of its own: SQLite seeks one end of an index for a lone min() or
        // max(), but scans the whole of it for the two together.
        Statement st(db, QStringLiteral(
                             "SELECT (SELECT min(IDKlient) FROM SprKlient), (SELECT max(IDKlient) "
                             "FROM SprKlient), (SELECT count(*) FROM SprKlient), (SELECT count(*) "
                             "FROM SprKlient WHERE IDKlient IS NULL)"));
        if (st.step() && st.int64(2) > 0) {
            clients = st.int64(2);
            lowCode = st.isNull(0) ? 0 : st.int64(0);
            highCode = st.isNull(1) ? 0 : st.int64(1);
            if (st.int64(3) > 0) {
                lowCode = std::min<qint64>(lowCode, 0);
                highCode = std::max<qint64>(highCode, 0);
            }
        }
    }
    qint64 low = 0, high = -1;
    if (clients > 0) {
        Statement st(db, QStringLiteral("SELECT (SELECT min(rowid) FROM RasxSklad), "
                                        "(SELECT max(rowid) FROM RasxSklad)"));
        if (st.step() && !st.isNull(0)) {
            low = st.int64(0);
            high = st.int64(1);
        }
    }
    const __int128 span = __int128(high) - low + 1;
    // A few thousand lines are read faster than a connection is opened.
    if (automatic && span < 200000)
        threads = 1;
    threads = int(std::clamp<__int128>(span, 1, threads));
    // Dense codes are summed by code while this thread reads the clients; the main part of
    // the lines is the smaller one for that.
    const __int128 codeSpan = __int128(highCode) - lowCode + 1;
    const bool byCode = clients > 0 && span > 0 && codeSpan <= __int128(clients) * 4 + 1024;
    const int shares = byCode ? 2 * threads - 1 : threads;
    const auto bound = [&](int part) {
        const int share = byCode ? std::max(0, 2 * part - 1) : part;
        return qint64(__int128(low) + span * share / shares);
    };

    std::vector<std::vector<qint64>> codeSums(size_t(byCode ? threads : 0));
    std::vector<unsigned char> fitted(static_cast<size_t>(threads), 1);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    auto s = std::make_shared<ClientStructure>();
    Builder b(*s);
    std::unique_ptr<CodeIndex> index;
    std::vector<__int128> sums;
    std::vector<std::vector<__int128>> nodeSums(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    const auto startWorkers = [&] {
        for (int t = 1; t < threads; ++t) {
            workers.emplace_back([&, t] {
                try {
                    Database own;
                    own.open(dbPath, Database::Mode::ReadOnly);
                    if (byCode) {
                        codeSums[size_t(t)].assign(size_t(codeSpan), 0);
                        fitted[size_t(t)] = sumByCode(own, lowCode, bound(t), bound(t + 1) - 1,
                                                      codeSums[size_t(t)]);
                    } else {
                        nodeSums[size_t(t)].assign(sums.size(), 0);
                        sumByNode(own, *index, bound(t), bound(t + 1) - 1, nodeSums[size_t(t)]);
                    }
                } catch (...) {
                    failures[size_t(t)] = std::current_exception();
                }
            });
        }
    };
    const auto joinWorkers = [&] {
        for (std::thread &w : workers)
            w.join();
        workers.clear();
    };
    try {
        if (byCode)
            startWorkers();
        b.read(db, clients);
        index = b.order();
        b.foldNames();
        sums.assign(size_t(s->size()), 0);
        if (!byCode && span > 0)
            startWorkers();
        if (span > 0) {
            if (byCode) {
                codeSums[0].assign(size_t(codeSpan), 0);
                fitted[0] = sumByCode(db, lowCode, bound(0), bound(1) - 1, codeSums[0]);
            } else {
                sumByNode(db, *index, bound(0), bound(1) - 1, sums);
            }
        }
    } catch (...) {
        failures[0] = std::current_exception();
    }
    joinWorkers();
    for (const std::exception_ptr &f : failures)
        if (f)
            std::rethrow_exception(f);
    if (byCode) {
        if (std::find(fitted.begin(), fitted.end(), 0) != fitted.end()) {
            // A sum beyond 64 bits: every line again, exactly.
            sumByNode(db, *index, low, high, sums);
        } else {
            for (qint64 k = 0; k < qint64(codeSpan); ++k) {
                __int128 total = 0;
                for (const auto &part : codeSums)
                    total += part[size_t(k)];
                if (total == 0)
                    continue;
                const int node = index->find(lowCode + k);
                if (node >= 0)
                    sums[size_t(node)] += total;
            }
        }
    } else {
        for (const auto &part : nodeSums)
            for (size_t i = 0; i < part.size(); ++i)
                sums[i] += part[i];
    }
    b.finish(sums, readSettings(db));
    return s;
}

int ClientStructure::find(qint64 code) const
{
    const auto it = std::lower_bound(m_code.begin(), m_code.end(), code);
    return it != m_code.end() && *it == code ? int(it - m_code.begin()) : -1;
}

QStringView ClientStructure::name(int node) const
{
    const int from = m_nameStart[size_t(node)];
    return QStringView(m_names).mid(from, m_nameStart[size_t(node) + 1] - from);
}

Currency ClientStructure::levelVolume(int node, int level) const
{
    const std::vector<qint64> &v = level == 1 ? m_level1 : level == 2 ? m_level2 : m_level3;
    return Currency::fromRaw(v[size_t(node)]);
}

QDate ClientStructure::lastSale(int node) const
{
    const int jd = m_lastSale[size_t(node)];
    return jd ? QDate::fromJulianDay(jd) : QDate();
}

QString ClientStructure::folded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.isSurrogate() ? c.unicode() : QChar::toCaseFolded(c.unicode());
        if (u == 0x0451)  // ё
            u = 0x0435;
        out += QChar(u);
    }
    return out;
}

int ClientStructure::nodeAtFolded(int position) const
{
    const auto next = std::upper_bound(m_foldedStart.begin(), m_foldedStart.end(), position);
    return int(next - m_foldedStart.begin()) - 1;
}

int ClientStructure::childCount(int node) const
{
    return m_childStart[size_t(node) + 1] - m_childStart[size_t(node)];
}

int ClientStructure::qualification(int node) const
{
    const Currency o = own(node);
    if (o < m_settings.kval1Stav)
        return 0;
    return o >= m_settings.kva2Stav ? 2 : 1;
}

QString ClientStructure::qualificationName(int level) const
{
    const QString name = (level == 1 ? m_settings.kval1 : m_settings.kval2).trimmed();
    return name.isEmpty() ? QStringLiteral("Квалификация %1").arg(level) : name;
}

Currency ClientStructure::qualificationThreshold(int level) const
{
    return level == 1 ? m_settings.kval1Stav : m_settings.kva2Stav;
}

std::vector<StructureLine> ClientStructure::downlineLines(int node, int maxDepth) const
{
    std::vector<StructureLine> lines;
    if (node < 0 || node >= size())
        return lines;
    const int from = m_pre[size_t(node)];
    const int base = m_depth[size_t(node)];
    lines.reserve(size_t(maxDepth < 0 ? m_downline[size_t(node)] + 1 : 16));
    const int end = from + m_downline[size_t(node)];
    for (int k = from; k <= end;) {
        const int v = m_order[size_t(k)];
        const int depth = m_depth[size_t(v)] - base;
        lines.push_back({v, depth});
        // At the last generation asked for, the client's own downline is passed over whole.
        k += depth == maxDepth ? m_downline[size_t(v)] + 1 : 1;
    }
    return lines;
}

std::vector<StructureLine> ClientStructure::rootLines() const
{
    std::vector<StructureLine> lines;
    lines.reserve(m_roots.size());
    for (int r : m_roots)
        lines.push_back({r, 0});
    return lines;
}
