#include "dataset.h"
#include "database.h"
#include "filterexpr.h"
#include "statement.h"
#include "transaction.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/textorder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <sqlite3.h>

namespace {

const QString kRowId = QStringLiteral("__rowid");

QVariant convertTo(FieldType type, const QVariant &v, const QString &fieldName)
{
    if (!v.isValid() || v.isNull())
        return {};
    const bool isCurrency = v.metaType() == QMetaType::fromType<Currency>();
    switch (type) {
    case FieldType::Currency: {
        if (isCurrency)
            return v;
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return QVariant::fromValue(Currency::fromInt(v.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return QVariant::fromValue(Currency::fromDouble(v.toDouble()));
        default: {
            const QString t = v.toString();
            if (t.trimmed().isEmpty())
                return {};
            const auto c = Currency::parse(t);
            if (!c)
                throw LirvenaError(QStringLiteral("«%1» не является правильным числом для поля «%2»")
                                       .arg(t, fieldName));
            return QVariant::fromValue(*c);
        }
        }
    }
    case FieldType::Integer: {
        if (isCurrency) {
            const Currency c = v.value<Currency>();
            if (c.raw() % Currency::Scale != 0)
                throw LirvenaError(
                    QStringLiteral("Поле «%1» принимает только целые числа").arg(fieldName));
            return QVariant::fromValue<qint64>(c.raw() / Currency::Scale);
        }
        bool ok = false;
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return {};
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
            throw LirvenaError(QStringLiteral("«%1» не является целым числом для поля «%2»")
                                   .arg(t, fieldName));
        return QVariant::fromValue<qint64>(n);
    }
    case FieldType::Text:
        return v.toString();
    case FieldType::Date: {
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().date();
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return {};
        QDate d = Dates::fromDisplay(t);
        if (!d.isValid())
            d = Dates::fromSql(t);
        if (!d.isValid())
            throw LirvenaError(
                QStringLiteral("«%1» не является датой для поля «%2»").arg(t, fieldName));
        return d;
    }
    }
    return {};
}

// Orders two non-null values of one field type.
int compareSame(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() ? 1 : (b.isValid() ? -1 : 0);
    if (a.metaType() == QMetaType::fromType<Currency>()) {
        const auto x = a.value<Currency>(), y = b.value<Currency>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    switch (a.metaType().id()) {
    case QMetaType::LongLong: {
        const auto x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDate: {
        const auto x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        // The same order on every machine, whatever its locale.
        return TextOrder::compare(a.toString(), b.toString());
    }
}

// A field value read as money or as a whole number; a null reads as 0.
Currency currencyOf(const QVariant &v)
{
    if (!v.isValid())
        return {};
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>();
    return Currency::fromInt(v.toLongLong());
}

qint64 integerOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().raw() / Currency::Scale;
    return v.toLongLong();
}

} // namespace

// ---- RowRef ----------------------------------------------------------------------------------

QVariant RowRef::value(const QString &field) const
{
    const int f = m_ds->fieldIndex(field);
    m_ds->checkField(f, field);
    return m_ds->fieldValue(m_stored, f);
}

Currency RowRef::currency(const QString &field) const
{
    return currencyOf(value(field));
}

qint64 RowRef::integer(const QString &field) const
{
    return integerOf(value(field));
}

QString RowRef::text(const QString &field) const
{
    return value(field).toString();
}

bool RowRef::isNull(const QString &field) const
{
    return !value(field).isValid();
}

// ---- Dataset: definition ----------------------------------------------------------------------

Dataset::Dataset(Database &db, const QString &name, QObject *parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

void Dataset::setTable(const QString &table, const QString &orderBy)
{
    m_table = table;
    m_orderBy = orderBy;
    m_sql.clear();
}

void Dataset::setSql(const QString &sql)
{
    m_sql = sql;
    m_table.clear();
}

void Dataset::setParam(const QString &name, const QVariant &value)
{
    QString key = name;
    if (key.startsWith(u':'))
        key.remove(0, 1);
    m_params[key] = value;
}

void Dataset::setFieldType(const QString &name, FieldType type)
{
    m_declaredTypes[name.toLower()] = type;
}

void Dataset::addLookupField(const QString &name, FieldType type, const QString &keyField,
                             Dataset *lookupDataset, const QString &lookupKeyField,
                             const QString &resultField, int size)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.kind = FieldKind::Lookup;
    f.size = size;
    if (type == FieldType::Currency)
        f.displayFormat = QStringLiteral("0.00"); // money shows two digits unless told
    f.keyField = keyField;
    f.lookupDataset = lookupDataset;
    f.lookupKeyField = lookupKeyField;
    f.resultField = resultField;
    m_derived.push_back(f);
    if (isOpen())
        m_fields.push_back(f);
    // Our looked-up values follow the other dataset's rows.
    const auto changed = &Dataset::onLookupSourceChanged;
    connect(lookupDataset, &Dataset::reset, this, changed, Qt::UniqueConnection);
    connect(lookupDataset, &Dataset::rowChanged, this, changed, Qt::UniqueConnection);
    connect(lookupDataset, &Dataset::rowInserted, this, changed, Qt::UniqueConnection);
    connect(lookupDataset, &Dataset::rowRemoved, this, changed, Qt::UniqueConnection);
    // A lookup of a value the other dataset derives in turn changes with it.
    connect(lookupDataset, &Dataset::derivedChanged, this, changed, Qt::UniqueConnection);
}

void Dataset::addCalculatedField(const QString &name, FieldType type,
                                 std::function<QVariant(const RowRef &)> calc)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.kind = FieldKind::Calculated;
    f.calc = std::move(calc);
    if (type == FieldType::Currency)
        f.displayFormat = QStringLiteral("0.00");
    m_derived.push_back(f);
    if (isOpen())
        m_fields.push_back(f);
}

void Dataset::setDisplayFormat(const QString &field, const QString &format)
{
    for (auto &f : m_derived)
        if (f.name.compare(field, Qt::CaseInsensitive) == 0)
            f.displayFormat = format;
    const int i = fieldIndex(field);
    if (i >= 0)
        m_fields[i].displayFormat = format;
    else
        m_pendingFormats[field.toLower()] = format;
}

// ---- Opening ----------------------------------------------------------------------------------

QString Dataset::selectSql() const
{
    if (!m_table.isEmpty()) {
        const QString cols = m_tableColumns.isEmpty() ? QStringLiteral("*")
                                                       : m_tableColumns.join(QStringLiteral(", "));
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
    Statement st(m_db, selectSql());
    st.bindAll(m_params);
    buildFields(st);
    readRows(st);
    m_state = State::Browse;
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
    rebuildView(-1, 0);
    Q_EMIT reset();
    Q_EMIT stateChanged();
    emitCurrent();
}

void Dataset::prepareFields()
{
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
    std::vector<Dataset *> sources;
    for (const auto &f : m_derived)
        if (f.kind == FieldKind::Lookup && f.lookupDataset
            && std::find(sources.begin(), sources.end(), f.lookupDataset) == sources.end())
            sources.push_back(f.lookupDataset);
    return sources;
}

void Dataset::close()
{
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
        if (declared != m_declaredTypes.end()) {
            f.type = declared->second;
        } else if (schemaCol || (schemaCol = Schema::columnByName(colName))) {
            f.type = schemaCol->type;
            f.size = schemaCol->size;
        } else {
            const char *decl = sqlite3_column_decltype(st.raw(), c);
            const QByteArray d = QByteArray(decl ? decl : "").toUpper();
            if (d.contains("INT"))
                f.type = FieldType::Integer;
            else if (d.contains("CHAR") || d.contains("TEXT") || d.contains("CLOB"))
                f.type = FieldType::Text;
            else
                pending = true;
        }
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
    if (field < 0) { // row id
        col.nums[stored] = st.int64(column);
        col.nulls[stored] = 0;
        return;
    }
    if (m_typePending[field] && !null) {
        const int t = sqlite3_column_type(st.raw(), column);
        m_fields[field].type = t == SQLITE_INTEGER ? FieldType::Integer
                               : t == SQLITE_FLOAT ? FieldType::Currency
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
        qint64 jd = 0;
        if (!null) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st.raw(), column));
            if (!p || !Dates::julianFromSql(p, sqlite3_column_bytes(st.raw(), column), &jd))
                col.nulls[stored] = 1;
        }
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
    std::vector<int> fieldOfColumn(m_columns.size(), -1);
    for (int f = 0; f < int(m_dataColumn.size()); ++f)
        if (m_dataColumn[f] >= 0)
            fieldOfColumn[m_dataColumn[f]] = f;
    sqlite3_stmt *raw = st.raw();
    const int columnCount = int(m_columns.size());
    // The hot path of a million rows: settled numeric columns are read straight into their
    // vectors; only texts, dates and columns of a still unknown type go through readCell.
    enum class Kind { Number, Other };
    std::vector<Kind> kinds(columnCount, Kind::Other);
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
    bool pendingLeft = std::find(m_typePending.begin(), m_typePending.end(), true)
                       != m_typePending.end();
    // A table's row count is cheap to ask; knowing it, the columns are allocated once at
    // their final size instead of growing by copies to up to twice what they need.
    qint64 expected = 0;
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
        if (m_readProgress && m_storedCount > 0 && (m_storedCount & 0x7FFF) == 0)
            m_readProgress(m_storedCount, expected);
        const int s = m_storedCount++;
        for (int c = 0; c < columnCount; ++c) {
            Column &col = m_columns[c];
            if (kinds[c] == Kind::Number) {
                const int t = sqlite3_column_type(raw, c);
                if (t == SQLITE_INTEGER) {
                    col.nums.push_back(sqlite3_column_int64(raw, c));
                    col.nulls.push_back(0);
                } else if (t == SQLITE_NULL) {
                    col.nums.push_back(0);
                    col.nulls.push_back(1);
                } else {
                    col.nums.push_back(0);
                    col.nulls.push_back(0);
                    readCell(st, c, c == m_rowIdColumn ? -1 : fieldOfColumn[c], s);
                }
                continue;
            }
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
    if (m_dataColumn[f] < 0 || m_fields[f].type != FieldType::Integer)
        throw LirvenaError(
            QStringLiteral("%1: поле '%2' не подходит как ключ").arg(name(), keyField));
    if (keys.isEmpty())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        post();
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
    if (st.columnCount() != int(m_columns.size()))
        throw LirvenaError(QStringLiteral("%1: запрос строк вернул не те столбцы").arg(name()));
    mergeRows(m_dataColumn[f], keys, st);
}

void Dataset::refreshRowIds(const QList<qint64> &rowIds)
{
    checkOpen();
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
        if (it == where.end() || seen[key])
            continue; // not asked for, or read twice
        seen[key] = true;
        int s = it->second;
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
    for (const auto &[key, s] : where)
        if (s >= 0 && !seen[key])
            gone.push_back(s);
    if (changed.empty() && added.empty() && gone.empty())
        return;
    invalidateIndexes();
    const bool ordered = m_filter || !m_sortField.isEmpty();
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
        const int row = at < 0 ? int(m_view.size()) : at;
        for (int &g : gone)
            if (at >= 0 && g >= at && g < s)
                ++g;  // moved up by one to make room
        Q_EMIT rowAboutToBeInserted(row);
        m_view.insert(m_view.begin() + row, at < 0 ? s : at);
        if (m_current >= row)
            ++m_current;
        Q_EMIT rowInserted(row);
    }
    if (!added.empty() && m_current < 0) {
        m_current = 0;
        m_eof = false;
        emitCurrent();
    }
    std::sort(gone.begin(), gone.end(), std::greater<int>());
    for (int s : gone)
        eraseStored(s);
}

// ---- Fields and values ------------------------------------------------------------------------

int Dataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList Dataset::fieldNames() const
{
    QStringList names;
    for (const auto &f : m_fields)
        names << f.name;
    return names;
}

void Dataset::checkOpen() const
{
    if (!isOpen())
        throw LirvenaError(QStringLiteral("Набор данных %1 закрыт").arg(name()));
}

void Dataset::checkField(int index, const QString &name) const
{
    if (index < 0)
        throw LirvenaError(QStringLiteral("%1: поле '%2' не найдено").arg(objectName(), name));
}

int Dataset::storedRow(int row) const
{
    if (row < 0 || row >= int(m_view.size()))
        throw LirvenaError(QStringLiteral("%1: нет строки %2").arg(name()).arg(row));
    return m_view[row];
}

QVariant Dataset::storedValue(int stored, int field) const
{
    if (stored == m_editStored && stored >= 0 && m_dataColumn[field] >= 0)
        return m_buffer[field];
    const int c = m_dataColumn[field];
    const Column &col = m_columns[c];
    if (col.nulls[stored])
        return {};
    switch (m_fields[field].type) {
    case FieldType::Integer: return QVariant::fromValue<qint64>(col.nums[stored]);
    case FieldType::Currency: return QVariant::fromValue(Currency::fromRaw(col.nums[stored]));
    case FieldType::Date: return QDate::fromJulianDay(col.nums[stored]);
    case FieldType::Text: return col.texts[stored];
    }
    return {};
}

QVariant Dataset::lookupValue(int stored, const FieldDef &f) const
{
    const int keyField = fieldIndex(f.keyField);
    if (keyField < 0 || !f.lookupDataset || !f.lookupDataset->isOpen())
        return {};
    const QVariant key = fieldValue(stored, keyField);
    if (!key.isValid())
        return {};
    Dataset *other = f.lookupDataset;
    const int otherKey = other->fieldIndex(f.lookupKeyField);
    const int otherResult = other->fieldIndex(f.resultField);
    if (otherKey < 0 || otherResult < 0)
        return {};
    const int found = other->findStored(otherKey, key);
    if (found < 0)
        return {};
    QVariant v = other->fieldValue(found, otherResult);
    if (f.type == FieldType::Text && f.size > 0 && v.isValid())
        v = v.toString().left(f.size);
    return v;
}

QVariant Dataset::fieldValue(int stored, int field) const
{
    const FieldDef &f = m_fields[field];
    switch (f.kind) {
    case FieldKind::Data: return storedValue(stored, field);
    case FieldKind::Lookup: return lookupValue(stored, f);
    case FieldKind::Calculated: return f.calc ? f.calc(RowRef(this, stored)) : QVariant();
    }
    return {};
}

void Dataset::invalidateIndexes()
{
    m_indexes.clear();
    m_textIndexes.clear();
}

int Dataset::findStored(int field, const QVariant &key) const
{
    if (m_dataColumn[field] < 0) {
        const QVariant wanted =
            convertTo(m_fields[field].type, key, fieldTitle(m_fields[field].name));
        for (int s = 0; s < m_storedCount; ++s)
            if (compareSame(fieldValue(s, field), wanted) == 0)
                return s;
        return -1;
    }
    const Column &col = m_columns[m_dataColumn[field]];
    if (m_fields[field].type == FieldType::Text) {
        auto it = m_textIndexes.find(field);
        if (it == m_textIndexes.end()) {
            std::unordered_map<QString, int> index;
            index.reserve(m_storedCount);
            for (int s = m_storedCount - 1; s >= 0; --s)
                if (!col.nulls[s])
                    index[col.texts[s].toLower()] = s;
            it = m_textIndexes.emplace(field, std::move(index)).first;
        }
        const auto hit = it->second.find(key.toString().toLower());
        return hit == it->second.end() ? -1 : hit->second;
    }
    auto it = m_indexes.find(field);
    if (it == m_indexes.end()) {
        std::unordered_map<qint64, int> index;
        index.reserve(m_storedCount);
        for (int s = m_storedCount - 1; s >= 0; --s)
            if (!col.nulls[s])
                index[col.nums[s]] = s;
        it = m_indexes.emplace(field, std::move(index)).first;
    }
    qint64 k = 0;
    try {
        const QVariant conv =
            convertTo(m_fields[field].type, key, fieldTitle(m_fields[field].name));
        if (!conv.isValid())
            return -1;
        if (conv.metaType() == QMetaType::fromType<Currency>())
            k = conv.value<Currency>().raw();
        else if (conv.metaType().id() == QMetaType::QDate)
            k = conv.toDate().toJulianDay();
        else
            k = conv.toLongLong();
    } catch (const LirvenaError &) {
        return -1;
    }
    const auto hit = it->second.find(k);
    return hit == it->second.end() ? -1 : hit->second;
}

QVariant Dataset::value(int row, int field) const
{
    checkOpen();
    if (field < 0 || field >= fieldCount())
        throw LirvenaError(QStringLiteral("%1: нет поля %2").arg(name()).arg(field));
    return fieldValue(storedRow(row), field);
}

QVariant Dataset::value(int row, const QString &field) const
{
    const int f = fieldIndex(field);
    checkField(f, field);
    return value(row, f);
}

QString Dataset::displayText(int row, int field) const
{
    return displayTextOf(field, value(row, field));
}

QString Dataset::displayTextOf(int field, const QVariant &v) const
{
    if (!v.isValid())
        return {};
    const FieldDef &f = m_fields[field];
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        const Currency c = v.value<Currency>();
        if (f.displayFormat == QLatin1String(",0.00"))
            return c.toString(Currency::Format::Grouped2);
        if (f.displayFormat == QLatin1String("0"))
            return c.toString(Currency::Format::Whole);
        if (f.displayFormat.isEmpty())
            return c.toString(Currency::Format::General);
        return c.toString(Currency::Format::Fixed2);
    }
    if (v.metaType().id() == QMetaType::QDate)
        return Dates::toDisplay(v.toDate());
    return v.toString();
}

