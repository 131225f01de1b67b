#pragma once
// "Переход на следующий месяц": every item's balance (opening + receipts − issues) becomes
// its opening balance, and all receipts and issues move into the closed months' tables
// (ClosedMonth, Arx…), with the clients, goods, groups, organisation and settings as they
// stood, so the month stays readable. A verified backup archive is
// written to backups/ first; the carry-forward and both deletions are one transaction, so a
// stop or an error leaves the books exactly as they were.
#include <QString>
#include <functional>

class Database;
class TDMN;

// What the progress window sees of a month close.
class MonthCloseObserver
{
public:
    virtual ~MonthCloseObserver() = default;
    // Before the first item: the bar's maximum.
    virtual void started(int /*items*/) {}
    // A line for the list of progress lines.
    virtual void addLine(const QString & /*text*/) {}
    // After each item and each step: repaint and let events through.
    virtual void advanced(int /*done*/) {}
    // While the backup archive is written: its stage and the share done (0 to 1).
    virtual void backupProgress(const QString & /*stage*/, double /*done*/) {}
    // Asked after the backup and after each item; true stops the close (the window was
    // closed).
    virtual bool stopRequested() { return false; }
};

struct MonthCloseResult {
    bool complete = false;
    int items = 0;
    qint64 idClose = 0; // the closed month's IDClose once committed
    QString archive; // the backup written first; empty without one
};

class MonthClose
{
public:
    static constexpr const char *OperationName = "переход на следующий месяц";
    static constexpr const char *RolledBackLine = "Переход прерван, данные не изменены";

    MonthClose(Database &db, const QString &dataDir);

    void setObserver(MonthCloseObserver *observer) { m_observer = observer; }
    // Datasets of the data module to re-read after the close, so windows show it.
    void setDataModule(TDMN *dmn) { m_dmn = dmn; }
    // The benchmark measures the close without the backup; the program always writes it.
    void setWriteBackup(bool on) { m_backup = on; }
    // Called after each item inside the transaction (tests fail there).
    std::function<void(int done)> afterItem;
    // Called after the deletions, before the commit (tests fail there).
    std::function<void()> beforeCommit;

    // The whole close, holding the program's busy mark. A stop returns complete == false;
    // an error throws LirvenaError; either way nothing has changed but the backup archive.
    MonthCloseResult run();

private:
    void refreshDatasets();

    Database &m_db;
    QString m_dataDir;
    MonthCloseObserver *m_observer = nullptr;
    TDMN *m_dmn = nullptr;
    bool m_backup = true;
};
