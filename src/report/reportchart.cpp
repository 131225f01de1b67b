/*
 * Picks bar colours, and lays out and paints a chart's legend in device pixels. layoutChartLegend
 * tries type sizes from 7 points down in half-point steps until the columns of rows fit in 40% of
 * the area's width, and shortens labels only at 5 points. paintChartLegend then draws the boxes it
 * placed, colouring each marker with chartBarColour at the same index as its bar. Every position
 * and the font size come from the metrics of the given device, so painting should use that same
 * device.
 */
#include "reportchart.h"
#include "report.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

namespace {

// The legend starts in the type of the axis labels and goes no smaller than is still
// read on paper; it takes at most this share of the chart's width.
constexpr double kLegendPoints = 7.0;
// The loop stops shrinking at this size: 7, 6.5, 6, 5.5 and then 5 points are tried.
constexpr double kSmallestPoints = 5.0;
constexpr double kWidthShare = 0.4;

} // namespace

QColor chartBarColour(const ChartSpec &spec, int index)
{
    // A single-colour chart gives every bar barColor; otherwise the index wraps round the twelve
    // colours, so index 12 takes the first colour again.
    if (!spec.colorEach)
        return spec.barColor;
    static const QColor palette[] = {
        QColor(255, 0, 0), QColor(0, 128, 0), QColor(255, 255, 0), QColor(0, 0, 255),
        QColor(255, 0, 255), QColor(0, 255, 255), QColor(128, 0, 0), QColor(0, 128, 128),
        QColor(255, 128, 0), QColor(128, 0, 128), QColor(128, 128, 0), QColor(0, 0, 128)};
    return palette[index % int(std::size(palette))];
}

ChartLegend layoutChartLegend(const ChartData &data, const QRectF &area,
                              const QPaintDevice *device)
{
    ChartLegend legend;
    const ChartSpec &spec = *data.spec;
    const int n = int(data.values.size());
    // There is no legend for a single-colour chart, whose rows could not be told apart, nor for a
    // chart with no bars or no room; an empty result paints nothing.
    if (!spec.legend || !spec.colorEach || n == 0 || area.isEmpty())
        return legend;
    // One millimetre in device pixels: about 11.8 at 300 dpi.
    const double pad = device->logicalDpiX() / 25.4;
    const double maxWidth = area.width() * kWidthShare;
    // The template's row count is the most rows a column takes; more bars make more columns.
    const int mostRows = qMax(1, spec.legendRows);
    for (double points = kLegendPoints;; points -= 0.5) {
        QFont font(printableFontFamily(QStringLiteral("Arial")));
        font.setPointSizeF(points);
        const QFontMetricsF fm(font, device);
        const double lineHeight = fm.height() * 1.25;
        const double marker = fm.height() * 0.6;
        const double gap = fm.height() * 0.4;
        // Rows first fit the height, then are evened out over the columns: with 12 bars, room for
        // 5 rows and a limit of 10, columns becomes 3 and rows falls to 4.
        int rows = qBound(1, int((area.height() - 2 * pad) / lineHeight), mostRows);
        const int columns = (n + rows - 1) / rows;
        rows = (n + columns - 1) / columns;
        double textWidth = 0;
        for (int i = 0; i < n; ++i)
            textWidth = qMax(textWidth, fm.horizontalAdvance(data.labels.value(i)));
        const double columnWidth = marker + gap + textWidth + 2 * gap;
        double width = columns * columnWidth + 2 * pad;
        // If the legend is too wide and a smaller type is still left, that type is tried; at 5
        // points the layout is kept whatever its width.
        if (width > maxWidth && points > kSmallestPoints)
            continue;
        legend.font = font;
        if (width > maxWidth) {
            // Every row still stands; only a name too long for any type loses its end.
            textWidth = qMax(fm.horizontalAdvance(QStringLiteral("Ww…")),
                             (maxWidth - 2 * pad) / columns - marker - 3 * gap);
            width = columns * (marker + 3 * gap + textWidth) + 2 * pad;
        }
        const double step = marker + 3 * gap + textWidth;
        const double height = rows * lineHeight + 2 * pad;
        legend.box = QRectF(area.right() - width, area.center().y() - height / 2, width,
                            height);
        for (int i = 0; i < n; ++i) {
            // Bars fill each column top to bottom: bar i sits in column i / rows and row i % rows.
            const double x = legend.box.left() + pad + (i / rows) * step;
            const double y = legend.box.top() + pad + (i % rows) * lineHeight;
            legend.markers.emplace_back(x, y + (lineHeight - marker) / 2, marker, marker);
            legend.texts.emplace_back(x + marker + gap, y, textWidth + gap, lineHeight);
            legend.labels << fm.elidedText(data.labels.value(i), Qt::ElideRight,
                                           textWidth + gap / 2);
        }
        return legend;
    }
}

void paintChartLegend(QPainter &p, const ChartLegend &legend, const ChartSpec &spec)
{
    if (legend.isEmpty())
        return;
    p.save();
    p.setPen(QPen(Qt::gray, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(legend.box);
    p.setFont(legend.font);
    for (size_t i = 0; i < legend.markers.size(); ++i) {
        const QColor c = chartBarColour(spec, int(i));
        p.setPen(QPen(c.darker(150), 0));
        p.setBrush(c);
        p.drawRect(legend.markers[i]);
        p.setPen(Qt::black);
        p.drawText(legend.texts[i], Qt::AlignLeft | Qt::AlignVCenter, legend.labels.at(i));
    }
    p.restore();
}
