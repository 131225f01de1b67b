/*
 * Writes the rows a dataset currently shows into an Excel book. An optional title comes first,
 * then a frozen row of column titles, then one sheet row per dataset row. Each cell is written
 * according to its field's type and number format.
 */
#include "datasetxlsx.h"

#include "dataset.h"

#include "core/currency.h"
#include "core/xlsxbook.h"

namespace {

// Excel's code for a display format of the data module.
QString numberFormat(const FieldDef &def)
{
    // The data module's grouped two-decimal format maps to Excel's; any other format passes as it
    // stands, and an Integer field without one gets "0".
    if (def.displayFormat == QLatin1String(",0.00"))
        return QStringLiteral("#,##0.00");
    if (!def.displayFormat.isEmpty())
        return def.displayFormat;
    return def.type == FieldType::Integer ? QStringLiteral("0") : QString();
}

} // namespace

void exportDatasetXlsx(const QString &path, const QString &title, const Dataset &dataset,
                       const std::vector<XlsxListColumn> &columns)
{
    XlsxBook book(path);
    int row = 0;
    if (!title.isEmpty()) {
        book.writeText(row, 0, title, XlsxBook::Look::Title);
        // Moving two rows down leaves one blank row between the title and the headers.
        row += 2;
    }
    std::vector<int> fields;
    std::vector<QString> formats;
    for (int c = 0; c < int(columns.size()); ++c) {
        const int f = dataset.fieldIndex(columns[c].field);
        fields.push_back(f);
        formats.push_back(f >= 0 ? numberFormat(dataset.field(f)) : QString());
        book.writeText(row, c, columns[c].title, XlsxBook::Look::Header);
    }
    ++row;
    // Freezes every row written so far, the title included, so the headers stay in view while
    // scrolling.
    book.freezeRows(row);
    const int count = dataset.rowCount();
    for (int r = 0; r < count; ++r, ++row) {
        for (int c = 0; c < int(columns.size()); ++c) {
            // A column whose field the dataset lacks stays blank, as does a null value.
            if (fields[c] < 0)
                continue;
            const QVariant v = dataset.value(r, fields[c]);
            if (v.isNull())
                continue;
            switch (dataset.field(fields[c]).type) {
            case FieldType::Integer:
                book.writeNumber(row, c, double(v.toLongLong()), formats[c]);
                break;
            case FieldType::Currency:
                book.writeNumber(row, c, v.value<Currency>().toDouble(), formats[c]);
                break;
            case FieldType::Date:
                book.writeDate(row, c, v.toDate());
                break;
            case FieldType::Text:
                book.writeText(row, c, v.toString());
                break;
            }
        }
    }
    book.save();
}
