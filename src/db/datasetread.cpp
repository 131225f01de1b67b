/*
 * Loads a dataset's rows from the database into per-column storage and keeps that storage up to
 * date. open runs selectSql, derives field definitions with buildFields, reads every row with
 * readRows, then lays out the view; close clears it all. requery rereads everything,
 * refreshCurrent one row, and refreshKeys and refreshRowIds reread chosen rows through mergeRows,
 * which updates, appends or drops stored rows and sends row-level signals where the view's order
 * allows. Numbers live in a column's nums with a parallel nulls flag, texts in its texts, all
 * indexed by stored row.
 */
#include "dataset.h"
#include "datasetvalue.h"
#include "filterexpr.h"
#include "database.h"
#include "dbbackend.h"
#include "statement.h"
#include "core/error.h"

using namespace DatasetValue;

// ---- Opening ----------------------------------------------------------------------------------

QString Dataset::selectSql() const
{
    // A table source builds its select from the table, optional column list, where clause and
    // order; otherwise the stored SQL text is used as given.
    if (!m_table.isEmpty()) {
        const QString cols = m_tableColumns.isEmpty() ? QStringLiteral("*")
                                                       : m_tableColumns.join(QStringLiteral(", "));
        // The row id is selected under the name kRowId, which buildFields recognizes and turns
        // into m_rowIdColumn instead of a field.
        QString sql = QStringLiteral("SELECT rowid AS %1, %2 FROM %3").arg(kRowId, cols, m_table);
        if (!m_tableWhere.isEmpty()) {
            sql += QStringLiteral(" WHERE ") + m_tableWhere;
            // Read through an index the rows would come in its order, not the table's.
            if (m_orderBy.isEmpty())
                sql += QStringLiteral(" ORDER BY rowid");
        }
        if (!m_orderBy.isEmpty()) {
            // A text column is ordered as the alphabet, not by its bytes: Ё beside Е,
            // capitals beside small letters.
            QStringList terms = m_orderBy.split(u',');
            for (QString &term : terms) {
                const QString name = term.trimmed();
                const ColumnDef *col = nullptr;
                // Terms are matched against the table's schema columns case-insensitively; a term
                // that is not a bare column name, such as one with DESC, finds no column and stays
                // as written.
                if (const TableDef *t = Schema::table(m_table))
                    for (const auto &c : t->columns)
                        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                            col = &c;
                if (col && col->type == FieldType::Text)
                    term = name + QStringLiteral(" COLLATE RU");
            }
            // Rows equal in every term come by row id, as a new row is placed among them.
            sql += QStringLiteral(" ORDER BY ") + terms.join(u',') + QStringLiteral(", rowid");
        }
        return sql;
    }
    return m_sql;
}

void Dataset::open()
{
    if (isOpen())
        close();
    if (m_table.isEmpty() && m_sql.trimmed().isEmpty())
        throw LirvenaError(QStringLiteral("Набор данных %1: не задан источник").arg(name()));
    // Fields are built before rows, since readRows picks how to read each column from the types
    // buildFields set.
    Statement st(m_db, selectSql());
    st.bindAll(m_params);
    buildFields(st);
    readRows(st);
    m_state = State::Browse;
    // Opening drops any sort field, so rows show in the select's order.
    m_sortField.clear();
    // The filter stays with the dataset, but is read anew against the fields of this open;
    // one that no longer fits them is dropped rather than evaluated against other fields.
    m_filter.reset();
    if (!m_filterText.isEmpty()) {
        try {
            m_filter = parseFilter(m_filterText);
        } catch (const LirvenaError &) {
            m_filterText.clear();
        }
    }
    // With no row id to keep, the first row becomes current.
    rebuildView(-1, 0);
    Q_EMIT reset();
    Q_EMIT stateChanged();
    emitCurrent();
}

