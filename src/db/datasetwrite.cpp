#include "dataset.h"
#include "datasetvalue.h"
#include "filterexpr.h"
#include "database.h"
#include "statement.h"
#include "transaction.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/textorder.h"

#include <algorithm>
#include <optional>

using namespace DatasetValue;

// ---- Editing ----------------------------------------------------------------------------------

qint64 Dataset::currentRowId() const
{
    if (m_rowIdColumn < 0 || m_current < 0)
        return -1;
    return m_columns[m_rowIdColumn].nums[storedRow(m_current)];
}

void Dataset::edit()
{
    checkOpen();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_table.isEmpty())
        throw LirvenaError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
    if (m_current < 0)
        throw LirvenaError(QStringLiteral("Нет записи для изменения"));
    // Refused before the first value is typed, so the row keeps showing what is stored.
    LongOperation::refuseWrite();
    const int s = storedRow(m_current);
    m_buffer.assign(m_fields.size(), QVariant());
    m_bufferChanged.assign(m_fields.size(), false);
    for (int f = 0; f < fieldCount(); ++f)
        if (m_dataColumn[f] >= 0)
            m_buffer[f] = storedValue(s, f);
    m_editStored = s;
    m_state = State::Edit;
    Q_EMIT stateChanged();
}

void Dataset::append()
{
    checkOpen();
    if (m_table.isEmpty())
        throw LirvenaError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
    LongOperation::refuseWrite();
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    // A blank stored row stands for the new record until it is posted or cancelled.
    const int s = m_storedCount++;
    for (int c = 0; c < int(m_columns.size()); ++c) {
        Column &col = m_columns[c];
        col.nulls.push_back(1);
        col.nums.push_back(0);
    }
    for (int f = 0; f < fieldCount(); ++f) {
        const int c = m_dataColumn[f];
        if (c >= 0 && m_fields[f].type == FieldType::Text) {
            m_columns[c].nums.pop_back();
            m_columns[c].texts.emplace_back();
        }
    }
    m_columns[m_rowIdColumn].nums[s] = -1;
    const int row = int(m_view.size());
    Q_EMIT rowAboutToBeInserted(row);
    m_view.push_back(s);
    m_buffer.assign(m_fields.size(), QVariant());
    m_bufferChanged.assign(m_fields.size(), false);
    m_editStored = s;
    m_state = State::Insert;
    m_rowBeforeInsert = m_current;
    Q_EMIT rowInserted(row);
    m_current = row;
    m_eof = false;
    Q_EMIT stateChanged();
    emitCurrent();
}

void Dataset::setFieldTitle(const QString &field, const QString &title)
{
    m_titles[field.toLower()] = title;
}

QString Dataset::fieldTitle(const QString &field) const
{
    const auto it = m_titles.find(field.toLower());
    return it == m_titles.end() || it->second.isEmpty() ? field : it->second;
}

void Dataset::setValue(const QString &field, const QVariant &value)
{
    const int f = fieldIndex(field);
    checkField(f, field);
    if (m_dataColumn[f] < 0)
        throw LirvenaError(QStringLiteral("Поле «%1» вычисляется и не изменяется")
                               .arg(fieldTitle(m_fields[f].name)));
    // A value that is no number or date is refused before the row goes into editing.
    const QVariant converted = convertTo(m_fields[f].type, value, fieldTitle(m_fields[f].name));
    if (m_valueCheck) {
        const bool editing = m_state == State::Edit || m_state == State::Insert;
        const bool onRow = m_current >= 0 && m_current < rowCount();
        const int stored = editing ? m_editStored : onRow ? storedRow(m_current) : -1;
        if (stored >= 0)
            m_valueCheck(RowRef(this, stored), m_fields[f].name, converted);
    }
    if (m_state == State::Browse)
        edit();
    if (m_state != State::Edit && m_state != State::Insert)
        throw LirvenaError(QStringLiteral("Набор данных %1 не в режиме изменения").arg(name()));
    m_buffer[f] = converted;
    m_bufferChanged[f] = true;
    Q_EMIT rowChanged(m_current);
}

