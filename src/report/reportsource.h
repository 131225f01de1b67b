#pragma once
// Where a report band reads its rows: a dataset of the program or rows held in memory.
// The report never moves a dataset's cursor; it reads rows by position in their shown order.
#include "reportvalue.h"

#include <QPointer>
#include <QStringList>
#include <vector>

class Dataset;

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

// A program dataset in its current sort order and filter, with its lookup and calculated
// fields. The dataset must stay as it is while the report's pages are used: they are laid
// out from its rows when they are asked for. A dataset closed or gone since reads as no rows.
class DatasetSource : public ReportDataSource
{
public:
    explicit DatasetSource(const Dataset &dataset);

    int rowCount() const override;
    QStringList fieldNames() const override;
    int fieldIndex(const QString &name) const override;
    ReportValue value(int row, int field) const override;

private:
    QPointer<const Dataset> m_dataset;
};
