#include "dbgrid.h"
#include "gridheader.h"
#include "filedialogs.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/prompter.h"
#include "db/dataset.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>

// ---- Row indicator -----------------------------------------------------------------------------

// The narrow column left of the rows: an arrow at the current row, "I" while it is being
// edited, "*" while it is a new row not yet written.
class RowIndicator : public QHeaderView
{
public:
    explicit RowIndicator(DBGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        s.setWidth(fontMetrics().horizontalAdvance(u'W') + 4);
        return s;
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        // The style leaves an empty clip behind when there was none; keep ours.
        painter->save();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
        const Dataset *ds = m_grid->dataset();
        if (!ds || !ds->isOpen() || ds->currentRow() != logical)
            return;
        painter->setPen(palette().color(QPalette::ButtonText));
        if (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert) {
            QFont bold = painter->font();
            bold.setBold(true);
            painter->setFont(bold);
            painter->drawText(rect, Qt::AlignCenter,
                              ds->state() == Dataset::State::Insert ? QStringLiteral("*")
                                                                    : QStringLiteral("I"));
            return;
        }
        const int s = std::min(rect.width(), rect.height()) / 3;
        const QPoint c = rect.center();
        const QPoint tri[3] = {{c.x() - s / 2, c.y() - s}, {c.x() - s / 2, c.y() + s},
                               {c.x() + s / 2 + 1, c.y()}};
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(tri, 3);
    }

private:
    DBGrid *m_grid;
};

// ---- Cell editor -----------------------------------------------------------------------------

// Edits every cell as text, which the dataset converts and checks; a refused value is shown
// through the prompter and the cell keeps its old value.
class GridDelegate : public QStyledItemDelegate
{
public:
    GridDelegate(DBGrid *grid, QObject *parent) : QStyledItemDelegate(parent), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
        const Dataset *ds = m_grid->dataset();
        const int f = ds ? ds->fieldIndex(m_grid->fieldOfColumn(index.column())) : -1;
        if (f >= 0 && ds->field(f).type == FieldType::Text && ds->field(f).size > 0)
            edit->setMaxLength(ds->field(f).size);
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(editText(index));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit || edit->text() == editText(index))
            return; // opening and leaving a cell must not start editing the row
        if (!model->setData(index, edit->text(), Qt::EditRole)) {
            m_grid->m_refusedCell = index;
            m_grid->m_refusedText = edit->text();
            const QString why = m_grid->datasetModel() ? m_grid->datasetModel()->lastError()
                                                       : QString();
            m_grid->reportError(why.isEmpty() ? QStringLiteral("Значение не принято") : why);
        }
    }

    static QString editText(const QModelIndex &index)
    {
        const QVariant v = index.data(Qt::EditRole);
        if (v.metaType().id() == QMetaType::QDate)
            return Dates::toDisplay(v.toDate());
        return v.toString();
    }

private:
    DBGrid *m_grid;
};

// ---- Frozen columns --------------------------------------------------------------------------

// The overlay that shows the frozen columns over the left of the grid. It shares the grid's
// model and selection, never keeps the focus, and scrolls only vertically with the grid.
class FrozenView : public QTableView
{
public:
    explicit FrozenView(DBGrid *grid) : QTableView(grid), m_grid(grid) {}

    bool isEditing() const { return state() == EditingState; }

    bool startEdit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
    {
        return edit(index, trigger, event);
    }

    void dropEditor(bool commit)
    {
        if (state() != EditingState)
            return;
        if (QWidget *editor = indexWidget(currentIndex())) {
            if (commit)
                commitData(editor);
            closeEditor(editor, commit ? QAbstractItemDelegate::NoHint
                                       : QAbstractItemDelegate::RevertModelCache);
        }
    }

protected:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override
    {
        m_grid->m_removingRows = true; // the grid's own view may hear of it after this one
        QTableView::rowsAboutToBeRemoved(parent, start, end);
    }

    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override
    {
        if (index.isValid() && (trigger == AllEditTriggers || (trigger & editTriggers()))
            && m_grid->isLookupColumn(index.column())) {
            m_grid->openLookup(index);
            return true;
        }
        return QTableView::edit(index, trigger, event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QTableView::focusInEvent(event);
        m_grid->setFocus(event->reason());
    }

    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        const bool move = hint == QAbstractItemDelegate::EditNextItem
                          || hint == QAbstractItemDelegate::EditPreviousItem;
        QTableView::closeEditor(editor, move ? QAbstractItemDelegate::NoHint : hint);
        m_grid->setFocus();
        // Tab moves through the whole grid, not just the frozen part.
        if (move)
            m_grid->closeEditor(nullptr, hint);
    }

private:
    DBGrid *m_grid;
};

// ---- Lookup list -----------------------------------------------------------------------------

