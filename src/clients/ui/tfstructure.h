#pragma once
// The structure window "Структура сети": every client in the consultant forest with his own
// and group volume, first line, whole downline, the three levels of the bonus calculation,
// points, money, last sale and qualification. Search by code or name, reveal of a hit, a view
// from any client with a breadcrumb back to the top, expansion by three generations or of
// everything, children in the chosen order, the shown part as CSV and PDF. The data are read
// on a thread of their own and replace the shown figures in place when the books change.
#include "clients/structuremodel.h"
#include "db/database.h"
#include "ui/lirvenawindow.h"

#include <QPointer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <optional>

class MenuStrip;
class QComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QThread;
class QTimer;

// The tree of the window: expands many clients with one layout pass instead of one each.
class StructureTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit StructureTreeView(QWidget *parent = nullptr);
    // Expands every index given (deepest first is cheapest), then lays the rows out once.
    void expandMany(const QModelIndexList &indexes);
    // Lays out what is pending now, so that geometry questions have answers.
    void layoutNow() { executeDelayedItemsLayout(); }

Q_SIGNALS:
    // The view scrolled or grew: rows at the end of a chunk may have come into sight.
    void rowsMayShow();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
};

class TFStructure : public LirvenaDialog
{
    Q_OBJECT
public:
    static constexpr int AskAboveRows = 5000;  // "Развернуть все" asks beyond this
    static constexpr int WatchIntervalMs = 250; // how often a shown window asks the books

    explicit TFStructure(QWidget *parent = nullptr);
    ~TFStructure() override;

    // Shows the window; with a code, reveals that client once the data are there (the
    // whole network comes back when he lies outside the part shown).
    void showClient(std::optional<qint64> code = std::nullopt);

    // Opens the card of a client (the directory's "Открыть").
    using CardOpener = std::function<void(qint64 code)>;
    void setCardOpener(CardOpener opener) { m_cardOpener = std::move(opener); }
    // Asks where to save: title, proposed name, suffix (".csv"), filter; empty for cancel.
    // Tests replace it.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &,
                                              const QString &)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    // Reads the books again on a thread of its own; the figures change in place.
    void reload();
    bool isLoading() const { return m_loading; }
    // Waits for a reading under way to let go of the database file (before a restore or a
    // compaction replaces it); the window reads the new books when it next asks them.
    void releaseBooks();

    // Handlers.
    void showFromCurrent();        // "Показать от этого клиента"
    void showWhole();              // the breadcrumb's first step
    void showFrom(int node);       // a step of the breadcrumb
    void expandThreeGenerations(); // "Развернуть на 3 поколения"
    void expandEverything();       // "Развернуть все"
    void collapseEverything();     // "Свернуть все"
    void openCard();               // "Карточка", double-click, Enter on a row
    void saveCsv();                // "CSV…"
    void savePdf();                // "PDF…"
    void revealHit();              // Enter in the search field
    void findNext();               // F3
    void setSortKey(StructureModel::SortKey key);
    // Reveals a client: expands his ancestors only and makes him current.
    bool reveal(int node);

    StructureModel *model() const { return m_model; }
    StructureTreeView *view() const { return m_view; }
    QLineEdit *searchEdit() const { return m_search; }
    QLabel *hitsLabel() const { return m_hits; }
    QLabel *breadcrumb() const { return m_crumbs; }
    QComboBox *sortBox() const { return m_sort; }
    MenuStrip *menuStrip() const { return m_menu; }
    QString statusText() const;
    const std::vector<int> &hits() const { return m_hitNodes; }
    int currentHit() const { return m_hitPos; }
    // The node of the current row, -1 for none.
    int currentNode() const;

Q_SIGNALS:
    // A reading of the books has been shown (or has failed and says why).
    void loaded();

protected:
    void shownAnew() override;
    void restored() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void followBooks();
    bool booksChanged();  // since the last reading started (or nothing read yet)
    void followChanges(); // reads again when the books changed and nothing holds them
    void onLoaded(std::shared_ptr<const ClientStructure> read, const QString &error);
    void showStatus();
    void updateBreadcrumb();
    void onCrumb(const QString &link);
    void onSearchEdited(const QString &text);
    void showHitCount();
    void fitColumns();
    // Wide enough for the generation depth; exactly: no wider either (a new view).
    void fitTreeColumn(int depth, bool exactly = false);
    void fetchRowsInSight();
    void setMessage(const QString &text);
    QString askSavePath(const QString &title, const QString &name, const QString &suffix,
                        const QString &filter);
    QString listingTitle() const;

    StructureModel *m_model = nullptr;
    StructureTreeView *m_view = nullptr;
    MenuStrip *m_menu = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_hits = nullptr;
    QComboBox *m_sort = nullptr;
    QLabel *m_crumbs = nullptr;
    QStatusBar *m_status = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_message = nullptr;
    QTimer *m_reloadTimer = nullptr;
    QThread *m_reader = nullptr;
    CardOpener m_cardOpener;
    FileChooser m_chooser;
    bool m_loading = false;
    bool m_loadAgain = false;
    QString m_error;           // why the last reading failed
    QTimer *m_watchTimer = nullptr;
    std::optional<Database::BooksVersion> m_seenVersion; // when the last reading started
    std::optional<qint64> m_pendingReveal;
    std::vector<int> m_hitNodes;
    int m_hitPos = -1;
    bool m_hitShown = false;   // the current hit has been revealed
    std::shared_ptr<const ClientStructure> m_lastStructure;  // what the hits refer to
    QPointer<QWidget> m_overModal;  // the modal window the structure was opened over
    std::vector<int> m_minWidths;   // no column is made narrower than its texts
    int m_fittedDepth = 0;          // the tree column is wide enough for this generation
    std::shared_ptr<const ClientStructure> m_measured;  // its names are m_namesWidth wide
    int m_namesWidth = 0;
};
