/*
 * Shows the client network as a tree built from a ClientStructure that a worker thread reads from
 * the database file. reload() starts the reading and onLoaded() installs the result into the
 * StructureModel, then refits the columns, rebuilds the breadcrumb, maps the search hits onto the
 * new reading and reveals any client asked for meanwhile. While the window is shown, a timer polls
 * the books' version and reads again when it moved. The commands re-root the tree at a client or
 * return to the whole network, expand or collapse it, search by code or name, save the shown lines
 * as CSV or PDF, and open a client's card through m_cardOpener. m_loading and m_loadAgain keep at
 * most one reading running, and m_fittedDepth remembers the depth the tree column is wide enough
 * for.
 */
#include "tfstructure.h"

#include "clients/structureexport.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/outputguard.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "report/report.h"
#include "report/reporttemplates.h"
#include "ui/filedialogs.h"
#include "ui/menustrip.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// Breadcrumb steps shown after the ellipsis of a long path; half as many stand before it.
constexpr int kCrumbsKept = 4;
// Hidden steps offered by the ellipsis' menu, the nearest ones.
constexpr int kCrumbMenuSteps = 40;

// Inserts a space before every third digit counted from the right, stopping before the minus sign.
// 1234567 gives "1 234 567". For -123456 the text has 7 characters: a space goes in at 4, giving
// "-123 456", and i = 1 is not above 1, so the loop ends.
QString grouped(qint64 n)
{
    QString text = QString::number(n);
    for (qsizetype i = text.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        text.insert(i, u' ');
    return text;
}

// Restores the normal cursor however a long command ends.
class WaitCursor
{
public:
    // Each instance sets the wait cursor once and its destructor restores it once, so nested
    // instances stack and unwind in order.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is disabled so that each set override is restored exactly once.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The "code name" text used by the breadcrumb, the ellipsis menu, the hit label and the PDF title.
QString clientText(const ClientStructure &s, int node)
{
    return QString::number(s.code(node)) + u' ' + s.name(node).toString();
}

} // namespace

// ---- The tree --------------------------------------------------------------------------------

StructureTreeView::StructureTreeView(QWidget *parent) : QTreeView(parent) {}

// Used where many branches open at once: the ancestors of a revealed client, and the rows of three
// generations.
void StructureTreeView::expandMany(const QModelIndexList &indexes)
{
    // With a layout pending, expand() only notes the index; the one layout below then lays
    // out every noted branch at once.
    scheduleDelayedItemsLayout();
    for (const QModelIndex &i : indexes)
        expand(i);
    executeDelayedItemsLayout();
}

// Only vertical scrolling can bring new rows into sight. The signal drives fetchRowsInSight.
void StructureTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dy != 0)
        Q_EMIT rowsMayShow();
}

// A taller viewport can show rows that were below it.
void StructureTreeView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    Q_EMIT rowsMayShow();
}

// ---- The window ------------------------------------------------------------------------------

TFStructure::TFStructure(QWidget *parent) : LirvenaDialog(parent)
{
    // build() comes first. followBooks() creates the watch timer that showEvent starts, so it must
    // exist before the first show.
    build();
    followBooks();
}

TFStructure::~TFStructure()
{
    // The reading thread captures this window, so it is waited for before the window goes.
    releaseBooks();
}

void TFStructure::releaseBooks()
{
    // m_reader is set only while a reading runs. From onLoaded the thread has already posted its
    // result, so the wait there only lets its function return.
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
        m_reader = nullptr;
    }
}

