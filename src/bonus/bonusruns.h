#pragma once
// What-if bonus runs: the fast pass of the bonus calculation with other settings, written
// into a run of its own (BonusRun, BonusRunLine) and nowhere else; a run's approval into the
// books; two runs side by side; one client's points explained term by term. No widgets.
#include "bonus/bonuscalc.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Database;
class WorkProgress;

namespace BonusRuns {

// Previews kept; the oldest go first. Approved runs are never removed.
inline constexpr int KeptPreviews = 20;

inline const QString PreviewKind = QStringLiteral("preview");
inline const QString CommittedKind = QStringLiteral("committed");

// The six settings by their Config names, in the order every listing uses.
const QStringList &settingKeys();
// The title of a setting as the windows show it ("% С 1-го уровня").
QString settingTitle(const QString &key);
Currency setting(const BonusSettings &s, int index);
void setSetting(BonusSettings &s, int index, Currency value);
// Checks one setting: a number, not negative, a percentage at most 100, a threshold within
// the settings' bound. Throws LirvenaError with one Russian line naming the field.
Currency parseSetting(const QString &key, const QString &text);
// base with "KEY=VALUE" changes applied; an unknown key or a bad value throws LirvenaError.
BonusSettings withChanges(BonusSettings base, const QStringList &changes);

// First qualification: own volume at least Kval1Stav. Second: the first and own volume at
// least Kva2Stav as well, which opens level 3.
bool firstQualification(const BonusSettings &s, Currency own);
bool secondQualification(const BonusSettings &s, Currency own);
// 0 none, 1 the first, 2 both.
int qualificationLevel(const BonusSettings &s, Currency own);

struct RunInfo {
    qint64 id = 0;
    QDateTime created;
    QString kind;
    QString note;
    BonusSettings settings;
    QString fingerprint;
    int clients = 0;
    Currency points;
};

struct RunLine {
    qint64 code = 0;
    Currency own;
    Currency l1;
    Currency l2;
    Currency l3;
    bool qual1 = false;
    bool qual2 = false;
    Currency points;
};

// The fast pass with these settings into a new preview run, then the previews beyond
// KeptPreviews removed; one transaction, nothing else written. Returns the run's number.
// Refused while a long operation or the bonus calculation runs; a stop through progress
// leaves everything as it was (WorkStopped).
qint64 preview(Database &db, const BonusSettings &settings, const QString &note,
               WorkProgress *progress = nullptr);

// Newest first. Empty when the file has no runs yet.
std::vector<RunInfo> runs(Database &db);
std::optional<RunInfo> run(Database &db, qint64 id);
// Throws LirvenaError "Расчет N не найден." when there is no such run.
RunInfo runOrThrow(Database &db, qint64 id);
// Ascending codes.
std::vector<RunLine> lines(Database &db, qint64 id);

// "Утвердить": the run's settings into Config and its points into SprKlient.PV with Grand = 0,
// exactly as the bonus calculation writes them, and the run marked approved; one transaction.
// Refused, with nothing changed, for an unknown or approved run and when the data read
// differs from the run's (BonusDataChanged).
void commit(Database &db, qint64 id);

// One side of a comparison: a run, or the points the books hold now.
struct Side {
    bool current = true;
    qint64 run = 0;
    // "current" or a run number; throws LirvenaError on anything else.
    static Side parse(const QString &text);
};

struct ComparisonRow {
    qint64 code = 0;
    QString name;
    Currency a;
    Currency b;
    int qualA = 0;  // qualificationLevel
    int qualB = 0;
    Currency diff() const { return b - a; }
    // (B − A) ÷ A × 100, rounded once; none when A is 0 and B is not.
    std::optional<Currency> diffPercent() const;
    // "gained", "lost" or empty.
    QString qualificationChange() const;
    bool changed() const { return a != b || qualA != qualB; }
};

struct Comparison {
    QString titleA;  // "Расчет 3 от 13.12.2026 10:15" or "Текущие баллы"
    QString titleB;
    std::vector<ComparisonRow> rows;  // ascending codes
};

// Clients of either side, joined by code; a client missing on one side has 0 there. The
// books' side is judged by Config's thresholds on the other side's own volumes (a run's), or
// on today's when both sides are the books. Runs made on different data may be compared.
Comparison compare(Database &db, const Side &a, const Side &b);

// ---- Explanation -----------------------------------------------------------------------------

struct Contributor {
    qint64 code = 0;
    QString name;
    int generation = 1;
    Currency volume;
};

struct Explanation {
    qint64 code = 0;
    QString name;
    BonusSettings settings;
    Currency own;
    Currency l1;
    Currency l2;
    Currency l3;
    bool qual1 = false;
    bool qual2 = false;
    Currency r;            // own share, rounded on its own
    __int128 t[3] = {};    // level terms in units of 10^-10, exact; 0 when closed
    Currency points;       // R + T1 + T2 + T3 rounded once
    std::vector<Contributor> contributors;  // when asked for: by generation, then code

    // One Russian line per term ("1-й уровень: 3 % от 80,00 = 2,40", "Итого 9,60").
    QStringList lines() const;
};

// The client's points from today's data and Config's settings.
Explanation explainCurrent(Database &db, qint64 code, bool withContributors);
// The client's line of a run; contributors from today's tree and sales.
Explanation explainRun(Database &db, qint64 run, qint64 code, bool withContributors);

// ---- CSV for programs (UTF-8, RFC 4180, four fractional digits with '.') --------------------

// IDRun,Created,Kind,Note,Kval1Stav,...,ProcOf3Level,Clients,Points, newest first.
QByteArray runsCsv(Database &db);
// IDKlient,KlienteName,Own,L1,L2,L3,Qual1,Qual2,Points; an unknown run throws.
QByteArray runCsv(Database &db, qint64 id);
// IDKlient,KlienteName,A,B,Diff,DiffPercent,Qualification; changedOnly leaves out the rows
// without a change of points or qualification.
QByteArray comparisonCsv(const Comparison &c, bool changedOnly);
// Explanation as KEY=VALUE lines (Own, Kval1Stav, Qual1, Kva2Stav, Qual2, R, L1..L3, T1..T3,
// Points); T as exact decimals.
QString explanationKeyValues(const Explanation &e);
// Writes data to path, never onto the books; one Russian line on failure.
void writeFile(const QString &path, const QByteArray &data);

// An exact decimal of `scale` fractional digits with at least minDigits of them shown and
// no cut: 2,4 with (2, ',') is "2,40"; 0,000075 is "0,000075". Digits grouped by a space
// when grouped.
QString exactText(__int128 value, int scale, int minDigits, QChar separator, bool grouped);

} // namespace BonusRuns
