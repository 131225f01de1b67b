#pragma once
// Table model over a Dataset for grids: one model column per configured field, display text
// in the field's format, editing that goes through the dataset's edit buffer, and the
// dataset's change signals turned into model updates.
#include "core/currency.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

class Dataset;

struct GridColumn {
    QString field;
    QString title;          // "Group|Column" gives a two-level title
    int width = 80;         // pixels
    bool readOnly = false;
    Qt::Alignment alignment = {};
    // The largest magnitude a number column holds, for its default width; zero: a month's
    // total for a money column, a nine-digit code for a whole-number one.
    Currency widest = {};
};

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(Dataset *dataset, QObject *parent = nullptr);

    // An empty list shows every field with its name as title.
    void setColumns(const std::vector<GridColumn> &columns);
    const std::vector<GridColumn> &columns() const { return m_columns; }
    Dataset *dataset() const { return m_dataset; }
    int columnOfField(const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value,
                 int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The last error of setData (a bad number, a refused value), for the view to show.
    QString lastError() const { return m_lastError; }

private:
    int fieldOf(int column) const;
    QVariant cellData(const QModelIndex &index, int field, int role) const;
    void rebuildFieldMap();

    QPointer<Dataset> m_dataset;
    std::vector<GridColumn> m_columns;
    std::vector<int> m_fieldOfColumn;
    int m_rows = 0;
    bool m_inserting = false;
    bool m_removing = false;
    QString m_lastError;
};