// Builds the layout from top to bottom (menu, search and sort row, breadcrumb, tree, status bar),
// then connects the signals. The last step shows the empty state.
void TFStructure::build()
{
    setWindowTitle(QStringLiteral("Структура сети"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(1100, 640);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menu = new MenuStrip(this);
    QStyle *st = style();
    // Adds a menu command and connects it to a TFStructure handler. Close is added separately
    // because its slot belongs to QDialog.
    const auto add = [this](const QIcon &icon, const QString &caption, void (TFStructure::*h)()) {
        QAction *a = m_menu->addCommand(icon, caption);
        connect(a, &QAction::triggered, this, h);
        return a;
    };
    add(st->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Показать от этого клиента"),
        &TFStructure::showFromCurrent);
    add(st->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton),
        QStringLiteral("Развернуть на 3 поколения"), &TFStructure::expandThreeGenerations);
    add(st->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Развернуть все"),
        &TFStructure::expandEverything);
    add(st->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Свернуть все"),
        &TFStructure::collapseEverything);
    add(st->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Карточка"),
        &TFStructure::openCard);
    add(st->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("CSV…"),
        &TFStructure::saveCsv);
    add(st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("PDF…"), &TFStructure::savePdf);
    QAction *closeAction = m_menu->addCommand(st->standardIcon(QStyle::SP_DialogCloseButton),
                                              QStringLiteral("Закрыть"));
    connect(closeAction, &QAction::triggered, this, &QDialog::close);
    layout->setMenuBar(m_menu);
    setMinimumWidth(m_menu->sizeHint().width());  // every command's caption whole

    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(6, 4, 6, 2);
    tools->setSpacing(6);
    auto *searchLabel = new QLabel(QStringLiteral("Поиск (код или имя):"), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Enter — показать, F3 — следующий"));
    m_search->setClearButtonEnabled(true);
    // Wide enough for the whole placeholder hint, with room for the clear button.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(
                                  m_search->placeholderText())
                              + 40);
    searchLabel->setBuddy(m_search);
    m_hits = new QLabel(this);
    m_hits->setObjectName(QStringLiteral("hits"));
    m_hits->setTextFormat(Qt::PlainText);
    auto *sortLabel = new QLabel(QStringLiteral("Порядок:"), this);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("sort"));
    // Each item stores its SortKey as an int. The currentIndexChanged handler reads it back, and
    // setSortKey finds it with findData.
    for (StructureModel::SortKey k : {StructureModel::SortKey::Code, StructureModel::SortKey::Name,
                                      StructureModel::SortKey::Own,
                                      StructureModel::SortKey::Group})
        m_sort->addItem(StructureModel::sortKeyTitle(k), int(k));
    m_sort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sortLabel->setBuddy(m_sort);
    tools->addWidget(searchLabel);
    tools->addWidget(m_search);
    tools->addWidget(m_hits, 1);
    tools->addWidget(sortLabel);
    tools->addWidget(m_sort);
    layout->addLayout(tools);

    m_crumbs = new QLabel(this);
    m_crumbs->setObjectName(QStringLiteral("breadcrumb"));
    m_crumbs->setTextFormat(Qt::RichText);
    m_crumbs->setWordWrap(true);
    m_crumbs->setContentsMargins(8, 2, 8, 4);
    m_crumbs->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                      | Qt::LinksAccessibleByKeyboard);
    connect(m_crumbs, &QLabel::linkActivated, this, &TFStructure::onCrumb);
    layout->addWidget(m_crumbs);

    m_model = new StructureModel(this);
    m_view = new StructureTreeView(this);
    m_view->setObjectName(QStringLiteral("tree"));
    m_view->setModel(m_model);
    m_view->setUniformRowHeights(true);
    m_view->setIndentation(14);
    m_view->setExpandsOnDoubleClick(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAllColumnsShowFocus(true);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = m_view->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(StructureModel::Code, Qt::AscendingOrder);
    header->setDefaultAlignment(Qt::AlignCenter);
    // A click on one of the four sortable columns selects the matching combo item, and its
    // currentIndexChanged handler calls setSortKey. A click elsewhere has already moved the
    // header's indicator, so setSortKey with the current key moves it back.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const int k = section == StructureModel::Code    ? int(StructureModel::SortKey::Code)
                      : section == StructureModel::Name  ? int(StructureModel::SortKey::Name)
                      : section == StructureModel::Own   ? int(StructureModel::SortKey::Own)
                      : section == StructureModel::Group ? int(StructureModel::SortKey::Group)
                                                         : -1;
        if (k >= 0)
            m_sort->setCurrentIndex(m_sort->findData(k));
        else
            setSortKey(m_model->sortKey()); // the marker goes back to the sorted column
    });
    // m_minWidths is filled by fitColumns and fitTreeColumn. A drag below that width snaps back,
    // and the nested sectionResized comes with size equal to least, so it stops there.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // A column is never narrower than its widest number or its title.
        const int least = section < int(m_minWidths.size()) ? m_minWidths[size_t(section)] : 0;
        if (size < least)
            m_view->header()->resizeSection(section, least);
    });
    layout->addWidget(m_view, 1);

    m_status = new QStatusBar(this);
    m_count = new QLabel(m_status);
    m_count->setObjectName(QStringLiteral("count"));
    m_message = new QLabel(m_status);
    m_message->setObjectName(QStringLiteral("message"));
    m_status->addWidget(m_count);
    m_status->addWidget(m_message, 1);
    layout->addWidget(m_status);

    // Connected only after the items are added: the first addItem makes index 0 current and emits,
    // and filling the combo must not call setSortKey.
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int i) {
        setSortKey(StructureModel::SortKey(m_sort->itemData(i).toInt()));
    });
    connect(m_search, &QLineEdit::textChanged, this, &TFStructure::onSearchEdited);
    // Enter reveals the current hit; F3 (findNext) moves on to the next one.
    connect(m_search, &QLineEdit::returnPressed, this, &TFStructure::revealHit);
    auto *f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
    // WindowShortcut makes F3 and Find work from any widget of this window, the tree included.
    f3->setContext(Qt::WindowShortcut);
    connect(f3, &QShortcut::activated, this, &TFStructure::findNext);
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus();
        m_search->selectAll();
    });
    // Expanding on double-click is off (setExpandsOnDoubleClick(false)), so a double-click only
    // opens the card.
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { openCard(); });
    // Widens the tree column for the opened node's children, counted from the shown top. With the
    // top at depth 2 and the node at depth 4, the children stand at relative depth 4 - 2 + 1 = 3.
    // The fetch waits a turn of the event loop so that the view has laid out the new rows.
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        const ClientStructure *s = m_model->structure();
        if (!s)
            return;
        const int node = m_model->nodeOf(index);
        const int base = m_model->top() >= 0 ? s->depth(m_model->top()) : 0;
        fitTreeColumn(s->depth(node) - base + 1);
        QTimer::singleShot(0, this, &TFStructure::fetchRowsInSight);
    });
    connect(m_view, &StructureTreeView::rowsMayShow, this, &TFStructure::fetchRowsInSight);
    // The filter lets Enter on the tree open the card (see eventFilter).
    m_view->installEventFilter(this);

    // A single-shot retry used by reload while a long operation runs. hideEvent stops it.
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    connect(m_reloadTimer, &QTimer::timeout, this, &TFStructure::reload);

    // With no structure yet, the breadcrumb reads "Вся сеть" and the status shows the empty state.
    updateBreadcrumb();
    showStatus();
}