// The drop-down of a lookup cell: Enter or a click chooses, Escape or a click elsewhere leaves
// the cell as it was.
class LookupList : public QListWidget
{
public:
    explicit LookupList(QWidget *parent) : QListWidget(parent)
    {
        setWindowFlags(Qt::Popup);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("lookupList"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

// ---- DBGrid ----------------------------------------------------------------------------------

namespace {

bool readInt(const QSettings &s, const QString &key, int min, int max, int *out)
{
    const QVariant v = s.value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList)
        return false;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok || n < min || n > max)
        return false;
    *out = n;
    return true;
}

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    m_header = new GridHeader(this);
    m_header->setSectionsMovable(true);
    setHorizontalHeader(m_header);
    auto *rows = new RowIndicator(this);
    rows->setMinimumSectionSize(4);
    setVerticalHeader(rows);
    setItemDelegate(new GridDelegate(this, this));
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setHorizontalScrollMode(ScrollPerPixel);
    setEditTriggers(DoubleClicked | EditKeyPressed);
    setWordWrap(false);
    setTabKeyNavigation(true);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(1500);
    connect(&m_searchTimer, &QTimer::timeout, this, &DBGrid::clearSearch);

    m_exportXlsx = new QAction(QStringLiteral("Экспорт в Excel"), this);
    connect(m_exportXlsx, &QAction::triggered, this, &DBGrid::exportXlsxAsked);

    connect(m_header, &QHeaderView::sectionClicked, this, &DBGrid::onTitleClicked);
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        clearSearch();
        syncFrozen();
    });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (size > 0 && logical < int(m_extras.size()) && size < m_extras[logical].minWidth) {
            m_header->resizeSection(logical, m_extras[logical].minWidth);
            return;
        }
        if (m_frozen && isFrozenColumn(logical) && size > 0)
            m_frozen->setColumnWidth(logical, size);
        updateFrozenGeometry();
    });
    // Dragging one row's edge sets the height of every row.
    connect(rows, &QHeaderView::sectionResized, this, [this](int, int, int size) {
        if (!m_settingRows && size > 0)
            setRowHeight(size);
    });
    applyRowHeight();
}

DBGrid::~DBGrid() = default;

Dataset *DBGrid::dataset() const
{
    return m_dataset.data();
}

void DBGrid::setDataset(Dataset *dataset, const std::vector<GridColumn> &columns)
{
    closeEditors();
    clearSearch();
    for (const auto &c : m_datasetConnections)
        disconnect(c);
    m_datasetConnections.clear();

    DatasetModel *oldModel = m_model;
    QItemSelectionModel *oldSelection = selectionModel();
    m_dataset = dataset;
    m_model = dataset ? new DatasetModel(dataset, this) : nullptr;
    if (m_model && !columns.empty())
        m_model->setColumns(columns);
    setModel(m_model);
    if (m_frozen) {
        m_frozen->setModel(m_model);
        QItemSelectionModel *own = m_frozen->selectionModel();
        m_frozen->setSelectionModel(selectionModel());
        if (own != selectionModel())
            delete own;
    }
    if (oldSelection != selectionModel())
        delete oldSelection;
    delete oldModel;

    for (int c = 0; c < (m_model ? m_model->columnCount() : 0); ++c)
        setColumnHidden(c, false);
    resetColumnExtras();
    applyDesignWidths();
    if (!dataset) {
        syncFrozen();
        return;
    }
    auto *rows = verticalHeader();
    m_datasetConnections.push_back(
        connect(dataset, &Dataset::currentChanged, this, [this] { syncToDataset(); }));
    m_datasetConnections.push_back(connect(dataset, &Dataset::stateChanged, rows, [rows] {
        rows->viewport()->update();
    }));
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        fitOpenedColumns();
        clearSearch();
        syncSortMarker();
        syncToDataset();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_removingRows = false;
        syncToDataset();
    });
    syncFrozen();
    syncSortMarker();
    syncToDataset();
}

void DBGrid::setColumns(const std::vector<GridColumn> &columns)
{
    if (!m_model)
        return;
    closeEditors();
    m_model->setColumns(columns);
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnHidden(c, false);
    resetColumnExtras();
    applyDesignWidths();
    syncFrozen();
    syncSortMarker();
    syncToDataset();
}

void DBGrid::resetColumnExtras()
{
    const int n = m_model ? m_model->columnCount() : 0;
    m_extras.assign(n, ColumnExtra{});
    m_hiddenWidths.clear();
    if (m_model)
        for (int c = 0; c < n && c < int(m_model->columns().size()); ++c)
            m_extras[c].designWidth = m_model->columns()[c].width;
    for (int c = 0; c < n; ++c) {
        m_header->setTitleBold(c, false);
        if (m_frozen)
            static_cast<GridHeader *>(m_frozen->horizontalHeader())->setTitleBold(c, false);
    }
}

void DBGrid::applyDesignWidths()
{
    const bool open = m_dataset && m_dataset->isOpen();
    for (int c = 0; c < int(m_extras.size()); ++c) {
        setColumnWidth(c, fittedWidth(c));
        m_extras[c].fitWhenOpen = !open && !fieldOfColumn(c).isEmpty();
    }
}

