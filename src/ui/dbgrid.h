#pragma once
// The data grid of every window: a table view over one Dataset with two-level column titles,
// frozen columns, clickable titles, incremental search, in-place editing posted when the
// cursor leaves the row, a cursor shared with every other grid on the same dataset, and a
// column layout saved to and restored from an ini section. Its context menu exports the list
// to Excel.
//
// Layout entries (QSettings, inside the given section; the section is erased on save):
//   RowHeight=15                 grid row height in pixels
//   RowLines=1                   text lines per row
//   <field>\Position=3           visual position, 0 = leftmost
//   <field>\Width=120            width in pixels (also kept for a hidden column)
//   <field>\Visible=1            1 shown, 0 hidden
//   <field>\SortMarker=Asc       Asc, Desc or None
//   <field>\SortIndex=1          order of the column among sorted ones, 0 when not sorted
//   <field>\DropDownRows=7       rows of the column's drop-down list
//   <field>\DropDownWidth=0      width of the drop-down list in pixels, 0 = the column's
// A value that is missing or not of its form leaves that property as it is; a column with no
// entry keeps its design layout.
#include "db/dataset.h"
#include "db/datasetmodel.h"
#include "db/datasetxlsx.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <vector>

class GridHeader;
class QAction;
class QSettings;
class FrozenView;

class DBGrid : public QTableView
{
    Q_OBJECT
public:
    enum LayoutPart { LayoutColumns = 1, LayoutRowMetrics = 2, LayoutAll = 3 };

    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // Binds the grid to a dataset through a model the grid owns. Empty columns show every
    // field under its own name. The columns' widths are the design layout.
    void setDataset(Dataset *dataset, const std::vector<GridColumn> &columns = {});
    void setColumns(const std::vector<GridColumn> &columns);
    Dataset *dataset() const;
    DatasetModel *datasetModel() const { return m_model; }
    GridHeader *gridHeader() const { return m_header; }
    QString fieldOfColumn(int column) const;
    int columnOfField(const QString &field) const;

    // The first n columns (by position) stay in place while scrolling sideways.
    void setFrozenColumns(int n);
    int frozenColumns() const { return m_frozenCount; }
    QTableView *frozenView() const;

    // Titles: every title is clickable unless switched off; a click on a clickable title
    // emits titleClicked and nothing else, the window decides what it means.
    void setTitleClickable(int column, bool clickable);
    bool isTitleClickable(int column) const;
    void setTitleBold(int column, bool bold);
    // Sorts the dataset by the column's field: ascending, or descending when it is sorted
    // ascending by it already. The sort marker follows the dataset's sort.
    void toggleSort(int column);
    void sortByColumn(int column, bool ascending);

    // Incremental search: typing while the grid is not editing finds the first row whose
    // text in the current column starts with what was typed. On by default; off, typing
    // starts editing instead.
    void setIncrementalSearch(bool on);
    bool incrementalSearch() const { return m_incSearch; }
    QString searchText() const { return m_searchText; }
    void clearSearch();
    void setSearchResetInterval(int ms) { m_searchTimer.setInterval(ms); }

    // Row height in pixels (default 15) and text lines per row (default 1). With more than
    // one line the row is at least as high as those lines of text and the text wraps.
    void setRowHeight(int pixels);
    int rowHeight() const { return m_rowHeight; }
    using QTableView::rowHeight;
    void setRowLines(int lines);
    int rowLines() const { return m_rowLines; }
    int effectiveRowHeight() const;

    // The column never gets narrower than pixels: not by its design width, a saved layout or
    // a drag of its edge. 0 lifts the limit.
    void setColumnMinimumWidth(int column, int pixels);
    int columnMinimumWidth(int column) const;
    // The width a column needs to show text whole in its cells, and its title whole (with
    // room for the sort marker when the title is clickable).
    int cellWidthFor(const QString &text) const;
    int titleWidthFor(int column) const;
    // The default width of a column: a number column as wide as its widest possible value
    // and its title, any other at least as wide as its title.
    int fittedWidth(int column) const;
    // Sets every column to its default width again (after titles turned bold or clickable).
    void fitColumnWidths() { applyDesignWidths(); }