void Dataset::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // An edit begun before a long operation started cannot be written while it runs; the
    // row goes back to what is stored rather than keep a value that was never saved.
    if (LongOperation::writesRefused()) {
        cancel();
        LongOperation::refuseWrite();
    }
    const int s = m_editStored;
    QStringList names;
    QVariantList values;
    const TableDef *schemaTable = Schema::table(m_table);
    for (int f = 0; f < fieldCount(); ++f) {
        if (m_dataColumn[f] < 0)
            continue;
        bool isCounter = false;
        if (schemaTable)
            for (const auto &c : schemaTable->columns)
                if (c.counter && c.name.compare(m_fields[f].name, Qt::CaseInsensitive) == 0)
                    isCounter = true;
        if (isCounter)
            continue;
        if (m_state == State::Insert ? m_buffer[f].isValid() || m_bufferChanged[f]
                                     : bool(m_bufferChanged[f])) {
            names << m_fields[f].name;
            values << m_buffer[f];
        }
    }
    qint64 rowId = -1;
    // The check and the write in one write transaction, so what the check found is still
    // so when the row is written.
    std::optional<Transaction> checked;
    if (m_beforePost) {
        checked.emplace(m_db);
        m_beforePost();
    }
    if (m_state == State::Insert) {
        QString sql;
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table);
        } else {
            QStringList marks;
            for (int i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_table, names.join(u','), marks.join(u','));
        }
        Statement st(m_db, sql);
        for (int i = 0; i < values.size(); ++i)
            st.bindAt(i + 1, values[i]);
        st.step();
        rowId = m_db.lastInsertId();
    } else {
        rowId = m_columns[m_rowIdColumn].nums[s];
        if (!names.isEmpty()) {
            QStringList sets;
            for (const auto &n : names)
                sets << n + QStringLiteral("=?");
            Statement st(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                                            .arg(m_table, sets.join(u',')));
            for (int i = 0; i < values.size(); ++i)
                st.bindAt(i + 1, values[i]);
            st.bindAt(int(values.size()) + 1, rowId);
            st.step();
            // The row is gone (deleted elsewhere since it was read): say so rather than
            // report an edit as saved that went nowhere.
            if (m_db.changes() == 0)
                throw LirvenaError(
                    QStringLiteral("Запись не найдена в таблице %1: её удалили. Изменения не "
                                   "сохранены.").arg(m_table));
        }
    }
    if (checked)
        checked->commit();
    m_editStored = -1;
    m_state = State::Browse;
    m_buffer.clear();
    // Show what the database stored, its generated counter included.
    m_columns[m_rowIdColumn].nums[s] = rowId;
    m_columns[m_rowIdColumn].nulls[s] = 0;
    readOneRow(rowId, s);
    invalidateIndexes();
    Q_EMIT rowChanged(m_current);
    Q_EMIT stateChanged();
}

void Dataset::cancel()
{
    if (m_state == State::Insert) {
        const int s = m_editStored;
        m_editStored = -1;
        m_state = State::Browse;
        m_buffer.clear();
        eraseStored(s, m_rowBeforeInsert); // back on the row we came from
        Q_EMIT stateChanged();
        return;
    }
    if (m_state == State::Edit) {
        m_editStored = -1;
        m_state = State::Browse;
        m_buffer.clear();
        Q_EMIT rowChanged(m_current);
        Q_EMIT stateChanged();
    }
}

