#pragma once
// A client-side snapshot of a table or a query with one shared cursor, as every window of the
// program sees its data: typed fields plus lookup and calculated fields, client-side sort and
// filter, and editing of the current row written back to the table by its row id.
//
// Rows are held column by column as plain 64-bit values or strings, so a million movement
// rows stay small and load fast. Visible positions (after sort and filter) are what callers
// use; they map to stored rows internally.
#include "core/currency.h"
#include "db/schema.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class Database;
class Dataset;
class FilterExpr;

enum class FieldKind { Data, Lookup, Calculated };

// Read access to one row, stored or being edited; handed to calculated fields.
class RowRef
{
public:
    RowRef(const Dataset *ds, int stored) : m_ds(ds), m_stored(stored) {}
    int storedRow() const { return m_stored; }
    QVariant value(const QString &field) const;
    Currency currency(const QString &field) const;
    qint64 integer(const QString &field) const;
    QString text(const QString &field) const;
    bool isNull(const QString &field) const;

private:
    const Dataset *m_ds;
    int m_stored; // the row being edited reads its edit buffer
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Integer;
    FieldKind kind = FieldKind::Data;
    int size = 0;              // text: maximum characters (lookups cut their result to it)
    QString displayFormat;     // "0.00", ",0.00", "0" or empty
    // Lookup: the value of resultField in the row of lookupDataset whose lookupKeyField
    // equals this row's keyField; empty when there is no such row.
    QString keyField;
    Dataset *lookupDataset = nullptr;
    QString lookupKeyField;
    QString resultField;
    // Calculated.
    std::function<QVariant(const RowRef &)> calc;
};

class Dataset : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Dataset(Database &db, const QString &name, QObject *parent = nullptr);
    ~Dataset() override;

    QString name() const { return objectName(); }
    Database &database() const { return m_db; }

    // Sources. A table source can be edited; an SQL source is read-only.
    void setTable(const QString &table, const QString &orderBy = {});
    // Reads only these columns of a table source (the rest stay unread and unwritten).
    void setTableColumns(const QStringList &columns) { m_tableColumns = columns; }
    // Reads only the rows of a table source meeting this SQL condition (its :name parameters
    // set with setParam), so a view of a few rows of a large table opens at once.
    void setTableWhere(const QString &condition) { m_tableWhere = condition; }
    void setSql(const QString &sql);
    QString sql() const { return m_sql; }
    QString tableName() const { return m_table; }
    void setParam(const QString &name, const QVariant &value);
    // Declares the type of a column of an SQL source; otherwise the schema's type of a column
    // of that name is used, else the type of the first value read.
    void setFieldType(const QString &name, FieldType type);

    void addLookupField(const QString &name, FieldType type, const QString &keyField,
                        Dataset *lookupDataset, const QString &lookupKeyField,
                        const QString &resultField, int size = 0);
    void addCalculatedField(const QString &name, FieldType type,
                            std::function<QVariant(const RowRef &)> calc);
    void setDisplayFormat(const QString &field, const QString &format);

    // Opening reads every row; errors throw LirvenaError with the database's text and
    // leave the dataset closed.
    void open();
    // Learns the fields of the source without reading a row, so that a dataset whose rows
    // are read later already knows its fields (a grid sizes its columns by them) and a
    // missing table or column is found now. Does nothing on an open dataset; throws
    // LirvenaError as opening would.
    void prepareFields();
    // Told every few thousand rows while rows are read, with the rows read so far and the
    // rows expected (0 when unknown), so that a long read can show how far it is.
    using ReadProgress = std::function<void(qint64 read, qint64 expected)>;
    void setReadProgress(ReadProgress progress) { m_readProgress = std::move(progress); }
    // The datasets this one looks values up in.
    std::vector<Dataset *> lookupSources() const;
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    // Reads the rows again, keeping the cursor on the same row id (or position) if possible.
    // A row being edited is posted first. A failed read keeps the rows there were.
    void requery();
    // Re-reads the current row from its table (posting a pending edit first).
    void refreshCurrent();
    // Brings a few rows up to date without reading the others again (a pending edit is
    // posted first). keyField is a whole-number field. A table source reads the rows whose
    // key is in keys; an SQL source runs sql, which must return the source's columns in the
    // same order for just those keys. A key read updates its row or adds one; a key of keys
    // not read removes its row. Datasets that look values up here follow.
    void refreshKeys(const QString &keyField, const QList<qint64> &keys, const QString &sql = {});
    // The same for a table source by row id: new rows are added, deleted ones removed.
    void refreshRowIds(const QList<qint64> &rowIds);

    // Fields.
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &field(int index) const { return m_fields[index]; }
    int fieldIndex(const QString &name) const; // -1 when unknown
    QStringList fieldNames() const;
    // The title a refusal names the field by (the grid's column title); the name when unset.
    void setFieldTitle(const QString &field, const QString &title);
    QString fieldTitle(const QString &field) const;

    // Rows (visible positions, after sort and filter).
    int rowCount() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.empty(); }
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &field) const;
    QString displayText(int row, int field) const;
    // A value as the field shows it.
    QString displayTextOf(int field, const QVariant &v) const;

    // The cursor.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    void first() { setCurrentRow(0); }
    void last() { setCurrentRow(rowCount() - 1); }
    void next();
    void prior();
    bool eof() const { return m_eof; }
    // Moves to the first row whose field equals value (text: case-insensitive; with
    // partial, text starting with value). Returns false and stays put when none matches.
    bool locate(const QString &field, const QVariant &value, bool partial = false);

    // Current row accessors; a null reads as 0 or empty.
    QVariant value(const QString &field) const;
    Currency currency(const QString &field) const;
    qint64 integer(const QString &field) const;
    QString text(const QString &field) const;
    QDate date(const QString &field) const;
    bool isNull(const QString &field) const;

    // Client-side sort by one field; an empty name restores the source order.
    void setSort(const QString &field, bool ascending = true);
    QString sortField() const { return m_sortField; }
    bool sortAscending() const { return m_sortAscending; }
    // Filter expression: comparisons (= <> < > <= >=) of a field with a number, a date
    // (DD.MM.YYYY) or a quoted text, joined by and/or/not and parentheses. A malformed
    // expression, or a literal of the wrong kind for its field, throws LirvenaError and
    // leaves the current filter in place. Set on a closed dataset, it is checked on open;
    // it stays through requery and re-open while its fields exist.
    void setFilter(const QString &expression);
    QString filter() const { return m_filterText; }

    // A check of every value put into a field of this dataset by setValue (a grid cell, a
    // window's box), run before the row goes into editing: it throws LirvenaError to refuse
    // the value. row reads the row as it is; value is the new one, already converted.
    using ValueCheck =
        std::function<void(const RowRef &row, const QString &field, const QVariant &value)>;
    void setValueCheck(ValueCheck check) { m_valueCheck = std::move(check); }

    // Editing of the current row.
    State state() const { return m_state; }
    void edit();
    void append();
    void setValue(const QString &field, const QVariant &value);
    // Writes the row by its row id; a new row gets its generated counter at once. On a
    // database refusal throws and keeps the row in editing.
    void post();
    // A check of the row being posted (a table source's own rule, such as a unique code),
    // run inside the write transaction that then writes the row; it reads the row through
    // the current-row accessors and throws LirvenaError to refuse it, which keeps the row
    // in editing.
    void setBeforePost(std::function<void()> check) { m_beforePost = std::move(check); }
    void cancel();
    // Deletes the current row from the table.
    void remove();
    qint64 currentRowId() const;