QVariant Dataset::value(const QString &field) const
{
    checkOpen();
    const int f = fieldIndex(field);
    checkField(f, field);
    if (m_current < 0)
        return {};
    return fieldValue(storedRow(m_current), f);
}

Currency Dataset::currency(const QString &field) const
{
    return currencyOf(value(field));
}

qint64 Dataset::integer(const QString &field) const
{
    return integerOf(value(field));
}

QString Dataset::text(const QString &field) const
{
    const QVariant v = value(field);
    if (v.metaType().id() == QMetaType::QDate)
        return Dates::toDisplay(v.toDate());
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().toString(Currency::Format::General);
    return v.toString();
}

QDate Dataset::date(const QString &field) const
{
    return value(field).toDate();
}

bool Dataset::isNull(const QString &field) const
{
    return !value(field).isValid();
}

// ---- Cursor -----------------------------------------------------------------------------------

void Dataset::emitCurrent()
{
    Q_EMIT currentChanged(m_current);
}

void Dataset::setCurrentRow(int row)
{
    checkOpen();
    if (m_view.empty()) {
        m_current = -1;
        m_eof = true;
        emitCurrent();
        return;
    }
    row = std::clamp(row, 0, int(m_view.size()) - 1);
    if (row != m_current && (m_state == State::Edit || m_state == State::Insert))
        post(); // leaving an edited row writes it
    m_eof = false;
    if (row == m_current)
        return;
    m_current = row;
    emitCurrent();
}

