/*
 * Reads values out of a snapshot stored column by column and moves one shared cursor over its
 * visible rows. Each read goes from a visible position through m_view to a stored row. From there
 * the field's kind decides the source: the column store or the edit buffer, a row of another
 * dataset, or a calculation handed a RowRef. Searches of data fields use hash indexes built on
 * first use and dropped by invalidateIndexes. Lookup and calculated definitions are kept in
 * m_derived so they outlive a close, and they join m_fields at once only on an open dataset.
 * Moving the cursor off a row in Edit or Insert posts that row first.
 */
#include "dataset.h"
#include "datasetvalue.h"
#include "filterexpr.h"
#include "database.h"
#include "core/dates.h"
#include "core/error.h"

using namespace DatasetValue;

// ---- RowRef ----------------------------------------------------------------------------------

QVariant RowRef::value(const QString &field) const
{
    // RowRef holds a stored row, not a visible position, so a calculation also works on rows the
    // filter hides.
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
    // A null column value, a lookup with no matching row and a null key all come back as an
    // invalid QVariant, so each reads as null here.
    return !value(field).isValid();
}

// ---- Dataset: definition ----------------------------------------------------------------------

Dataset::Dataset(Database &db, const QString &name, QObject *parent) : QObject(parent), m_db(db)
{
    // The name is kept only as the objectName, which name() returns and error messages quote.
    setObjectName(name);
}

Dataset::~Dataset() = default;

void Dataset::setTable(const QString &table, const QString &orderBy)
{
    m_table = table;
    m_orderBy = orderBy;
    // Clearing the SQL leaves the table as the only source; setSql clears the table in turn, so
    // whichever was set last is used.
    m_sql.clear();
}

void Dataset::setSql(const QString &sql)
{
    m_sql = sql;
    m_table.clear();
}

void Dataset::setParam(const QString &name, const QVariant &value)
{
    // Parameters are keyed without the leading colon, so setParam(":id", 5) and setParam("id", 5)
    // set the same entry.
    QString key = name;
    if (key.startsWith(u':'))
        key.remove(0, 1);
    m_params[key] = value;
}

void Dataset::setFieldType(const QString &name, FieldType type)
{
    // Keyed by the lower-case name, so "Qty" and "qty" declare the same column.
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
    // The definition goes into m_derived so a later open can add it again; on an open dataset it
    // also joins the end of m_fields now.
    m_derived.push_back(f);
    if (isOpen())
        m_fields.push_back(f);
    // Our looked-up values follow the other dataset's rows.
    const auto changed = &Dataset::onLookupSourceChanged;
    // UniqueConnection stops a second lookup field on the same source from connecting the slot
    // again, so each change raises derivedChanged only once.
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
    // The kept definition of a lookup or calculated field is changed too, so the format outlives a
    // close and re-open.
    for (auto &f : m_derived)
        if (f.name.compare(field, Qt::CaseInsensitive) == 0)
            f.displayFormat = format;
    // A field not in m_fields now, as any field of a closed dataset is, has its format held in
    // m_pendingFormats under its lower-case name.
    const int i = fieldIndex(field);
    if (i >= 0)
        m_fields[i].displayFormat = format;
    else
        m_pendingFormats[field.toLower()] = format;
}

// ---- Fields and values ------------------------------------------------------------------------

int Dataset::fieldIndex(const QString &name) const
{
    // The search is linear and ignores case; when two names differ only in case, the first one
    // wins.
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
    // Visible positions run from 0 to rowCount()-1; with 3 visible rows, a row of 3 or -1 throws
    // here rather than indexing m_view.
    if (row < 0 || row >= int(m_view.size()))
        throw LirvenaError(QStringLiteral("%1: нет строки %2").arg(name()).arg(row));
    return m_view[row];
}