void Dataset::prepareFields()
{
    // On an open dataset the fields are already known and nothing is done; otherwise the select
    // only yields field definitions and the column storage is left empty.
    if (isOpen())
        return;
    if (m_table.isEmpty() && m_sql.trimmed().isEmpty())
        throw LirvenaError(QStringLiteral("Набор данных %1: не задан источник").arg(name()));
    Statement st(m_db, selectSql());
    st.bindAll(m_params);
    buildFields(st);
    m_columns.clear();
}

std::vector<Dataset *> Dataset::lookupSources() const
{
    // Each lookup dataset appears once even when several lookup fields use it, in order of first
    // use.
    std::vector<Dataset *> sources;
    for (const auto &f : m_derived)
        if (f.kind == FieldKind::Lookup && f.lookupDataset
            && std::find(sources.begin(), sources.end(), f.lookupDataset) == sources.end())
            sources.push_back(f.lookupDataset);
    return sources;
}

void Dataset::close()
{
    // Signals go out only when the dataset was open, so closing a closed dataset is silent.
    const bool wasOpen = isOpen();
    m_state = State::Inactive;
    m_columns.clear();
    m_view.clear();
    m_storedCount = 0;
    m_current = -1;
    m_eof = true;
    m_editStored = -1;
    m_buffer.clear();
    invalidateIndexes();
    if (wasOpen) {
        Q_EMIT reset();
        Q_EMIT stateChanged();
    }
}

void Dataset::buildFields(Statement &st)
{
    // The old definitions are copied so that display formats set on data fields survive a reopen.
    const std::vector<FieldDef> previous = m_fields;
    m_fields.clear();
    m_dataColumn.clear();
    m_typePending.clear();
    m_rowIdColumn = -1;
    const int n = st.columnCount();
    m_columns.assign(n, Column{});
    for (int c = 0; c < n; ++c) {
        const QString colName = st.columnName(c);
        if (colName == kRowId) {
            m_rowIdColumn = c;
            continue;
        }
        FieldDef f;
        f.name = colName;
        bool pending = false;
        const auto declared = m_declaredTypes.find(colName.toLower());
        const ColumnDef *schemaCol = nullptr;
        if (!m_table.isEmpty()) {
            if (const TableDef *t = Schema::table(m_table)) {
                for (const auto &cd : t->columns)
                    if (cd.name.compare(colName, Qt::CaseInsensitive) == 0)
                        schemaCol = &cd;
            }
        }
        // The type comes first from types declared on the dataset by lower-case name, then this
        // table's schema column, then any schema column of that name, then the database's declared
        // type; only a schema column gives a size.
        if (declared != m_declaredTypes.end()) {
            f.type = declared->second;
        } else if (schemaCol || (schemaCol = Schema::columnByName(colName))) {
            f.type = schemaCol->type;
            f.size = schemaCol->size;
        } else {
            const QByteArray d = st.backend().declaredType(c);
            // The declared type is matched by substring: INTEGER or BIGINT gives Integer,
            // VARCHAR(20) or TEXT gives Text; anything else, such as REAL or no declared type,
            // waits for the first non-null value.
            if (d.contains("INT"))
                f.type = FieldType::Integer;
            else if (d.contains("CHAR") || d.contains("TEXT") || d.contains("CLOB"))
                f.type = FieldType::Text;
            else
                pending = true;
        }
        // Later assignments win: the previous open's format beats this default, and a pending
        // format beats both.
        if (f.type == FieldType::Currency)
            f.displayFormat = QStringLiteral("0.00");
        for (const auto &old : previous)
            if (old.kind == FieldKind::Data && old.name.compare(f.name, Qt::CaseInsensitive) == 0
                && !old.displayFormat.isEmpty())
                f.displayFormat = old.displayFormat;
        const auto pf = m_pendingFormats.find(f.name.toLower());
        if (pf != m_pendingFormats.end())
            f.displayFormat = pf->second;
        m_fields.push_back(f);
        m_dataColumn.push_back(c);
        m_typePending.push_back(pending);
    }
    // Derived fields follow every data field and have no stored column.
    for (const auto &d : m_derived) {
        m_fields.push_back(d);
        m_dataColumn.push_back(-1);
        m_typePending.push_back(false);
    }
}