void Dataset::next()
{
    checkOpen();
    if (m_current + 1 >= int(m_view.size())) {
        m_eof = true;
        return;
    }
    setCurrentRow(m_current + 1);
}

void Dataset::prior()
{
    checkOpen();
    if (m_current > 0)
        setCurrentRow(m_current - 1);
}

bool Dataset::locate(const QString &field, const QVariant &value, bool partial)
{
    checkOpen();
    const int f = fieldIndex(field);
    checkField(f, field);
    if (m_fields[f].type == FieldType::Text) {
        const QString needle = value.toString();
        for (int r = 0; r < int(m_view.size()); ++r) {
            const QString v = fieldValue(m_view[r], f).toString();
            const bool hit = partial ? v.startsWith(needle, Qt::CaseInsensitive)
                                     : v.compare(needle, Qt::CaseInsensitive) == 0;
            if (hit) {
                setCurrentRow(r);
                return true;
            }
        }
        return false;
    }
    QVariant key;
    try {
        key = convertTo(m_fields[f].type, value, fieldTitle(m_fields[f].name));
    } catch (const LirvenaError &) {
        return false;
    }
    if (!key.isValid())
        return false;
    for (int r = 0; r < int(m_view.size()); ++r) {
        if (compareSame(fieldValue(m_view[r], f), key) == 0) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

// ---- Sort and filter --------------------------------------------------------------------------

void Dataset::rebuildView(qint64 keepRowId, int keepPos)
{
    m_view.clear();
    m_view.reserve(m_storedCount);
    if (m_filter) {
        // Comparisons of stored numbers and dates run on the raw columns; anything else
        // (texts, looked-up or calculated fields, a row being edited) through the values.
        std::function<bool(int)> fast;
        if (m_editStored < 0)
            fast = m_filter->compileRaw([this](int field, FilterExpr::RawField *out) {
                const int c = m_dataColumn[field];
                const FieldType type = m_fields[field].type;
                if (c < 0 || type == FieldType::Text || m_typePending[field]
                    || int(m_columns[c].nums.size()) < m_storedCount)
                    return false;
                out->nums = m_columns[c].nums.data();
                out->nulls = m_columns[c].nulls.data();
                out->type = type;
                return true;
            });
        for (int s = 0; s < m_storedCount; ++s) {
            const bool keep = fast ? fast(s) : m_filter->matches([this, s](int field) {
                return fieldValue(s, field);
            });
            if (keep)
                m_view.push_back(s);
        }
    } else {
        m_view.resize(m_storedCount);
        std::iota(m_view.begin(), m_view.end(), 0);
    }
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
                keys[i] = {!col.nulls[st], col.nulls[st] ? 0 : col.nums[st], st};
            }
            // Equal keys keep their order, as m_view held them in ascending stored order.
            std::sort(keys.begin(), keys.end(), [asc](const Key &a, const Key &b) {
                if (a.notNull != b.notNull)
                    return asc ? !a.notNull : a.notNull;
                if (a.value != b.value)
                    return asc ? a.value < b.value : a.value > b.value;
                return a.stored < b.stored;
            });
            for (size_t i = 0; i < keys.size(); ++i)
                m_view[i] = keys[i].stored;
        } else {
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
        m_current = std::clamp(keepPos, 0, int(m_view.size()) - 1);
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
    if (isOpen() && !expression.trimmed().isEmpty())
        parsed = parseFilter(expression);
    if (m_state == State::Edit || m_state == State::Insert)
        post();
    m_filter = std::move(parsed);
    m_filterText = expression.trimmed();
    if (isOpen()) {
        const qint64 keep = (m_current >= 0 && m_rowIdColumn >= 0) ? currentRowId() : -1;
        rebuildView(keep, 0);
        Q_EMIT reset();
        emitCurrent();
    }
}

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
