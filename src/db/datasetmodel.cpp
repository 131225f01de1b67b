/*
 * Presents a Dataset to Qt views as a flat table. Model rows are the dataset's visible rows, and
 * columns are either every field in order or the configured GridColumns mapped to field indexes.
 * The model keeps its own row count, m_rows, and changes it only between the begin and end calls
 * that the dataset's signals drive. Reads go through displayText and value with LirvenaError
 * caught. An edit moves the dataset's cursor to the row and calls setValue, leaving any refusal
 * text in m_lastError.
 */
#include "datasetmodel.h"
#include "dataset.h"
#include "core/codes.h"
#include "core/error.h"

DatasetModel::DatasetModel(Dataset *dataset, QObject *parent)
    : QAbstractTableModel(parent), m_dataset(dataset)
{
    m_rows = dataset->rowCount();
    rebuildFieldMap();
    // A re-open can change the fields and their indexes, so both the row count and the column map
    // are rebuilt inside the reset.
    connect(dataset, &Dataset::reset, this, [this] {
        beginResetModel();
        m_rows = m_dataset->rowCount();
        rebuildFieldMap();
        endResetModel();
    });
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // A change in a lookup source may alter any row, so the whole range is marked. With no rows
    // nothing is sent, since m_rows - 1 would be -1.
    connect(dataset, &Dataset::derivedChanged, this, [this] {
        if (m_rows > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    });
    // Views are told before a row comes or goes, as Qt's models must.
    connect(dataset, &Dataset::rowAboutToBeInserted, this, [this](int row) {
        // The flag records that beginInsertRows already ran, so rowInserted does not open a second
        // one. A rowInserted without this announcement opens and closes in one go.
        beginInsertRows({}, row, row);
        m_inserting = true;
    });
    connect(dataset, &Dataset::rowInserted, this, [this](int row) {
        if (!m_inserting)
            beginInsertRows({}, row, row);
        m_inserting = false;
        // The new count is taken only just before endInsertRows, so until then the view still sees
        // the count it was told.
        m_rows = m_dataset->rowCount();
        endInsertRows();
    });
    connect(dataset, &Dataset::rowAboutToBeRemoved, this, [this](int row) {
        // Removal is announced while the row can still be read; the flag plays the same part as
        // m_inserting.
        beginRemoveRows({}, row, row);
        m_removing = true;
    });
    connect(dataset, &Dataset::rowRemoved, this, [this](int row) {
        if (!m_removing)
            beginRemoveRows({}, row, row);
        m_removing = false;
        m_rows = m_dataset->rowCount();
        endRemoveRows();
    });
}

void DatasetModel::setColumns(const std::vector<GridColumn> &columns)
{
    // Both the columns and their field map change, so views are reset rather than told of single
    // columns.
    beginResetModel();
    m_columns = columns;
    rebuildFieldMap();
    endResetModel();
}

void DatasetModel::rebuildFieldMap()
{
    m_fieldOfColumn.clear();
    // With no configured columns, every field of the dataset shows, in field order.
    if (m_columns.empty()) {
        for (int f = 0; f < m_dataset->fieldCount(); ++f)
            m_fieldOfColumn.push_back(f);
        return;
    }
    for (const auto &c : m_columns) {
        // A closed dataset maps every configured column to -1, so they stay empty until a reset
        // after opening rebuilds the map.
        m_fieldOfColumn.push_back(m_dataset->isOpen() ? m_dataset->fieldIndex(c.field) : -1);
        // A refusal names the field as the user sees it: "Приход|Кол." says "Кол.".
        QString title = c.title.mid(c.title.lastIndexOf(u'|') + 1).simplified();
        // Only a title still equal to the field name is replaced, so one set earlier is kept.
        // Without a '|', lastIndexOf gives -1 and the whole title is used.
        if (!title.isEmpty() && m_dataset->fieldTitle(c.field) == c.field)
            m_dataset->setFieldTitle(c.field, title);
    }
}

int DatasetModel::columnOfField(const QString &field) const
{
    // Gives the first column showing the field, matched without regard to case; -1 when none does.
    for (int c = 0; c < columnCount(); ++c) {
        const int f = fieldOf(c);
        if (f >= 0 && m_dataset->field(f).name.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

int DatasetModel::fieldOf(int column) const
{
    // An out-of-range column gives -1, which every caller treats as a column without a field.
    if (column < 0 || column >= int(m_fieldOfColumn.size()))
        return -1;
    return m_fieldOfColumn[column];
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With configured columns, the count includes columns whose field could not be found.
    return m_columns.empty() ? int(m_fieldOfColumn.size()) : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    // A view may ask after the dataset changed but before the model was told, so the row must lie
    // inside both counts.
    if (!index.isValid() || !m_dataset || !m_dataset->isOpen() || index.row() >= m_rows
        || index.row() >= m_dataset->rowCount())
        return {};
    const int f = fieldOf(index.column());
    if (f < 0 || f >= m_dataset->fieldCount())
        return {};
    // A view asks from inside Qt's event handling, where an exception must not pass.
    try {
        return cellData(index, f, role);
    } catch (const LirvenaError &) {
        return {};
    }
}

QVariant DatasetModel::cellData(const QModelIndex &index, int f, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return m_dataset->displayText(index.row(), f);
    case Qt::EditRole: {
        // An editor gets the plain value, except currency, which it gets as text in the general
        // form.
        const QVariant v = m_dataset->value(index.row(), f);
        if (v.metaType() == QMetaType::fromType<Currency>())
            return v.value<Currency>().toString(Currency::Format::General);
        return v;
    }
    case Qt::TextAlignmentRole: {
        // A column's own alignment wins; otherwise numbers align right, and dates and text align
        // left.
        if (!m_columns.empty() && m_columns[index.column()].alignment)
            return int(m_columns[index.column()].alignment);
        const FieldType t = m_dataset->field(f).type;
        if (t == FieldType::Currency || t == FieldType::Integer)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int f = fieldOf(index.column());
    if (f < 0 || !m_dataset || !m_dataset->isOpen())
        return false;
    // Every whole-number column of the books is a code or a document number.
    if (m_dataset->field(f).type == FieldType::Integer && !value.toString().trimmed().isEmpty()
        && !Codes::parse(value.toString())) {
        // The refusal names the column by the last part of its header. The dataset is not touched,
        // so the row does not go into editing.
        const QString title = headerData(index.column(), Qt::Horizontal).toString();
        m_lastError = Codes::refusal(title.mid(title.lastIndexOf(u'|') + 1));
        return false;
    }
    try {
        // Moving the cursor can post another row that is being edited. A refusal of that post also
        // lands in m_lastError, and the value is not set.
        m_dataset->setCurrentRow(index.row());
        m_dataset->setValue(m_dataset->field(f).name, value);
        m_lastError.clear();
        return true;
    } catch (const LirvenaError &e) {
        m_lastError = e.message();
        return false;
    }
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    const int f = fieldOf(index.column());
    if (f < 0 || !m_dataset || !m_dataset->isOpen() || f >= m_dataset->fieldCount())
        return fl;
    // Only data fields of a table source can be edited; lookup, calculated and SQL-source fields
    // never can, nor a column marked read-only.
    const bool readOnly = (!m_columns.empty() && m_columns[index.column()].readOnly)
                          || m_dataset->field(f).kind != FieldKind::Data
                          || m_dataset->tableName().isEmpty();
    if (!readOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Configured columns show their full title, '|' included; a section past them has no header.
    if (!m_columns.empty())
        return section < int(m_columns.size()) ? m_columns[section].title : QVariant();
    const int f = fieldOf(section);
    return f >= 0 ? m_dataset->field(f).name : QVariant();
}
