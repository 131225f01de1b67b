#include "report.h"

#include "preparedfile.h"
#include "reportfit.h"
#include "reporttemplates.h"
#include "reportpdf.h"
#include "reportscene.h"

#include "core/error.h"
#include "core/outputguard.h"
#include "core/workprogress.h"

#include <QFile>
#include <QMutex>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

struct Aggregate {
    const ReportExpr *inner = nullptr;
    const ReportObject *object = nullptr;
    int band = -1;
};

// What a report was prepared with: the template with its names bound to slots, and the
// values and rows the slots read. The pages are laid out from it, at preparation and again
// whenever a page is asked for, so it stays as it was.
struct Bound {
    std::shared_ptr<const ReportTemplate> tmpl;
    std::vector<TextStyle> styles;
    std::vector<ReportValue> variables;
    std::vector<std::shared_ptr<ReportDataSource>> sources;
    std::vector<Aggregate> aggregates;
    QDateTime now;
    // The page as it was set up then: a later page setup changes the template in place.
    QMarginsF margins;
    QSizeF printable;
};

// Where a page starts: what is placed first on it, and how far the rows had got.
struct PageStart {
    enum class First : quint8 { Title, Row, Summary };
    First first = First::Title;
    int band = -1;      // the data band of the row placed first
    int row = -1;
    qint64 line = 0;
    int chart = 0;      // index of the first chart laid out on the page
};

// Every page's start, with each page's current row of every source and value of every
// aggregate, in flat arrays.
struct PageStarts {
    std::vector<PageStart> starts;
    std::vector<int> rows;
    std::vector<ReportValue> aggregates;
};

// Lays a bound template out into pages: the title once, the page header on every page,
// each data band once per row, the summary once at the end; a band that does not fit in
// what is left of the page starts a new one. Run over the whole report it notes where each
// page starts and keeps no page; run from one of those starts it lays out that page alone.
class Layout
{
public:
    explicit Layout(const Bound &bound) : m_b(bound), m_t(*bound.tmpl)
    {
        m_footer = m_t.band(ReportBand::Type::PageFooter);
        m_header = m_t.band(ReportBand::Type::PageHeader);
        m_summary = m_t.band(ReportBand::Type::Summary);
        m_limit = bound.printable.height() - (m_footer ? m_footer->height : 0);
        for (const auto &source : bound.sources)
            m_sources.push_back({source.get(), -1});
        m_ctx.variables = &bound.variables;
        m_ctx.sources = &m_sources;
        m_ctx.aggregates = &m_aggValues;
        m_ctx.now = bound.now;
    }

    // The whole report: where each page starts and the figures of its charts. Throws
    // LirvenaError (TemplateError for a place in the template), WorkStopped at a stop.
    void paginate(PageStarts &pages, std::vector<ChartData> &charts, WorkProgress *progress)
    {
        m_pages = &pages;
        m_charts = &charts;
        m_progress = progress;
        m_done = 0;
        m_total = 0;
        for (const ReportBand &band : m_t.bands) {
            if (band.type == ReportBand::Type::Data)
                m_total += m_sources[band.datasetSlot].source->rowCount();
        }
        Progress::stage(progress, QStringLiteral("Подготовка отчета"), m_total, true);
        m_aggValues.assign(m_b.aggregates.size(), ReportValue::integer(0));
        PageStart first;
        note(first);
        run(first, 0);
        Progress::advance(progress, m_total);
        m_pages = nullptr;
        m_charts = nullptr;
        m_progress = nullptr;
    }

    // The aggregates' values where the layout stopped: after paginate(), the report's.
    const std::vector<ReportValue> &aggregateValues() const { return m_aggValues; }

    // Page n of pages. What cannot be evaluated any more (rows changed since) is left off.
    PreparedPage layOut(const PageStarts &pages, int n)
    {
        PreparedPage page;
        m_page = &page;
        const PageStart &start = pages.starts[size_t(n)];
        const size_t s = m_sources.size();
        for (size_t i = 0; i < s; ++i)
            m_sources[i].row = pages.rows[size_t(n) * s + i];
        const size_t a = m_b.aggregates.size();
        m_aggValues.assign(pages.aggregates.begin() + qsizetype(size_t(n) * a),
                           pages.aggregates.begin() + qsizetype(size_t(n + 1) * a));
        m_ctx.line = start.line;
        try {
            run(start, n);
        } catch (const std::exception &) {
        }
        m_page = nullptr;
        return page;
    }

private:
    static constexpr double kEpsilon = 1e-6;
    // Rows between two reports of progress: often enough for a smooth bar, seldom enough
    // to cost nothing.
    static constexpr int kProgressRows = 64;