Q_SIGNALS:
    void reset();                 // opened, closed, re-read, sorted or filtered
    void rowChanged(int row);     // values of a visible row changed
    void rowAboutToBeInserted(int row); // before the row appears; then rowInserted
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);  // while the row can still be read; then rowRemoved
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged();
    // Rows of a dataset this one looks values up in changed: lookup and calculated
    // values may differ now on every row.
    void derivedChanged();

private:
    friend class RowRef;
    void onLookupSourceChanged() { Q_EMIT derivedChanged(); }
    struct Column {
        std::vector<qint64> nums;       // integer, currency raw, date julian day
        std::vector<QString> texts;     // text
        std::vector<unsigned char> nulls;
    };

    void buildFields(class Statement &st);
    void readRows(class Statement &st);
    void readCell(class Statement &st, int column, int field, int stored);
    void rebuildView(qint64 keepRowId, int keepPos);
    QVariant storedValue(int stored, int field) const;
    QVariant fieldValue(int stored, int field) const;
    QVariant lookupValue(int stored, const FieldDef &f) const;
    int storedRow(int row) const;
    void checkOpen() const;
    void checkField(int index, const QString &name) const;
    void readOneRow(qint64 rowId, int stored);
    void mergeRows(int keyColumn, const QList<qint64> &keys, Statement &st);
    QString selectSql() const;
    void invalidateIndexes();
    // Moves the newly stored row s into its place by the table's order and gives that place
    // (also its visible position); -1 when the rows are not shown in that order.
    int placeInOrder(int s);
    int findStored(int field, const QVariant &key) const; // via a lazily built hash index
    void emitCurrent();
    void eraseStored(int stored, int preferredRow = -1);
    std::unique_ptr<FilterExpr> parseFilter(const QString &expression) const;

    Database &m_db;
    QString m_table;
    QString m_orderBy;
    QStringList m_tableColumns;
    QString m_tableWhere;
    QString m_sql;
    QVariantMap m_params;
    std::unordered_map<QString, FieldType> m_declaredTypes;
    std::vector<FieldDef> m_fields;
    std::unordered_map<QString, QString> m_titles; // lower-case field name -> title
    std::vector<FieldDef> m_derived;  // lookup and calculated fields, kept across re-opens
    std::vector<bool> m_typePending;  // SQL columns whose type the first value decides
    std::unordered_map<QString, QString> m_pendingFormats; // formats set before opening
    std::vector<int> m_dataColumn;   // field -> index in m_columns, -1 for derived
    int m_rowIdColumn = -1;          // hidden row id of a table source
    std::vector<Column> m_columns;
    int m_storedCount = 0;
    std::vector<int> m_view;         // visible position -> stored row
    int m_current = -1;
    bool m_eof = true;
    State m_state = State::Inactive;
    std::vector<QVariant> m_buffer;  // edited values of the data fields
    std::vector<bool> m_bufferChanged;
    int m_editStored = -1;           // stored row being edited or appended
    int m_rowBeforeInsert = -1;      // where a cancelled append returns to
    QString m_sortField;
    bool m_sortAscending = true;
    QString m_filterText;
    std::unique_ptr<FilterExpr> m_filter;
    ValueCheck m_valueCheck;
    mutable std::unordered_map<int, std::unordered_map<qint64, int>> m_indexes;
    mutable std::unordered_map<int, std::unordered_map<QString, int>> m_textIndexes;
    std::function<void()> m_beforePost;
    ReadProgress m_readProgress;
};
