/*
 * Stores, compares and explains bonus passes. preview() works out GrandCalculation::figures()
 * inside one transaction and saves the settings, the fingerprint and each client's figures as a
 * BonusRun with its BonusRunLine rows, pruning older previews. commit() replays the pass with a
 * run's settings and fingerprint, so it throws BonusDataChanged when the books moved, then stores
 * those settings in Config and marks the run committed. compare() merges two sides, a stored run
 * or the current books, by ascending code; the explain functions rebuild one client's terms in
 * exact 128-bit arithmetic; the CSV and text helpers format the results.
 */
#include "bonusruns.h"

#include "core/csv.h"
#include "core/limits.h"
#include "core/outputguard.h"
#include "core/teststop.h"
#include "core/workprogress.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QSaveFile>
#include <algorithm>
#include <unordered_map>

namespace BonusRuns {

namespace {

// Percent × volume in ten-thousandths gives 10^-8 units; ÷ 100 makes them 10^-10.
constexpr int kTermScale = 10;
// Dividing a term by this gives raw ten-thousandths: 5·10^11 / 10^6 = 500 000, which is 50.0000.
constexpr __int128 kTermPerCurrency = 1'000'000;  // 10^-10 units in one ten-thousandth

// The index of each key is the index used by setting() and setSetting(); indices 2 to 5 are
// percentages, which parseSetting checks against a different limit.
const char *const kKeys[] = {"Kval1Stav", "Kva2Stav",     "ProcMain",
                             "ProcOf1Level", "ProcOf2Level", "ProcOf3Level"};
// Parallel to kKeys, entry for entry; settingTitle indexes both with one position.
const char *const kTitles[] = {"Порог 1-й квалификации", "Порог 2-й квалификации",
                               "% С собственного объема", "% С 1-го уровня",
                               "% С 2-го уровня", "% С 3-го уровня"};

QString dateTimeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Two decimals at least, a comma and grouped thousands: raw 12 345 000 gives "1 234,50".
QString money(Currency c)
{
    return exactText(c.raw(), 4, 2, u',', true);
}

// No forced decimals: 5% (raw 50000) prints as "5", 2.5% as "2,5".
QString percent(Currency c)
{
    return exactText(c.raw(), 4, 0, u',', true);
}

// When either table is missing, the readers below return nothing instead of failing on a query.
bool hasRuns(Database &db)
{
    return db.hasTable(QStringLiteral("BonusRun")) && db.hasTable(QStringLiteral("BonusRunLine"));
}

// The column positions must match kInfoColumns: 4 to 9 are the six settings in kKeys order, then
// fingerprint, clients and points.
RunInfo readInfo(const Statement &st)
{
    RunInfo r;
    r.id = st.int64(0);
    // Text that does not match this format gives an invalid QDateTime, not an error.
    r.created = QDateTime::fromString(st.text(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.kind = st.text(2);
    r.note = st.text(3);
    for (int i = 0; i < 6; ++i)
        setSetting(r.settings, i, st.currency(4 + i));
    r.fingerprint = st.text(10);
    r.clients = int(st.int64(11));
    r.points = st.currency(12);
    return r;
}

const QString kInfoColumns = QStringLiteral(
    "SELECT IDRun, Created, Kind, Note, Kval1Stav, Kva2Stav, ProcMain, ProcOf1Level, "
    "ProcOf2Level, ProcOf3Level, Fingerprint, Clients, Points FROM BonusRun");

// With duplicate codes, the row with the lowest rowid supplies the name; found tells a missing
// client from an empty name.
QString clientName(Database &db, qint64 code, bool *found)
{
    Statement st(db, QStringLiteral("SELECT KlienteName FROM SprKlient WHERE IDKlient=?1 "
                                    "ORDER BY rowid LIMIT 1"));
    st.bindInt(1, code);
    *found = st.step();
    return *found ? st.text(0) : QString();
}

[[noreturn]] void noClient(qint64 code)
{
    throw LirvenaError(QStringLiteral("Клиент с кодом %1 не найден.").arg(code));
}

// The month's volume of one code, as Sum(PV) gives it.
class VolumeQuery
{
public:
    // Prepared once and reset on every call, so descend can query many codes without preparing
    // again.
    explicit VolumeQuery(Database &db)
        : m_st(db, QStringLiteral("SELECT Sum(PV) FROM RasxSklad WHERE IDKlient=?1"))
    {
    }
    Currency operator()(qint64 code)
    {
        m_st.reset();
        m_st.bindInt(1, code);
        Currency v;
        // A code with no issue lines makes Sum return null, which leaves the volume at zero.
        if (m_st.step() && !m_st.isNull(0))
            v = m_st.currency(0);
        return v;
    }

private:
    Statement m_st;
};

// Level sums of a code three generations down, with the clients met (loops counted at each
// level they occur, as the pass counts them).
void descend(Database &db, qint64 code, Currency sums[3], std::vector<Contributor> *out)
{
    VolumeQuery volume(db);
    Statement children(db, QStringLiteral("SELECT IDKlient, KlienteName FROM SprKlient "
                                          "WHERE IDTopKlient=?1 AND IDKlient IS NOT NULL "
                                          "ORDER BY IDKlient"));
    // The walk starts at the client itself, so generation 1 is his direct children.
    std::vector<qint64> level = {code};
    for (int generation = 1; generation <= 3; ++generation) {
        std::vector<qint64> next;
        for (const qint64 parent : level) {
            children.reset();
            children.bindInt(1, parent);
            std::vector<std::pair<qint64, QString>> found;
            // The children's rows are all read before any of their volumes is queried.
            while (children.step())
                found.emplace_back(children.int64(0), children.text(1));
            for (auto &[child, name] : found) {
                const Currency v = volume(child);
                sums[generation - 1] += v;
                if (out)
                    out->push_back({child, std::move(name), generation, v});
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    // Contributors are pushed generation by generation already; the stable sort orders codes
    // within a generation and keeps repeated codes in the order they were met.
    if (out)
        std::stable_sort(out->begin(), out->end(), [](const Contributor &a, const Contributor &b) {
            return a.generation != b.generation ? a.generation < b.generation : a.code < b.code;
        });
}

// R, the terms and the points from the figures and settings.
void finish(Explanation &e)
{
    const BonusSettings &s = e.settings;
    e.qual1 = firstQualification(s, e.own);
    e.qual2 = secondQualification(s, e.own);
    e.r = Currency();
    e.t[0] = e.t[1] = e.t[2] = 0;
    e.points = Currency();
    if (!e.qual1)
        return;
    e.r = Currency::fromRaw(
        roundedDivide(__int128(s.procMain.raw()) * e.own.raw(), kTermPerCurrency));
    e.t[0] = __int128(s.procOf1Level.raw()) * e.l1.raw();
    e.t[1] = __int128(s.procOf2Level.raw()) * e.l2.raw();
    // The third level counts only under the second qualification; otherwise t[2] stays 0.
    if (e.qual2)
        e.t[2] = __int128(s.procOf3Level.raw()) * e.l3.raw();
    const __int128 sum = __int128(e.r.raw()) * kTermPerCurrency + e.t[0] + e.t[1] + e.t[2];
    e.points = Currency::fromRaw(roundedDivide(sum, kTermPerCurrency));
}

} // namespace

const QStringList &settingKeys()
{
    // Built once on first use and shared afterwards.
    static const QStringList keys = [] {
        QStringList k;
        for (const char *key : kKeys)
            k << QString::fromLatin1(key);
        return k;
    }();
    return keys;
}

QString settingTitle(const QString &key)
{
    const int i = settingKeys().indexOf(key);
    // An unknown key is its own title, which keeps error messages readable.
    return i < 0 ? key : QString::fromUtf8(kTitles[i]);
}

Currency setting(const BonusSettings &s, int index)
{
    // Any index outside 0 to 4 falls to the third-level percentage.
    switch (index) {
    case 0: return s.kval1Stav;
    case 1: return s.kva2Stav;
    case 2: return s.procMain;
    case 3: return s.procOf1Level;
    case 4: return s.procOf2Level;
    default: return s.procOf3Level;
    }
}

void setSetting(BonusSettings &s, int index, Currency value)
{
    switch (index) {
    case 0: s.kval1Stav = value; break;
    case 1: s.kva2Stav = value; break;
    case 2: s.procMain = value; break;
    case 3: s.procOf1Level = value; break;
    case 4: s.procOf2Level = value; break;
    default: s.procOf3Level = value; break;
    }
}

// The text is trimmed before parsing, but the error shows it as given. A negative value is refused
// before the range check. Percentages (index 2 and up) are bounded by MaxPercent; thresholds and
// unknown keys are bounded by MaxSetting.
Currency parseSetting(const QString &key, const QString &text)
{
    const int i = settingKeys().indexOf(key);
    const QString title = settingTitle(key);
    const std::optional<Currency> v = Currency::parse(text.trimmed());
    if (!v)
        throw LirvenaError(QStringLiteral("%1: не число «%2»").arg(title, text));
    if (*v < Currency())
        throw LirvenaError(QStringLiteral("%1: не может быть меньше 0").arg(title));
    Limits::check(title, *v, Currency(), i >= 2 ? Limits::MaxPercent : Limits::MaxSetting);
    return *v;
}

// Each change is KEY=VALUE, with the key compared untrimmed, so "ProcMain =7" is an unknown key. A
// missing '=' or a key given twice throws. Example: {"ProcMain=7"} returns base with procMain 7
// and the other settings unchanged.
BonusSettings withChanges(BonusSettings base, const QStringList &changes)
{
    QStringList seen;
    for (const QString &change : changes) {
        const qsizetype eq = change.indexOf(u'=');
        const QString key = eq < 0 ? change : change.left(eq);
        const int i = settingKeys().indexOf(key);
        if (i < 0)
            throw LirvenaError(QStringLiteral("Неизвестная настройка «%1»; допустимы: %2")
                                   .arg(key, settingKeys().join(QStringLiteral(", "))));
        if (eq < 0)
            throw LirvenaError(QStringLiteral("%1: нет значения (нужно %2=ЧИСЛО)")
                                   .arg(settingTitle(key), key));
        if (seen.contains(key))
            throw LirvenaError(QStringLiteral("%1: задана дважды").arg(settingTitle(key)));
        seen << key;
        setSetting(base, i, parseSetting(key, change.mid(eq + 1)));
    }
    return base;
}

bool firstQualification(const BonusSettings &s, Currency own)
{
    return own >= s.kval1Stav;
}

bool secondQualification(const BonusSettings &s, Currency own)
{
    // Both thresholds must be met, so a second threshold below the first never opens level 3 for
    // someone under the first.
    return own >= s.kval1Stav && own >= s.kva2Stav;
}

int qualificationLevel(const BonusSettings &s, Currency own)
{
    // 0 for none, 1 for the first qualification only, 2 for both.
    return firstQualification(s, own) ? (secondQualification(s, own) ? 2 : 1) : 0;
}

qint64 preview(Database &db, const BonusSettings &settings, const QString &note,
               WorkProgress *progress)
{
    if (note.size() > 100)
        throw LirvenaError(QStringLiteral("Примечание: не длиннее 100 символов"));
    // Creates the run tables when the books do not have them yet.
    Schema::ensureBonusRunTables(db);
    Progress::stage(progress, QStringLiteral("Расчет премиальных по продажам месяца"), 0, false);
    // The figures are read in the transaction that writes the run, before anything is
    // written in it, so they and the fingerprint are of one consistent month.
    Transaction tx(db);
    GrandCalculation calc(db);
    calc.setSettings(settings);
    const BonusFigures figures = calc.figures();

    // The run's total is the sum of every client's points, as stored in BonusRun.Points.
    Currency total;
    for (const BonusFigure &f : figures.clients)
        total += f.points;
    Statement run(db, QStringLiteral("INSERT INTO BonusRun (Created, Kind, Note, Kval1Stav, "
                                     "Kva2Stav, ProcMain, ProcOf1Level, ProcOf2Level, "
                                     "ProcOf3Level, Fingerprint, Clients, Points) VALUES "
                                     "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
    // Local time, in the format readInfo parses back.
    run.bindText(1, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    run.bindText(2, PreviewKind);
    run.bindText(3, note);
    for (int i = 0; i < 6; ++i)
        run.bindCurrency(4 + i, setting(settings, i));
    run.bindText(10, figures.fingerprint);
    run.bindInt(11, qint64(figures.clients.size()));
    run.bindCurrency(12, total);
    run.run();
    // Read straight after the insert, before any other statement could change it.
    const qint64 id = db.lastInsertId();

    const qint64 n = qint64(figures.clients.size());
    Progress::stage(progress, QStringLiteral("Запись пробного расчета"), n, true);
    Statement line(db, QStringLiteral("INSERT INTO BonusRunLine (IDRun, IDKlient, Own, L1, L2, "
                                      "L3, Qual1, Qual2, Points) VALUES "
                                      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    // The run id is bound once; every other parameter is rebound for each line.
    line.bindInt(1, id);
    for (qint64 i = 0; i < n; ++i) {
        const BonusFigure &f = figures.clients[size_t(i)];
        line.bindInt(2, f.code);
        // Raw ten-thousandths are stored as integers, which cell() reads back without conversion.
        line.bindInt(3, f.own.raw());
        line.bindInt(4, f.l1.raw());
        line.bindInt(5, f.l2.raw());
        line.bindInt(6, f.l3.raw());
        line.bindInt(7, firstQualification(settings, f.own) ? 1 : 0);
        line.bindInt(8, secondQualification(settings, f.own) ? 1 : 0);
        line.bindInt(9, f.points.raw());
        line.run();
        TestStop::at("bonusrun:line", i + 1);
        // Progress every 4096 lines: the bar moves when i+1 is 4096, 8192 and so on.
        if ((i & 4095) == 4095)
            Progress::advance(progress, i + 1);
    }
    // The oldest previews beyond those kept.
    const QString beyond = QStringLiteral("SELECT IDRun FROM BonusRun WHERE Kind='preview' "
                                          "ORDER BY IDRun DESC LIMIT -1 OFFSET %1")
                               .arg(KeptPreviews);
    // Lines first, then their runs, by the same selection.
    db.exec(QStringLiteral("DELETE FROM BonusRunLine WHERE IDRun IN (%1)").arg(beyond));
    db.exec(QStringLiteral("DELETE FROM BonusRun WHERE IDRun IN (%1)").arg(beyond));
    tx.commit();
    return id;
}

std::vector<RunInfo> runs(Database &db)
{
    std::vector<RunInfo> out;
    if (!hasRuns(db))
        return out;
    Statement st(db, kInfoColumns + QStringLiteral(" ORDER BY IDRun DESC"));
    while (st.step())
        out.push_back(readInfo(st));
    return out;
}

std::optional<RunInfo> run(Database &db, qint64 id)
{
    if (!hasRuns(db))
        return std::nullopt;
    Statement st(db, kInfoColumns + QStringLiteral(" WHERE IDRun=?1"));
    st.bindInt(1, id);
    if (!st.step())
        return std::nullopt;
    return readInfo(st);
}

RunInfo runOrThrow(Database &db, qint64 id)
{
    const std::optional<RunInfo> r = run(db, id);
    if (!r)
        throw LirvenaError(QStringLiteral("Расчет %1 не найден.").arg(id));
    return *r;
}

std::vector<RunLine> lines(Database &db, qint64 id)
{
    std::vector<RunLine> out;
    if (!hasRuns(db))
        return out;
    Statement st(db, QStringLiteral("SELECT IDKlient, Own, L1, L2, L3, Qual1, Qual2, Points "
                                    "FROM BonusRunLine WHERE IDRun=?1 ORDER BY IDKlient"));
    st.bindInt(1, id);
    while (st.step()) {
        RunLine l;
        l.code = st.int64(0);
        l.own = st.currency(1);
        l.l1 = st.currency(2);
        l.l2 = st.currency(3);
        l.l3 = st.currency(4);
        l.qual1 = st.int64(5) != 0;
        l.qual2 = st.int64(6) != 0;
        l.points = st.currency(7);
        out.push_back(l);
    }
    return out;
}

// The steps run in one transaction, in a fixed order. The committed check comes first. The pass
// comes next, so a fingerprint mismatch throws before any write. The settings are then stored in
// Config, updating the row with the lowest IDConfig or inserting one. The run is marked committed
// last.
void commit(Database &db, qint64 id)
{
    Transaction tx(db);
    const RunInfo info = runOrThrow(db, id);
    if (info.kind == CommittedKind)
        throw LirvenaError(QStringLiteral("Расчет %1 уже утвержден.").arg(id));
    // The pass first, while nothing is written: a change of the data since the run stops it
    // here.
    GrandCalculation calc(db);
    calc.setSettings(info.settings);
    calc.setExpectedFingerprint(info.fingerprint);
    // Runs inside this transaction, so the reset, the points, Config and the run's kind commit
    // together.
    calc.run();
    QVariantMap p;
    for (int i = 0; i < 6; ++i)
        p[settingKeys()[i]] = setting(info.settings, i).raw();
    db.exec(QStringLiteral("UPDATE Config SET Kval1Stav=:Kval1Stav, Kva2Stav=:Kva2Stav, "
                           "ProcMain=:ProcMain, ProcOf1Level=:ProcOf1Level, "
                           "ProcOf2Level=:ProcOf2Level, ProcOf3Level=:ProcOf3Level "
                           "WHERE IDConfig=(SELECT min(IDConfig) FROM Config)"),
            p);
    // SQLite counts matched rows even when their values are unchanged, so zero here means Config
    // has no row at all.
    if (db.changes() == 0)
        db.exec(QStringLiteral("INSERT INTO Config (Kval1Stav, Kva2Stav, ProcMain, ProcOf1Level, "
                               "ProcOf2Level, ProcOf3Level) VALUES (:Kval1Stav, :Kva2Stav, "
                               ":ProcMain, :ProcOf1Level, :ProcOf2Level, :ProcOf3Level)"),
                p);
    db.exec(QStringLiteral("UPDATE BonusRun SET Kind=:k WHERE IDRun=:id"),
            {{QStringLiteral("k"), CommittedKind}, {QStringLiteral("id"), id}});
    TestStop::at("bonusrun:commit");
    tx.commit();
}

// ---- Comparison ------------------------------------------------------------------------------

Side Side::parse(const QString &text)
{
    Side s;
    // The default Side stands for the current books; anything else must be a positive run number.
    if (text == QLatin1String("current"))
        return s;
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0)
        throw LirvenaError(
            QStringLiteral("Расчет: нужен номер расчета или current, а не «%1»").arg(text));
    s.current = false;
    s.run = id;
    return s;
}

std::optional<Currency> ComparisonRow::diffPercent() const
{
    // From zero, an unchanged zero is 0%, and any other value has no percentage.
    if (a.isZero())
        return b.isZero() ? std::optional<Currency>(Currency()) : std::nullopt;
    // Scaled so that the result is itself a percentage: a of 40 with a difference of 10 gives
    // 10^11 / 400 000 = 250 000 raw, that is 25.
    return Currency::fromRaw(
        roundedDivide(__int128(diff().raw()) * 100 * Currency::Scale, a.raw()));
}

// Compares qualification levels 0 to 2; no change gives an empty string.
QString ComparisonRow::qualificationChange() const
{
    if (qualB > qualA)
        return QStringLiteral("gained");
    if (qualB < qualA)
        return QStringLiteral("lost");
    return {};
}

namespace {

// qual is the level 0, 1 or 2.
struct SideRow {
    qint64 code;
    Currency points;
    Currency own;
    int qual;
};

// A whole number of ten-thousandths as written, else what the column holds converted.
Currency cell(const Statement &st, int i)
{
    // A null cell reads as zero; a value stored in another form, such as a real, goes through the
    // currency conversion.
    return st.isInteger(i) ? Currency::fromRaw(st.int64(i))
                           : (st.isNull(i) ? Currency() : st.currency(i));
}

std::vector<SideRow> runSide(Database &db, qint64 id, QString *title)
{
    const RunInfo info = runOrThrow(db, id);
    *title = QStringLiteral("Расчет %1 от %2").arg(id).arg(dateTimeText(info.created));
    std::vector<SideRow> out;
    // Reserve the stored client count, clamped at 0 so a negative value cannot wrap.
    out.reserve(size_t(std::max(info.clients, 0)));
    Statement st(db, QStringLiteral("SELECT IDKlient, Points, Own, Qual1, Qual2 "
                                    "FROM BonusRunLine WHERE IDRun=?1 ORDER BY IDKlient"));
    st.bindInt(1, id);
    while (st.step())
        out.push_back({st.int64(0), cell(st, 1), cell(st, 2),
                       st.int64(3) != 0 ? (st.int64(4) != 0 ? 2 : 1) : 0});
    return out;
}

// Codes with their names and points, ascending codes, the first row of a code kept: read in
// table order and sorted here, which is much cheaper than walking the code index.
struct BookRow {
    qint64 code;
    QString name;
    Currency pv;
};

std::vector<BookRow> bookRows(Database &db)
{
    std::vector<BookRow> out;
    Statement st(db, QStringLiteral("SELECT IDKlient, KlienteName, PV FROM SprKlient "
                                    "WHERE IDKlient IS NOT NULL"));
    while (st.step())
        out.push_back({st.int64(0), st.text(1), cell(st, 2)});
    // The stable sort keeps table order within a code, so unique leaves the first row of each
    // code, matching clientName's lowest-rowid choice for a table read in rowid order.
    std::stable_sort(out.begin(), out.end(),
                     [](const BookRow &a, const BookRow &b) { return a.code < b.code; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const BookRow &a, const BookRow &b) { return a.code == b.code; }),
              out.end());
    return out;
}

// The books' points; qualifications by Config's thresholds on `owns` (ascending codes), or
// on today's own volumes when there are none.
std::vector<SideRow> currentSide(Database &db, const std::vector<BookRow> &books,
                                 const std::vector<SideRow> *owns)
{
    const BonusSettings settings = BonusSettings::read(db);
    std::unordered_map<qint64, Currency> own;
    if (owns) {
        own.reserve(owns->size());
        for (const SideRow &r : *owns)
            own.emplace(r.code, r.own);
    } else {
        GrandCalculation calc(db);
        calc.setSettings(settings);
        for (const BonusFigure &f : calc.figures().clients)
            own.emplace(f.code, f.own);
    }
    std::vector<SideRow> out;
    out.reserve(books.size());
    for (const BookRow &b : books) {
        const auto it = own.find(b.code);
        const Currency o = it == own.end() ? Currency() : it->second;
        out.push_back({b.code, b.pv, o, qualificationLevel(settings, o)});
    }
    return out;
}

} // namespace

// Both sides ascend by code and merge like sorted lists. A code on both sides gives one row; a
// code on one side leaves the other side's points and level zero. When both are current, B is a
// copy of A, so every difference is zero.
Comparison compare(Database &db, const Side &a, const Side &b)
{
    Comparison c;
    std::vector<SideRow> rowsA;
    std::vector<SideRow> rowsB;
    if (!a.current)
        rowsA = runSide(db, a.run, &c.titleA);
    if (!b.current)
        rowsB = runSide(db, b.run, &c.titleB);
    // Names (and the books' points) by code, in the same order.
    const std::vector<BookRow> names = bookRows(db);
    if (a.current) {
        c.titleA = QStringLiteral("Текущие баллы");
        // A current side facing a run takes that run's own volumes, so the qualifications of both
        // sides rest on the same volumes.
        rowsA = currentSide(db, names, b.current ? nullptr : &rowsB);
    }
    if (b.current) {
        c.titleB = QStringLiteral("Текущие баллы");
        rowsB = a.current ? rowsA : currentSide(db, names, &rowsA);
    }
    size_t i = 0, j = 0, k = 0;
    c.rows.reserve(std::max(rowsA.size(), rowsB.size()));
    while (i < rowsA.size() || j < rowsB.size()) {
        ComparisonRow row;
        // Equal codes make both takeA and takeB true, which joins the two sides in one row.
        const bool takeA =
            j == rowsB.size() || (i < rowsA.size() && rowsA[i].code <= rowsB[j].code);
        const bool takeB =
            i == rowsA.size() || (j < rowsB.size() && rowsB[j].code <= rowsA[i].code);
        if (takeA) {
            row.code = rowsA[i].code;
            row.a = rowsA[i].points;
            row.qualA = rowsA[i].qual;
            ++i;
        }
        if (takeB) {
            row.code = rowsB[j].code;
            row.b = rowsB[j].points;
            row.qualB = rowsB[j].qual;
            ++j;
        }
        // Rows and names both ascend, so the name cursor only moves forward over the whole merge.
        while (k < names.size() && names[k].code < row.code)
            ++k;
        if (k < names.size() && names[k].code == row.code)
            row.name = names[k].name;
        c.rows.push_back(std::move(row));
    }
    return c;
}

// ---- Explanation -----------------------------------------------------------------------------

Explanation explainCurrent(Database &db, qint64 code, bool withContributors)
{
    Explanation e;
    e.code = code;
    bool found = false;
    e.name = clientName(db, code, &found);
    if (!found)
        noClient(code);
    e.settings = BonusSettings::read(db);
    e.own = VolumeQuery(db)(code);
    Currency sums[3];
    descend(db, code, sums, withContributors ? &e.contributors : nullptr);
    e.l1 = sums[0];
    e.l2 = sums[1];
    e.l3 = sums[2];
    finish(e);
    return e;
}

// The figures come from the stored line and the settings from the run. The name and any
// contributors come from today's books, so the contributors' volumes may not add up to the stored
// L1 to L3; their sums are discarded.
Explanation explainRun(Database &db, qint64 runId, qint64 code, bool withContributors)
{
    const RunInfo info = runOrThrow(db, runId);
    Explanation e;
    e.code = code;
    e.settings = info.settings;
    bool found = false;
    e.name = clientName(db, code, &found);
    Statement st(db, QStringLiteral("SELECT Own, L1, L2, L3 FROM BonusRunLine "
                                    "WHERE IDRun=?1 AND IDKlient=?2"));
    st.bindInt(1, runId);
    st.bindInt(2, code);
    // A code absent from both the run and the books reports "not found"; a code absent only from
    // the run says it is missing from that run.
    if (!st.step()) {
        if (!found)
            noClient(code);
        throw LirvenaError(
            QStringLiteral("Клиента с кодом %1 нет в расчете %2.").arg(code).arg(runId));
    }
    e.own = st.currency(0);
    e.l1 = st.currency(1);
    e.l2 = st.currency(2);
    e.l3 = st.currency(3);
    if (withContributors) {
        Currency sums[3];
        descend(db, code, sums, &e.contributors);
    }
    finish(e);
    return e;
}

QStringList Explanation::lines() const
{
    const BonusSettings &s = settings;
    QStringList out;
    // Without the first qualification, only the threshold line and a zero total are given.
    if (!qual1) {
        out << QStringLiteral("Собственный объем %1 < %2: первая квалификация не выполнена, "
                              "премиальных нет")
                   .arg(money(own), money(s.kval1Stav));
        out << QStringLiteral("Итого %1").arg(money(points));
        return out;
    }
    out << QStringLiteral("Собственный объем %1 ≥ %2: первая квалификация выполнена")
               .arg(money(own), money(s.kval1Stav));
    out << QStringLiteral("%1 % от %2 = %3").arg(percent(s.procMain), money(own), money(r));
    const Currency rates[3] = {s.procOf1Level, s.procOf2Level, s.procOf3Level};
    const Currency sums[3] = {l1, l2, l3};
    for (int k = 0; k < 3; ++k) {
        if (k == 2 && !qual2) {
            out << QStringLiteral("3-й уровень закрыт: %1 < %2").arg(money(own), money(s.kva2Stav));
            continue;
        }
        // The term is shown exactly, in the 10^-10 units of finish(), with at least two decimals.
        out << QStringLiteral("%1-й уровень: %2 % от %3 = %4")
                   .arg(k + 1)
                   .arg(percent(rates[k]), money(sums[k]),
                        exactText(t[k], kTermScale, 2, u',', true));
    }
    // When the exact sum already has no digits beyond four decimals, the total is shown plainly;
    // otherwise both the rounded points and the exact sum are shown.
    const __int128 exact = __int128(r.raw()) * kTermPerCurrency + t[0] + t[1] + t[2];
    if (exact == __int128(points.raw()) * kTermPerCurrency)
        out << QStringLiteral("Итого %1").arg(money(points));
    else
        out << QStringLiteral("Итого %1 (сумма %2, округленная до четырех знаков)")
                   .arg(exactText(points.raw(), 4, 4, u',', true),
                        exactText(exact, kTermScale, 2, u',', true));
    return out;
}

namespace {

QString plain(Currency c)
{
    return c.toString(Currency::Format::Plain4);
}

} // namespace

// One header line, then one line per run, newest first. Only Kind and Note pass through
// Csv::field; the numbers are written as they are formatted.
QByteArray runsCsv(Database &db)
{
    QStringList header = {QStringLiteral("IDRun"), QStringLiteral("Created"),
                          QStringLiteral("Kind"), QStringLiteral("Note")};
    header += settingKeys();
    header << QStringLiteral("Clients") << QStringLiteral("Points");
    QString out = Csv::line(header);
    for (const RunInfo &r : runs(db)) {
        QStringList f = {QString::number(r.id),
                         r.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         Csv::field(r.kind), Csv::field(r.note)};
        for (int i = 0; i < 6; ++i)
            f << plain(setting(r.settings, i));
        f << QString::number(r.clients) << plain(r.points);
        out += Csv::line(f);
    }
    return out.toUtf8();
}

QByteArray runCsv(Database &db, qint64 id)
{
    // Called only for its check, so an unknown run throws before any output is built.
    runOrThrow(db, id);
    std::unordered_map<qint64, QString> names;
    {
        // Read newest rowid first; later assignments overwrite earlier ones, so each code keeps
        // the name of its lowest rowid, like clientName.
        Statement st(db, QStringLiteral("SELECT IDKlient, KlienteName FROM SprKlient "
                                        "WHERE IDKlient IS NOT NULL ORDER BY rowid DESC"));
        while (st.step())
            names[st.int64(0)] = st.text(1);
    }
    QString out = Csv::line({QStringLiteral("IDKlient"), QStringLiteral("KlienteName"),
                             QStringLiteral("Own"), QStringLiteral("L1"), QStringLiteral("L2"),
                             QStringLiteral("L3"), QStringLiteral("Qual1"),
                             QStringLiteral("Qual2"), QStringLiteral("Points")});
    for (const RunLine &l : lines(db, id)) {
        const auto it = names.find(l.code);
        out += Csv::line({QString::number(l.code),
                          Csv::field(it == names.end() ? QString() : it->second), plain(l.own),
                          plain(l.l1), plain(l.l2), plain(l.l3),
                          QString::number(l.qual1 ? 1 : 0), QString::number(l.qual2 ? 1 : 0),
                          plain(l.points)});
    }
    return out.toUtf8();
}

QByteArray comparisonCsv(const Comparison &c, bool changedOnly)
{
    QString out = Csv::line({QStringLiteral("IDKlient"), QStringLiteral("KlienteName"),
                             QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Diff"),
                             QStringLiteral("DiffPercent"), QStringLiteral("Qualification")});
    for (const ComparisonRow &r : c.rows) {
        // Rows without a change are dropped only when changedOnly is set.
        if (changedOnly && !r.changed())
            continue;
        const std::optional<Currency> pct = r.diffPercent();
        out += Csv::line({QString::number(r.code), Csv::field(r.name), plain(r.a), plain(r.b),
                          plain(r.diff()), pct ? plain(*pct) : QString(),
                          r.qualificationChange()});
    }
    return out.toUtf8();
}

QString explanationKeyValues(const Explanation &e)
{
    // Terms keep their 10^-10 units with at least four decimals, a point and no grouping, so they
    // can be read back by a machine.
    const auto term = [](__int128 t) { return exactText(t, kTermScale, 4, u'.', false); };
    QString out;
    const auto add = [&out](const char *key, const QString &value) {
        out += QLatin1String(key) + u'=' + value + u'\n';
    };
    add("Own", plain(e.own));
    add("Kval1Stav", plain(e.settings.kval1Stav));
    add("Qual1", e.qual1 ? QStringLiteral("1") : QStringLiteral("0"));
    add("Kva2Stav", plain(e.settings.kva2Stav));
    add("Qual2", e.qual2 ? QStringLiteral("1") : QStringLiteral("0"));
    add("R", plain(e.r));
    add("L1", plain(e.l1));
    add("L2", plain(e.l2));
    add("L3", plain(e.l3));
    add("T1", term(e.t[0]));
    add("T2", term(e.t[1]));
    add("T3", term(e.t[2]));
    add("Points", plain(e.points));
    return out;
}

void writeFile(const QString &path, const QByteArray &data)
{
    OutputGuard::refuse(path);
    // QSaveFile writes beside the target and replaces it only on commit(), so a failed write
    // leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw LirvenaError(
            QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

// Prints a scaled integer with no floating point. The fraction is padded to scale digits, then
// trailing zeros are dropped down to minDigits; no fraction at all drops the separator. Example:
// 123456789, scale 4, minimum 2, grouped, gives "12 345,6789"; 50000, scale 4, minimum 0 gives
// "5".
QString exactText(__int128 value, int scale, int minDigits, QChar separator, bool grouped)
{
    const bool negative = value < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)(-value) : (unsigned __int128)value;
    unsigned __int128 unit = 1;
    for (int i = 0; i < scale; ++i)
        unit *= 10;
    unsigned __int128 whole = mag / unit;
    unsigned __int128 frac = mag % unit;
    QString wholeText;
    // The do loop prints at least one digit, so a zero whole part shows as "0".
    do {
        wholeText.prepend(QChar(u'0' + int(whole % 10)));
        whole /= 10;
    } while (whole > 0);
    if (grouped)
        for (qsizetype i = wholeText.size() - 3; i > 0; i -= 3)
            wholeText.insert(i, u' ');
    QString fracText;
    for (int i = 0; i < scale; ++i) {
        fracText.prepend(QChar(u'0' + int(frac % 10)));
        frac /= 10;
    }
    while (fracText.size() > minDigits && fracText.endsWith(u'0'))
        fracText.chop(1);
    QString out = negative ? QStringLiteral("-") : QString();
    out += wholeText;
    if (!fracText.isEmpty())
        out += separator + fracText;
    return out;
}

} // namespace BonusRuns