QVariant Dataset::storedValue(int stored, int field) const
{
    // The row being edited reads its data fields from m_buffer, so unposted values show to every
    // reader, calculations included. The stored >= 0 test keeps a row of -1 from matching when
    // nothing is edited.
    if (stored == m_editStored && stored >= 0 && m_dataColumn[field] >= 0)
        return m_buffer[field];
    const int c = m_dataColumn[field];
    const Column &col = m_columns[c];
    if (col.nulls[stored])
        return {};
    // nums holds every type other than text: currency as its raw integer, which Currency::fromRaw
    // restores, and a date as its Julian day, so 2451545 reads back as 2000-01-01.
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
    // Any missing piece gives an invalid QVariant, which reads as null rather than throwing: an
    // unknown key field, a closed or absent source, a null key, unknown source fields or no
    // matching row.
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
    // The search covers the other dataset's stored rows, so a row that its filter hides still
    // supplies the value.
    const int found = other->findStored(otherKey, key);
    if (found < 0)
        return {};
    QVariant v = other->fieldValue(found, otherResult);
    // Only text results are cut: with size 3, a looked-up "Paris" becomes "Par".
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
    // The calculation reads other fields through this same fieldValue, so a calculation that reads
    // its own field would call itself again.
    case FieldKind::Calculated: return f.calc ? f.calc(RowRef(this, stored)) : QVariant();
    }
    return {};
}

void Dataset::invalidateIndexes()
{
    // The next findStored rebuilds each index from the current columns.
    m_indexes.clear();
    m_textIndexes.clear();
}

int Dataset::findStored(int field, const QVariant &key) const
{
    // A lookup or calculated field has no column to index, so the key is converted to the field's
    // type and compared with every stored row in turn.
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
            // The index is built from the last stored row back, so the earliest row overwrites the
            // later ones: with "ABC" in row 2 and "abc" in row 5, the key "abc" gives 2. Null rows
            // are left out.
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
        // Built the same way, so the first stored row holding a value wins.
        for (int s = m_storedCount - 1; s >= 0; --s)
            if (!col.nulls[s])
                index[col.nums[s]] = s;
        it = m_indexes.emplace(field, std::move(index)).first;
    }
    qint64 k = 0;
    try {
        // The key is turned into the form nums stores (currency raw, Julian day or plain integer).
        // A key that converts to null, or that convertTo refuses with LirvenaError, counts as not
        // found instead of throwing.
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
    // The checks run in this order: open, then field index, then row position.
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
    // ",0.00" groups thousands and "0" shows whole units. Empty uses the general form, and any
    // other format, including the "0.00" that derived currency fields get, shows two fixed
    // decimals.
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
    // With no current row, every current-row accessor reads null instead of throwing; an unknown
    // field still throws.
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
    // Unlike displayText, this ignores the display format: currency is always in the general form,
    // and dates always go through Dates::toDisplay.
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
    // An empty view leaves no row. The cursor becomes -1, eof is set, and currentChanged fires
    // even when the cursor was already -1.
    if (m_view.empty()) {
        m_current = -1;
        m_eof = true;
        emitCurrent();
        return;
    }
    // Out-of-range rows are clamped: with 5 rows, both 99 and last() go to 4, and -3 goes to 0.
    row = std::clamp(row, 0, int(m_view.size()) - 1);
    // The post comes before the move, so if it throws, the cursor stays on the edited row and eof
    // is unchanged.
    if (row != m_current && (m_state == State::Edit || m_state == State::Insert))
        post(); // leaving an edited row writes it
    // eof clears even when the row is the same, so first() on an already-first row resets eof
    // after next() ran past the end.
    m_eof = false;
    if (row == m_current)
        return;
    m_current = row;
    emitCurrent();
}

void Dataset::next()
{
    checkOpen();
    // At the last row the cursor stays put and only eof is set, which ends a loop of next() calls
    // that checks eof().
    if (m_current + 1 >= int(m_view.size())) {
        m_eof = true;
        return;
    }
    setCurrentRow(m_current + 1);
}

void Dataset::prior()
{
    checkOpen();
    // At row 0 this does nothing; there is no flag for the start.
    if (m_current > 0)
        setCurrentRow(m_current - 1);
}

bool Dataset::locate(const QString &field, const QVariant &value, bool partial)
{
    checkOpen();
    const int f = fieldIndex(field);
    checkField(f, field);
    // The text search is linear over visible rows and ignores case. A partial "ab" finds "Abc",
    // and an empty partial value matches the first row.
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
        // Visible rows are searched in their current sorted and filtered order, so the first match
        // in that order becomes current.
        if (compareSame(fieldValue(m_view[r], f), key) == 0) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}