    // An item laid out in its band's coordinates, with the height its cell needs when a
    // number broken into lines is taller than the cell.
    struct Placed {
        PreparedItem item;
        const ReportObject *object = nullptr;
        double need = 0;
    };

    // Lays out from start, page number n, to the end of the report, or to the end of that
    // page when a single page is laid out.
    void run(const PageStart &start, int n)
    {
        m_pageNo = n;
        m_chart = start.chart;
        startPage(start.first == PageStart::First::Title);
        int firstBand = 0;
        int firstRow = 0;
        switch (start.first) {
        case PageStart::First::Title:
            break;
        case PageStart::First::Row: {
            // The row that did not fit on the page before: its figures are already summed.
            const ReportBand &band = m_t.bands[size_t(start.band)];
            auto &src = m_sources[band.datasetSlot];
            if (start.row < src.source->rowCount())
                placeFitting(band, PageStart::First::Row, start.band, start.row);
            firstBand = start.band;
            firstRow = start.row + 1;
            break;
        }
        case PageStart::First::Summary:
            placeFitting(*m_summary, PageStart::First::Summary, -1, -1);
            endPage();
            return;
        }
        for (int b = firstBand; b < int(m_t.bands.size()); ++b) {
            const ReportBand &band = m_t.bands[size_t(b)];
            if (band.type != ReportBand::Type::Data)
                continue;
            auto &src = m_sources[band.datasetSlot];
            const int rows = src.source->rowCount();
            const bool resumed = b == firstBand && start.first == PageStart::First::Row;
            if (!resumed)
                m_ctx.line = 0;
            for (int r = resumed ? firstRow : 0; r < rows; ++r) {
                src.row = r;
                m_ctx.line = r + 1;
                for (int a = 0; a < int(m_b.aggregates.size()); ++a) {
                    const Aggregate &agg = m_b.aggregates[size_t(a)];
                    if (agg.band == b)
                        m_aggValues[a] = m_aggValues[a] + evaluate(*agg.inner, *agg.object);
                }
                if (!placeFitting(band, PageStart::First::Row, b, r))
                    return;
                if (m_progress && ++m_done % kProgressRows == 0)
                    Progress::advance(m_progress, m_done);
            }
        }
        if (m_summary && !placeFitting(*m_summary, PageStart::First::Summary, -1, -1))
            return;
        endPage();
    }

    // Notes a page's start with the rows and sums as they stand.
    void note(PageStart start)
    {
        start.line = m_ctx.line;
        start.chart = m_chart;
        m_pages->starts.push_back(start);
        for (const auto &src : m_sources)
            m_pages->rows.push_back(src.row);
        m_pages->aggregates.insert(m_pages->aggregates.end(), m_aggValues.begin(),
                                   m_aggValues.end());
    }

    void startPage(bool first)
    {
        m_ctx.page = m_pageNo + 1;
        m_y = 0;
        std::vector<Placed> objects;
        for (const auto &o : m_t.pageObjects) {
            if (!o.visible)
                continue;
            objects.push_back(placed(o));
            Placed &p = objects.back();
            p.item.rect.setHeight(qMax(p.item.rect.height(), p.need));
        }
        put(objects, 0, 0);
        if (first) {
            if (const ReportBand *title = m_t.band(ReportBand::Type::Title))
                place(*title);
        }
        if (m_header)
            place(*m_header);
        m_contentStart = m_y;
    }

    void endPage()
    {
        if (m_footer) {
            m_y = m_limit;
            place(*m_footer);
        }
    }

    // Places a band, on a new page when it does not fit on this one. Returns false when
    // the page ended and a single page was being laid out.
    bool placeFitting(const ReportBand &band, PageStart::First kind, int b, int row)
    {
        std::vector<Placed> items;
        double height = build(band, items);
        // A band taller than a whole page is placed anyway rather than looping for ever.
        if (m_y + height > m_limit + kEpsilon && m_y > m_contentStart + kEpsilon) {
            endPage();
            if (m_page)
                return false;
            PageStart next;
            next.first = kind;
            next.band = b;
            next.row = row;
            note(next);
            ++m_pageNo;
            startPage(false);
            items.clear();
            height = build(band, items); // the page number has changed
        }
        put(items, m_y, height);
        return true;
    }

