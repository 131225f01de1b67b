#pragma once
// Fitting a number into its cell when the pages are laid out: the font shrinks down to a
// readable size, and when even that is too wide the text is broken into lines within the
// cell, which grows when the lines are taller than it. Measured here, so preview, printer
// and PDF all print what was measured.
#include "reporttemplate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSizeF>
#include <QPair>
#include <QStringList>
#include <array>
#include <memory>

namespace ReportCell {

// Blank space between a cell's frame and its text, so that text never touches the frame.
inline constexpr double GapX = 0.53;  // millimetres
inline constexpr double GapY = 0.26;
// The smallest font a number is shrunk to; below it the number is broken into lines.
inline constexpr double MinFontSize = 5;  // points
// Texts are measured and set in units of 1/1152 inch, sixteen to the point, and only then
// scaled to the device, so that every device prints them as wide as measured. (Far finer
// units make the fonts so large that PDF output slows down by half.)
inline constexpr double LayoutDpi = 1152;
inline constexpr double UnitsPerMm = LayoutDpi / 25.4;

// The font a style prints with at a size in points, sized in layout units.
QFont font(const TextStyle &style, double pointSize);

} // namespace ReportCell

class CellFitter
{
public:
    struct Fit {
        double fontSize = 0;   // points
        QStringList lines;     // empty: the text stays as it is
        double height = 0;     // millimetres the cell needs when more than its own height
    };

    CellFitter();

    // The text as it stands when it fits; without a GUI application, where fonts cannot be
    // measured (the CSV output prepares there and prints nothing), always.
    Fit fit(const QString &text, const TextStyle &style, const QSizeF &cellMm);

    // Width in millimetres of one line of text.
    double width(const QString &text, const TextStyle &style, double pointSize);
    // Height in millimetres of count lines as the painter sets them.
    double blockHeight(int count, const TextStyle &style, double pointSize);

private:
    // A font's metrics with the advances of the ASCII characters, which give the width of
    // most numbers without shaping them.
    struct Metrics {
        explicit Metrics(const QFont &font);
        QFontMetricsF fm;
        std::array<double, 128> ascii{};
    };

    Metrics &metrics(const TextStyle &style, double pointSize);
    // True when a line of ASCII text fits by the sum of its advances, without shaping.
    bool surelyFits(const QString &text, const TextStyle &style, double widthMm);
    double widest(const QStringList &paragraphs, const TextStyle &style, double pointSize);
    // Lines no wider than widthMm, broken at blanks, a word wider than that anywhere;
    // wordsOnly is cleared when a word had to be broken.
    QStringList breakLines(const QString &text, const TextStyle &style, double pointSize,
                           double widthMm, bool *wordsOnly = nullptr);

    bool m_canMeasure = false;
    // By style and size in tenths of a point; the styles live as long as the layout.
    QHash<QPair<const TextStyle *, int>, std::shared_ptr<Metrics>> m_metrics;
};
