/*
 * Shows a Dataset in a table view through a DatasetModel, with a row indicator, a text delegate,
 * per-column extras and an optional frozen-column overlay that shares the selection model. The
 * dataset's current row is authoritative: syncToDataset moves the view onto it, and currentChanged
 * moves the dataset when the user moves. m_syncing and m_removingRows stop those two from feeding
 * each other. Refused values and dataset errors are queued by reportError and shown by flushErrors
 * once the current event is over. postRow commits the open editor first and writes the row only if
 * nothing was refused. setDataset must come first, since setColumns and the width code need its
 * model.
 */
#include "dbgrid.h"
#include "dbgridparts.h"
#include "gridheader.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/prompter.h"
#include "db/dataset.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QScrollBar>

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
        // One "W" plus four pixels, enough for the arrow or for one bold mark.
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
        // Only the current row of an open dataset gets a mark; every other section is drawn as a
        // plain header.
        if (!ds || !ds->isOpen() || ds->currentRow() != logical)
            return;
        painter->setPen(palette().color(QPalette::ButtonText));
        // A row being edited shows a bold "I" and a row being inserted a bold "*"; these replace
        // the arrow.
        if (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert) {
            QFont bold = painter->font();
            bold.setBold(true);
            painter->setFont(bold);
            painter->drawText(rect, Qt::AlignCenter,
                              ds->state() == Dataset::State::Insert ? QStringLiteral("*")
                                                                    : QStringLiteral("I"));
            return;
        }
        // The arrow scales with the section. For example, a 20×18 section gives s = 6: a
        // right-pointing triangle 12 pixels high running from c.x-3 to c.x+4.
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
        // The editor takes the cell's own alignment, so numbers stay right-aligned while typed.
        edit->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
        const Dataset *ds = m_grid->dataset();
        // Column to field name to dataset field index; -1 when there is no dataset or the dataset
        // has no such field.
        const int f = ds ? ds->fieldIndex(m_grid->fieldOfColumn(index.column())) : -1;
        // Only text fields with a positive size limit the typed length; every other field type
        // accepts any length here and leaves the check to the dataset.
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
        // On refusal, the cell and the typed text are stored on the grid so postRow can reopen the
        // editor with them. The message is the model's last error, or a general one when it gives
        // none.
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
        // Dates are given in display form so that an untouched date cell matches the editor text,
        // and setModelData leaves it alone.
        if (v.metaType().id() == QMetaType::QDate)
            return Dates::toDisplay(v.toDate());
        return v.toString();
    }

private:
    DBGrid *m_grid;
};

// GridDelegate is local to this file; this function lets other code make the same delegate for its
// own views.
QStyledItemDelegate *newGridDelegate(DBGrid *grid, QObject *parent)
{
    return new GridDelegate(grid, parent);
}