    void place(const ReportBand &band)
    {
        std::vector<Placed> items;
        const double height = build(band, items);
        put(items, m_y, height);
    }

    // Lays a band's objects out and returns the height the band takes: its own, or more
    // when a cell needs to be taller. Then the cells reaching the band's bottom grow with
    // it, so a row of framed cells stays even, and lines below them move down.
    double build(const ReportBand &band, std::vector<Placed> &items)
    {
        double grow = 0;
        for (const auto &o : band.objects) {
            if (!o.visible)
                continue;
            items.push_back(placed(o));
            if (items.back().need > 0)
                grow = qMax(grow, o.rect.y() + items.back().need - band.height);
        }
        if (grow <= kEpsilon)
            return band.height;
        for (Placed &p : items) {
            QRectF &r = p.item.rect;
            const bool reachesBottom = r.bottom() >= band.height - kEpsilon;
            if (p.item.kind == PreparedItem::Kind::Line) {
                if (r.height() > kEpsilon && reachesBottom)
                    r.setHeight(r.height() + grow);
                else if (r.top() >= band.height - kEpsilon)
                    r.translate(0, grow);
            } else if (p.item.kind == PreparedItem::Kind::Text) {
                if (reachesBottom)
                    r.setHeight(r.height() + grow);
                r.setHeight(qMax(r.height(), p.need));
            }
        }
        return band.height + grow;
    }

    // Moves items laid out in band coordinates onto the page at top and advances by height.
    // Only a page laid out on its own keeps them.
    void put(std::vector<Placed> &items, double top, double height)
    {
        for (Placed &p : items) {
            if (p.item.kind == PreparedItem::Kind::Chart) {
                p.item.chart = m_chart++;
                if (m_charts)
                    m_charts->push_back(chartOf(*p.object));
            }
            if (m_page) {
                p.item.rect.translate(m_b.margins.left(), m_b.margins.top() + top);
                m_page->items.push_back(std::move(p.item));
            }
        }
        m_y = top + height;
    }

    Placed placed(const ReportObject &o)
    {
        Placed p;
        p.object = &o;
        PreparedItem &item = p.item;
        item.style = o.styleIndex;
        item.rect = o.rect;
        switch (o.kind) {
        case ReportObject::Kind::Text: {
            item.kind = PreparedItem::Kind::Text;
            const TextStyle &style = m_b.styles[size_t(o.styleIndex)];
            item.fontSize = style.fontSize;
            bool digits = false;
            item.text = textOf(o, &digits);
            // A number is never cut: it gets a smaller font or lines within its cell.
            // Other texts are clipped at the cell's edge.
            if (digits) {
                CellFitter::Fit fit = m_fitter.fit(item.text, style, o.rect.size());
                item.fontSize = fit.fontSize;
                item.lines = std::move(fit.lines);
                p.need = fit.height;
            }
            break;
        }
        case ReportObject::Kind::Line:
            item.kind = PreparedItem::Kind::Line;
            break;
        case ReportObject::Kind::Chart:
            item.kind = PreparedItem::Kind::Chart;
            break;
        }
        return p;
    }

    // The text of an object; digits tells whether an expression put a number or a date
    // into it.
    QString textOf(const ReportObject &o, bool *digits)
    {
        if (o.isConstant())
            return o.parts.empty() ? QString() : o.parts.front().literal;
        QString text;
        for (const auto &part : o.parts) {
            if (part.expr) {
                const ReportValue v = evaluate(*part.expr, o);
                if (v.isNumber() || v.type() == ReportValue::Type::Date)
                    *digits = true;
                text += o.format.apply(v);
            } else {
                text += part.literal;
            }
        }
        return text;
    }

    ReportValue evaluate(const ReportExpr &e, const ReportObject &o)
    {
        try {
            return evalReportExpr(e, m_ctx);
        } catch (const TemplateError &) {
            throw;
        } catch (const LirvenaError &err) {
            const SourcePos pos = o.positionOf(e.offset);
            throw TemplateError(m_t.name, pos.line, pos.column, err.message());
        }
    }