// A grid set up over a dataset opened later (the sale lines open with each new document)
// gets its number columns' widths once the fields are known; widths restored from a layout
// file stay as they were.
void DBGrid::fitOpenedColumns()
{
    if (!m_dataset || !m_dataset->isOpen())
        return;
    for (int c = 0; c < int(m_extras.size()); ++c) {
        if (!m_extras[c].fitWhenOpen)
            continue;
        m_extras[c].fitWhenOpen = false;
        if (isColumnHidden(c))
            m_hiddenWidths[c] = fittedWidth(c);
        else
            setColumnWidth(c, fittedWidth(c));
    }
}

int DBGrid::fittedWidth(int column) const
{
    if (column < 0 || column >= int(m_extras.size()))
        return 0;
    const int design = m_extras[column].designWidth;
    const int title = titleWidthFor(column);
    // A dataset whose rows are read later may know its fields already.
    const Dataset *ds = m_dataset.data();
    const int f = ds ? ds->fieldIndex(fieldOfColumn(column)) : -1;
    if (f < 0)
        return std::max(design, title);
    const GridColumn *spec = m_model && column < int(m_model->columns().size())
                                 ? &m_model->columns()[column]
                                 : nullptr;
    const Currency widest = spec && spec->widest.raw() != 0 ? spec->widest : Currency();
    QString text;
    switch (ds->field(f).type) {
    case FieldType::Currency: {
        // A correction may be negative; the last ten-thousandth gives the longest general
        // form. A month's total of ten million lines of the largest sum is the default.
        const qint64 bound = widest.raw() != 0 ? widest.raw()
                                               : Limits::MaxSumWhole * Limits::MaxSumWhole
                                                     * Currency::Scale;
        text = ds->displayTextOf(f, QVariant::fromValue(Currency::fromRaw(-(bound - 1))));
        break;
    }
    case FieldType::Integer:
        text = QString::number(widest.raw() != 0 ? widest.raw() / Currency::Scale
                                                 : Limits::MaxCode);
        break;
    default:
        return std::max(design, title);
    }
    return std::max(cellWidthFor(text), title);
}

QString DBGrid::fieldOfColumn(int column) const
{
    if (!m_model || column < 0 || column >= m_model->columnCount())
        return {};
    if (!m_model->columns().empty())
        return m_model->columns()[column].field;
    const Dataset *ds = m_dataset.data();
    return ds && column < ds->fieldCount() ? ds->field(column).name : QString();
}

int DBGrid::columnOfField(const QString &field) const
{
    if (!m_model)
        return -1;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (fieldOfColumn(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int DBGrid::firstVisibleColumn() const
{
    for (int v = 0; v < m_header->count(); ++v) {
        const int l = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(l))
            return l;
    }
    return -1;
}

// ---- Cursor ----------------------------------------------------------------------------------

void DBGrid::syncToDataset(bool force)
{
    verticalHeader()->viewport()->update();
    if (!m_model || !m_dataset || !selectionModel())
        return;
    const int row = m_dataset->isOpen() ? m_dataset->currentRow() : -1;
    const QModelIndex cur = currentIndex();
    if (row < 0 || row >= m_model->rowCount()) {
        if (cur.isValid()) {
            m_syncing = true;
            selectionModel()->clear();
            m_syncing = false;
        }
        return;
    }
    if (!force && cur.isValid() && cur.row() == row)
        return;
    if (!cur.isValid() || cur.row() != row)
        closeEditors(); // the row was left by someone else; its editor has nothing to say
    const int column = cur.isValid() && !isColumnHidden(cur.column()) ? cur.column()
                                                                      : firstVisibleColumn();
    if (column < 0)
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The view moves its current index off a row that goes; the dataset chooses the row that
    // becomes current itself, and the grid follows it once the row is gone.
    m_removingRows = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!m_searching && !m_syncing)
        clearSearch();
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (m_syncing || m_removingRows || !m_dataset || !m_dataset->isOpen() || !current.isValid())
        return;
    if (current.row() == m_dataset->currentRow())
        return;
    try {
        // Leaving an edited row writes it; a refusal keeps the cursor on it.
        m_dataset->setCurrentRow(current.row());
    } catch (const LirvenaError &e) {
        syncToDataset(true);
        reportError(e.message());
    }
}

void DBGrid::closeEditors()
{
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex()))
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    if (m_frozen)
        m_frozen->dropEditor(false);
}

bool DBGrid::isEditing() const
{
    return state() == EditingState || (m_frozen && m_frozen->isEditing());
}

bool DBGrid::postRow()
{
    QPersistentModelIndex refusedCell;
    QString refusedText;
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex())) {
            m_refusedCell = QPersistentModelIndex();
            commitData(editor);
            refusedCell = m_refusedCell;
            refusedText = m_refusedText;
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    if (m_frozen)
        m_frozen->dropEditor(true);
    if (!m_pendingErrors.isEmpty()) {
        // The editor is closed while the box is up, else losing the focus to it would
        // commit the same text again.
        flushErrors();
        // What was typed stays to be corrected, unless the window is going.
        if (refusedCell.isValid() && isVisible()) {
            setCurrentIndex(refusedCell);
            if (edit(refusedCell, AllEditTriggers, nullptr)) {
                if (auto *e = qobject_cast<QLineEdit *>(indexWidget(refusedCell)))
                    e->setText(refusedText);
            }
        }
        return false;
    }
    if (!m_dataset || !m_dataset->isOpen())
        return true;
    try {
        m_dataset->post();
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    return true;
}

void DBGrid::reportError(const QString &message)
{
    // Shown once the current mouse or key event is over: a modal box inside the view's own
    // event handling would leave it half-way through a click or an editor's focus change.
    if (!m_pendingErrors.contains(message))
        m_pendingErrors << message;
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &DBGrid::flushErrors, Qt::QueuedConnection);
}

