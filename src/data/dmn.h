#pragma once
// The data module: owns the one connection and every dataset that more than one window
// uses, opens them at start, and supplies the derived stock figures of the goods.
// One instance, DMN, created right after the main window and kept until the program ends.
#include "bookschange.h"
#include "closedmonths.h"
#include "db/database.h"
#include "db/dataset.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class TDMN : public QObject
{
    Q_OBJECT
public:
    explicit TDMN(QObject *parent = nullptr);
    ~TDMN() override;

    // Start-up: finds WorkDir/Lirvena.mde, connects and opens the shared datasets in their
    // fixed order. The status text goes to the callback ("Путь к базе данных: ..." or
    // "БАЗА ДАННЫХ НЕ НАЙДЕНА !"); a database error is shown through the Prompter and the
    // remaining steps are skipped. Never throws.
    void DataModuleCreate(const QString &workDir,
                          const std::function<void(const QString &)> &setStatus = {});
    // When the rows of the large shared datasets (the clients, the goods and the month's
    // movements with their sums) are read: at once, or when a window or an operation first
    // needs them, so that the program answers at once on a large month.
    enum class Rows { AtOnce, OnFirstUse };
    // The same without the error box: throws LirvenaError. DataModuleCreate reads the large
    // datasets on first use; their tables and columns are checked at once all the same.
    void openOrThrow(const QString &workDir, Rows rows = Rows::AtOnce);
    // Opens only the connection (command-line commands that need few datasets), then
    // openDatasets() for those they use. Both throw LirvenaError.
    // readOnly opens the database without writing anything (commands that only read).
    void connectOnly(const QString &workDir, bool readOnly = false);
    void openDatasets(std::initializer_list<Dataset *> datasets);
    // The datasets start-up opens, in their opening order.
    std::vector<Dataset *> startupDatasets() const;

    // True while the dataset's rows wait for their first use. Such a dataset is closed and
    // knows its fields; a refresh of it does nothing, and its rows are read when needed.
    bool isDeferred(const Dataset *dataset) const;
    // Reads the rows of these datasets, and of the datasets they look values up in, where
    // start-up left them for their first use; every other dataset is left as it is. Each
    // window and operation calls it for what it shows or reads. Throws LirvenaError; a
    // dataset that failed waits for the next call.
    void ensureLoaded(const std::vector<Dataset *> &datasets);
    // Reads every dataset still waiting.
    void loadDeferred();
    // A load expected to read at least this many rows is announced by loadStarted.
    void setBusyRows(qint64 rows) { m_busyRows = rows; }

    // Makes this data module read closed month id in place of the current tables: connected,
    // before any dataset opens. Throws LirvenaError when there is no such close.
    void showClosedMonth(qint64 id);
    // The closed month shown; null for the current books.
    const ClosedMonthInfo *closedMonth() const { return m_closed.id ? &m_closed : nullptr; }

    bool isConnected() const { return m_db.isOpen(); }
    Database &db() { return m_db; }

    QString WorkDir;
    QString DBFileName;

    // Shared datasets.
    Dataset *ADOTSprKlient;
    Dataset *ADOTMatSklad;
    Dataset *ADOTPrihSklad;
    Dataset *ADOTRasxSklad;
    Dataset *ADOQSumPrih;
    Dataset *ADOQSumRasx;
    Dataset *ADOQListTable;
    Dataset *ADOTSprEdIzm;
    Dataset *ADOTSprGroup;
    Dataset *ADOTConfig;
    Dataset *ADOTFirm;
    Dataset *ADOT_Mat;
    Dataset *ADOTSprKlientTOP;
    Dataset *ADOQ;
    Dataset *ADOQAll;

    // Binding sources: here plain aliases of the datasets, kept for the names windows use.
    Dataset *DSKlient, *DSMatSklad, *DSPrihSklad, *DSRasxSklad, *DSQSumPrih, *DSSumRasx,
        *DSListTable, *DSSprEdIzm, *DSSprGroup, *DSConfig, *DSFirm, *DS_Mat, *DSSprKlientTOP,
        *DSQ, *DSAll;

    // Runs a statement without a result on the connection (drops, creates, fills _Mat).
    void ADOCommand(const QString &sql, const QVariantMap &params = {});

    // The one way a write tells what it changed, after its commit: the shared lists that show
    // it are brought up to date (rows by key where the change names them, else read whole;
    // lists still waiting for their first use are left to read it then), then booksChanged is
    // emitted for the windows. A list that cannot be brought up to date by key is read whole;
    // the first failure is thrown as LirvenaError once everything else is done.
    void apply(const BooksChange &change);

    // Brings the stock figures of these goods up to date after their movements or catalogue
    // rows changed: their catalogue rows and their rows of the month's receipt and issue sums
    // are read again, so the closing balances follow; the other goods are not summed again.
    void refreshItems(const QList<qint64> &itemIds);

    // Brings the goods, their groups and the month's sums up to date when another program
    // (lirvena-cli) has written to the database since they were read; the program's own
    // writes are followed as they are made. The sums over a movement table are run again
    // only when that table changed. Windows call it when they are shown again.
    void followOutsideChanges();

    // What a dataset holds, in Russian, as a progress line names it.
    QString loadTitle(const Dataset *dataset) const;

    // The organisation's name (first Firm row), empty without data.
    QString firmName() const;

    // Why the month's figures of the goods cannot be shown, in one Russian line: a sum of
    // receipts or issues, an item's closing balance or a total over the goods that does not
    // fit a number (data written before the limits). Empty when they can. While the sums do
    // not fit, the closing figures stay empty rather than show what is left of them.
    QString stockFiguresProblem() const;
    // Throws LirvenaError with that line when there is one.
    void checkStockFigures() const;

    // The limits of what a window or a grid may put into the goods, the movements, the sale
    // lines and the settings, refused with the title the windows show. Installed on the shared
    // datasets; a window with a dataset of its own over one of those tables installs them too.
    static void installValueChecks(Dataset *dataset);
    // The refusal of value for a column of those tables (Limits::refusal), titled title, or
    // by the windows' title when title is empty; empty when within the limits or unlimited.
    static QString valueRefusal(const QString &table, const QString &column, Currency value,
                                const QString &title = {});

Q_SIGNALS:
    // A load long enough to be seen: its start, what is being read and how far the whole
    // load is (0..100), and its end (also after a failure). Emitted while the rows are read.
    void loadStarted();
    void loadProgress(const QString &what, int percent);
    void loadFinished();
    // The rows of a dataset that waited for its first use have been read.
    void datasetLoaded(Dataset *dataset);
    // A write of the program was committed and the shared lists follow it (apply).
    void booksChanged(const BooksChange &change);

private:
    ClosedMonthInfo m_closed;
    void defineDatasets();
    bool readsOnFirstUse(const Dataset *ds) const;
    void prepareChecked(Dataset *ds);
    void loadOne(Dataset *ds);
    qint64 expectedRows(const Dataset *ds);
    void openStartupSums(Dataset *sums);
    void openSums(Dataset *sums);
    void reopenSums();
    QString sumsOverflowText(const Dataset *sums) const;
    // The first and last row id of a movement table; {-1, -1} when unknown.
    struct MovementMark {
        qint64 first = -1;
        qint64 last = -1;
        bool operator==(const MovementMark &) const = default;
    };
    MovementMark movementMark(const char *table);
    // What to bring up to date after a movement table went from `seen` to `now`: the items
    // of rows added at its end, or (anything else) the whole sums.
    bool followMovements(const char *table, const MovementMark &seen, const MovementMark &now,
                         QList<qint64> *items);

    Database m_db;
    QString m_sumsProblem; // the month's sums did not fit: their rows are not shown
    qint64 m_seenVersion = -1;   // the connection's data_version when the goods were read
    MovementMark m_prihMark;     // each movement table when its sums were read
    MovementMark m_rasxMark;
    std::vector<Dataset *> m_deferred; // rows waiting for their first use
    qint64 m_busyRows = 20000;
};

// The one instance; null until the program (or a test) creates it.
extern TDMN *DMN;
