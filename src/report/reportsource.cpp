/*
 * Finds a field's column by name and keeps in-memory rows sized to the field list.
 */
#include "reportsource.h"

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
    // Out-of-range row or field indexes throw std::out_of_range through at().
    return m_rows.at(row).at(field);
}
