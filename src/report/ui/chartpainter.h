#pragma once
// Chart objects of reports drawn with Qt Charts: bars from a dataset's labels and values,
// rendered straight into the report's painter (screen, printer or PDF).
#include "report/report.h"

// Draws one chart into a rectangle in device pixels.
void paintQtChart(QPainter &painter, const QRectF &rect, const ChartData &data);
// Makes reports draw their charts with Qt Charts; needs a QApplication, otherwise the
// engine's own plain bars stay in use. Returns whether it was installed.
bool installQtChartPainter();
