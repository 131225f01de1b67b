/*
 * Saves the grid's layout to an ini section, restores it, builds the context menu and exports the
 * shown list to an Excel workbook. saveLayout writes the row metrics and, for each column with a
 * field, its position, width, visibility, sort marker and drop-down settings. restoreLayout reads
 * them back through readInt, so a bad or missing value leaves that property as it is, and it
 * applies the positions and the sort only after all entries are read. Export takes the shown
 * columns in their visual order, posts a pending edit and then writes the dataset, showing any
 * error through the Prompter.
 */
#include "dbgrid.h"
#include "dbgridparts.h"
#include "gridheader.h"
#include "filedialogs.h"

#include "core/error.h"
#include "core/prompter.h"
#include "db/dataset.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>

namespace {

// Reads one whole number in [min, max], and out is written only on success. A value with a comma
// comes back from an ini file as a string list and is refused; surrounding spaces are allowed, so
// " 12 " gives 12.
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
        // A hidden column is saved with the width recorded when it was hidden, or with its design
        // width if no width was recorded.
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
        // Only one column carries the marker, so SortIndex is 1 for that column and 0 for all
        // others.
        settings.setValue(QStringLiteral("SortIndex"), marked ? 1 : 0);
        settings.setValue(QStringLiteral("DropDownRows"), m_extras[c].dropDownRows);
        settings.setValue(QStringLiteral("DropDownWidth"), m_extras[c].dropDownWidth);
        settings.endGroup();
    }
    settings.endGroup();
    // sync writes the file now instead of waiting for the settings object to write it later.
    settings.sync();
}

void DBGrid::restoreLayout(QSettings &settings, const QString &section, int parts)
{
    // Open editors are closed before columns can move, hide or change width.
    closeEditors();
    settings.beginGroup(section);
    if (parts & LayoutRowMetrics) {
        int v = 0;
        // RowLines must lie in 1–20 and RowHeight in 4–500; a value out of range is ignored.
        if (readInt(settings, QStringLiteral("RowLines"), 1, 20, &v))
            setRowLines(v);
        if (readInt(settings, QStringLiteral("RowHeight"), 4, 500, &v))
            setRowHeight(v);
    }
    if (!(parts & LayoutColumns) || !m_model) {
        settings.endGroup();
        return;
    }
    // Only fields that have a group of their own in the section are touched; the other columns
    // keep their current layout.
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
        // Visibility is applied before the width, so a width saved for a hidden column goes into
        // m_hiddenWidths instead of resizing the column.
        if (readInt(settings, QStringLiteral("Visible"), 0, 1, &v))
            setColumnVisible(c, v == 1);
        if (readInt(settings, QStringLiteral("Width"), 1, 10000, &v)) {
            // The saved width now counts as the column's width, so the column no longer waits for
            // a fit when the dataset opens.
            m_extras[c].fitWhenOpen = false;
            if (isColumnHidden(c))
                m_hiddenWidths[c] = v;
            else
                setColumnWidth(c, v);
        }
        // Moves are collected here and applied later, because each move shifts the positions of
        // other columns.
        if (readInt(settings, QStringLiteral("Position"), 0, n - 1, &v))
            moves.push_back({c, v});
        if (readInt(settings, QStringLiteral("DropDownRows"), 1, 100, &v))
            m_extras[c].dropDownRows = v;
        if (readInt(settings, QStringLiteral("DropDownWidth"), 0, 10000, &v))
            m_extras[c].dropDownWidth = v;
        const QVariant marker = settings.value(QStringLiteral("SortMarker"));
        const QString m = marker.typeId() == QMetaType::QStringList ? QString()
                                                                    : marker.toString().trimmed();
        // A marker without a readable SortIndex counts as first, with index 1.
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
    // Example: saved positions b→1 and a→0 are applied as a→0, then b→1; applying b first could
    // let the later move of a push b to position 2.
    for (const Move &m : moves)
        m_header->moveSection(m_header->visualIndex(m.logical), m.position);

    // The dataset sorts by one field: the marked column first in sort order wins.
    if (!markers.empty()) {
        // Ties in SortIndex go to the lowest logical column, because min_element keeps the first
        // one it meets.
        const auto first = std::min_element(markers.begin(), markers.end(),
                                            [](const Marker &a, const Marker &b) {
                                                return a.index < b.index;
                                            });
        // With the dataset open the sort itself is applied and the marker follows it; with it
        // closed, only the marker is set.
        if (m_dataset && m_dataset->isOpen())
            sortByColumn(first->logical, first->ascending);
        else
            m_header->setSortMarker(first->logical, first->ascending ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
    } else if (sortedColumnUnmarked && m_dataset && m_dataset->isOpen()) {
        // A failure to clear the sort is reported without stopping the restore, and the marker is
        // then synced to whatever sort the dataset has.
        try {
            m_dataset->setSort(QString());
        } catch (const LirvenaError &e) {
            reportError(e.message());
        }
        syncSortMarker();
    }
    // The overlay is updated to the new positions, widths and visibility.
    syncFrozen();
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(m_exportXlsx);
    // The export is offered only while the dataset is open. The menu runs modally, and the event
    // is accepted so that it does not go on to the parent.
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
        // Columns are taken left to right as shown; hidden ones and those without a field are left
        // out.
        if (logical < 0 || isColumnHidden(logical))
            continue;
        const QString field = fieldOfColumn(logical);
        if (field.isEmpty())
            continue;
        // A two-level title becomes one heading, the group and the column joined by a comma: a
        // group "Address" over "City" gives "Address, City". simplified turns line breaks and runs
        // of spaces into single spaces.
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
        // A closed list is refused through the same catch as any other error, so the Prompter
        // shows it.
        if (!m_dataset || !m_dataset->isOpen())
            throw LirvenaError(QStringLiteral("Список не открыт"));
        // A row being typed is part of what the user sees: it is written first.
        if (isEditing() || m_dataset->state() != Dataset::State::Browse) {
            // postRow has already shown its refusal, so false is returned without another message.
            if (!postRow())
                return false;
        }
        // The window's title is passed to the writer together with the dataset and the columns.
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
    // The suggested name is the window's title, or "Список" when the title is empty.
    const QString path = FileDialogs::askSavePath(
        this, QStringLiteral("Экспорт в Excel"),
        title.isEmpty() ? QStringLiteral("Список") : title, QStringLiteral(".xlsx"),
        QStringLiteral("Книга Excel (*.xlsx)"));
    // Without a path nothing is written; the result of exportXlsx is not used, since it shows any
    // error itself.
    if (!path.isEmpty())
        exportXlsx(path);
}
