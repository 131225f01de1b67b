/*
 * Draws one prepared report page onto any QPainter device. Page content comes from a
 * ReportScene::Shaper page, measured in millimetres and layout units and scaled to the device.
 * Fills are drawn first, then the page's ops in order: glyph runs, lines and charts. Frames come
 * last, batched by pen. Charts use the installed chart painter, or a plain bar chart when none is
 * given. printableFontFamily swaps three common font families for their Liberation counterparts.
 */
#include "report.h"
#include "reportchart.h"
#include "reportfit.h"
#include "reportscene.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPaintDevice>
#include <cmath>

QString printableFontFamily(const QString &family)
{
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    return family;
}

namespace {

// A font in points for drawing straight onto the device (the built-in chart).
QFont fontFor(const TextStyle &s)
{
    QFont f(printableFontFamily(s.fontFamily));
    f.setPointSizeF(s.fontSize);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Plain bars for when no chart painter is installed (a program without widgets).
void paintBars(QPainter &p, const QRectF &rect, const ChartData &data, double dpmm)
{
    const ChartSpec &spec = *data.spec;
    p.save();
    p.setClipRect(rect);
    if (spec.background.isValid())
        p.fillRect(rect, spec.background);
    QFont titleFont = fontFor(spec.titleStyle);
    p.setFont(titleFont);
    p.setPen(spec.titleStyle.color);
    // The title band is 1.4 title-line heights tall.
    const double titleH = QFontMetricsF(titleFont, p.device()).height() * 1.4;
    p.drawText(QRectF(rect.left() + 2 * dpmm, rect.top(), rect.width() - 4 * dpmm, titleH),
               int(spec.titleStyle.hAlign | Qt::AlignVCenter), spec.title);
    QFont labelFont(printableFontFamily(QStringLiteral("Arial")));
    labelFont.setPointSizeF(7);
    const QFontMetricsF lm(labelFont, p.device());
    double labelW = 0;
    for (const auto &l : data.labels)
        labelW = qMax(labelW, lm.horizontalAdvance(l));
    // Room under the axis is the widest label plus one line height, capped at half the area below
    // the title.
    labelW = qMin(labelW + lm.height(), (rect.height() - titleH) / 2);
    const QRectF below(rect.left(), rect.top() + titleH, rect.width(), rect.height() - titleH);
    const ChartLegend legend = layoutChartLegend(data, below, p.device());
    const double legendW = legend.isEmpty() ? 0 : legend.box.width() + 1 * dpmm;
    // Leaves 12 mm on the left for the axis values, 2 mm on the right, the legend's width and the
    // label room at the bottom.
    const QRectF plot(rect.left() + 12 * dpmm, rect.top() + titleH,
                      rect.width() - 14 * dpmm - legendW, rect.height() - titleH - labelW);
    // maxV starts at zero, so when every value is zero or negative no scale is drawn and every bar
    // has zero height.
    double maxV = 0;
    for (double v : data.values)
        maxV = qMax(maxV, v);
    p.setFont(labelFont);
    p.setPen(QPen(Qt::gray, 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    if (maxV > 0) {
        // Five axis values at quarters of the maximum: for a maximum of 200 they are 0, 50, 100,
        // 150 and 200.
        for (int i = 0; i <= 4; ++i) {
            const double y = plot.bottom() - plot.height() * i / 4;
            p.drawText(QRectF(rect.left(), y - lm.height() / 2, 11 * dpmm, lm.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(maxV * i / 4, 'f', 0));
        }
    }
    const int n = int(data.values.size());
    const double slot = n > 0 ? plot.width() / n : 0;
    for (int i = 0; i < n; ++i) {
        // Negative values are drawn as empty bars.
        const double h = maxV > 0 ? plot.height() * qMax(0.0, data.values[i]) / maxV : 0;
        // Each value gets an equal slot, and its bar fills the middle 70% of it (0.15 to 0.85 of
        // the slot).
        const QRectF bar(plot.left() + slot * (i + 0.15), plot.bottom() - h, slot * 0.7, h);
        const QColor c = chartBarColour(spec, i);
        if (spec.gradient) {
            QLinearGradient g(bar.topLeft(), bar.topRight());
            g.setColorAt(0, c.lighter(150));
            g.setColorAt(1, c);
            p.fillRect(bar, g);
        } else {
            p.fillRect(bar, c);
        }
        p.save();
        p.setPen(Qt::black);
        // The origin moves to the slot's centre, 1 mm below the axis, so each label is placed
        // relative to its own bar.
        p.translate(plot.left() + slot * (i + 0.5), plot.bottom() + 1 * dpmm);
        // Any nonzero label angle is drawn vertical. The right-aligned text then ends at the axis
        // and is elided to the label room.
        p.rotate(spec.labelAngle == 0 ? 0 : -90);
        if (spec.labelAngle == 0)
            p.drawText(QRectF(-slot / 2, 0, slot, lm.height()), Qt::AlignHCenter,
                       data.labels.value(i));
        else
            p.drawText(QRectF(-labelW, -lm.height() / 2, labelW, lm.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       lm.elidedText(data.labels.value(i), Qt::ElideRight, labelW));
        p.restore();
    }
    paintChartLegend(p, legend, spec);
    p.restore();
}

} // namespace

void paintPreparedPage(const PreparedReport &report, int n, QPainter &p,
                       const Report::ChartPainter &chartPainter, ReportScene::Shaper *shaper)
{
    // When the caller passes no shaper, a local one is made. It has to live until the loop ends,
    // because the glyph runs take their raw fonts from it.
    std::unique_ptr<ReportScene::Shaper> own;
    if (!shaper) {
        own = std::make_unique<ReportScene::Shaper>();
        shaper = own.get();
    }
    ReportScene::Page page;
    shaper->build(report, n, page);

    const QPaintDevice *device = p.device();
    // Device units per millimetre; the scene's rectangles and lines are in millimetres.
    const double sx = device->logicalDpiX() / 25.4;
    const double sy = device->logicalDpiY() / 25.4;
    auto toDevice = [&](const QRectF &mm) {
        return QRectF(mm.x() * sx, mm.y() * sy, mm.width() * sx, mm.height() * sy);
    };
    auto lineToDevice = [&](const QLineF &mm) {
        return QLineF(mm.x1() * sx, mm.y1() * sy, mm.x2() * sx, mm.y2() * sy);
    };

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // Fills first, then texts, lines and charts, frames last, so that a neighbour's
    // background never covers a shared border.
    for (const auto &fill : page.fills)
        p.fillRect(toDevice(fill.rect), fill.color);

    // Glyphs are placed in layout units, at the sizes the layout measured them with, and
    // scaled to the device: a device's resolution would round the font to whole pixels and
    // make a text wider than it was measured.
    const QTransform deviceTransform = p.worldTransform();
    // Maps layout units to the device on top of the painter's own transform. At 96 dpi the scale
    // is 96/1152, a twelfth.
    const QTransform textTransform =
        QTransform::fromScale(sx / ReportCell::UnitsPerMm, sy / ReportCell::UnitsPerMm)
        * deviceTransform;
    bool inTextUnits = false;
    // The world transform is swapped only when the mode changes, not for every op.
    auto setTextUnits = [&](bool on) {
        if (on != inTextUnits) {
            p.setWorldTransform(on ? textTransform : deviceTransform);
            inTextUnits = on;
        }
    };

    constexpr double grid = ReportScene::Grid;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (const auto &op : page.ops) {
        switch (op.kind) {
        case ReportScene::Page::Kind::Run: {
            const ReportScene::Run &run = page.runs[op.index];
            setTextUnits(true);
            // The buffers are reused across runs and resized to each run's glyph count.
            glyphs.resize(run.count);
            positions.resize(run.count);
            for (int i = 0; i < run.count; ++i) {
                const auto &pos = page.positions[run.first + i];
                glyphs[i] = page.glyphs[run.first + i];
                // Run and glyph offsets are divided by ReportScene::Grid to give layout units.
                positions[i] = QPointF((run.x + pos.x) / grid, (run.y + pos.y) / grid);
            }
            QGlyphRun glyphRun;
            glyphRun.setRawFont(shaper->face(run.face).raw);
            glyphRun.setGlyphIndexes(glyphs);
            glyphRun.setPositions(positions);
            glyphRun.setUnderline(run.underline);
            // A clip of -1 means none. The clip rectangle is set under the text transform, so it
            // is read in layout units. The save and restore happen only around a clipped run.
            if (run.clip >= 0) {
                p.save();
                p.setClipRect(page.clips[run.clip], Qt::IntersectClip);
            }
            p.setPen(run.color);
            // The positions already hold the run's place, so the run is drawn at the origin.
            p.drawGlyphRun(QPointF(0, 0), glyphRun);
            if (run.clip >= 0)
                p.restore();
            break;
        }
        case ReportScene::Page::Kind::Line: {
            const ReportScene::Stroke &line = page.lines[op.index];
            setTextUnits(false);
            // A line's width in millimetres goes to device units, but never below half a device
            // unit, so thin lines still show.
            p.setPen(QPen(line.color, qMax(line.width * sx, 0.5), Qt::SolidLine, line.cap));
            p.drawLine(lineToDevice(line.line));
            break;
        }
        case ReportScene::Page::Kind::Chart: {
            const auto &chart = page.charts[op.index];
            setTextUnits(false);
            const QRectF r = toDevice(chart.rect);
            const ChartData &data = report.charts.at(chart.chart);
            // The save and restore keep whatever the chart painter changes from leaking into later
            // ops.
            p.save();
            if (chartPainter)
                chartPainter(p, r, data);
            else
                paintBars(p, r, data, sx);
            p.restore();
            break;
        }
        }
    }

    setTextUnits(false);
    QList<QLineF> lines;
    // Only neighbouring frames with the same width and colour share one drawLines call, so the
    // drawing order is kept. Square caps close the corners where borders meet.
    for (size_t i = 0; i < page.frames.size();) {
        const ReportScene::Stroke &first = page.frames[i];
        lines.clear();
        for (; i < page.frames.size() && page.frames[i].width == first.width
               && page.frames[i].color == first.color;
             ++i)
            lines.append(lineToDevice(page.frames[i].line));
        p.setPen(QPen(first.color, qMax(first.width * sx, 0.5), Qt::SolidLine, Qt::SquareCap));
        p.drawLines(lines);
    }
    // Restores the caller's transform and render hints.
    p.restore();
}
