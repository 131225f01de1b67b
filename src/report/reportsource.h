#pragma once
// Where a report band reads its rows: the small interface the engine binds to, and rows held
// in memory. The engine reads rows by position in their shown order and never moves a cursor.
#include "reportvalue.h"

#include <QStringList>
#include <vector>

class ReportDataSource
{
public:
    virtual ~ReportDataSource() = default;
    virtual int rowCount() const = 0;
    virtual QStringList fieldNames() const = 0;
    // -1 when the source has no such field. Exact names first, then ignoring case, as the
    // database itself compares names.
    virtual int fieldIndex(const QString &name) const;
    virtual ReportValue value(int row, int field) const = 0;
};

// Rows kept in memory: the tests' fixtures and reports built from computed figures.
class MemorySource : public ReportDataSource
{
public:
    explicit MemorySource(const QStringList &fields) : m_fields(fields) {}
    void addRow(std::vector<ReportValue> row);

    int rowCount() const override { return int(m_rows.size()); }
    QStringList fieldNames() const override { return m_fields; }
    ReportValue value(int row, int field) const override;

private:
    QStringList m_fields;
    std::vector<std::vector<ReportValue>> m_rows;
};