void Dataset::readCell(Statement &st, int column, int field, int stored)
{
    Column &col = m_columns[column];
    const bool null = st.isNull(column);
    // A negative field marks the row id column, stored as a number that is never null.
    if (field < 0) { // row id
        col.nums[stored] = st.int64(column);
        col.nulls[stored] = 0;
        return;
    }
    // A pending field takes its type from its first non-null cell: integer gives Integer, real
    // gives Currency, anything else Text; later cells use that type.
    if (m_typePending[field] && !null) {
        const CellType t = st.backend().type(column);
        m_fields[field].type = t == CellType::Integer ? FieldType::Integer
                               : t == CellType::Real  ? FieldType::Currency
                                                      : FieldType::Text;
        m_typePending[field] = false;
    }
    col.nulls[stored] = null ? 1 : 0;
    switch (m_fields[field].type) {
    case FieldType::Integer:
        if (col.nums.size() < size_t(stored + 1))
            col.nums.resize(stored + 1);
        col.nums[stored] = null ? 0 : st.int64(column);
        break;
    case FieldType::Currency:
        col.nums[stored] = null ? 0 : st.currency(column).raw();
        break;
    case FieldType::Date: {
        // A date is kept as a julian day number; a value that does not convert is stored as null.
        qint64 jd = 0;
        if (!null && !st.backend().julianDay(column, &jd))
            col.nulls[stored] = 1;
        col.nums[stored] = jd;
        break;
    }
    case FieldType::Text:
        if (col.texts.size() < size_t(stored + 1))
            col.texts.resize(stored + 1);
        col.texts[stored] = null ? QString() : st.text(column);
        break;
    }
}

void Dataset::readRows(Statement &st)
{
    m_storedCount = 0;
    // fieldOfColumn inverts m_dataColumn, mapping each result column to its field, or -1 for the
    // row id column.
    std::vector<int> fieldOfColumn(m_columns.size(), -1);
    for (int f = 0; f < int(m_dataColumn.size()); ++f)
        if (m_dataColumn[f] >= 0)
            fieldOfColumn[m_dataColumn[f]] = f;
    StatementBackend &raw = st.backend();
    const int columnCount = int(m_columns.size());
    // The hot path of a million rows: settled numeric columns are read straight into their
    // vectors; only texts, dates and columns of a still unknown type go through readCell.
    enum class Kind { Number, Other };
    std::vector<Kind> kinds(columnCount, Kind::Other);
    // A column goes on the fast path when it is the row id or a settled Integer or Currency field.
    auto settle = [&] {
        for (int c = 0; c < columnCount; ++c) {
            const int f = fieldOfColumn[c];
            const bool number = c == m_rowIdColumn
                                || (f >= 0 && !m_typePending[f]
                                    && (m_fields[f].type == FieldType::Integer
                                        || m_fields[f].type == FieldType::Currency));
            kinds[c] = number ? Kind::Number : Kind::Other;
        }
    };
    settle();
    // While any type is pending it is rechecked after each row; once none is, the fast path is
    // worked out again.
    bool pendingLeft = std::find(m_typePending.begin(), m_typePending.end(), true)
                       != m_typePending.end();
    // A table's row count is cheap to ask; knowing it, the columns are allocated once at
    // their final size instead of growing by copies to up to twice what they need.
    qint64 expected = 0;
    // The count is asked only for a table source; a failing count leaves expected at 0, so nothing
    // is reserved and progress reports a total of 0.
    if (!m_table.isEmpty()) {
        try {
            QString count = QStringLiteral("SELECT count(*) FROM %1").arg(m_table);
            if (!m_tableWhere.isEmpty())
                count += QStringLiteral(" WHERE ") + m_tableWhere;
            expected = m_db.scalar(count, m_params).toLongLong();
        } catch (const LirvenaError &) {
        }
        for (int c = 0; c < columnCount; ++c) {
            const int f = fieldOfColumn[c];
            m_columns[c].nums.reserve(size_t(expected));
            m_columns[c].nulls.reserve(size_t(expected));
            if (f >= 0 && (m_fields[f].type == FieldType::Text || m_typePending[f]))
                m_columns[c].texts.reserve(size_t(expected));
        }
    }
    while (st.step()) {
        // Progress is reported each time the stored count reaches a multiple of 32768, never
        // before the first row.
        if (m_readProgress && m_storedCount > 0 && (m_storedCount & 0x7FFF) == 0)
            m_readProgress(m_storedCount, expected);
        const int s = m_storedCount++;
        for (int c = 0; c < columnCount; ++c) {
            Column &col = m_columns[c];
            if (kinds[c] == Kind::Number) {
                const CellType t = raw.type(c);
                if (t == CellType::Integer) {
                    col.nums.push_back(raw.int64(c));
                    col.nulls.push_back(0);
                } else if (t == CellType::Null) {
                    col.nums.push_back(0);
                    col.nulls.push_back(1);
                } else {
                    col.nums.push_back(0);
                    col.nulls.push_back(0);
                    // A cell that is neither integer nor null gets placeholders first, which
                    // readCell then overwrites at index s.
                    readCell(st, c, c == m_rowIdColumn ? -1 : fieldOfColumn[c], s);
                }
                continue;
            }
            // Every column gets a nulls and a nums slot; texts only when its field is text or
            // still pending.
            col.nulls.push_back(0);
            // Both vectors grow for a column of unknown type so that its type can settle late.
            col.nums.push_back(0);
            const int f = fieldOfColumn[c];
            if (f >= 0 && (m_fields[f].type == FieldType::Text || m_typePending[f]))
                col.texts.emplace_back();
            readCell(st, c, f, s);
        }
        if (pendingLeft) {
            pendingLeft = std::find(m_typePending.begin(), m_typePending.end(), true)
                          != m_typePending.end();
            if (!pendingLeft)
                settle();
        }
    }
    // Numeric columns hold no texts and text columns no numbers.
    for (int c = 0; c < columnCount; ++c) {
        const int f = fieldOfColumn[c];
        if (f < 0)
            continue;
        if (m_fields[f].type == FieldType::Text) {
            m_columns[c].nums.clear();
            m_columns[c].nums.shrink_to_fit();
            m_columns[c].texts.resize(m_storedCount);
        } else {
            m_columns[c].texts.clear();
            m_columns[c].texts.shrink_to_fit();
        }
    }
    invalidateIndexes();
}

