/*
 * Adapts a Dataset to the report engine's row-and-field interface through a QPointer, so a
 * destroyed dataset reads as empty. value() converts each field by its declared type into a
 * ReportValue. Null values and out-of-range indexes become an empty ReportValue.
 */
#include "datasetsource.h"

#include "db/dataset.h"

DatasetSource::DatasetSource(const Dataset &dataset) : m_dataset(&dataset) {}

int DatasetSource::rowCount() const
{
    return m_dataset && m_dataset->isOpen() ? m_dataset->rowCount() : 0;
}

QStringList DatasetSource::fieldNames() const
{
    return m_dataset ? m_dataset->fieldNames() : QStringList();
}

int DatasetSource::fieldIndex(const QString &name) const
{
    if (!m_dataset)
        return -1;
    const int exact = m_dataset->fieldIndex(name);
    // A name with no exact match falls back to the base class's lookup.
    return exact >= 0 ? exact : ReportDataSource::fieldIndex(name);
}

ReportValue DatasetSource::value(int row, int field) const
{
    // rowCount() is 0 for a missing or closed dataset, so the row check also keeps a null
    // m_dataset from being dereferenced.
    if (row < 0 || row >= rowCount() || field < 0 || field >= m_dataset->fieldCount())
        return {};
    const QVariant v = m_dataset->value(row, field);
    if (v.isNull())
        return {};
    switch (m_dataset->field(field).type) {
    case FieldType::Integer:
        return ReportValue::integer(v.toLongLong());
    case FieldType::Currency:
        // A Currency field becomes a decimal only when the variant really holds a Currency. Any
        // other content goes through fromVariant.
        if (v.userType() == qMetaTypeId<Currency>())
            return ReportValue::decimal(v.value<Currency>());
        return ReportValue::fromVariant(v);
    case FieldType::Text:
        return ReportValue::text(v.toString());
    case FieldType::Date:
        return ReportValue::date(v.toDate());
    }
    return ReportValue::fromVariant(v);
}
