#pragma once
// What every painter of a report's chart shares: the bar colours and the legend, laid out
// here so that the screen, the printer and the command line show the same rows.
#include "preparedreport.h"

#include <QFont>
#include <QRectF>
#include <vector>

class QPaintDevice;
class QPainter;

// The colour of a bar: the chart's one colour, or one of a palette when each bar has its own.
QColor chartBarColour(const ChartSpec &spec, int index);

// The legend of a chart: a row per bar, its colour and its label, in as many columns and as
// small a type as it takes for every row to fit beside the bars. Device pixels.
struct ChartLegend {
    QFont font;
    QRectF box;                 // empty when the chart has no legend
    std::vector<QRectF> markers;
    std::vector<QRectF> texts;
    QStringList labels;         // as drawn: shortened only when even the smallest type is too wide

    bool isEmpty() const { return markers.empty(); }
};

// Lays the legend out at the right of area (the chart below its title).
ChartLegend layoutChartLegend(const ChartData &data, const QRectF &area,
                              const QPaintDevice *device);
void paintChartLegend(QPainter &p, const ChartLegend &legend, const ChartSpec &spec);