    ChartData chartOf(const ReportObject &o)
    {
        ChartData data;
        data.spec = o.chart;
        const ReportDataSource *src = m_sources[o.chartSource].source;
        const int rows = src->rowCount();
        data.labels.reserve(rows);
        data.values.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            data.labels.append(src->value(r, o.chartLabel).toString());
            data.values.push_back(src->value(r, o.chartValue).toDecimal().toDouble());
        }
        return data;
    }

    const Bound &m_b;
    const ReportTemplate &m_t;
    EvalContext m_ctx;
    std::vector<EvalContext::Source> m_sources;
    std::vector<ReportValue> m_aggValues;
    const ReportBand *m_footer = nullptr;
    const ReportBand *m_header = nullptr;
    const ReportBand *m_summary = nullptr;
    double m_limit = 0;
    double m_y = 0;
    double m_contentStart = 0;
    int m_pageNo = 0;
    int m_chart = 0;
    CellFitter m_fitter;
    // Paginating: where the pages start, the charts' figures, the progress.
    PageStarts *m_pages = nullptr;
    std::vector<ChartData> *m_charts = nullptr;
    WorkProgress *m_progress = nullptr;
    qint64 m_total = 0;
    qint64 m_done = 0;
    // Laying out one page: the page.
    PreparedPage *m_page = nullptr;
};

// The pages of a prepared report, laid out one at a time from where each starts.
class LaidOutPages : public PageSource
{
public:
    LaidOutPages(std::shared_ptr<const Bound> bound, PageStarts pages)
        : m_bound(std::move(bound)), m_pages(std::move(pages)), m_layout(*m_bound)
    {
    }

    int pageCount() const override { return int(m_pages.starts.size()); }

    PreparedPage layOut(int n) const override
    {
        // One layout kept for every page, with the measures of its fonts.
        QMutexLocker lock(&m_mutex);
        return m_layout.layOut(m_pages, n);
    }

private:
    std::shared_ptr<const Bound> m_bound;
    PageStarts m_pages;
    mutable QMutex m_mutex;
    mutable Layout m_layout;
};

Report::ChartPainter &installedChartPainter()
{
    static Report::ChartPainter painter;
    return painter;
}

} // namespace

Report::Report() = default;
Report::~Report() = default;

void Report::loadTemplate(const QString &xml, const QString &name)
{
    auto parsed = parseReportTemplate(xml, name);
    m_template = std::move(parsed);
    m_name = name;
    m_xml = xml;
}

void Report::replaceTemplate(const QString &xml, WorkProgress *progress)
{
    std::shared_ptr<ReportTemplate> parsed = parseReportTemplate(xml, m_name);
    std::swap(parsed, m_template);
    try {
        prepare(progress);
    } catch (...) {
        std::swap(parsed, m_template);
        throw;
    }
    m_xml = xml;
}

void Report::setPageSetup(const QSizeF &pageSizeMm, bool landscape, const QMarginsF &marginsMm,
                          WorkProgress *progress)
{
    if (!m_template)
        throw LirvenaError(QStringLiteral("Шаблон отчета не загружен"));
    ReportTemplate &t = *m_template;
    const QSizeF oldSize = t.pageSize;
    const bool oldLandscape = t.landscape;
    const QMarginsF oldMargins = t.margins;
    QSizeF size = pageSizeMm;
    if (landscape != (size.width() > size.height()))
        size.transpose();
    t.pageSize = size;
    t.landscape = landscape;
    t.margins = marginsMm;
    try {
        const QSizeF printable = t.printableSize();
        if (printable.width() < 10 || printable.height() < 10)
            throw LirvenaError(QStringLiteral("Поля не оставляют места на странице"));
        prepare(progress);
    } catch (...) {
        t.pageSize = oldSize;
        t.landscape = oldLandscape;
        t.margins = oldMargins;
        throw;
    }
}

void Report::setVariable(const QString &name, const ReportValue &value)
{
    if (!m_template || !m_template->variables.contains(name))
        throw LirvenaError(QStringLiteral("В отчете «%1» нет переменной «%2»").arg(m_name, name));
    m_variables.insert(name, value);
}

void Report::setDataSource(const QString &name, std::shared_ptr<ReportDataSource> source)
{
    if (!m_template || !m_template->datasets.contains(name))
        throw LirvenaError(
            QStringLiteral("В отчете «%1» нет набора данных «%2»").arg(m_name, name));
    m_sources.insert(name, std::move(source));
}


const PreparedReport &Report::prepared() const
{
    if (!m_prepared)
        throw LirvenaError(QStringLiteral("Отчет «%1» не подготовлен").arg(m_name));
    return *m_prepared;
}

QSizeF Report::pageSizeMm() const
{
    if (m_template)
        return m_template->pageSize;
    return m_prepared ? m_prepared->pageSize : QSizeF(210, 297);
}

