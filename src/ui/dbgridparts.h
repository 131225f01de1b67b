#pragma once
// The grid's helper views that more than one of DBGrid's files use: the overlay of frozen
// columns and the drop-down of a lookup cell.
#include "dbgrid.h"

#include <QKeyEvent>
#include <QListWidget>

class QStyledItemDelegate;

// The editor of the grid's cells, as text the dataset converts and checks.
QStyledItemDelegate *newGridDelegate(DBGrid *grid, QObject *parent);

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
