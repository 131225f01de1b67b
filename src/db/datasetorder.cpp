/*
 * Builds the dataset's view, the list of stored row indexes that pass the current filter, in the
 * current sort order, and picks which of them becomes current. setSort and setFilter store the new
 * sort field or parsed filter, post any pending edit, rebuild the view while keeping the current
 * row by its row id where possible, then signal a reset and the current row. parseFilter resolves
 * the filter's field names, types and titles against this dataset's fields.
 */
#include "dataset.h"
#include "datasetvalue.h"
#include "filterexpr.h"
#include "core/error.h"
#include "core/textorder.h"

#include <algorithm>
#include <numeric>

using namespace DatasetValue;

// ---- Sort and filter --------------------------------------------------------------------------

void Dataset::rebuildView(qint64 keepRowId, int keepPos)
{
    m_view.clear();
    m_view.reserve(m_storedCount);
    if (m_filter) {
        // Comparisons of stored numbers and dates run on the raw columns; anything else
        // (texts, looked-up or calculated fields, a row being edited) through the values.
        std::function<bool(int)> fast;
        // The raw path is only tried when no stored row is being edited.
        if (m_editStored < 0)
            fast = m_filter->compileRaw([this](int field, FilterExpr::RawField *out) {
                const int c = m_dataColumn[field];
                const FieldType type = m_fields[field].type;
                // A field is refused for the raw path when it has no stored column, is text, has
                // no settled type yet, or its numbers are shorter than the stored rows.
                if (c < 0 || type == FieldType::Text || m_typePending[field]
                    || int(m_columns[c].nums.size()) < m_storedCount)
                    return false;
                out->nums = m_columns[c].nums.data();
                out->nulls = m_columns[c].nulls.data();
                out->type = type;
                return true;
            });
        // Stored rows are tested in ascending order, so the view starts in stored order, which the
        // sort below relies on for ties.
        for (int s = 0; s < m_storedCount; ++s) {
            const bool keep = fast ? fast(s) : m_filter->matches([this, s](int field) {
                return fieldValue(s, field);
            });
            if (keep)
                m_view.push_back(s);
        }
    } else {
        // Without a filter the view is every stored index in order, e.g. 0, 1, 2 for three rows.
        m_view.resize(m_storedCount);
        std::iota(m_view.begin(), m_view.end(), 0);
    }
    // A sort field name that no longer resolves gives -1 and leaves the view unsorted.
    const int f = m_sortField.isEmpty() ? -1 : fieldIndex(m_sortField);
    if (f >= 0) {
        const bool asc = m_sortAscending;
        const int c = m_dataColumn[f];
        const FieldType type = m_fields[f].type;
        if (c >= 0 && type != FieldType::Text) {
            // The keys are copied next to their rows first: sorting a million rows through
            // scattered reads of the column would spend its time waiting for memory.
            const Column &col = m_columns[c];
            struct Key {
                bool notNull;
                qint64 value;
                int stored;
            };
            std::vector<Key> keys(m_view.size());
            for (size_t i = 0; i < m_view.size(); ++i) {
                const int st = m_view[i];
                // A null key holds 0, so two nulls compare equal on value.
                keys[i] = {!col.nulls[st], col.nulls[st] ? 0 : col.nums[st], st};
            }
            // Equal keys keep their order, as m_view held them in ascending stored order.
            std::sort(keys.begin(), keys.end(), [asc](const Key &a, const Key &b) {
                // Nulls come first ascending and last descending: null against 5 puts the null
                // first when ascending.
                if (a.notNull != b.notNull)
                    return asc ? !a.notNull : a.notNull;
                if (a.value != b.value)
                    return asc ? a.value < b.value : a.value > b.value;
                // Ties fall back to stored index, ascending in both directions, which gives
                // std::sort a stable result.
                return a.stored < b.stored;
            });
            for (size_t i = 0; i < keys.size(); ++i)
                m_view[i] = keys[i].stored;
        } else {
            // Keys are indexed by stored row, so the vector spans every stored row even when the
            // filter kept fewer; each value is fetched once, not inside every comparison.
            std::vector<QVariant> keys(m_storedCount);
            for (int s : m_view)
                keys[s] = fieldValue(s, f);
            std::stable_sort(m_view.begin(), m_view.end(), [&](int a, int b) {
                const int cmp = compareSame(keys[a], keys[b]);
                return asc ? cmp < 0 : cmp > 0;
            });
        }
    }
    m_current = -1;
    if (!m_view.empty()) {
        // keepPos is clamped into the view: with 3 rows, keepPos 5 gives row 2 and -1 gives row 0.
        m_current = std::clamp(keepPos, 0, int(m_view.size()) - 1);
        // A kept row id still in the view wins over the position; the search is linear in the
        // view.
        if (keepRowId >= 0 && m_rowIdColumn >= 0) {
            const auto &ids = m_columns[m_rowIdColumn].nums;
            for (int r = 0; r < int(m_view.size()); ++r)
                if (ids[m_view[r]] == keepRowId) {
                    m_current = r;
                    break;
                }
        }
    }
    m_eof = m_view.empty();
}

void Dataset::setSort(const QString &field, bool ascending)
{
    checkOpen();
    if (!field.isEmpty())
        checkField(fieldIndex(field), field);
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    m_sortField = field;
    m_sortAscending = ascending;
    const qint64 keep = (m_current >= 0 && m_rowIdColumn >= 0) ? currentRowId() : -1;
    // Position 0 is passed, so when the current row was dropped or has no row id the first row
    // becomes current.
    rebuildView(keep, 0);
    Q_EMIT reset();
    emitCurrent();
}

std::unique_ptr<FilterExpr> Dataset::parseFilter(const QString &expression) const
{
    return FilterExpr::parse(
        expression,
        [this](const QString &n, int *index) {
            *index = fieldIndex(n);
            return *index >= 0;
        },
        [this](int index) { return m_fields[index].type; },
        [this](int index) { return fieldTitle(m_fields[index].name); });
}

void Dataset::setFilter(const QString &expression)
{
    // Before the first open the fields are unknown; the text is checked when it opens.
    std::unique_ptr<FilterExpr> parsed;
    // Blank text clears the filter; a text that fails to parse throws before the edit is posted or
    // the old filter replaced.
    if (isOpen() && !expression.trimmed().isEmpty())
        parsed = parseFilter(expression);
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    m_filter = std::move(parsed);
    // The trimmed text is kept even while closed so that open can parse it.
    m_filterText = expression.trimmed();
    if (isOpen()) {
        const qint64 keep = (m_current >= 0 && m_rowIdColumn >= 0) ? currentRowId() : -1;
        rebuildView(keep, 0);
        Q_EMIT reset();
        emitCurrent();
    }
}