// showEvent starts the timer and hideEvent stops it, so polling happens only while the window is
// shown.
void TFStructure::followBooks()
{
    // Every write reaches the books' version, whether it came through this program's lists,
    // through an operation over lists not read yet, or from another program (lirvena-cli):
    // the window asks for it while it is shown and reads again when it moved.
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(WatchIntervalMs);
    connect(m_watchTimer, &QTimer::timeout, this, &TFStructure::followChanges);
}

// False without a connection. True when no version has been seen yet or the version differs. A
// failure to read the version also counts as a change, so the next reading retries.
bool TFStructure::booksChanged()
{
    if (!DMN || !DMN->isConnected())
        return false;
    try {
        return !m_seenVersion || DMN->db().booksVersion() != *m_seenVersion;
    } catch (const LirvenaError &) {
        return true;
    }
}

// Also called on activation. It skips while a reading runs, while a long operation holds the data,
// and while the window is hidden.
void TFStructure::followChanges()
{
    // An open transaction of the program commits later and moves the version then.
    if (!isVisible() || m_loading || LongOperation::running() || !DMN || !DMN->isConnected()
        || DMN->db().inTransaction())
        return;
    if (booksChanged())
        reload();
}

// ---- Reading ---------------------------------------------------------------------------------

void TFStructure::reload()
{
    // Without a connection, the model is cleared and the error is shown in red. loaded() is still
    // emitted, so anything waiting for the end of a reading goes on.
    if (!DMN || !DMN->isConnected()) {
        m_error = QStringLiteral("Нет соединения с базой данных");
        m_model->setStructure(nullptr);
        updateBreadcrumb();
        showStatus();
        Q_EMIT loaded();
        return;
    }
    // A long operation holds its half-written month: its own end announces the result.
    if (LongOperation::running()) {
        // Retries in 500 ms until the operation has ended.
        m_reloadTimer->start(500);
        return;
    }
    // Requests made during a reading collapse into one flag, and onLoaded starts a single new
    // reading for all of them.
    if (m_loading) {
        m_loadAgain = true;
        return;
    }
    m_loading = true;
    // Taken before the reading starts: a write made meanwhile moves it past what is read.
    try {
        // If the version cannot be read, it is forgotten, so booksChanged reports a change at the
        // next check.
        m_seenVersion = DMN->db().booksVersion();
    } catch (const LirvenaError &) {
        m_seenVersion.reset();
    }
    // With m_loading set and no older structure, this shows "Чтение данных…". With an older
    // structure, its figures stay up during the reading.
    showStatus();
    const QString path = DMN->db().path();
    // The worker reads from the database path by value. Both exception kinds become error text,
    // and the result is posted back queued, so onLoaded runs in this window's thread.
    m_reader = QThread::create([this, path] {
        std::shared_ptr<const ClientStructure> read;
        QString error;
        try {
            read = ClientStructure::read(path);
        } catch (const LirvenaError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this, [this, read, error] { onLoaded(read, error); }, Qt::QueuedConnection);
    });
    // m_reader lives until onLoaded or the destructor calls releaseBooks.
    m_reader->start();
}

void TFStructure::onLoaded(std::shared_ptr<const ClientStructure> read, const QString &error)
{
    // The thread object is deleted before a new reading can create the next one.
    releaseBooks();
    m_loading = false;
    m_error = error;
    // A sum that does not fit shows no figure at all rather than figures without it.
    m_model->setStructure(error.isEmpty() ? std::move(read) : nullptr);
    fitColumns();
    updateBreadcrumb();
    // With a search typed, the hits are rebuilt on the new reading. The hit that was current is
    // kept, matched by client code, because node numbers belong to one reading. That is why
    // wasCode is looked up in m_lastStructure, the reading `was` came from.
    if (!m_search->text().trimmed().isEmpty()) {
        const int was = m_hitPos >= 0 && m_hitPos < int(m_hitNodes.size())
                            ? m_hitNodes[size_t(m_hitPos)]
                            : -1;
        const ClientStructure *s = m_model->structure();
        const qint64 wasCode = was >= 0 && m_lastStructure ? m_lastStructure->code(was) : 0;
        m_hitNodes = m_model->search(m_search->text());
        // If the former hit is gone from the new hits, the first hit becomes current.
        m_hitPos = m_hitNodes.empty() ? -1 : 0;
        if (was >= 0 && s) {
            const int now = s->find(wasCode);
            const auto it = std::find(m_hitNodes.begin(), m_hitNodes.end(), now);
            if (it != m_hitNodes.end())
                m_hitPos = int(it - m_hitNodes.begin());
        }
        showHitCount();
    }
    // Kept for the next reading's hit matching; null after a failed reading.
    m_lastStructure = m_model->sharedStructure();
    showStatus();
    // A client asked for by showClient during the reading is revealed now, or a message names its
    // missing code.
    if (m_pendingReveal && m_model->structure()) {
        const qint64 code = *m_pendingReveal;
        m_pendingReveal.reset();
        const int node = m_model->structure()->find(code);
        if (node < 0)
            setMessage(QStringLiteral("Клиента с кодом %1 нет в справочнике").arg(code));
        else
            reveal(node);
    }
    // Also dropped when the reading failed, so an old request never fires on a later reading.
    m_pendingReveal.reset();
    fetchRowsInSight();
    Q_EMIT loaded();
    // Runs after m_loading is cleared, so this reload really starts instead of only setting the
    // flag again.
    if (m_loadAgain) {
        m_loadAgain = false;
        reload();
    }
}