void DBGrid::flushErrors()
{
    m_flushQueued = false;
    const QStringList errors = m_pendingErrors;
    m_pendingErrors.clear();
    if (errors.isEmpty())
        return;
    syncToDataset(true);
    for (const QString &e : errors)
        Prompter::instance().error(e);
}

// ---- Editing ---------------------------------------------------------------------------------

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // The model shows looked-up values read-only; the grid edits them through their key.
    if (index.isValid() && (trigger == AllEditTriggers || (trigger & editTriggers()))
        && isLookupColumn(index.column())) {
        openLookup(index);
        return true;
    }
    // A frozen cell is covered by the overlay, so its editor must live there.
    if (m_frozen && m_frozenCount > 0 && index.isValid() && isFrozenColumn(index.column()))
        return m_frozen->startEdit(index, trigger, event);
    return QTableView::edit(index, trigger, event);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    if (state() != EditingState) {
        if (m_incSearch && searchKey(event))
            return;
        if (event->key() == Qt::Key_Escape && m_dataset && m_dataset->isOpen()
            && (m_dataset->state() == Dataset::State::Edit
                || m_dataset->state() == Dataset::State::Insert)) {
            m_dataset->cancel();
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// ---- Incremental search ----------------------------------------------------------------------

void DBGrid::setIncrementalSearch(bool on)
{
    m_incSearch = on;
    clearSearch();
    const EditTriggers base = DoubleClicked | EditKeyPressed;
    setEditTriggers(on ? base : base | AnyKeyPressed);
    if (m_frozen)
        m_frozen->setEditTriggers(editTriggers());
}

void DBGrid::clearSearch()
{
    m_searchTimer.stop();
    if (m_searchText.isEmpty())
        return;
    m_searchText.clear();
    Q_EMIT searchTextChanged(m_searchText);
}

bool DBGrid::searchKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_searchText.isEmpty())
            return false;
        clearSearch();
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (m_searchText.isEmpty())
            return false;
        QString shorter = m_searchText;
        shorter.chop(1);
        if (!shorter.isEmpty())
            locatePrefix(shorter);
        m_searchText = shorter;
        Q_EMIT searchTextChanged(m_searchText);
        if (!m_searchText.isEmpty())
            m_searchTimer.start();
        return true;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isPrint();
        }))
        return false;
    if (!m_dataset || !m_dataset->isOpen() || m_dataset->isEmpty())
        return false;
    const QString candidate = m_searchText + text;
    if (locatePrefix(candidate)) {
        m_searchText = candidate;
        Q_EMIT searchTextChanged(m_searchText);
    } else {
        QApplication::beep();
    }
    m_searchTimer.start();
    return true;
}

bool DBGrid::locatePrefix(const QString &prefix)
{
    const int column = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    const QString field = fieldOfColumn(column);
    const int f = m_dataset->fieldIndex(field);
    if (f < 0)
        return false;
    bool found = false;
    m_searching = true;
    try {
        if (m_dataset->field(f).type == FieldType::Text) {
            found = m_dataset->locate(field, prefix, true);
        } else {
            // Numbers and dates are matched on the text the cell shows.
            for (int r = 0; r < m_dataset->rowCount(); ++r) {
                if (m_dataset->displayText(r, f).startsWith(prefix, Qt::CaseInsensitive)) {
                    m_dataset->setCurrentRow(r);
                    found = true;
                    break;
                }
            }
        }
    } catch (const LirvenaError &e) {
        reportError(e.message());
    }
    m_searching = false;
    return found;
}

// ---- Titles and sorting ----------------------------------------------------------------------

void DBGrid::onTitleClicked(int logical)
{
    if (!isTitleClickable(logical))
        return;
    Q_EMIT titleClicked(logical, fieldOfColumn(logical));
}

void DBGrid::setTitleClickable(int column, bool clickable)
{
    if (column >= 0 && column < int(m_extras.size()))
        m_extras[column].clickable = clickable;
}

bool DBGrid::isTitleClickable(int column) const
{
    return column >= 0 && column < int(m_extras.size()) && m_extras[column].clickable;
}

void DBGrid::setTitleBold(int column, bool bold)
{
    m_header->setTitleBold(column, bold);
    if (m_frozen)
        static_cast<GridHeader *>(m_frozen->horizontalHeader())->setTitleBold(column, bold);
}

