// The Excel book of a prepared report: what the printout shows, but with numbers and dates
// that a spreadsheet can count with. The rows come from the same data tables as the CSV.
#include "report.h"

#include "core/xlsxbook.h"

#include <algorithm>

namespace {

// Tolerance, in millimetres and in points, for comparing positions and font sizes. Rounding noise
// in template numbers then does not decide an order.
constexpr double kEpsilon = 1e-6;

// Excel's code for the way a column prints its numbers.
QString numberFormat(const DisplayFormat &format, const ReportValue &value)
{
    // Fixed gives a pattern with that many decimal places: precision 2 gives "0.00", and precision
    // 0 gives "0".
    switch (format.kind()) {
    case DisplayFormat::Kind::Fixed:
        return format.precision() > 0
                   ? QStringLiteral("0.") + QString(format.precision(), u'0')
                   : QStringLiteral("0");
    case DisplayFormat::Kind::Whole:
        return QStringLiteral("0");
    case DisplayFormat::Kind::None:
    case DisplayFormat::Kind::Text:
        break;
    }
    // Without a numeric display format, an integer value still gets "0", and a decimal gets an
    // empty code, which leaves its format to XlsxBook.
    return value.type() == ReportValue::Type::Integer ? QStringLiteral("0") : QString();
}

// The one expression of a text that shows nothing else (blanks aside), or null.
const ReportExpr *soleExpression(const ReportObject &o)
{
    // A second expression, or any literal part that is not blank, rules the object out. Blanks
    // around a single expression still let that expression through.
    const ReportExpr *sole = nullptr;
    for (const TextPart &part : o.parts) {
        if (part.expr) {
            if (sole)
                return nullptr;
            sole = part.expr.get();
        } else if (!part.literal.trimmed().isEmpty()) {
            return nullptr;
        }
    }
    return sole;
}

bool hasSum(const ReportExpr &e)
{
    // Recurses through both operands, so a sum nested inside a larger expression, such as a sum
    // times a rate, still counts.
    return e.kind == ReportExpr::Kind::Sum || (e.left && hasSum(*e.left))
           || (e.right && hasSum(*e.right));
}

bool isHeader(const ReportObject &o)
{
    // Column titles are recognised by layout alone: a visible framed text with no expression, or
    // with one literal part at most.
    return o.kind == ReportObject::Kind::Text && o.visible && o.style.frameSides != 0
           && o.isConstant();
}

// Writes values of report objects into the book.
class XlsxWriter
{
public:
    XlsxWriter(XlsxBook &book, EvalContext &ctx) : m_book(book), m_ctx(ctx) {}

    QString printed(const ReportObject &o)
    {
        QString text;
        for (const TextPart &part : o.parts)
            text += part.expr ? o.format.apply(evalReportExpr(*part.expr, m_ctx)) : part.literal;
        return text.trimmed();
    }

    // An object's value in a cell: typed when the object shows one expression alone.
    void cell(int row, int column, const ReportObject &o,
              XlsxBook::Look look = XlsxBook::Look::Plain)
    {
        const ReportExpr *sole = soleExpression(o);
        // Mixed text or several expressions cannot give a typed cell, so the printed string is
        // written instead.
        if (!sole) {
            m_book.writeText(row, column, printed(o), look);
            return;
        }
        const ReportValue v = evalReportExpr(*sole, m_ctx);
        switch (v.type()) {
        case ReportValue::Type::Null:
            // An empty plain cell is left unwritten. Styled cells such as headers and totals are
            // still written, so their look covers the cell.
            if (look != XlsxBook::Look::Plain)
                m_book.writeText(row, column, {}, look);
            break;
        case ReportValue::Type::Integer:
        case ReportValue::Type::Decimal:
            // Both numeric kinds go through toDecimal, so integers and decimals become doubles in
            // the same way. The Excel format code comes from the object's display format.
            m_book.writeNumber(row, column, v.toDecimal().toDouble(), numberFormat(o.format, v),
                               look);
            break;
        case ReportValue::Type::Date:
            m_book.writeDate(row, column, v.toDate(), look);
            break;
        case ReportValue::Type::Text:
            m_book.writeText(row, column, v.toString().trimmed(), look);
            break;
        }
    }

private:
    XlsxBook &m_book;
    EvalContext &m_ctx;
};

// A visible data-band text placed as a spreadsheet column. Its left and right edges, in
// millimetres, are used to match column titles and totals to it.
struct Column {
    const ReportObject *object = nullptr;
    double left = 0;
    double right = 0;
};

std::vector<const ReportObject *> visibleTexts(const std::vector<ReportObject> &objects)
{
    std::vector<const ReportObject *> texts;
    for (const ReportObject &o : objects) {
        if (o.kind == ReportObject::Kind::Text && o.visible)
            texts.push_back(&o);
    }
    return texts;
}

} // namespace