// ---- Showing ---------------------------------------------------------------------------------

void TFStructure::showClient(std::optional<qint64> code)
{
    // Over a modal window (the client card) the structure must still take the mouse and the
    // keys: it becomes that window's own window while the card is up.
    QWidget *modal = QApplication::activeModalWidget();
    // create() gives the window a native handle before setTransientParent is called. The filter on
    // the modal window catches its Hide event (see eventFilter).
    if (modal && modal != this) {
        create();
        if (windowHandle() && modal->windowHandle())
            windowHandle()->setTransientParent(modal->windowHandle());
        m_overModal = modal;
        modal->installEventFilter(this);
    }
    // Stored so that onLoaded can reveal the client when a reading is under way.
    if (code)
        m_pendingReveal = code;
    // The reading starts before the window is laid out and painted for the first time.
    if (!isVisible())
        reload();
    // A minimised window is restored rather than only shown.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    // The client is revealed at once only over a current reading: none running and the version
    // unchanged. Otherwise the request waits for the next onLoaded.
    if (code && !m_loading && !booksChanged() && m_model->structure()) {
        m_pendingReveal.reset();
        const int node = m_model->structure()->find(*code);
        if (node < 0)
            setMessage(QStringLiteral("Клиента с кодом %1 нет в справочнике").arg(*code));
        else
            reveal(node);
    }
}

// Reads again whatever the version, unless a reading is already running.
void TFStructure::shownAnew()
{
    if (!m_loading)
        reload();
}

void TFStructure::restored()
{
    // Back from minimised, the books are read again only when written meanwhile; the shown
    // figures change in place.
    if (!m_loading && (booksChanged() || !m_model->structure()))
        reload();
}

// Polling starts with each show.
void TFStructure::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    m_watchTimer->start();
}

// Hiding drops any pending retry and stops polling until the next show.
void TFStructure::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_reloadTimer->stop();
    m_watchTimer->stop();
}

void TFStructure::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Coming back to the window shows what was written meanwhile without waiting.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followChanges();
}

