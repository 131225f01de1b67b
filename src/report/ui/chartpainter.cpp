#include "chartpainter.h"
#include "report/reportchart.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QLinearGradient>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace {

// The chart is laid out as on a 96 dpi screen and scaled to the device, so that its
// fonts keep their size relative to the page.
constexpr double kLayoutDpi = 96.0;

QBrush barBrush(const ChartSpec &spec, const QColor &c)
{
    if (!spec.gradient)
        return c;
    // A sideways gradient gives the bars some body, the closest Qt Charts comes to 3D.
    QLinearGradient g(0, 0, 1, 0);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, c.lighter(160));
    g.setColorAt(0.6, c);
    g.setColorAt(1, c.darker(140));
    return g;
}

QFont chartFont(const TextStyle &s)
{
    QFont f(printableFontFamily(s.fontFamily));
    f.setPointSizeF(s.fontSize);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    return f;
}

} // namespace

void paintQtChart(QPainter &painter, const QRectF &rect, const ChartData &data)
{
    const ChartSpec &spec = *data.spec;
    const double scale = painter.device()->logicalDpiX() / kLayoutDpi;
    const QSizeF layoutSize(rect.width() / scale, rect.height() / scale);

    painter.save();
    if (spec.background.isValid())
        painter.fillRect(rect, spec.background);

    // The title is drawn here: Qt Charts centres its own title, the report wants it left.
    const QFont titleFont = chartFont(spec.titleStyle);
    const double titleHeight = spec.title.isEmpty()
                                   ? 0
                                   : QFontMetricsF(titleFont, painter.device()).height() * 1.5;
    QChart chart;
    chart.setAnimationOptions(QChart::NoAnimation);
    chart.setBackgroundRoundness(0);
    chart.setBackgroundPen(Qt::NoPen);
    chart.setBackgroundBrush(spec.background.isValid() ? QBrush(spec.background) : Qt::NoBrush);
    chart.setPlotAreaBackgroundVisible(false);
    chart.setMargins(QMargins(4, 0, 4, 4));
    chart.setDropShadowEnabled(false);

    const int n = int(data.values.size());
    QStringList categories = data.labels;
    QAbstractBarSeries *series = nullptr;
    if (spec.colorEach) {
        // One set per bar, each holding only its own category, so every bar has its own
        // colour and its own legend row.
        auto *stacked = new QStackedBarSeries;
        for (int i = 0; i < n; ++i) {
            auto *set = new QBarSet(data.labels.value(i));
            for (int k = 0; k < n; ++k)
                *set << (k == i ? data.values[i] : 0.0);
            set->setBrush(barBrush(spec, chartBarColour(spec, i)));
            set->setPen(QPen(chartBarColour(spec, i).darker(150), 0.5));
            stacked->append(set);
        }
        stacked->setBarWidth(0.6);
        series = stacked;
    } else {
        auto *bars = new QBarSeries;
        auto *set = new QBarSet(QString());
        for (double v : data.values)
            *set << v;
        set->setBrush(barBrush(spec, spec.barColor));
        set->setPen(QPen(spec.barColor.darker(150), 0.5));
        bars->append(set);
        bars->setBarWidth(0.6);
        series = bars;
    }
    series->setLabelsVisible(false);
    chart.addSeries(series);

    QFont axisFont(printableFontFamily(QStringLiteral("Arial")));
    axisFont.setPointSizeF(7);
    auto *xAxis = new QBarCategoryAxis;
    xAxis->append(categories.isEmpty() ? QStringList{QString()} : categories);
    xAxis->setLabelsAngle(-spec.labelAngle);
    xAxis->setLabelsFont(axisFont);
    xAxis->setGridLineVisible(false);
    chart.addAxis(xAxis, Qt::AlignBottom);
    series->attachAxis(xAxis);
    auto *yAxis = new QValueAxis;
    double maxValue = 0;
    for (double v : data.values)
        maxValue = qMax(maxValue, v);
    yAxis->setRange(0, maxValue > 0 ? maxValue * 1.05 : 1);
    yAxis->setLabelFormat(QStringLiteral("%.0f"));
    yAxis->setLabelsFont(axisFont);
    yAxis->applyNiceNumbers();
    chart.addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(yAxis);

    // The legend is laid out by the report itself: Qt Charts leaves out the rows that do
    // not fit, and the command line's and the screen's legends must be the same.
    chart.legend()->setVisible(false);
    const QRectF target(rect.left(), rect.top() + titleHeight, rect.width(),
                        rect.height() - titleHeight);
    const ChartLegend legend = layoutChartLegend(data, target, painter.device());
    const double legendWidth = legend.isEmpty() ? 0 : legend.box.width() + 2 * scale;

    QGraphicsScene scene;
    scene.addItem(&chart);
    const QRectF chartArea(0, 0, layoutSize.width() - legendWidth / scale,
                           layoutSize.height() - titleHeight / scale);
    chart.setGeometry(chartArea);
    scene.setSceneRect(chartArea);

    if (!spec.title.isEmpty()) {
        painter.setFont(titleFont);
        painter.setPen(spec.titleStyle.color);
        painter.drawText(QRectF(rect.left() + 2 * scale * kLayoutDpi / 25.4, rect.top(),
                                rect.width() - 4 * scale * kLayoutDpi / 25.4, titleHeight),
                         int(spec.titleStyle.hAlign | Qt::AlignVCenter), spec.title);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    scene.render(&painter, target.adjusted(0, 0, -legendWidth, 0), chartArea,
                 Qt::IgnoreAspectRatio);
    paintChartLegend(painter, legend, spec);
    scene.removeItem(&chart);
    painter.restore();
}

bool installQtChartPainter()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    Report::setChartPainter(&paintQtChart);
    return true;
}