int Dataset::placeInOrder(int s)
{
    // Only a table read in the order of plain columns and shown as stored, the new row
    // stored after the shown ones.
    const int shown = int(m_view.size());
    if (m_table.isEmpty() || m_orderBy.isEmpty() || m_rowIdColumn < 0 || m_filter
        || !m_sortField.isEmpty() || m_editStored >= 0 || s < shown || s >= m_storedCount)
        return -1;
    for (int r = 0; r < shown; ++r)
        if (m_view[size_t(r)] != r)
            return -1;
    struct Term {
        const Column *col;
        bool text;
    };
    std::vector<Term> terms;
    for (const QString &term : m_orderBy.split(u',')) {
        const int f = fieldIndex(term.trimmed());
        if (f < 0 || m_dataColumn[f] < 0 || m_typePending[f])
            return -1;
        const Column &col = m_columns[m_dataColumn[f]];
        const bool text = m_fields[f].type == FieldType::Text;
        if (int(text ? col.texts.size() : col.nums.size()) != m_storedCount)
            return -1;
        terms.push_back({&col, text});
    }
    const Column &rowIds = m_columns[m_rowIdColumn];
    // As the database orders them: nulls first, text as the alphabet, then the row id.
    const auto less = [&](int a, int b) {
        for (const Term &t : terms) {
            const bool nullA = t.col->nulls[a], nullB = t.col->nulls[b];
            if (nullA != nullB)
                return nullA;
            if (nullA)
                continue;
            const int c = t.text ? TextOrder::compare(t.col->texts[a], t.col->texts[b])
                                 : (t.col->nums[a] < t.col->nums[b]   ? -1
                                    : t.col->nums[a] > t.col->nums[b] ? 1
                                                                       : 0);
            if (c != 0)
                return c < 0;
        }
        return rowIds.nums[a] < rowIds.nums[b];
    };
    int lo = 0, hi = shown;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (less(mid, s))
            lo = mid + 1;
        else
            hi = mid;
    }
    // The row moves into its place in storage too, so a later change of filter or sort
    // back to the source order finds it there.
    const auto move = [lo, s](auto &values) {
        std::rotate(values.begin() + lo, values.begin() + s, values.begin() + s + 1);
    };
    for (Column &col : m_columns) {
        if (int(col.nulls.size()) == m_storedCount)
            move(col.nulls);
        if (int(col.nums.size()) == m_storedCount)
            move(col.nums);
        if (int(col.texts.size()) == m_storedCount)
            move(col.texts);
    }
    for (int &stored : m_view)
        if (stored >= lo)
            ++stored;
    invalidateIndexes();
    return lo;
}

void Dataset::eraseStored(int s, int preferredRow)
{
    const auto it = std::find(m_view.begin(), m_view.end(), s);
    const int pos = it == m_view.end() ? -1 : int(it - m_view.begin());
    // Views learn of the row before it goes, while it can still be read.
    if (pos >= 0)
        Q_EMIT rowAboutToBeRemoved(pos);
    if (pos >= 0)
        m_view.erase(m_view.begin() + pos);
    for (int &stored : m_view)
        if (stored > s)
            --stored;
    for (auto &col : m_columns) {
        col.nulls.erase(col.nulls.begin() + s);
        if (int(col.nums.size()) > s)
            col.nums.erase(col.nums.begin() + s);
        if (int(col.texts.size()) > s)
            col.texts.erase(col.texts.begin() + s);
    }
    --m_storedCount;
    invalidateIndexes();
    if (m_view.empty()) {
        m_current = -1;
        m_eof = true;
    } else {
        // A row gone above the current one leaves the same row current.
        const int current = pos >= 0 && pos < m_current ? m_current - 1 : m_current;
        m_current = std::clamp(preferredRow >= 0 ? preferredRow : current, 0,
                               int(m_view.size()) - 1);
    }
    if (pos >= 0)
        Q_EMIT rowRemoved(pos);
    emitCurrent();
}

void Dataset::remove()
{
    checkOpen();
    if (m_table.isEmpty())
        throw LirvenaError(QStringLiteral("Набор данных %1 только для чтения").arg(name()));
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_current < 0)
        throw LirvenaError(QStringLiteral("Нет записи для удаления"));
    const int s = storedRow(m_current);
    m_db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = :rid").arg(m_table),
              {{QStringLiteral("rid"), m_columns[m_rowIdColumn].nums[s]}});
    eraseStored(s);
}
