#pragma once
// The monthly bonus calculation ("Расчет премиальных"): each client's points from his own
// volume and the volumes of three generations below him, gated by the two qualification
// thresholds of Config, written into SprKlient.PV. The progress window only observes and
// stops a pass; everything else happens here.
#include "core/currency.h"

#include <QString>
#include <vector>

class Database;
class Dataset;

// Thresholds and percentages of the Config row; a missing row or value reads as 0.
struct BonusSettings {
    Currency kval1Stav;     // first threshold: own share and levels 1 and 2
    Currency kva2Stav;      // second threshold: level 3 as well
    Currency procMain;      // percentages, 5 meaning five per cent
    Currency procOf1Level;
    Currency procOf2Level;
    Currency procOf3Level;

    static BonusSettings read(Database &db);
    // From the current row of the data module's settings list.
    static BonusSettings fromConfig(const Dataset &config);
};

// The points of one client: own volume o, level sums l1..l3. The own share R is rounded on
// its own; R and the three level terms are then rounded once, as their sum.
Currency bonusPoints(const BonusSettings &s, Currency o, Currency l1, Currency l2, Currency l3);

// The progress title of step index (0-based) of n: the share accumulated as a double and
// rounded halves to even, so that 8 clients show 12, 25, 38... ("12% - выполнено").
std::vector<int> progressPercents(int n);
QString progressTitle(int percent);

// What the progress window sees of a pass.
class BonusObserver
{
public:
    virtual ~BonusObserver() = default;
    // Before the first client: the bar's maximum.
    virtual void passStarted(int /*clients*/) {}
    // Before each client: the percentage for the title and the client's name for the label.
    virtual void clientStarting(int /*index*/, int /*percent*/, const QString & /*name*/) {}
    // Asked before each client's points are computed; true ends the pass (window closed).
    virtual bool stopRequested() { return false; }
    // Called once at the start and then between clients: repaint, deliver the close box,
    // advance the bar to processed. Every point so far is written: committed when the pass
    // runs on its own, written into the transaction of run() or of the caller when there is
    // one (the program's command holds one, so that the reset and the pass commit together),
    // and then that transaction stays open here. Events are let through with LongOperation::processEvents(),
    // which refuses every other write meanwhile, so nothing joins that transaction.
    virtual void processEvents(int /*processed*/) {}
};

// One client's figures as a pass works them out: own volume, the three level sums (counted
// whatever the thresholds), and the points.
struct BonusFigure {
    qint64 code = 0;
    Currency own;
    Currency l1;
    Currency l2;
    Currency l3;
    Currency points;
};

// A pass's figures without anything written: each client with a code once, ascending codes,
// and a fingerprint of the rows read (clients and issue lines), which any sale, correction,
// deletion or change of the tree changes.
struct BonusFigures {
    std::vector<BonusFigure> clients;
    QString fingerprint;
};

// The books changed since the figures a write was to follow were worked out.
class BonusDataChanged : public LirvenaError
{
public:
    BonusDataChanged()
        : LirvenaError(
              QStringLiteral("Данные изменились после пробного расчета. Повторите расчет."))
    {
    }
};

struct GrandResult {
    int clients = 0;        // rows of SprKlient
    int processed = 0;      // rows whose points were written
    bool complete = false;  // false when stopped
    Currency totalPoints;   // sum of the points written
};

class GrandCalculation
{
public:
    // What the run is called where the books tell another program it holds them.
    static constexpr const char *OperationName = "расчет премиальных";

    explicit GrandCalculation(Database &db);

    void setObserver(BonusObserver *observer) { m_observer = observer; }
    // Re-read after a complete pass so that open windows show the new points.
    void setClientList(Dataset *list) { m_list = list; }
    // Settings to use instead of reading Config at the start of the pass.
    void setSettings(const BonusSettings &settings);
    // How often the written points are committed (or released into the caller's
    // transaction) and events processed; 0 does it after every client. Without an observer
    // the whole pass is one transaction.
    void setYieldIntervalMs(int ms) { m_yieldMs = ms; }
    // run() and pass() without an observer then write only when the data read has this
    // fingerprint; otherwise they throw BonusDataChanged before anything is written.
    void setExpectedFingerprint(const QString &fingerprint) { m_expected = fingerprint; }

    static bool isRunning();

    // From this many issue lines on (by row id) a pass reads them in two halves at once.
    static constexpr qint64 ParallelReadLines = 20000;

    // The whole command: the reset, then the pass, in one transaction; inside a caller's
    // transaction, in that one (which the caller commits or rolls back). Without an observer
    // the two are one sweep writing each changed row once. Refused while a pass runs.
    GrandResult run();
    // Every client's PV and Grand become 0 ("UPDATE SprKlient SET PV=0, Grand=0").
    void reset();
    // The pass alone. A stop keeps the points of the clients already processed; a database
    // error keeps them too and is thrown on. Without an observer the pass is one transaction
    // (inside a caller's transaction, part of that one).
    GrandResult pass();
    // The same pass's figures, nothing written. Inside a caller's transaction only when
    // the caller has written nothing in it yet (the lines may then be read beside it).
    BonusFigures figures();

private:
    struct CacheSlot;
    // reset: the reset is part of the pass (run()).
    // fresh: the pass's transaction was begun by this object, nothing is written in it yet.
    GrandResult passAtOnce(bool reset, CacheSlot &cache, bool fresh);
    GrandResult passWatched(bool reset, CacheSlot &cache);
    void resetRows();

    Database &m_db;
    BonusObserver *m_observer = nullptr;
    Dataset *m_list = nullptr;
    bool m_haveSettings = false;
    BonusSettings m_settings;
    int m_yieldMs = 40;
    QString m_expected;
};