void Report::prepare(WorkProgress *progress)
{
    if (!m_template)
        throw LirvenaError(QStringLiteral("Шаблон отчета не загружен"));
    ReportTemplate &t = *m_template;

    std::vector<ReportValue> variables;
    for (const auto &v : t.variables)
        variables.push_back(m_variables.value(v));

    std::vector<EvalContext::Source> sources;
    for (const auto &ds : t.datasets) {
        const auto it = m_sources.constFind(ds);
        if (it == m_sources.constEnd() || !*it)
            throw LirvenaError(
                QStringLiteral("Отчет «%1»: не задан набор данных «%2»").arg(m_name, ds));
        sources.push_back({it->get(), -1});
    }

    auto out = std::make_unique<PreparedReport>();
    out->name = m_name;
    out->pageSize = t.pageSize;
    out->landscape = t.landscape;

    // Bind names to slots and collect the aggregates with the data band each one follows.
    std::vector<Aggregate> aggregates;
    auto bindObject = [&](ReportObject &o) {
        o.styleIndex = int(out->styles.size());
        out->styles.push_back(o.style);
        if (o.kind == ReportObject::Kind::Chart) {
            o.chartSource = int(t.datasets.indexOf(o.chart->dataset));
            const ReportDataSource *src = sources[o.chartSource].source;
            o.chartLabel = src->fieldIndex(o.chart->labelField);
            o.chartValue = src->fieldIndex(o.chart->valueField);
            for (const auto &[index, field] : {std::pair(o.chartLabel, o.chart->labelField),
                                               std::pair(o.chartValue, o.chart->valueField)}) {
                if (index < 0)
                    throw TemplateError(m_name, o.pos.line, o.pos.column,
                                        QStringLiteral("в наборе данных «%1» нет поля «%2»")
                                            .arg(o.chart->dataset, field));
            }
            return;
        }
        for (auto &part : o.parts) {
            if (!part.expr)
                continue;
            part.expr->visit([&](ReportExpr &n) {
                switch (n.kind) {
                case ReportExpr::Kind::Variable:
                    n.slot = int(t.variables.indexOf(n.name));
                    break;
                case ReportExpr::Kind::Field: {
                    n.slot = int(t.datasets.indexOf(n.name));
                    n.fieldIndex = sources[n.slot].source->fieldIndex(n.field);
                    if (n.fieldIndex < 0) {
                        const SourcePos pos = o.positionOf(n.offset);
                        throw TemplateError(m_name, pos.line, pos.column,
                                            QStringLiteral("в наборе данных «%1» нет поля «%2»")
                                                .arg(n.name, n.field));
                    }
                    break;
                }
                case ReportExpr::Kind::Sum: {
                    Aggregate a;
                    a.inner = n.left.get();
                    a.object = &o;
                    int slot = -1;
                    n.left->visit([&](ReportExpr &inner) {
                        if (slot < 0 && inner.kind == ReportExpr::Kind::Field)
                            slot = int(t.datasets.indexOf(inner.name));
                    });
                    for (int b = 0; b < int(t.bands.size()) && a.band < 0; ++b) {
                        const auto &band = t.bands[b];
                        if (band.type == ReportBand::Type::Data
                            && (slot < 0 || band.datasetSlot == slot))
                            a.band = b;
                    }
                    if (a.band < 0) {
                        const SourcePos pos = o.positionOf(n.offset);
                        throw TemplateError(m_name, pos.line, pos.column,
                                            QStringLiteral("Sum: нет бэнда данных, по строкам "
                                                           "которого считать сумму"));
                    }
                    n.slot = int(aggregates.size());
                    aggregates.push_back(a);
                    break;
                }
                default:
                    break;
                }
            });
        }
    };
    for (auto &band : t.bands) {
        if (band.type == ReportBand::Type::Data)
            band.datasetSlot = int(t.datasets.indexOf(band.dataset));
    }
    for (auto &o : t.pageObjects)
        bindObject(o);
    for (auto &band : t.bands) {
        for (auto &o : band.objects)
            bindObject(o);
    }

    auto bound = std::make_shared<Bound>();
    bound->tmpl = m_template;
    bound->styles = out->styles;
    bound->variables = variables;
    for (const auto &ds : t.datasets)
        bound->sources.push_back(m_sources.value(ds));
    bound->aggregates = std::move(aggregates);
    bound->now = m_fixedTime.isValid() ? m_fixedTime : QDateTime::currentDateTime();
    bound->margins = t.margins;
    bound->printable = t.printableSize();

    PageStarts pages;
    Layout layout(*bound);
    layout.paginate(pages, out->charts, progress);
    out->setPageSource(std::make_shared<LaidOutPages>(bound, std::move(pages)));
    m_prepared = std::move(out);
    m_loadedCsv.clear();
    m_boundVariables = std::move(variables);
    m_boundSources = bound->sources;
    m_aggregateValues = layout.aggregateValues();
    m_preparedAt = bound->now;
}

