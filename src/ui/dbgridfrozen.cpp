/*
 * Keeps the first columns of the grid in place while it scrolls sideways by laying a second table
 * view over the left edge of the viewport. The overlay shares the grid's model and selection
 * model, so both views have one cursor and one selection. syncFrozen copies the grid header's
 * column order, visibility and widths into it, and its vertical scroll bar is tied both ways to
 * the grid's. Its geometry is worked out again whenever the grid resizes or lays out its
 * geometries, and scrollTo keeps cells that are not frozen from ending up under it.
 */
#include "dbgrid.h"
#include "dbgridparts.h"
#include "gridheader.h"

#include "db/dataset.h"

#include <QScrollBar>
#include <QStyledItemDelegate>

// ---- Frozen columns --------------------------------------------------------------------------

void DBGrid::setFrozenColumns(int n)
{
    // A negative count is taken as 0. The overlay is built only once, on the first nonzero count;
    // later calls only show or hide it and resync it.
    m_frozenCount = std::max(0, n);
    if (m_frozenCount > 0 && !m_frozen) {
        m_frozen = new FrozenView(this);
        auto *header = new GridHeader(m_frozen);
        header->setSectionsMovable(false);
        m_frozen->setHorizontalHeader(header);
        m_frozen->setItemDelegate(newGridDelegate(this, m_frozen));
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
            // setSelectionModel does not delete the view's previous selection model, so the one
            // that setModel created is deleted here once the grid's selection model has taken its
            // place.
            QItemSelectionModel *own = m_frozen->selectionModel();
            m_frozen->setSelectionModel(selectionModel());
            delete own;
        }
        for (int c = 0; c < int(m_extras.size()); ++c)
            header->setTitleBold(c, m_header->isTitleBold(c));
        connect(header, &QHeaderView::sectionClicked, this, &DBGrid::onTitleClicked);
        // Hiding a column makes its section 0 wide and emits this signal too; only widths of shown
        // frozen columns are copied to the grid, otherwise hiding a column in the overlay would
        // shrink it in the grid.
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
            if (size > 0 && !m_frozen->isColumnHidden(logical))
                setColumnWidth(logical, size);
        });
        // The two scroll bars follow each other; setValue with the value already set emits
        // nothing, so this does not loop.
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
        // The new view takes the row height and sort marker that were set before it existed.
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
    // Adds up the widths of the first frozen positions and caps the sum at the viewport: two
    // frozen columns 80 and 120 wide give 200, or 150 in a viewport 150 wide.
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
    // Going left to right, each logical column is moved to the grid's position for it; positions
    // left of v are already right, so a later move never disturbs them.
    for (int v = 0; v < n; ++v) {
        const int logical = m_header->logicalIndex(v);
        const int fv = fh->visualIndex(logical);
        if (fv != v)
            fh->moveSection(fv, v);
    }
    // Every column past the frozen positions, and every column the grid hides, is hidden in the
    // overlay, so it shows only the frozen columns at the grid's widths.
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
    // The overlay starts headerHeight above the viewport, so its own header covers the grid's
    // header and its rows line up with the grid's rows.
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
    // A frozen cell is always in sight, so only the vertical scroll is kept and the horizontal
    // position is put back.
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
    // The overlay has to follow every change of the viewport's size or the header's height, and
    // either of these events can bring one.
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    updateFrozenGeometry();
}