// Return or Enter without modifiers on the tree opens the card and is consumed, so the view's own
// key handling does not run.
bool TFStructure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            openCard();
            return true;
        }
    }
    // The window's transient parent goes back to the owner's window, or to none without a parent
    // widget.
    if (watched == m_overModal && event->type() == QEvent::Hide) {
        // The card is gone: the window belongs to the main window again.
        m_overModal->removeEventFilter(this);
        m_overModal = nullptr;
        QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (windowHandle())
            windowHandle()->setTransientParent(owner ? owner->windowHandle() : nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

// Callers treat a negative node as no client chosen.
int TFStructure::currentNode() const
{
    return m_model->nodeOf(m_view->currentIndex());
}

// The count text, then " | " and the message when there is one.
QString TFStructure::statusText() const
{
    const QString message = m_message->text();
    return message.isEmpty() ? m_count->text() : m_count->text() + QStringLiteral(" | ") + message;
}

void TFStructure::setMessage(const QString &text)
{
    m_message->setText(text);
}

// Precedence: "reading" only while nothing is shown yet, then the error, then the empty books,
// then the figures, for example "Клиентов: 12 345, вершин сети: 17". Only an error is painted red.
void TFStructure::showStatus()
{
    const ClientStructure *s = m_model->structure();
    QString text;
    if (m_loading && !s)
        text = QStringLiteral("Чтение данных…");
    else if (!m_error.isEmpty())
        text = m_error;
    else if (!s || s->isEmpty())
        text = QStringLiteral("В справочнике нет ни одного клиента");
    else {
        text = QStringLiteral("Клиентов: %1, вершин сети: %2")
                   .arg(grouped(s->size()), grouped(s->rootCount()));
        if (m_model->top() >= 0)
            text += QStringLiteral("; в показанной структуре: %1")
                        .arg(grouped(m_model->shownCount()));
    }
    m_count->setText(text);
    // The text colour returns to the window's own colour when no error is left, so red does not
    // outlive the error.
    QPalette pal = m_count->palette();
    pal.setColor(QPalette::WindowText, m_error.isEmpty() ? palette().color(QPalette::WindowText)
                                                         : QColor(Qt::red));
    m_count->setPalette(pal);
}

// ---- Breadcrumb ------------------------------------------------------------------------------

void TFStructure::updateBreadcrumb()
{
    // Builds the path from the network's root down to the shown top. Its links are "all",
    // "n:<node>" and "more", all handled by onCrumb.
    const ClientStructure *s = m_model->structure();
    const int top = m_model->top();
    if (!s || top < 0) {
        m_crumbs->setText(QStringLiteral("<b>Вся сеть</b>"));
        return;
    }
    std::vector<int> path;  // from the root down to the shown client
    for (int v = top; v >= 0; v = s->parent(v))
        path.push_back(v);
    std::reverse(path.begin(), path.end());
    const auto link = [s](int node) {
        return QStringLiteral("<a href=\"n:%1\">%2</a>")
            .arg(node)
            .arg(clientText(*s, node).toHtmlEscaped());
    };
    const QString sep = QStringLiteral(" › ");
    QString html = QStringLiteral("<a href=\"all\">Вся сеть</a>");
    const int n = int(path.size());
    // More than 8 ancestors are shortened to the first 2, an ellipsis, and the last 4. With n = 12
    // (11 ancestors), path[0] and path[1] show, the ellipsis comes at i = 2, and i jumps to 6, so
    // the loop goes on at 7 and shows path[7] to path[10]. path[2] to path[6] stay hidden.
    for (int i = 0; i < n - 1; ++i) {
        if (n - 1 > 2 * kCrumbsKept && i == kCrumbsKept / 2) {
            html += sep + QStringLiteral("<a href=\"more\">…</a>");
            i = n - 1 - kCrumbsKept - 1;
            continue;
        }
        html += sep + link(path[size_t(i)]);
    }
    // The shown client closes the line in bold and is not a link.
    html += sep + QStringLiteral("<b>%1</b>").arg(clientText(*s, top).toHtmlEscaped());
    m_crumbs->setText(html);
}

// was is the top before the change. Going up the path, reveal(was) keeps that client in sight
// under the new top.
void TFStructure::onCrumb(const QString &link)
{
    const ClientStructure *s = m_model->structure();
    if (!s)
        return;
    const int was = m_model->top();
    if (link == QLatin1String("all")) {
        showWhole();
    } else if (link == QLatin1String("more")) {
        // The steps the ellipsis hides, nearest first.
        std::vector<int> path;
        // Ancestors nearest first. Indices from kCrumbsKept up to size - kCrumbsKept/2 are the
        // hidden ones. With 11 ancestors these are 4 to 8, which are path[6] down to path[2] in
        // root order, matching what updateBreadcrumb hid. At most 40 are offered.
        for (int v = s->parent(was); v >= 0; v = s->parent(v))
            path.push_back(v);
        QMenu menu(this);
        const int hiddenFrom = kCrumbsKept;  // the nearest steps are on the line already
        const int hiddenTo = int(path.size()) - kCrumbsKept / 2;
        for (int i = hiddenFrom; i < hiddenTo && i < hiddenFrom + kCrumbMenuSteps; ++i) {
            const int node = path[size_t(i)];
            menu.addAction(clientText(*s, node), this, [this, node, was] {
                showFrom(node);
                reveal(was);
            });
        }
        menu.exec(QCursor::pos());
        // The chosen action has already revealed was, so this branch returns before the common
        // reveal.
        return;
    } else if (link.startsWith(QLatin1String("n:"))) {
        // showFrom checks the node range, so a link with a bad number does nothing.
        showFrom(link.mid(2).toInt());
    } else {
        return;
    }
    if (was >= 0)
        reveal(was);  // back up the path, with the client it came from in sight
}

// ---- Commands --------------------------------------------------------------------------------

void TFStructure::showFromCurrent()
{
    // A negative node (nothing current) gets a hint in the status bar instead.
    const int node = currentNode();
    if (node < 0) {
        setMessage(QStringLiteral("Выберите клиента в дереве"));
        return;
    }
    showFrom(node);
}

// Re-roots the tree at node and fits the tree column exactly to depth 1: the top and its open
// children. The search is run again, since hits are limited to the shown structure.
void TFStructure::showFrom(int node)
{
    const ClientStructure *s = m_model->structure();
    if (!s || node < 0 || node >= s->size())
        return;
    m_model->setTop(node);
    m_fittedDepth = 0;
    fitTreeColumn(1, true);
    const QModelIndex top = m_model->index(0, 0);
    m_view->expand(top);
    m_view->setCurrentIndex(top);
    m_view->scrollTo(top);
    m_view->horizontalScrollBar()->setValue(0);
    fitColumns();
    updateBreadcrumb();
    onSearchEdited(m_search->text());
    showStatus();
    setMessage({});
}

// Does nothing when the whole network is shown already. Otherwise the tree column is fitted
// exactly to depth 0.
void TFStructure::showWhole()
{
    if (m_model->top() < 0)
        return;
    m_model->setTop(-1);
    m_fittedDepth = 0;
    fitTreeColumn(0, true);
    fitColumns();
    updateBreadcrumb();
    onSearchEdited(m_search->text());
    showStatus();
    setMessage({});
}

// A client outside the shown sub-tree makes the whole network come back first. False for an
// out-of-range node, or when the model gives no index for it.
bool TFStructure::reveal(int node)
{
    const ClientStructure *s = m_model->structure();
    if (!s || node < 0 || node >= s->size())
        return false;
    if (!m_model->isShown(node))
        showWhole();
    const QModelIndex index = m_model->indexOf(node);
    if (!index.isValid())
        return false;
    QModelIndexList ancestors;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ancestors.append(p);
    m_view->expandMany(ancestors);
    const int base = m_model->top() >= 0 ? s->depth(m_model->top()) : 0;
    const int depth = s->depth(node) - base;
    fitTreeColumn(depth);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Deep down, sideways so that the client's code and name come into sight.
    const int third = m_view->viewport()->width() / 3;
    const int indent = m_view->indentation() * (depth + 1);
    m_view->horizontalScrollBar()->setValue(indent > third ? indent - third : 0);
    fetchRowsInSight();
    return true;
}

// Starts from the current row, or from every top-level row when none is current. Column 0 is used
// because child rows hang off column 0.
void TFStructure::expandThreeGenerations()
{
    if (!m_model->structure())
        return;
    QModelIndexList generation;
    const QModelIndex current = m_view->currentIndex().siblingAtColumn(0);
    if (current.isValid()) {
        generation.append(current);
    } else {
        for (int r = 0; r < m_model->rowCount(); ++r)
            generation.append(m_model->index(r, 0));
    }
    WaitCursor wait;
    QModelIndexList expand;
    // Generations 0 and 1 fetch all their children so that the next generation is complete.
    // Generation 2 is only expanded.
    for (int g = 0; g < 3 && !generation.isEmpty(); ++g) {
        QModelIndexList next;
        for (const QModelIndex &i : generation) {
            if (!m_model->hasChildren(i))
                continue;
            expand.append(i);
            if (g == 2)
                continue;  // the third generation shows as far as its chunk goes
            while (m_model->canFetchMore(i))
                m_model->fetchMore(i);
            for (int r = 0; r < m_model->rowCount(i); ++r)
                next.append(m_model->index(r, 0, i));
        }
        generation = next;
    }
    std::reverse(expand.begin(), expand.end());
    m_view->expandMany(expand);
    const ClientStructure *s = m_model->structure();
    const int base = m_model->top() >= 0 ? s->depth(m_model->top()) : 0;
    // The column is fitted for three generations below the start, counted from the shown top.
    const int from = current.isValid() ? s->depth(m_model->nodeOf(current)) - base : 0;
    fitTreeColumn(from + 3);
    if (current.isValid())
        m_view->scrollTo(current, QAbstractItemView::PositionAtTop);
    fetchRowsInSight();
}

// Above AskAboveRows shown rows, the user is asked first, and a refusal leaves the tree as it is.
void TFStructure::expandEverything()
{
    const ClientStructure *s = m_model->structure();
    if (!s || s->isEmpty())
        return;
    const int rows = m_model->shownCount();
    if (rows > AskAboveRows
        && !Prompter::instance().ask(
            Prompter::Kind::Warning,
            QStringLiteral("Развернуть всю структуру? Будет показано строк: %1.")
                .arg(grouped(rows))))
        return;
    WaitCursor wait;
    // Every chunk is fetched before expandAll, so the expansion reaches all rows and the deepest
    // depth is known.
    m_model->fetchAll();
    m_view->expandAll();
    int deepest = 0;
    for (const StructureLine &l : m_model->shownLines())
        deepest = std::max(deepest, l.depth);
    fitTreeColumn(deepest);
    if (m_view->currentIndex().isValid())
        m_view->scrollTo(m_view->currentIndex(), QAbstractItemView::PositionAtCenter);
}

// After collapsing, the tree column shrinks exactly to depth 0 and the view scrolls back to the
// left.
void TFStructure::collapseEverything()
{
    m_view->collapseAll();
    m_fittedDepth = 0;
    fitTreeColumn(0, true);
    m_view->horizontalScrollBar()->setValue(0);
}

// Nothing happens without a current client, a structure or an opener. The opener gets the client's
// code, not the node.
void TFStructure::openCard()
{
    const int node = currentNode();
    const ClientStructure *s = m_model->structure();
    if (node < 0 || !s || !m_cardOpener)
        return;
    m_cardOpener(s->code(node));
}

// Code and name are marked ascending; own and group descending. The combo is moved only when it
// stands elsewhere, so a call from its own signal does not repeat.
void TFStructure::setSortKey(StructureModel::SortKey key)
{
    m_model->setSortKey(key);
    const int column = key == StructureModel::SortKey::Code   ? StructureModel::Code
                       : key == StructureModel::SortKey::Name ? StructureModel::Name
                       : key == StructureModel::SortKey::Own  ? StructureModel::Own
                                                              : StructureModel::Group;
    const bool ascending =
        key == StructureModel::SortKey::Code || key == StructureModel::SortKey::Name;
    m_view->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder
                                                         : Qt::DescendingOrder);
    const int i = m_sort->findData(int(key));
    if (m_sort->currentIndex() != i)
        m_sort->setCurrentIndex(i);
    // The hits are rebuilt in the new order and the same node stays current. A hit position of -1
    // is read as 0.
    if (!m_hitNodes.empty()) {
        // The hits follow the order shown.
        const int was = m_hitNodes[size_t(std::max(0, m_hitPos))];
        m_hitNodes = m_model->search(m_search->text());
        const auto it = std::find(m_hitNodes.begin(), m_hitNodes.end(), was);
        m_hitPos = it != m_hitNodes.end() ? int(it - m_hitNodes.begin()) : 0;
        showHitCount();
    }
    m_view->scrollTo(m_view->currentIndex());
    fetchRowsInSight();
}

// ---- Search ----------------------------------------------------------------------------------

void TFStructure::onSearchEdited(const QString &text)
{
    // New text makes the first hit current. m_hitShown is cleared so that F3 first shows that hit
    // rather than skipping it.
    m_hitNodes = m_model->search(text);
    m_hitPos = m_hitNodes.empty() ? -1 : 0;
    m_hitShown = false;
    showHitCount();
}

// For example "Найдено: 1 234 · 3-й: 42 Name". An empty search, or no structure, leaves the label
// blank.
void TFStructure::showHitCount()
{
    const ClientStructure *s = m_model->structure();
    if (m_search->text().trimmed().isEmpty() || !s) {
        m_hits->clear();
        return;
    }
    if (m_hitNodes.empty()) {
        m_hits->setText(m_model->top() >= 0 ? QStringLiteral("Не найдено в показанной структуре")
                                            : QStringLiteral("Не найдено"));
        return;
    }
    const int node = m_hitNodes[size_t(m_hitPos)];
    m_hits->setText(QStringLiteral("Найдено: %1 · %2-й: %3")
                        .arg(grouped(qint64(m_hitNodes.size())))
                        .arg(m_hitPos + 1)
                        .arg(clientText(*s, node)));
}

// A beep signals no hits for typed text. An empty search stays silent.
void TFStructure::revealHit()
{
    if (m_hitPos < 0 || m_hitNodes.empty()) {
        if (!m_search->text().trimmed().isEmpty())
            QApplication::beep();
        return;
    }
    m_hitShown = true;
    reveal(m_hitNodes[size_t(m_hitPos)]);
    showHitCount();
}

// Moves on only after the current hit has been shown, wrapping at the end: with 3 hits, position 2
// goes to 0.
void TFStructure::findNext()
{
    if (m_hitNodes.empty()) {
        revealHit();
        return;
    }
    if (m_hitShown)
        m_hitPos = (m_hitPos + 1) % int(m_hitNodes.size());
    revealHit();
}

// ---- Files -----------------------------------------------------------------------------------

QString TFStructure::askSavePath(const QString &title, const QString &name, const QString &suffix,
                                 const QString &filter)
{
    if (m_chooser)
        return m_chooser(title, name, suffix, filter);
    return FileDialogs::askSavePath(this, title, name, suffix, filter);
}

// The title written into the PDF: the whole network, or the shown top client.
QString TFStructure::listingTitle() const
{
    const ClientStructure *s = m_model->structure();
    if (!s || m_model->top() < 0)
        return QStringLiteral("Вся сеть");
    return QStringLiteral("От клиента ") + clientText(*s, m_model->top());
}

// Writes the model's shown lines. The WaitCursor lives inside the try block, so the cursor is
// normal again before an error is shown. The success message names the native path.
void TFStructure::saveCsv()
{
    const ClientStructure *s = m_model->structure();
    if (!s || s->isEmpty()) {
        setMessage(QStringLiteral("Нечего сохранять: структура пуста"));
        return;
    }
    const QString path = askSavePath(QStringLiteral("Сохранение структуры в CSV"),
                                     QStringLiteral("Структура"), QStringLiteral(".csv"),
                                     QStringLiteral("Файлы CSV (*.csv)"));
    if (path.isEmpty())
        return;
    try {
        WaitCursor wait;
        StructureExport::writeFile(path, StructureExport::csv(*s, m_model->shownLines()));
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return;
    }
    setMessage(QStringLiteral("Записан файл %1").arg(QDir::toNativeSeparators(path)));
}

// The firm name is empty without a data module. Errors are shown through Prompter, and no success
// message follows them.
void TFStructure::savePdf()
{
    const ClientStructure *s = m_model->structure();
    if (!s || s->isEmpty()) {
        setMessage(QStringLiteral("Нечего сохранять: структура пуста"));
        return;
    }
    const QString path = askSavePath(QStringLiteral("Сохранение структуры в PDF"),
                                     QStringLiteral("Структура"), QStringLiteral(".pdf"),
                                     QStringLiteral("Файлы PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    try {
        WaitCursor wait;
        OutputGuard::refuse(path);
        const auto report = StructureExport::prepareReport(
            ReportTemplates::xml(QString::fromLatin1(StructureExport::ReportName)), *s,
            m_model->shownLines(), listingTitle(), DMN ? DMN->firmName() : QString());
        report->exportPdf(path);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return;
    }
    setMessage(QStringLiteral("Записан файл %1").arg(QDir::toNativeSeparators(path)));
}

// ---- Columns ---------------------------------------------------------------------------------

void TFStructure::fitColumns()
{
    // Each column needs at least its title, measured with a sort indicator so it fits either way,
    // and its widest texts plus margins. Every column except the tree column gets this as its
    // minimum, and a narrower column is widened; a wider one keeps its width.
    QHeaderView *header = m_view->header();
    const QFontMetrics fm = m_view->fontMetrics();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    const auto cell = [&](const QString &t) { return fm.horizontalAdvance(t) + 2 * margin + 2; };
    const auto title = [&](int column) {
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.orientation = Qt::Horizontal;
        opt.section = column;
        opt.text = StructureModel::columnTitle(column);
        opt.sortIndicator = QStyleOptionHeader::SortDown;
        return header->style()
            ->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header)
            .width();
    };
    m_minWidths.assign(StructureModel::ColumnCount, 0);
    const ClientStructure *s = m_model->structure();
    for (int c = 0; c < StructureModel::ColumnCount; ++c) {
        int need = title(c);
        for (const QString &t : m_model->widestTexts(c))
            need = std::max(need, cell(t));
        if (c == StructureModel::LastSale) {
            // A date in the short form with the font's widest digit everywhere.
            QChar widest = u'0';
            for (char16_t d = u'1'; d <= u'9'; ++d)
                if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
                    widest = QChar(d);
            // A date with two-digit day and month gives the longest short form in the current
            // locale.
            QString text = QLocale().toString(QDate(2026, 12, 28), QLocale::ShortFormat);
            for (QChar &ch : text)
                if (ch.isDigit())
                    ch = widest;
            need = std::max(need, cell(text));
        }
        if (c == StructureModel::Name && s && !s->isEmpty()) {
            // Every name by the advances of its letters, each letter measured once, and the
            // widest name measured whole. The names rarely change between two readings, and
            // then neither does their width.
            if (!m_measured || s->allNames() != m_measured->allNames()) {
                // One entry per UTF-16 code unit, -1 until measured. Summed advances ignore
                // kerning, so the widest name is also measured whole, and the larger width counts.
                std::vector<int> advance(0x10000, -1);
                int widest = 0, widestNode = 0;
                for (int v = 0; v < s->size(); ++v) {
                    int width = 0;
                    for (QChar letter : s->name(v)) {
                        int &a = advance[letter.unicode()];
                        if (a < 0)
                            a = fm.horizontalAdvance(letter);
                        width += a;
                    }
                    if (width > widest) {
                        widest = width;
                        widestNode = v;
                    }
                }
                m_namesWidth = std::max(cell(QString()) + widest,
                                        cell(s->name(widestNode).toString()));
            }
            // Remembered even when unchanged, so the next reading is compared against this one.
            m_measured = m_model->sharedStructure();
            // Capped at 900 pixels, however long a name is.
            need = std::min(std::max(need, m_namesWidth), 900);
        }
        if (c == StructureModel::Code)
            continue;  // the tree column also holds the indentation
        m_minWidths[size_t(c)] = need;
        if (header->sectionSize(c) < need)
            header->resizeSection(c, need);
    }
    fitTreeColumn(m_fittedDepth);
}

void TFStructure::fitTreeColumn(int depth, bool exactly)
{
    // exactly sets the fitted depth; otherwise the depth only grows. The column shrinks only when
    // exactly is set.
    m_fittedDepth = exactly ? depth : std::max(m_fittedDepth, depth);
    const QFontMetrics fm = m_view->fontMetrics();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    int text = fm.horizontalAdvance(StructureModel::columnTitle(StructureModel::Code));
    for (const QString &t : m_model->widestTexts(StructureModel::Code))
        text = std::max(text, fm.horizontalAdvance(t));
    // With indentation 14 and depth 3, the indentation takes 14 × 4 = 56 pixels before the widest
    // code text, the margins and 8 more.
    const int need = m_view->indentation() * (m_fittedDepth + 1) + text + 2 * margin + 8;
    if (m_minWidths.size() > size_t(StructureModel::Code))
        m_minWidths[StructureModel::Code] = need;
    if (exactly || m_view->header()->sectionSize(StructureModel::Code) < need)
        m_view->header()->resizeSection(StructureModel::Code, need);
}

void TFStructure::fetchRowsInSight()
{
    // A first level longer than a chunk gets its next rows once its last row comes into
    // sight, wherever it stands in the tree.
    const int height = m_view->viewport()->height();
    // Scans the visible rows from the top-left one downward, at most 1000 per round. The first
    // last row whose parent can fetch more is fetched, and the scan restarts, at most 20 rounds.
    for (int round = 0; round < 20; ++round) {
        bool fetched = false;
        QModelIndex i = m_view->indexAt(QPoint(1, 1));
        for (int n = 0; i.isValid() && n < 1000; ++n) {
            if (m_view->visualRect(i).top() > height)
                break;
            const QModelIndex parent = i.parent();
            if (i.row() == m_model->rowCount(parent) - 1 && m_model->canFetchMore(parent)) {
                m_model->fetchMore(parent);
                fetched = true;
                break;
            }
            i = m_view->indexBelow(i);
        }
        if (!fetched)
            break;
    }
}
