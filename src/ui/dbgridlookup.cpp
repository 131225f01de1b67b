/*
 * Keeps per-column settings for lookup drop-downs and opens a popup list to choose a lookup cell's
 * value. The frozen overlay's edit calls openLookup once isLookupColumn allows it. openLookup
 * fills a LookupList from the lookup dataset and preselects the row whose key matches the grid's
 * key field. It places the list under the cell and, on a choice, writes the chosen key into the
 * grid dataset's key field. m_lookupPopup holds the open list, so opening another one closes it
 * first.
 */
#include "dbgrid.h"
#include "dbgridparts.h"

#include "core/prompter.h"
#include "db/dataset.h"

#include <QScrollBar>

// ---- Lookup drop-down ------------------------------------------------------------------------

void DBGrid::setDropDownRows(int column, int rows)
{
    // Out-of-range columns are ignored, and the row count is at least 1: a request for 0 or -3
    // rows stores 1.
    if (column >= 0 && column < int(m_extras.size()))
        m_extras[column].dropDownRows = std::max(1, rows);
}

int DBGrid::dropDownRows(int column) const
{
    // Columns outside m_extras report 7 rows.
    return column >= 0 && column < int(m_extras.size()) ? m_extras[column].dropDownRows : 7;
}

void DBGrid::setDropDownWidth(int column, int pixels)
{
    if (column >= 0 && column < int(m_extras.size()))
        m_extras[column].dropDownWidth = std::max(0, pixels);
}

int DBGrid::dropDownWidth(int column) const
{
    // 0 means "no own width": openLookup then uses the column's width.
    return column >= 0 && column < int(m_extras.size()) ? m_extras[column].dropDownWidth : 0;
}

bool DBGrid::isLookupColumn(int column) const
{
    // The grid's dataset must be open, have a table name and have a model behind the grid;
    // otherwise the column edits as plain text.
    if (!m_dataset || !m_dataset->isOpen() || m_dataset->tableName().isEmpty() || !m_model)
        return false;
    if (column < int(m_model->columns().size()) && m_model->columns()[column].readOnly)
        return false;
    const int f = m_dataset->fieldIndex(fieldOfColumn(column));
    if (f < 0 || m_dataset->field(f).kind != FieldKind::Lookup)
        return false;
    const FieldDef &def = m_dataset->field(f);
    const int key = m_dataset->fieldIndex(def.keyField);
    // The key field must be a plain data field, because the choice is written into it, and the
    // lookup dataset must be open so its rows can be listed.
    return key >= 0 && m_dataset->field(key).kind == FieldKind::Data && def.lookupDataset
           && def.lookupDataset->isOpen();
}

void DBGrid::openLookup(const QModelIndex &index)
{
    // Only one drop-down is open at a time.
    if (m_lookupPopup)
        m_lookupPopup->close();
    const FieldDef def = m_dataset->field(m_dataset->fieldIndex(fieldOfColumn(index.column())));
    Dataset *other = def.lookupDataset;
    const int otherKey = other->fieldIndex(def.lookupKeyField);
    const int otherResult = other->fieldIndex(def.resultField);
    // If the lookup dataset lacks the key or result field, no list opens and the cell keeps its
    // value.
    if (otherKey < 0 || otherResult < 0)
        return;
    auto *list = new LookupList(this);
    const QVariant current = m_dataset->value(index.row(), def.keyField);
    for (int r = 0; r < other->rowCount(); ++r) {
        auto *item = new QListWidgetItem(other->displayText(r, otherResult), list);
        const QVariant key = other->value(r, otherKey);
        item->setData(Qt::UserRole, key);
        // Keys are compared as text, so an integer 5 matches the string "5"; with several matches
        // the last one stays selected.
        if (current.isValid() && key.isValid() && key.toString() == current.toString())
            list->setCurrentItem(item);
    }
    if (!list->currentItem() && list->count() > 0)
        list->setCurrentRow(0);

    // With 7 drop-down rows and 3 items the list is 3 rows high; with no items it is 1 row high.
    const int rows = std::min(dropDownRows(index.column()), std::max(1, list->count()));
    const int rowPx = list->count() > 0 ? list->sizeHintForRow(0) : fontMetrics().height();
    const int width = dropDownWidth(index.column()) > 0 ? dropDownWidth(index.column())
                                                         : columnWidth(index.column());
    const QTableView *view = isFrozenColumn(index.column()) && m_frozen
                                 ? static_cast<QTableView *>(m_frozen)
                                 : this;
    const QRect cell = view->visualRect(index);
    // The list is a top-level popup, so the cell's bottom-left corner is mapped to global
    // coordinates; the height adds the frame at the top and the bottom.
    list->setGeometry(QRect(view->viewport()->mapToGlobal(cell.bottomLeft()),
                            QSize(width, rows * rowPx + 2 * list->frameWidth())));

    const int row = index.row();
    const QString keyField = def.keyField;
    // Row and key field are copied, so the handler does not rely on index or def after this method
    // returns.
    auto choose = [this, list, row, keyField](QListWidgetItem *item) {
        // A click can emit both itemClicked and itemActivated; after the first signal closes the
        // list, the second one returns here.
        if (!list->isVisible())
            return;
        const QVariant key = item->data(Qt::UserRole);
        list->close();
        try {
            // setValue takes no row, so the cell's row is made current first.
            m_dataset->setCurrentRow(row);
            m_dataset->setValue(keyField, key);
        } catch (const LirvenaError &e) {
            // A dataset error is reported rather than let out of the signal handler.
            reportError(e.message());
        }
    };
    connect(list, &QListWidget::itemActivated, this, choose);
    connect(list, &QListWidget::itemClicked, this, choose);
    m_lookupPopup = list;
    list->show();
    // Focus goes to the list, so Escape, Enter and the arrow keys reach it.
    list->setFocus();
}
