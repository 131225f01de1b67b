// CSV of a prepared report: owners take these figures into spreadsheets, so the rows are
// the report's own data, not its printed texts.
#include "report.h"

#include "core/csv.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/outputguard.h"

#include <QSaveFile>

namespace {

// Empty values, numbers and dates are written bare: integers as they are, decimals with four
// places, dates as YYYY-MM-DD. Only texts go through Csv::field.
QString csvCell(const ReportValue &v)
{
    switch (v.type()) {
    case ReportValue::Type::Null:
        return {};
    case ReportValue::Type::Integer:
        return QString::number(v.toInteger());
    case ReportValue::Type::Decimal:
        return v.toDecimal().toString(Currency::Format::Plain4);
    case ReportValue::Type::Date:
        return Dates::toSql(v.toDate());
    case ReportValue::Type::Text:
        break;
    }
    return Csv::field(v.toString());
}

void addLine(QByteArray &out, const QStringList &cells)
{
    out += Csv::line(cells).toUtf8();
}

// Walks the whole tree and appends each field of this dataset once, in first-seen order: ds."Qty"
// * ds."Price" + ds."Qty" gives Qty, Price. Fields of other datasets are left out.
void collectFields(const ReportExpr &e, const QString &dataset, QStringList &fields)
{
    if (e.kind == ReportExpr::Kind::Field && e.name == dataset && !fields.contains(e.field))
        fields.append(e.field);
    if (e.left)
        collectFields(*e.left, dataset, fields);
    if (e.right)
        collectFields(*e.right, dataset, fields);
}

} // namespace

QByteArray Report::csv() const
{
    prepared(); // throws when there is nothing prepared
    if (!m_template)
        return m_loadedCsv; // read from a file, without its data
    const std::vector<DataTable> tables = dataTables();
    const ReportTemplate &t = *m_template;
    QByteArray out;
    bool rows = false;
    // Each data band gives one block: a header of the fields that its visible objects' expressions
    // read from the band's dataset, then every row of the source. A band that reads no fields
    // gives no block.
    for (const DataTable &table : tables) {
        const ReportBand &band = *table.band;
        QStringList fields;
        for (const ReportObject &o : band.objects) {
            if (!o.visible)
                continue;
            for (const TextPart &part : o.parts) {
                if (part.expr)
                    collectFields(*part.expr, band.dataset, fields);
            }
        }
        const auto &source = table.source;
        if (fields.isEmpty())
            continue;
        std::vector<int> index;
        for (const QString &f : fields)
            index.push_back(source->fieldIndex(f));
        if (rows)
            out += "\r\n"; // a second data band: its own header after a blank line
        rows = true;
        QStringList header;
        for (const QString &f : fields)
            header << csvCell(ReportValue::text(f));
        addLine(out, header);
        const int count = source->rowCount();
        for (int r = 0; r < count; ++r) {
            QStringList cells;
            for (int i : index)
                cells << (i >= 0 ? csvCell(source->value(r, i)) : QString());
            addLine(out, cells);
        }
    }
    // Rows from any data band win: charts and variables are then not written.
    if (rows)
        return out;

    std::vector<const ReportObject *> charts;
    auto findCharts = [&](const std::vector<ReportObject> &objects) {
        for (const ReportObject &o : objects) {
            if (o.kind == ReportObject::Kind::Chart && o.visible)
                charts.push_back(&o);
        }
    };
    findCharts(t.pageObjects);
    for (const ReportBand &band : t.bands)
        findCharts(band.objects);
    if (!charts.empty()) {
        addLine(out, {QStringLiteral("Chart"), QStringLiteral("Label"), QStringLiteral("Value")});
        // Charts are numbered from 1 in template order, page objects before bands. A chart whose
        // dataset is not bound is skipped but keeps its number.
        for (int c = 0; c < int(charts.size()); ++c) {
            const ChartSpec &spec = *charts[c]->chart;
            const auto source = m_sources.value(spec.dataset);
            if (!source)
                continue;
            const int label = source->fieldIndex(spec.labelField);
            const int value = source->fieldIndex(spec.valueField);
            for (int r = 0; r < source->rowCount(); ++r) {
                addLine(out, {QString::number(c + 1),
                              label >= 0 ? csvCell(source->value(r, label)) : QString(),
                              value >= 0 ? csvCell(source->value(r, value)) : QString()});
            }
        }
        return out;
    }

    // Variables are listed in the template's order, each with its set value; a name never set
    // gives a default-constructed ReportValue.
    addLine(out, {QStringLiteral("name"), QStringLiteral("value")});
    for (const QString &name : t.variables)
        addLine(out, {csvCell(ReportValue::text(name)), csvCell(m_variables.value(name))});
    return out;
}

void Report::exportCsv(const QString &path) const
{
    // A refused target throws before anything is built or opened.
    OutputGuard::refuse(path);
    const QByteArray data = csv();
    // The CSV is built before the file opens, and QSaveFile replaces the target only on commit, so
    // any failure leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw LirvenaError(
            QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}