// ---- DBGrid ----------------------------------------------------------------------------------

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
    // Editing starts only on a double-click or the edit key. Other keys therefore reach
    // keyPressEvent, where the incremental search can take them.
    setEditTriggers(DoubleClicked | EditKeyPressed);
    setWordWrap(false);
    setTabKeyNavigation(true);

    m_searchTimer.setSingleShot(true);
    // When this timer runs out, 1.5 s after it was started, the search typed so far is dropped.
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
        // A resize below the column's minimum is undone by snapping back to the minimum. Width 0,
        // from hiding, is let through. The snap emits sectionResized again, and that second call
        // updates the overlay.
        if (size > 0 && logical < int(m_extras.size()) && size < m_extras[logical].minWidth) {
            m_header->resizeSection(logical, m_extras[logical].minWidth);
            return;
        }
        // A frozen column's copy in the overlay follows the width of the main column.
        if (m_frozen && isFrozenColumn(logical) && size > 0)
            m_frozen->setColumnWidth(logical, size);
        updateFrozenGeometry();
    });
    // Dragging one row's edge sets the height of every row.
    connect(rows, &QHeaderView::sectionResized, this, [this](int, int, int size) {
        // m_settingRows is raised by applyRowHeight, so its own default-size change is not taken
        // for a user's drag and fed back into setRowHeight.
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
    // Editors and the search belong to the old model's indexes, so they go before the model is
    // replaced.
    closeEditors();
    clearSearch();
    // Only the dataset connections are stored. Model connections go with the old model when it is
    // deleted below.
    for (const auto &c : m_datasetConnections)
        disconnect(c);
    m_datasetConnections.clear();

    // setModel installs a new selection model, so the old model and the old selection model are
    // kept until then and deleted afterwards.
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
        // The overlay shares the main view's selection model, so both show the same current cell.
        // The overlay's own selection model is deleted unless it is already that shared one.
        m_frozen->setSelectionModel(selectionModel());
        if (own != selectionModel())
            delete own;
    }
    if (oldSelection != selectionModel())
        delete oldSelection;
    delete oldModel;

    // Columns hidden under the previous model are shown again before the widths are set.
    for (int c = 0; c < (m_model ? m_model->columnCount() : 0); ++c)
        setColumnHidden(c, false);
    resetColumnExtras();
    applyDesignWidths();
    if (!dataset) {
        syncFrozen();
        return;
    }
    auto *rows = verticalHeader();
    // Dataset cursor moves are followed, and state changes repaint the indicator so that "I" or
    // "*" appears or goes.
    m_datasetConnections.push_back(
        connect(dataset, &Dataset::currentChanged, this, [this] { syncToDataset(); }));
    m_datasetConnections.push_back(connect(dataset, &Dataset::stateChanged, rows, [rows] {
        rows->viewport()->update();
    }));
    // After a reset, the widths of columns over fields that had been unknown are fitted, the
    // search is dropped, and both the sort marker and the cursor are read again from the dataset.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        fitOpenedColumns();
        clearSearch();
        syncSortMarker();
        syncToDataset();
    });
    // Ends the removal begun in rowsAboutToBeRemoved, then follows whichever row the dataset made
    // current.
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
    // Does nothing until setDataset has given the grid a dataset and thus a model.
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
    // Every column goes back to default extras, with its design width taken from the column list
    // where one is given. Titles are un-bolded in both headers.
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
        // A field-bound column of a dataset not yet open is marked so that fitOpenedColumns sizes
        // it after the model reset that follows the opening.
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
    // An index outside the extras gives width 0.
    if (column < 0 || column >= int(m_extras.size()))
        return 0;
    const int design = m_extras[column].designWidth;
    const int title = titleWidthFor(column);
    // A dataset whose rows are read later may know its fields already.
    const Dataset *ds = m_dataset.data();
    const int f = ds ? ds->fieldIndex(fieldOfColumn(column)) : -1;
    // A column with no field in the dataset takes the wider of its design width and its title.
    if (f < 0)
        return std::max(design, title);
    const GridColumn *spec = m_model && column < int(m_model->columns().size())
                                 ? &m_model->columns()[column]
                                 : nullptr;
    // A widest value in the column list replaces the default bound below.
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
        // Integer columns measure the whole part of widest when one is given, and otherwise the
        // widest code.
        text = QString::number(widest.raw() != 0 ? widest.raw() / Currency::Scale
                                                 : Limits::MaxCode);
        break;
    default:
        // Other field types keep their design width, though never narrower than the title.
        return std::max(design, title);
    }
    // For number columns the design width is ignored; only the sample text and the title count.
    return std::max(cellWidthFor(text), title);
}

QString DBGrid::fieldOfColumn(int column) const
{
    if (!m_model || column < 0 || column >= m_model->columnCount())
        return {};
    // With a column list, each column's field is named there. Without one, the columns are the
    // dataset's fields in order.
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
    // Goes in visual order, so a moved column counts where it is shown. Gives -1 when every column
    // is hidden.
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
    // Repainted on every call, since the arrow follows the current row.
    verticalHeader()->viewport()->update();
    if (!m_model || !m_dataset || !selectionModel())
        return;
    const int row = m_dataset->isOpen() ? m_dataset->currentRow() : -1;
    const QModelIndex cur = currentIndex();
    // With no current row (dataset closed or empty, or the row beyond the model), the selection is
    // cleared under m_syncing so currentChanged does not write back.
    if (row < 0 || row >= m_model->rowCount()) {
        if (cur.isValid()) {
            m_syncing = true;
            selectionModel()->clear();
            m_syncing = false;
        }
        return;
    }
    // force reapplies the index even when the row already matches. It is used after a refusal or
    // an error to put the view back on the dataset's row.
    if (!force && cur.isValid() && cur.row() == row)
        return;
    // Editors are closed only when the row differs. A forced resync on the same row keeps the open
    // editor.
    if (!cur.isValid() || cur.row() != row)
        closeEditors(); // the row was left by someone else; its editor has nothing to say
    // Keeps the current column unless it is hidden, and falls back to the first visible one. With
    // none visible, nothing is selected.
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
    // A move made by the user, not by the search or a resync, ends the incremental search.
    if (!m_searching && !m_syncing)
        clearSearch();
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    // m_syncing means the move came from the dataset. m_removingRows means the view is shifting
    // off a row being removed, and the dataset must choose the next row itself.
    if (m_syncing || m_removingRows || !m_dataset || !m_dataset->isOpen() || !current.isValid())
        return;
    if (current.row() == m_dataset->currentRow())
        return;
    try {
        // Leaving an edited row writes it; a refusal keeps the cursor on it.
        m_dataset->setCurrentRow(current.row());
    } catch (const LirvenaError &e) {
        // On refusal the view is put back on the dataset's row, even though it is the same row
        // number, and the message is queued.
        syncToDataset(true);
        reportError(e.message());
    }
}