void DBGrid::toggleSort(int column)
{
    const QString field = fieldOfColumn(column);
    if (field.isEmpty() || !m_dataset || !m_dataset->isOpen())
        return;
    const bool sortedUp = m_dataset->sortField().compare(field, Qt::CaseInsensitive) == 0
                          && m_dataset->sortAscending();
    sortByColumn(column, !sortedUp);
}

void DBGrid::sortByColumn(int column, bool ascending)
{
    const QString field = fieldOfColumn(column);
    if (field.isEmpty() || !m_dataset || !m_dataset->isOpen())
        return;
    try {
        m_dataset->setSort(field, ascending);
    } catch (const LirvenaError &e) {
        reportError(e.message());
    }
    syncSortMarker();
}

void DBGrid::syncSortMarker()
{
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (m_dataset && m_dataset->isOpen() && !m_dataset->sortField().isEmpty()) {
        column = columnOfField(m_dataset->sortField());
        order = m_dataset->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    m_header->setSortMarker(column, order);
    if (m_frozen)
        static_cast<GridHeader *>(m_frozen->horizontalHeader())->setSortMarker(column, order);
}

// ---- Frozen columns --------------------------------------------------------------------------

void DBGrid::setFrozenColumns(int n)
{
    m_frozenCount = std::max(0, n);
    if (m_frozenCount > 0 && !m_frozen) {
        m_frozen = new FrozenView(this);
        auto *header = new GridHeader(m_frozen);
        header->setSectionsMovable(false);
        m_frozen->setHorizontalHeader(header);
        m_frozen->setItemDelegate(new GridDelegate(this, m_frozen));
        m_frozen->verticalHeader()->hide();
        m_frozen->verticalHeader()->setMinimumSectionSize(4);
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setFrameShape(QFrame::NoFrame);
        m_frozen->setSelectionMode(selectionMode());
        m_frozen->setSelectionBehavior(selectionBehavior());
        m_frozen->setEditTriggers(editTriggers());
        m_frozen->setWordWrap(wordWrap());
        m_frozen->setTabKeyNavigation(true);
        if (m_model) {
            m_frozen->setModel(m_model);
            QItemSelectionModel *own = m_frozen->selectionModel();
            m_frozen->setSelectionModel(selectionModel());
            delete own;
        }
        for (int c = 0; c < int(m_extras.size()); ++c)
            header->setTitleBold(c, m_header->isTitleBold(c));
        connect(header, &QHeaderView::sectionClicked, this, &DBGrid::onTitleClicked);
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
            if (size > 0 && !m_frozen->isColumnHidden(logical))
                setColumnWidth(logical, size);
        });
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged,
                m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
        connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged,
                verticalScrollBar(), &QAbstractSlider::setValue);
        // Windows listen to the grid; clicks on the frozen part are the grid's clicks too.
        connect(m_frozen, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
        connect(m_frozen, &QAbstractItemView::doubleClicked, this,
                &QAbstractItemView::doubleClicked);
        connect(m_frozen, &QAbstractItemView::activated, this, &QAbstractItemView::activated);
        connect(m_frozen, &QAbstractItemView::pressed, this, &QAbstractItemView::pressed);
        applyRowHeight();
        syncSortMarker();
    }
    if (m_frozen) {
        m_frozen->setVisible(m_frozenCount > 0);
        if (m_frozenCount == 0)
            m_frozen->dropEditor(true);
    }
    m_header->setGroupBreak(m_frozenCount > 0 ? m_frozenCount : -1);
    syncFrozen();
}

QTableView *DBGrid::frozenView() const
{
    return m_frozen;
}

bool DBGrid::isFrozenColumn(int logical) const
{
    return m_frozenCount > 0 && m_header->visualIndex(logical) < m_frozenCount;
}

int DBGrid::frozenWidth() const
{
    int w = 0;
    for (int v = 0; v < std::min(m_frozenCount, m_header->count()); ++v)
        w += m_header->sectionSize(m_header->logicalIndex(v)); // hidden sections are 0 wide
    return std::min(w, viewport()->width());
}

void DBGrid::syncFrozen()
{
    if (!m_frozen || !m_model) {
        updateFrozenGeometry();
        return;
    }
    auto *fh = static_cast<GridHeader *>(m_frozen->horizontalHeader());
    const int n = std::min(m_header->count(), fh->count());
    for (int v = 0; v < n; ++v) {
        const int logical = m_header->logicalIndex(v);
        const int fv = fh->visualIndex(logical);
        if (fv != v)
            fh->moveSection(fv, v);
    }
    for (int v = 0; v < n; ++v) {
        const int logical = m_header->logicalIndex(v);
        const bool hidden = v >= m_frozenCount || isColumnHidden(logical);
        m_frozen->setColumnHidden(logical, hidden);
        if (!hidden)
            m_frozen->setColumnWidth(logical, columnWidth(logical));
    }
    fh->setGroupBreak(m_frozenCount);
    updateFrozenGeometry();
}