void Dataset::readOneRow(qint64 rowId, int stored)
{
    // Rereads one row by row id into an existing stored slot; if the row is gone the slot keeps
    // its old values.
    const QString cols = m_tableColumns.isEmpty() ? QStringLiteral("*")
                                                   : m_tableColumns.join(QStringLiteral(", "));
    Statement st(m_db, QStringLiteral("SELECT rowid AS %1, %2 FROM %3 WHERE rowid = :rid")
                                    .arg(kRowId, cols, m_table));
    st.bind(QStringLiteral("rid"), rowId);
    if (!st.step())
        return; // the row went away; keep what we have
    std::vector<int> fieldOfColumn(m_columns.size(), -1);
    for (int f = 0; f < int(m_dataColumn.size()); ++f)
        if (m_dataColumn[f] >= 0)
            fieldOfColumn[m_dataColumn[f]] = f;
    // Only columns present in both are read, so a shorter result leaves the remaining stored
    // columns unchanged.
    for (int c = 0; c < int(m_columns.size()) && c < st.columnCount(); ++c)
        readCell(st, c, c == m_rowIdColumn ? -1 : fieldOfColumn[c], stored);
    invalidateIndexes();
}

void Dataset::requery()
{
    checkOpen();
    // What was typed into the row is written first, as leaving the row would.
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    // The row id and position are taken after posting, so a row just inserted can be found again.
    const qint64 keepId = (m_rowIdColumn >= 0 && m_current >= 0) ? currentRowId() : -1;
    const int keepPos = m_current;
    Statement st(m_db, selectSql());
    st.bindAll(m_params);
    // A read that fails half-way leaves the rows that were there.
    std::vector<Column> previous(m_columns.size());
    previous.swap(m_columns);
    const int previousCount = m_storedCount;
    try {
        readRows(st);
    } catch (...) {
        m_columns.swap(previous);
        m_storedCount = previousCount;
        invalidateIndexes();
        throw;
    }
    rebuildView(keepId, keepPos);
    Q_EMIT reset();
    emitCurrent();
}