void Report::exportXlsx(const QString &path) const
{
    // dataTables is called before the template check, so an unprepared report fails with that
    // error first.
    const std::vector<DataTable> tables = dataTables(); // throws when nothing is prepared
    if (!m_template)
        throw LirvenaError(QStringLiteral("Отчет, открытый из файла, не выгружается в Excel: "
                                          "подготовьте его заново из окна программы"));
    const ReportTemplate &t = *m_template;
    XlsxBook book(path);

    // One evaluation source per bound dataset, each starting at row -1. The indices match
    // table.slot, which the row loop below moves.
    std::vector<EvalContext::Source> sources;
    for (const auto &s : m_boundSources)
        sources.push_back({s.get(), -1});
    EvalContext ctx;
    ctx.variables = &m_boundVariables;
    ctx.sources = &sources;
    ctx.aggregates = &m_aggregateValues;
    ctx.now = m_preparedAt;
    XlsxWriter writer(book, ctx);

    // The title is the largest text of the title band; the lines right under it that are
    // not column titles give the period.
    const ReportBand *titleBand = t.band(ReportBand::Type::Title);
    std::vector<const ReportObject *> used;
    int row = 0;
    if (titleBand) {
        const auto texts = visibleTexts(titleBand->objects);
        const ReportObject *title = nullptr;
        double headerTop = titleBand->height;
        for (const ReportObject *o : texts) {
            // The largest font wins. The epsilon keeps the first of two equal sizes, so order in
            // the band breaks ties.
            if (!title || o->style.fontSize > title->style.fontSize + kEpsilon)
                title = o;
            // headerTop ends at the top of the highest column title in the band, or at the band
            // height when there is none. It bounds the period lines from below.
            if (isHeader(*o))
                headerTop = qMin(headerTop, o->rect.top());
        }
        // A framed constant is a column title, so a band whose largest text is one gets no title
        // row.
        if (title && !isHeader(*title)) {
            book.writeText(row++, 0, writer.printed(*title), XlsxBook::Look::Title);
            used.push_back(title);
            std::vector<const ReportObject *> period;
            for (const ReportObject *o : texts) {
                // A text counts as period when it starts no more than half a millimetre above the
                // title's bottom and above the first column title.
                if (o != title && !isHeader(*o) && o->rect.top() >= title->rect.bottom() - 0.5
                    && o->rect.top() < headerTop - kEpsilon)
                    period.push_back(o);
            }
            std::stable_sort(period.begin(), period.end(), [](auto a, auto b) {
                return a->rect.top() < b->rect.top();
            });
            for (const ReportObject *o : period) {
                const QString text = writer.printed(*o);
                // Recorded as used even when it prints empty, so the page dump below does not
                // repeat it.
                used.push_back(o);
                if (!text.isEmpty())
                    book.writeText(row++, 0, text, XlsxBook::Look::Subtitle);
            }
        }
    }
    if (row > 0)
        ++row; // a blank line before the table

    // Column titles are the framed constant texts of the title and page header standing
    // over a column; two levels are joined.
    std::vector<const ReportObject *> headers;
    for (const ReportBand &band : t.bands) {
        if (band.type != ReportBand::Type::Title && band.type != ReportBand::Type::PageHeader)
            continue;
        for (const ReportObject *o : visibleTexts(band.objects)) {
            if (isHeader(*o))
                headers.push_back(o);
        }
    }

    std::vector<Column> lastColumns;
    int lastRows = 0;
    bool anyTable = false;
    for (const DataTable &table : tables) {
        std::vector<Column> columns;
        for (const ReportObject *o : visibleTexts(table.band->objects))
            columns.push_back({o, o->rect.left(), o->rect.right()});
        if (columns.empty())
            continue;
        std::stable_sort(columns.begin(), columns.end(),
                         [](const Column &a, const Column &b) { return a.left < b.left; });
        // From the second table on, one blank row separates each table from the previous one.
        if (anyTable)
            ++row;
        anyTable = true;
        const int headerRow = row;
        for (int c = 0; c < int(columns.size()); ++c) {
            // A title stands over a column when its horizontal span contains the column's
            // midpoint. All such titles, in band order, become the levels joined by commas: a
            // column 20–40 mm has midpoint 30 and takes every title spanning 30.
            const double middle = (columns[c].left + columns[c].right) / 2;
            QStringList levels;
            for (const ReportObject *h : headers) {
                if (h->rect.left() <= middle && middle <= h->rect.right()) {
                    const QString text = h->text.simplified();
                    if (!text.isEmpty())
                        levels << text;
                }
            }
            // Without a title, a column showing a lone field expression is titled with the field's
            // name; otherwise its header cell stays empty.
            if (levels.isEmpty()) {
                const ReportExpr *sole = soleExpression(*columns[c].object);
                if (sole && sole->kind == ReportExpr::Kind::Field)
                    levels << sole->field;
            }
            book.writeText(row, c, levels.join(QStringLiteral(", ")), XlsxBook::Look::Header);
        }
        ++row;
        // After the ++row above, the first test is always true, so this freezes the header only
        // while lastColumns is empty, that is, for the first table written.
        if (headerRow == row - 1 && lastColumns.empty())
            book.freezeRows(row);
        const int count = table.source->rowCount();
        for (int r = 0; r < count; ++r, ++row) {
            // Moves this table's source to row r before its cells are evaluated. ctx.line counts
            // from 1.
            sources[table.slot].row = r;
            ctx.line = r + 1;
            for (int c = 0; c < int(columns.size()); ++c)
                writer.cell(row, c, *columns[c].object);
        }
        lastColumns = std::move(columns);
        lastRows = count;
    }

    // The totals of the summary stand under the column their right edge meets.
    const ReportBand *summary = t.band(ReportBand::Type::Summary);
    if (summary && !lastColumns.empty()) {
        // Totals are evaluated with line set to the row count of the last table, the one they are
        // placed under.
        ctx.line = lastRows;
        const auto texts = visibleTexts(summary->objects);
        std::vector<const ReportObject *> sums;
        for (const ReportObject *o : texts) {
            const ReportExpr *sole = soleExpression(*o);
            if (sole && hasSum(*sole))
                sums.push_back(o);
        }
        if (!sums.empty()) {
            std::vector<int> taken;
            for (const ReportObject *o : sums) {
                int best = -1;
                for (int c = 0; c < int(lastColumns.size()); ++c) {
                    const Column &col = lastColumns[c];
                    // A total fits a column whose right edge lies inside the total's span, with up
                    // to 1 mm allowed past the total's right edge. Of those, the nearest right
                    // edge wins: for a total spanning 150–180 mm and columns ending at 160 and
                    // 180.5, the second is 0.5 mm away and is chosen.
                    if (col.right < o->rect.left() + kEpsilon
                        || col.right > o->rect.right() + 1.0)
                        continue;
                    if (best < 0 || qAbs(col.right - o->rect.right())
                                        < qAbs(lastColumns[best].right - o->rect.right()))
                        best = c;
                }
                if (best < 0)
                    continue;
                writer.cell(row, best, *o, XlsxBook::Look::Total);
                taken.push_back(best);
            }
            // The words of the summary on the line of the sums name the row.
            const ReportObject *first = sums.front();
            // The label is made from the summary texts that are not sums and that overlap the
            // first sum's row vertically, joined in band order.
            QStringList words;
            for (const ReportObject *o : texts) {
                if (std::find(sums.begin(), sums.end(), o) != sums.end())
                    continue;
                if (o->rect.top() < first->rect.bottom() && first->rect.top() < o->rect.bottom())
                    words << writer.printed(*o);
            }
            QString label = words.join(u' ').simplified();
            if (label.isEmpty())
                label = QStringLiteral("Итого");
            // The label goes to the first column no total took. The other free cells get the Total
            // look with no text, so the whole row is styled.
            int at = 0;
            while (std::find(taken.begin(), taken.end(), at) != taken.end())
                ++at;
            if (at < int(lastColumns.size()))
                book.writeText(row, at, label, XlsxBook::Look::Total);
            for (int c = 0; c < int(lastColumns.size()); ++c) {
                if (c != at && std::find(taken.begin(), taken.end(), c) == taken.end())
                    book.writeText(row, c, {}, XlsxBook::Look::Total);
            }
            ++row;
        }
    }

    // Reached when no data band had a visible text. The page's texts and its charts are written
    // instead of a table.
    if (!anyTable) {
        // No table: the texts of the page line by line, label and value side by side.
        std::vector<const ReportObject *> texts = visibleTexts(t.pageObjects);
        if (titleBand) {
            for (const ReportObject *o : visibleTexts(titleBand->objects)) {
                if (std::find(used.begin(), used.end(), o) == used.end())
                    texts.push_back(o);
            }
        }
        std::stable_sort(texts.begin(), texts.end(), [](auto a, auto b) {
            return a->rect.top() < b->rect.top();
        });
        for (size_t i = 0; i < texts.size();) {
            std::vector<const ReportObject *> line{texts[i]};
            size_t j = i + 1;
            // Texts whose tops lie more than half a millimetre above the first one's bottom share
            // its line. The line is then put in order from left to right.
            while (j < texts.size() && texts[j]->rect.top() < texts[i]->rect.bottom() - 0.5)
                line.push_back(texts[j++]);
            std::stable_sort(line.begin(), line.end(), [](auto a, auto b) {
                return a->rect.left() < b->rect.left();
            });
            int c = 0;
            for (const ReportObject *o : line) {
                // Blank constant texts are skipped so they take no column, and c counts only the
                // cells written.
                if (!o->isConstant() || !o->text.trimmed().isEmpty())
                    writer.cell(row, c++, *o);
            }
            if (c > 0)
                ++row;
            i = j;
        }
        // Then the figures of each chart under its title.
        const PreparedReport &p = prepared();
        for (const ChartData &chart : p.charts) {
            ++row;
            if (chart.spec && !chart.spec->title.isEmpty())
                book.writeText(row++, 0, chart.spec->title, XlsxBook::Look::Subtitle);
            // The label is reread from the chart's source where possible, so a date label becomes
            // a real date cell. Otherwise the prepared label string is written.
            const auto src = chart.spec ? m_sources.value(chart.spec->dataset) : nullptr;
            const int label = src ? src->fieldIndex(chart.spec->labelField) : -1;
            for (int i = 0; i < int(chart.values.size()); ++i, ++row) {
                const ReportValue v = label >= 0 && i < src->rowCount() ? src->value(i, label)
                                                                        : ReportValue();
                if (v.type() == ReportValue::Type::Date)
                    book.writeDate(row, 0, v.toDate());
                else
                    book.writeText(row, 0, i < chart.labels.size() ? chart.labels[i] : QString());
                // Chart values are written as doubles with two decimals, whatever format the
                // source uses.
                book.writeNumber(row, 1, chart.values[i], QStringLiteral("0.00"));
            }
        }
    }
    book.save();
}