void DBGrid::updateFrozenGeometry()
{
    if (!m_frozen || m_frozenCount == 0)
        return;
    const QRect vp = viewport()->geometry();
    const int headerHeight = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    m_frozen->horizontalHeader()->setFixedHeight(std::max(headerHeight, 1));
    m_frozen->horizontalHeader()->setVisible(headerHeight > 0);
    m_frozen->setGeometry(vp.x(), vp.y() - headerHeight, frozenWidth(),
                          vp.height() + headerHeight);
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void DBGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!m_frozen || m_frozenCount == 0 || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar *h = horizontalScrollBar();
    if (isFrozenColumn(index.column())) {
        const int keep = h->value();
        QTableView::scrollTo(index, hint);
        h->setValue(keep);
        return;
    }
    QTableView::scrollTo(index, hint);
    // Keep the cell clear of the overlay.
    const int hidden = frozenWidth() - visualRect(index).left();
    if (hidden > 0)
        h->setValue(h->value() - hidden);
}

void DBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    updateFrozenGeometry();
}

// ---- Rows ------------------------------------------------------------------------------------

int DBGrid::effectiveRowHeight() const
{
    if (m_rowLines <= 1)
        return m_rowHeight;
    return std::max(m_rowHeight, m_rowLines * fontMetrics().lineSpacing() + 4);
}

void DBGrid::setRowHeight(int pixels)
{
    m_rowHeight = std::clamp(pixels, 4, 500);
    applyRowHeight();
}

void DBGrid::setRowLines(int lines)
{
    m_rowLines = std::clamp(lines, 1, 20);
    applyRowHeight();
}

void DBGrid::applyRowHeight()
{
    const int h = effectiveRowHeight();
    m_settingRows = true;
    verticalHeader()->setDefaultSectionSize(h);
    setWordWrap(m_rowLines > 1);
    if (m_frozen) {
        m_frozen->verticalHeader()->setDefaultSectionSize(h);
        m_frozen->setWordWrap(m_rowLines > 1);
    }
    m_settingRows = false;
}

// ---- Columns ---------------------------------------------------------------------------------

void DBGrid::setColumnVisible(int column, bool visible)
{
    if (column < 0 || !m_model || column >= m_model->columnCount())
        return;
    if (!visible && !isColumnHidden(column))
        m_hiddenWidths[column] = columnWidth(column);
    setColumnHidden(column, !visible);
    if (visible && m_hiddenWidths.contains(column))
        setColumnWidth(column, m_hiddenWidths.take(column));
    syncFrozen();
}

void DBGrid::setDropDownRows(int column, int rows)
{
    if (column >= 0 && column < int(m_extras.size()))
        m_extras[column].dropDownRows = std::max(1, rows);
}

int DBGrid::dropDownRows(int column) const
{
    return column >= 0 && column < int(m_extras.size()) ? m_extras[column].dropDownRows : 7;
}

void DBGrid::setColumnMinimumWidth(int column, int pixels)
{
    if (column < 0 || column >= int(m_extras.size()))
        return;
    m_extras[column].minWidth = std::max(0, pixels);
    if (!isColumnHidden(column) && columnWidth(column) < m_extras[column].minWidth)
        setColumnWidth(column, m_extras[column].minWidth);
}

int DBGrid::columnMinimumWidth(int column) const
{
    return column >= 0 && column < int(m_extras.size()) ? m_extras[column].minWidth : 0;
}

int DBGrid::cellWidthFor(const QString &text) const
{
    // The item delegate keeps a focus-frame margin and a pixel on each side of the text, and
    // the grid line takes one more.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) + 2 * margin + (showGrid() ? 1 : 0);
}

int DBGrid::titleWidthFor(int column) const
{
    if (!m_model || column < 0 || column >= m_model->columnCount())
        return 0;
    QStyleOptionHeader opt;
    opt.initFrom(m_header);
    opt.orientation = Qt::Horizontal;
    opt.section = column;
    const auto titleOf = [this](int c) {
        return GridHeader::splitTitle(
            m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    };
    const GridHeader::TitleParts parts = titleOf(column);
    opt.text = parts.column;
    // A group title over this column alone must fit it too.
    const bool groupAlone = !parts.group.isEmpty()
                            && (column == 0 || titleOf(column - 1).group != parts.group)
                            && (column + 1 >= m_model->columnCount()
                                || titleOf(column + 1).group != parts.group);
    if (groupAlone && m_header->fontMetrics().horizontalAdvance(parts.group)
                          > m_header->fontMetrics().horizontalAdvance(parts.column))
        opt.text = parts.group;
    QFont font = m_header->font();
    font.setBold(m_header->isTitleBold(column));
    opt.fontMetrics = QFontMetrics(font);
    if (isTitleClickable(column))
        opt.sortIndicator = QStyleOptionHeader::SortDown;
    return m_header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), m_header)
        .width();
}

void DBGrid::setDropDownWidth(int column, int pixels)
{
    if (column >= 0 && column < int(m_extras.size()))
        m_extras[column].dropDownWidth = std::max(0, pixels);
}

int DBGrid::dropDownWidth(int column) const
{
    return column >= 0 && column < int(m_extras.size()) ? m_extras[column].dropDownWidth : 0;
}