void Dataset::refreshCurrent()
{
    checkOpen();
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    // Nothing is refreshed without a current row or a row id column.
    if (m_current < 0 || m_rowIdColumn < 0)
        return;
    readOneRow(currentRowId(), storedRow(m_current));
    Q_EMIT rowChanged(m_current);
}

void Dataset::refreshKeys(const QString &keyField, const QList<qint64> &keys, const QString &sql)
{
    checkOpen();
    const int f = fieldIndex(keyField);
    checkField(f, keyField);
    // The key must be a stored Integer field because mergeRows reads it as an int64 from the
    // column's numbers.
    if (m_dataColumn[f] < 0 || m_fields[f].type != FieldType::Integer)
        throw LirvenaError(
            QStringLiteral("%1: поле '%2' не подходит как ключ").arg(name(), keyField));
    // An empty key list returns before any pending edit is posted.
    if (keys.isEmpty())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    // A given SQL text is used as is, with no parameters bound; without one, a table source gets
    // an IN list, e.g. keys 4 and 9 on field id give "WHERE id IN (4,9)".
    QString text = sql;
    if (text.isEmpty()) {
        if (m_table.isEmpty())
            throw LirvenaError(QStringLiteral("%1: не задан запрос строк").arg(name()));
        QStringList list;
        for (qint64 k : keys)
            list << QString::number(k);
        const QString cols = m_tableColumns.isEmpty() ? QStringLiteral("*")
                                                       : m_tableColumns.join(QStringLiteral(", "));
        text = QStringLiteral("SELECT rowid AS %1, %2 FROM %3 WHERE %4 IN (%5)")
                   .arg(kRowId, cols, m_table, m_fields[f].name, list.join(u','));
    }
    Statement st(m_db, text);
    // mergeRows reads the key and each cell by position, so the result must have exactly as many
    // columns as are stored.
    if (st.columnCount() != int(m_columns.size()))
        throw LirvenaError(QStringLiteral("%1: запрос строк вернул не те столбцы").arg(name()));
    mergeRows(m_dataColumn[f], keys, st);
}

void Dataset::refreshRowIds(const QList<qint64> &rowIds)
{
    checkOpen();
    // Rows can be reread by id only from a table source with a row id column.
    if (m_table.isEmpty() || m_rowIdColumn < 0)
        throw LirvenaError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
    if (rowIds.isEmpty())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    QStringList list;
    for (qint64 k : rowIds)
        list << QString::number(k);
    const QString cols = m_tableColumns.isEmpty() ? QStringLiteral("*")
                                                   : m_tableColumns.join(QStringLiteral(", "));
    Statement st(m_db, QStringLiteral("SELECT rowid AS %1, %2 FROM %3 WHERE rowid IN (%4)")
                                    .arg(kRowId, cols, m_table, list.join(u',')));
    mergeRows(m_rowIdColumn, rowIds, st);
}