std::vector<Report::DataTable> Report::dataTables() const
{
    prepared(); // throws when there is nothing prepared
    std::vector<DataTable> tables;
    if (!m_template)
        return tables; // read from a file: its pages and rows, not its data
    for (const ReportBand &band : m_template->bands) {
        if (band.type != ReportBand::Type::Data || band.datasetSlot < 0
            || band.datasetSlot >= int(m_boundSources.size()))
            continue;
        if (auto source = m_boundSources[band.datasetSlot])
            tables.push_back({&band, band.datasetSlot, std::move(source)});
    }
    return tables;
}

void Report::paintPage(int n, QPainter &painter) const
{
    const auto &r = prepared();
    if (n < 0 || n >= r.pageCount())
        return;
    QMutexLocker lock(&m_paintMutex);
    if (!m_shaper)
        m_shaper = std::make_unique<ReportScene::Shaper>();
    paintPreparedPage(r, n, painter, chartPainter(), m_shaper.get());
}

void Report::exportPdf(const QString &path, WorkProgress *progress) const
{
    OutputGuard::refuse(path);
    const auto &r = prepared();
    auto open = [&path](QSaveFile &file) {
        if (!file.open(QIODevice::WriteOnly))
            throw LirvenaError(
                QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
    };
    auto commit = [&path](QSaveFile &file) {
        if (!file.commit())
            throw LirvenaError(QStringLiteral("Не удалось записать файл %1: %2")
                                   .arg(path, file.errorString()));
    };
    {
        // Pages of texts, lines and frames are written straight from their scenes.
        QSaveFile file(path);
        open(file);
        if (ReportPdf::write(r, file, progress)) {
            commit(file);
            return;
        }
        if (file.error() != QFileDevice::NoError)
            throw LirvenaError(
                QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
    }
    // Charts, and fonts that cannot be embedded as they are, are painted through QPdfWriter.
    QSaveFile file(path);
    open(file);
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        // The title a user knows the report by, not its template's name.
        writer.setTitle(ReportTemplates::title(r.name));
        writer.setCreator(QStringLiteral("ВЕРДИНА"));
        const QSizeF portrait(qMin(r.pageSize.width(), r.pageSize.height()),
                              qMax(r.pageSize.width(), r.pageSize.height()));
        writer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                                         r.landscape ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer))
            throw LirvenaError(QStringLiteral("Не удалось записать файл %1").arg(path));
        Progress::stage(progress, QStringLiteral("Запись PDF"), r.pageCount(), true);
        ReportScene::Shaper shaper;
        for (int i = 0; i < r.pageCount(); ++i) {
            if (i > 0)
                writer.newPage();
            paintPreparedPage(r, i, painter, chartPainter(), &shaper);
            // A stop leaves the file uncommitted: any file there stays as it was.
            Progress::advance(progress, i + 1);
        }
        painter.end();
    }
    commit(file);
}

void Report::savePrepared(const QString &path, WorkProgress *progress) const
{
    OutputGuard::refuse(path);
    const QByteArray data = PreparedFile::encode(prepared(), csv(), progress);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw LirvenaError(
            QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

void Report::loadPrepared(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LirvenaError(
            QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    if (file.size() > PreparedFile::MaxFileSize)
        throw LirvenaError(PreparedFile::refusal(path));
    const QByteArray data = file.read(PreparedFile::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw LirvenaError(
            QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    auto loaded = std::make_unique<PreparedReport>();
    QByteArray rows;
    PreparedFile::decode(data, path, *loaded, rows);
    m_template.reset();
    m_xml.clear();
    m_variables.clear();
    m_sources.clear();
    m_fixedTime = QDateTime();
    m_name = loaded->name;
    m_prepared = std::move(loaded);
    m_loadedCsv = std::move(rows);
    m_boundVariables.clear();
    m_boundSources.clear();
    m_aggregateValues.clear();
    m_preparedAt = QDateTime();
}

void Report::setChartPainter(ChartPainter painter)
{
    installedChartPainter() = std::move(painter);
}

const Report::ChartPainter &Report::chartPainter()
{
    return installedChartPainter();
}