void DBGrid::closeEditors()
{
    // RevertModelCache closes the editor without committing what was typed.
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
    // m_refusedCell is cleared first, so a refusal still stored from earlier is not taken for this
    // commit's.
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
    // A queued error, from this commit or from before, means the row is not written: the errors
    // are shown now and false is returned.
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
    // With no open dataset there is nothing to write, and that counts as success.
    if (!m_dataset || !m_dataset->isOpen())
        return true;
    try {
        // The dataset's own refusal of the row is shown at once, and false is returned.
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
    // Only one flush is queued at a time; later messages join the list it will show.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &DBGrid::flushErrors, Qt::QueuedConnection);
}

void DBGrid::flushErrors()
{
    m_flushQueued = false;
    // Copied and cleared before the boxes appear, and m_flushQueued is already down. A message
    // reported while a box is up therefore starts its own flush instead of being lost.
    const QStringList errors = m_pendingErrors;
    m_pendingErrors.clear();
    if (errors.isEmpty())
        return;
    // The view is put back on the dataset's row before any box appears.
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
        // A lookup column opens the lookup instead of an editor, for any trigger the grid allows
        // or for AllEditTriggers as postRow passes.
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
        // While no cell is being edited, the incremental search gets the first chance at a key.
        if (m_incSearch && searchKey(event))
            return;
        // Esc cancels a row being edited or inserted. Otherwise, and while an editor is open, the
        // view handles the key.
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

// ---- Titles and sorting ----------------------------------------------------------------------

void DBGrid::onTitleClicked(int logical)
{
    // Titles not marked clickable emit nothing.
    if (!isTitleClickable(logical))
        return;
    // The field name is empty for a column not bound to a field.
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
    // Sorts ascending unless this field is already sorted ascending: unsorted gives ascending,
    // ascending gives descending, descending gives ascending.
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
        // A refused sort is queued as an error. The marker is read back from the dataset either
        // way, so it shows the sort actually in force.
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
        // A sort field that no column shows gives column -1.
        column = columnOfField(m_dataset->sortField());
        order = m_dataset->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    m_header->setSortMarker(column, order);
    if (m_frozen)
        static_cast<GridHeader *>(m_frozen->horizontalHeader())->setSortMarker(column, order);
}

// ---- Rows ------------------------------------------------------------------------------------

int DBGrid::effectiveRowHeight() const
{
    if (m_rowLines <= 1)
        return m_rowHeight;
    // Rows of several lines are at least lines × line spacing + 4. For example, 3 lines at a
    // spacing of 16 give 52, unless the set height is larger.
    return std::max(m_rowHeight, m_rowLines * fontMetrics().lineSpacing() + 4);
}

void DBGrid::setRowHeight(int pixels)
{
    // Heights are kept between 4 and 500 pixels.
    m_rowHeight = std::clamp(pixels, 4, 500);
    applyRowHeight();
}

void DBGrid::setRowLines(int lines)
{
    // Rows are kept between 1 and 20 lines.
    m_rowLines = std::clamp(lines, 1, 20);
    applyRowHeight();
}

void DBGrid::applyRowHeight()
{
    const int h = effectiveRowHeight();
    // Guards the row header's sectionResized handler, so this change is not read as a user's drag.
    m_settingRows = true;
    verticalHeader()->setDefaultSectionSize(h);
    // Text wraps only when rows hold more than one line.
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
    // The width is stored only when a shown column is hidden, so hiding it twice does not store 0.
    if (!visible && !isColumnHidden(column))
        m_hiddenWidths[column] = columnWidth(column);
    setColumnHidden(column, !visible);
    // The stored width is taken out of the map when the column is shown again.
    if (visible && m_hiddenWidths.contains(column))
        setColumnWidth(column, m_hiddenWidths.take(column));
    syncFrozen();
}

void DBGrid::setColumnMinimumWidth(int column, int pixels)
{
    if (column < 0 || column >= int(m_extras.size()))
        return;
    m_extras[column].minWidth = std::max(0, pixels);
    // Raising the minimum widens a narrower shown column at once.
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
    // For example, if the style's focus-frame margin is 1, a text 50 pixels wide gives 50 + 4 + 1
    // = 55 with the grid shown.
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
    // A bold title is measured in bold, since it is wider.
    font.setBold(m_header->isTitleBold(column));
    opt.fontMetrics = QFontMetrics(font);
    // Clickable titles keep room for a sort arrow even while unsorted, so their width does not
    // jump when a marker appears.
    if (isTitleClickable(column))
        opt.sortIndicator = QStyleOptionHeader::SortDown;
    return m_header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), m_header)
        .width();
}