    void setColumnVisible(int column, bool visible);
    bool isColumnVisible(int column) const { return !isColumnHidden(column); }
    // A lookup column (a field looked up in another dataset through a key of this one) is
    // edited through a drop-down list of the other dataset's values; choosing one sets the
    // key. These set the list's visible rows and width (0: as wide as the column).
    void setDropDownRows(int column, int rows);
    int dropDownRows(int column) const;
    void setDropDownWidth(int column, int pixels);
    int dropDownWidth(int column) const;
    bool isLookupColumn(int column) const;
    // The open drop-down list, if any.
    QWidget *lookupPopup() const { return m_lookupPopup; }

    void saveLayout(QSettings &settings, const QString &section) const;
    void restoreLayout(QSettings &settings, const QString &section, int parts = LayoutAll);

    // Writes a pending edit of the current row now (an open cell editor first). A refusal is
    // shown at once and false returned; the row stays in editing, and an editor whose text was
    // refused opens again on it while the grid is shown.
    bool postRow();
    // True while a cell editor is open, in the grid or in its frozen part.
    bool isEditing() const;

    using QTableView::edit;

    // "Экспорт в Excel": the shown columns in their order under their titles, the rows in
    // the dataset's current order and filter. The action of the context menu asks for the
    // file; exportXlsx writes it and tells an error through the Prompter.
    QAction *exportXlsxAction() const { return m_exportXlsx; }
    std::vector<XlsxListColumn> exportColumns() const;
    bool exportXlsx(const QString &path);
    void exportXlsxAsked();

Q_SIGNALS:
    void titleClicked(int column, const QString &field);
    void searchTextChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;

private:
    friend class GridDelegate;
    friend class FrozenView;
    struct ColumnExtra {
        bool clickable = true;
        int dropDownRows = 7;
        int dropDownWidth = 0;
        int designWidth = 80;
        int minWidth = 0;
        bool fitWhenOpen = false; // its default width was taken before the fields were known
    };

    void resetColumnExtras();
    void applyDesignWidths();
    void fitOpenedColumns();
    void onTitleClicked(int logical);
    void syncToDataset(bool force = false);
    int firstVisibleColumn() const;
    void syncSortMarker();
    void syncFrozen();
    void updateFrozenGeometry();
    int frozenWidth() const;
    bool isFrozenColumn(int logical) const;
    void closeEditors();
    bool searchKey(QKeyEvent *event);
    bool locatePrefix(const QString &prefix);
    void reportError(const QString &message);
    void flushErrors();
    void applyRowHeight();
    void openLookup(const QModelIndex &index);

    DatasetModel *m_model = nullptr;
    QPointer<Dataset> m_dataset;
    GridHeader *m_header = nullptr;
    FrozenView *m_frozen = nullptr;
    int m_frozenCount = 0;
    std::vector<ColumnExtra> m_extras;
    QHash<int, int> m_hiddenWidths;
    int m_rowHeight = 15;
    int m_rowLines = 1;
    bool m_incSearch = true;
    QString m_searchText;
    QTimer m_searchTimer;
    bool m_searching = false;
    bool m_syncing = false;
    bool m_settingRows = false;
    bool m_removingRows = false; // between a model's rowsAboutToBeRemoved and rowsRemoved
    QStringList m_pendingErrors;
    bool m_flushQueued = false;
    // The cell and text of the last value the cell editor's commit had refused.
    QPersistentModelIndex m_refusedCell;
    QString m_refusedText;
    std::vector<QMetaObject::Connection> m_datasetConnections;
    QPointer<QWidget> m_lookupPopup;
    QAction *m_exportXlsx = nullptr;
};
