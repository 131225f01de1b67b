#pragma once
// The lists of the what-if window: a run's clients beside the points the books hold, and two
// runs side by side. Sortable by any column, "только изменившиеся", totals of what is shown.
// QtCore only, so that tests read it without widgets.
#include "bonus/bonusruns.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

class BonusTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Kind { Code, Text, Number, Percent, Mark };
    struct Column {
        QString title;
        QString field;  // the name the report and the CSV use
        Kind kind;
    };
    struct Row {
        qint64 code = 0;
        QString name;
        std::vector<std::optional<Currency>> numbers;  // the Number and Percent columns
        QString mark;
        bool changed = false;
    };
    // The raw value of a cell, for sorting and the report.
    static constexpr int SortRole = Qt::UserRole;

    explicit BonusTableModel(QObject *parent = nullptr);

    // The run's lines with the books' points: code, name, own volume, L1, L2, L3, points, the
    // current points, the difference, and the qualification gained or lost against Config's
    // thresholds.
    void showRun(Database &db, qint64 run);
    // A comparison: A, B, the difference, the difference in %, the qualification.
    void showComparison(const BonusRuns::Comparison &comparison);
    void clear();

    void setChangedOnly(bool changedOnly);
    bool changedOnly() const { return m_changedOnly; }

    const std::vector<Column> &columns() const { return m_columns; }
    // The row shown at position row.
    const Row &shownRow(int row) const { return m_rows[size_t(m_shown[size_t(row)])]; }
    int allRowCount() const { return int(m_rows.size()); }
    // Sums of the Number columns over the rows shown; none for the others.
    std::vector<std::optional<Currency>> totals() const;
    // A cell as the list shows it.
    QString text(int row, int column) const;
    // A text at least as wide as every cell of the column, over all rows: the list sizes its
    // columns by it, so that no number is ever cut, whichever rows are on screen.
    QString widestText(int column) const;
    static QString numberText(Currency value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void setTable(std::vector<Column> columns, std::vector<Row> rows);
    void refilter();
    int numberSlot(int column) const;

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    std::vector<int> m_shown;
    bool m_changedOnly = false;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