bool DBGrid::isLookupColumn(int column) const
{
    if (!m_dataset || !m_dataset->isOpen() || m_dataset->tableName().isEmpty() || !m_model)
        return false;
    if (column < int(m_model->columns().size()) && m_model->columns()[column].readOnly)
        return false;
    const int f = m_dataset->fieldIndex(fieldOfColumn(column));
    if (f < 0 || m_dataset->field(f).kind != FieldKind::Lookup)
        return false;
    const FieldDef &def = m_dataset->field(f);
    const int key = m_dataset->fieldIndex(def.keyField);
    return key >= 0 && m_dataset->field(key).kind == FieldKind::Data && def.lookupDataset
           && def.lookupDataset->isOpen();
}

void DBGrid::openLookup(const QModelIndex &index)
{
    if (m_lookupPopup)
        m_lookupPopup->close();
    const FieldDef def = m_dataset->field(m_dataset->fieldIndex(fieldOfColumn(index.column())));
    Dataset *other = def.lookupDataset;
    const int otherKey = other->fieldIndex(def.lookupKeyField);
    const int otherResult = other->fieldIndex(def.resultField);
    if (otherKey < 0 || otherResult < 0)
        return;
    auto *list = new LookupList(this);
    const QVariant current = m_dataset->value(index.row(), def.keyField);
    for (int r = 0; r < other->rowCount(); ++r) {
        auto *item = new QListWidgetItem(other->displayText(r, otherResult), list);
        const QVariant key = other->value(r, otherKey);
        item->setData(Qt::UserRole, key);
        if (current.isValid() && key.isValid() && key.toString() == current.toString())
            list->setCurrentItem(item);
    }
    if (!list->currentItem() && list->count() > 0)
        list->setCurrentRow(0);

    const int rows = std::min(dropDownRows(index.column()), std::max(1, list->count()));
    const int rowPx = list->count() > 0 ? list->sizeHintForRow(0) : fontMetrics().height();
    const int width = dropDownWidth(index.column()) > 0 ? dropDownWidth(index.column())
                                                         : columnWidth(index.column());
    const QTableView *view = isFrozenColumn(index.column()) && m_frozen
                                 ? static_cast<QTableView *>(m_frozen)
                                 : this;
    const QRect cell = view->visualRect(index);
    list->setGeometry(QRect(view->viewport()->mapToGlobal(cell.bottomLeft()),
                            QSize(width, rows * rowPx + 2 * list->frameWidth())));

    const int row = index.row();
    const QString keyField = def.keyField;
    auto choose = [this, list, row, keyField](QListWidgetItem *item) {
        if (!list->isVisible())
            return;
        const QVariant key = item->data(Qt::UserRole);
        list->close();
        try {
            m_dataset->setCurrentRow(row);
            m_dataset->setValue(keyField, key);
        } catch (const LirvenaError &e) {
            reportError(e.message());
        }
    };
    connect(list, &QListWidget::itemActivated, this, choose);
    connect(list, &QListWidget::itemClicked, this, choose);
    m_lookupPopup = list;
    list->show();
    list->setFocus();
}

// ---- Layout ----------------------------------------------------------------------------------

void DBGrid::saveLayout(QSettings &settings, const QString &section) const
{
    settings.beginGroup(section);
    settings.remove(QString()); // the section is rewritten as a whole
    settings.setValue(QStringLiteral("RowHeight"), m_rowHeight);
    settings.setValue(QStringLiteral("RowLines"), m_rowLines);
    const int n = m_model ? m_model->columnCount() : 0;
    for (int c = 0; c < n; ++c) {
        const QString field = fieldOfColumn(c);
        if (field.isEmpty())
            continue;
        const bool hidden = isColumnHidden(c);
        const int width = hidden ? m_hiddenWidths.value(c, m_extras[c].designWidth)
                                 : columnWidth(c);
        const bool marked = m_header->sortMarkerSection() == c;
        settings.beginGroup(field);
        settings.setValue(QStringLiteral("Position"), m_header->visualIndex(c));
        settings.setValue(QStringLiteral("Width"), width);
        settings.setValue(QStringLiteral("Visible"), hidden ? 0 : 1);
        settings.setValue(QStringLiteral("SortMarker"),
                          !marked ? QStringLiteral("None")
                          : m_header->sortMarkerOrder() == Qt::AscendingOrder
                              ? QStringLiteral("Asc")
                              : QStringLiteral("Desc"));
        settings.setValue(QStringLiteral("SortIndex"), marked ? 1 : 0);
        settings.setValue(QStringLiteral("DropDownRows"), m_extras[c].dropDownRows);
        settings.setValue(QStringLiteral("DropDownWidth"), m_extras[c].dropDownWidth);
        settings.endGroup();
    }
    settings.endGroup();
    settings.sync();
}

