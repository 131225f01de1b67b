#include "reportsource.h"

#include "db/dataset.h"

int ReportDataSource::fieldIndex(const QString &name) const
{
    const QStringList names = fieldNames();
    const int exact = int(names.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void MemorySource::addRow(std::vector<ReportValue> row)
{
    row.resize(m_fields.size());
    m_rows.push_back(std::move(row));
}

ReportValue MemorySource::value(int row, int field) const
{
    return m_rows.at(row).at(field);
}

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
    return exact >= 0 ? exact : ReportDataSource::fieldIndex(name);
}

ReportValue DatasetSource::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= m_dataset->fieldCount())
        return {};
    const QVariant v = m_dataset->value(row, field);
    if (v.isNull())
        return {};
    switch (m_dataset->field(field).type) {
    case FieldType::Integer:
        return ReportValue::integer(v.toLongLong());
    case FieldType::Currency:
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
