#include "report.h"
#include "preparedfile.h"
#include "reportfit.h"
#include "reportpdf.h"
#include "reportscene.h"

#include "core/error.h"
#include "core/outputguard.h"

#include <QFile>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

struct Aggregate {
    const ReportExpr *inner = nullptr;
    const ReportObject *object = nullptr;
    int band = -1;
};

// Lays a bound template out into pages: the title once, the page header on every page,
// each data band once per row, the summary once at the end; a band that does not fit in
// what is left of the page starts a new one.
class Layout
{
public:
    Layout(const ReportTemplate &t, PreparedReport &out, EvalContext &ctx,
           std::vector<EvalContext::Source> &sources, std::vector<ReportValue> &aggValues,
           const std::vector<Aggregate> &aggregates)
        : m_t(t), m_out(out), m_ctx(ctx), m_sources(sources), m_aggValues(aggValues),
          m_aggregates(aggregates)
    {
        m_printable = t.printableSize();
        m_footer = t.band(ReportBand::Type::PageFooter);
        m_header = t.band(ReportBand::Type::PageHeader);
        m_limit = m_printable.height() - (m_footer ? m_footer->height : 0);
    }

    void run()
    {
        startPage(true);
        for (int b = 0; b < int(m_t.bands.size()); ++b) {
            const ReportBand &band = m_t.bands[b];
            if (band.type != ReportBand::Type::Data)
                continue;
            auto &src = m_sources[band.datasetSlot];
            const int rows = src.source->rowCount();
            m_ctx.line = 0;
            for (int r = 0; r < rows; ++r) {
                src.row = r;
                m_ctx.line = r + 1;
                for (int a = 0; a < int(m_aggregates.size()); ++a) {
                    if (m_aggregates[a].band == b)
                        m_aggValues[a] = m_aggValues[a] + evaluate(*m_aggregates[a].inner,
                                                                   *m_aggregates[a].object);
                }
                placeFitting(band);
            }
        }
        if (const ReportBand *summary = m_t.band(ReportBand::Type::Summary))
            placeFitting(*summary);
        endPage();
    }

private:
    static constexpr double kEpsilon = 1e-6;

    // An item laid out in its band's coordinates, with the height its cell needs when a
    // number broken into lines is taller than the cell.
    struct Placed {
        PreparedItem item;
        const ReportObject *object = nullptr;
        double need = 0;
    };

    void startPage(bool first)
    {
        m_out.pages.emplace_back();
        m_ctx.page = int(m_out.pages.size());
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

    void placeFitting(const ReportBand &band)
    {
        std::vector<Placed> items;
        double height = build(band, items);
        // A band taller than a whole page is placed anyway rather than looping for ever.
        if (m_y + height > m_limit + kEpsilon && m_y > m_contentStart + kEpsilon) {
            endPage();
            startPage(false);
            items.clear();
            height = build(band, items); // the page number has changed
        }
        put(items, m_y, height);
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
    void put(std::vector<Placed> &items, double top, double height)
    {
        auto &page = m_out.pages.back().items;
        for (Placed &p : items) {
            p.item.rect.translate(m_t.margins.left(), m_t.margins.top() + top);
            if (p.item.kind == PreparedItem::Kind::Chart) {
                p.item.chart = int(m_out.charts.size());
                m_out.charts.push_back(chartOf(*p.object));
            }
            page.push_back(std::move(p.item));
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
            const TextStyle &style = m_out.styles[o.styleIndex];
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

    const ReportTemplate &m_t;
    PreparedReport &m_out;
    EvalContext &m_ctx;
    std::vector<EvalContext::Source> &m_sources;
    std::vector<ReportValue> &m_aggValues;
    const std::vector<Aggregate> &m_aggregates;
    QSizeF m_printable;
    const ReportBand *m_footer = nullptr;
    const ReportBand *m_header = nullptr;
    double m_limit = 0;
    double m_y = 0;
    double m_contentStart = 0;
    CellFitter m_fitter;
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

void Report::replaceTemplate(const QString &xml)
{
    auto parsed = parseReportTemplate(xml, m_name);
    std::swap(parsed, m_template);
    try {
        prepare();
    } catch (...) {
        std::swap(parsed, m_template);
        throw;
    }
    m_xml = xml;
}

void Report::setPageSetup(const QSizeF &pageSizeMm, bool landscape, const QMarginsF &marginsMm)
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
        prepare();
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

void Report::setDataset(const QString &name, const Dataset &dataset)
{
    setDataSource(name, std::make_shared<DatasetSource>(dataset));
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

void Report::prepare()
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

    std::vector<ReportValue> aggValues(aggregates.size(), ReportValue::integer(0));
    EvalContext ctx;
    ctx.variables = &variables;
    ctx.sources = &sources;
    ctx.aggregates = &aggValues;
    ctx.now = m_fixedTime.isValid() ? m_fixedTime : QDateTime::currentDateTime();

    Layout layout(t, *out, ctx, sources, aggValues, aggregates);
    layout.run();
    m_prepared = std::move(out);
    m_loadedCsv.clear();
    m_boundVariables = std::move(variables);
    m_boundSources.clear();
    for (const auto &ds : t.datasets)
        m_boundSources.push_back(m_sources.value(ds));
    m_aggregateValues = std::move(aggValues);
    m_preparedAt = ctx.now;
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

void Report::exportPdf(const QString &path) const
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
        if (ReportPdf::write(r, file)) {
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
        writer.setTitle(r.name);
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
        ReportScene::Shaper shaper;
        for (int i = 0; i < r.pageCount(); ++i) {
            if (i > 0)
                writer.newPage();
            paintPreparedPage(r, i, painter, chartPainter(), &shaper);
        }
        painter.end();
    }
    commit(file);
}

void Report::savePrepared(const QString &path) const
{
    OutputGuard::refuse(path);
    const QByteArray data = PreparedFile::encode(prepared(), csv());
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
