#pragma once
// A report's rows read from a program dataset (the report module binds its datasets through
// it; the engine itself knows only ReportDataSource).
#include "reportsource.h"

#include <QPointer>

class Dataset;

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