void Dataset::mergeRows(int keyColumn, const QList<qint64> &keys, Statement &st)
{
    // Where the keys are now: one pass, and most values fall outside the keys' range.
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    const qint64 minKey = *lo, maxKey = *hi;
    std::unordered_map<qint64, int> where;
    for (qint64 k : keys)
        where.emplace(k, -1);
    {
        const Column &kc = m_columns[keyColumn];
        for (int s = 0; s < m_storedCount; ++s) {
            const qint64 v = kc.nums[s];
            if (v < minKey || v > maxKey || kc.nulls[s])
                continue;
            const auto it = where.find(v);
            // When a key repeats in storage only its first stored row is tracked.
            if (it != where.end() && it->second < 0)
                it->second = s;
        }
    }
    std::vector<int> fieldOfColumn(m_columns.size(), -1);
    for (int f = 0; f < int(m_dataColumn.size()); ++f)
        if (m_dataColumn[f] >= 0)
            fieldOfColumn[m_dataColumn[f]] = f;
    auto fieldAt = [&](int c) { return c == m_rowIdColumn ? -1 : fieldOfColumn[c]; };
    std::vector<int> changed;
    std::vector<int> added;
    std::unordered_map<qint64, bool> seen;
    while (st.step()) {
        const qint64 key = st.int64(keyColumn);
        auto it = where.find(key);
        // Rows for keys not asked for are ignored, and a key returned twice is read once.
        if (it == where.end() || seen[key])
            continue; // not asked for, or read twice
        seen[key] = true;
        int s = it->second;
        // An unknown key appends a stored row: every column gets a null flag, texts for text or
        // pending fields and numbers for the others, before readCell fills them.
        if (s < 0) {
            s = m_storedCount++;
            for (int c = 0; c < int(m_columns.size()); ++c) {
                Column &col = m_columns[c];
                col.nulls.push_back(1);
                const int f = fieldAt(c);
                const bool text = f >= 0 && m_fields[f].type == FieldType::Text;
                if (text || (f >= 0 && m_typePending[f]))
                    col.texts.emplace_back();
                if (!text)
                    col.nums.push_back(0);
            }
            added.push_back(s);
        } else {
            changed.push_back(s);
        }
        for (int c = 0; c < int(m_columns.size()); ++c)
            readCell(st, c, fieldAt(c), s);
    }
    std::vector<int> gone;
    // Keys found in storage but not returned by the query are rows that went away.
    for (const auto &[key, s] : where)
        if (s >= 0 && !seen[key])
            gone.push_back(s);
    if (changed.empty() && added.empty() && gone.empty())
        return;
    invalidateIndexes();
    const bool ordered = m_filter || !m_sortField.isEmpty();
    // With a filter or sort, added or gone rows rebuild the whole view; erasing from the highest
    // stored index down keeps the lower indexes valid.
    if (ordered && (!added.empty() || !gone.empty())) {
        // A sort or a filter decides where rows go: the view is laid out again.
        std::sort(gone.begin(), gone.end(), std::greater<int>());
        for (int s : gone)
            eraseStored(s);
        const qint64 keepId = (m_rowIdColumn >= 0 && m_current >= 0) ? currentRowId() : -1;
        rebuildView(keepId, m_current);
        Q_EMIT reset();
        emitCurrent();
        return;
    }
    // Changed rows are found in the view in one pass; one hidden by the filter sends no signal.
    if (!changed.empty()) {
        std::unordered_map<int, int> rowOf;
        for (int s : changed)
            rowOf.emplace(s, -1);
        for (int r = 0; r < int(m_view.size()); ++r) {
            const auto it = rowOf.find(m_view[r]);
            if (it != rowOf.end())
                it->second = r;
        }
        for (const auto &[s, row] : rowOf)
            if (row >= 0)
                Q_EMIT rowChanged(row);
    }
    for (int s : added) {
        // A table read in an order gets its new rows in their places, as a new read would
        // show them; otherwise they come last.
        const int at = placeInOrder(s);
        // A negative place puts the row at the end of the view.
        const int row = at < 0 ? int(m_view.size()) : at;
        for (int &g : gone)
            if (at >= 0 && g >= at && g < s)
                ++g;  // moved up by one to make room
        Q_EMIT rowAboutToBeInserted(row);
        m_view.insert(m_view.begin() + row, at < 0 ? s : at);
        // A current row at or after the insert point moves down one so it stays on the same
        // record.
        if (m_current >= row)
            ++m_current;
        Q_EMIT rowInserted(row);
    }
    // When rows are added and there was no current row, the first row becomes current.
    if (!added.empty() && m_current < 0) {
        m_current = 0;
        m_eof = false;
        emitCurrent();
    }
    // Gone rows are erased last, highest stored index first.
    std::sort(gone.begin(), gone.end(), std::greater<int>());
    for (int s : gone)
        eraseStored(s);
}