void DBGrid::restoreLayout(QSettings &settings, const QString &section, int parts)
{
    closeEditors();
    settings.beginGroup(section);
    if (parts & LayoutRowMetrics) {
        int v = 0;
        if (readInt(settings, QStringLiteral("RowLines"), 1, 20, &v))
            setRowLines(v);
        if (readInt(settings, QStringLiteral("RowHeight"), 4, 500, &v))
            setRowHeight(v);
    }
    if (!(parts & LayoutColumns) || !m_model) {
        settings.endGroup();
        return;
    }
    const QStringList entries = settings.childGroups();
    const int n = m_model->columnCount();
    struct Move {
        int logical;
        int position;
    };
    std::vector<Move> moves;
    struct Marker {
        int logical;
        bool ascending;
        int index;
    };
    std::vector<Marker> markers;
    bool sortedColumnUnmarked = false;
    const int sortedColumn = m_header->sortMarkerSection();
    for (int c = 0; c < n; ++c) {
        const QString field = fieldOfColumn(c);
        if (field.isEmpty() || !entries.contains(field))
            continue;
        settings.beginGroup(field);
        int v = 0;
        if (readInt(settings, QStringLiteral("Visible"), 0, 1, &v))
            setColumnVisible(c, v == 1);
        if (readInt(settings, QStringLiteral("Width"), 1, 10000, &v)) {
            m_extras[c].fitWhenOpen = false;
            if (isColumnHidden(c))
                m_hiddenWidths[c] = v;
            else
                setColumnWidth(c, v);
        }
        if (readInt(settings, QStringLiteral("Position"), 0, n - 1, &v))
            moves.push_back({c, v});
        if (readInt(settings, QStringLiteral("DropDownRows"), 1, 100, &v))
            m_extras[c].dropDownRows = v;
        if (readInt(settings, QStringLiteral("DropDownWidth"), 0, 10000, &v))
            m_extras[c].dropDownWidth = v;
        const QVariant marker = settings.value(QStringLiteral("SortMarker"));
        const QString m = marker.typeId() == QMetaType::QStringList ? QString()
                                                                    : marker.toString().trimmed();
        int index = 1;
        if (!readInt(settings, QStringLiteral("SortIndex"), 0, 1000, &index))
            index = 1;
        if (m.compare(QLatin1String("Asc"), Qt::CaseInsensitive) == 0)
            markers.push_back({c, true, index});
        else if (m.compare(QLatin1String("Desc"), Qt::CaseInsensitive) == 0)
            markers.push_back({c, false, index});
        else if (m.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 && c == sortedColumn)
            sortedColumnUnmarked = true;
        settings.endGroup();
    }
    settings.endGroup();

    // Placing from the leftmost saved position keeps each placed column where it was put.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const Move &a, const Move &b) { return a.position < b.position; });
    for (const Move &m : moves)
        m_header->moveSection(m_header->visualIndex(m.logical), m.position);

    // The dataset sorts by one field: the marked column first in sort order wins.
    if (!markers.empty()) {
        const auto first = std::min_element(markers.begin(), markers.end(),
                                            [](const Marker &a, const Marker &b) {
                                                return a.index < b.index;
                                            });
        if (m_dataset && m_dataset->isOpen())
            sortByColumn(first->logical, first->ascending);
        else
            m_header->setSortMarker(first->logical, first->ascending ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
    } else if (sortedColumnUnmarked && m_dataset && m_dataset->isOpen()) {
        try {
            m_dataset->setSort(QString());
        } catch (const LirvenaError &e) {
            reportError(e.message());
        }
        syncSortMarker();
    }
    syncFrozen();
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(m_exportXlsx);
    m_exportXlsx->setEnabled(m_dataset && m_dataset->isOpen());
    menu.exec(event->globalPos());
    event->accept();
}

std::vector<XlsxListColumn> DBGrid::exportColumns() const
{
    std::vector<XlsxListColumn> columns;
    if (!m_model)
        return columns;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical < 0 || isColumnHidden(logical))
            continue;
        const QString field = fieldOfColumn(logical);
        if (field.isEmpty())
            continue;
        const GridHeader::TitleParts parts = GridHeader::splitTitle(
            m_model->headerData(logical, Qt::Horizontal).toString());
        const QString column = parts.column.simplified();
        columns.push_back({field, parts.group.isEmpty()
                                      ? column
                                      : parts.group.simplified() + QStringLiteral(", ") + column});
    }
    return columns;
}

bool DBGrid::exportXlsx(const QString &path)
{
    try {
        if (!m_dataset || !m_dataset->isOpen())
            throw LirvenaError(QStringLiteral("Список не открыт"));
        // A row being typed is part of what the user sees: it is written first.
        if (isEditing() || m_dataset->state() != Dataset::State::Browse) {
            if (!postRow())
                return false;
        }
        exportDatasetXlsx(path, window() ? window()->windowTitle() : QString(), *m_dataset,
                          exportColumns());
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    return true;
}

void DBGrid::exportXlsxAsked()
{
    const QString title = window() ? window()->windowTitle().simplified() : QString();
    const QString path = FileDialogs::askSavePath(
        this, QStringLiteral("Экспорт в Excel"),
        title.isEmpty() ? QStringLiteral("Список") : title, QStringLiteral(".xlsx"),
        QStringLiteral("Книга Excel (*.xlsx)"));
    if (!path.isEmpty())
        exportXlsx(path);
}
