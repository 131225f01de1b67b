#include "reportfit.h"
#include "report.h"

#include <QGuiApplication>
#include <cmath>

namespace {

// Room kept free in a cell against the rounding of glyph positions on a device.
constexpr double kSlack = 0.99;
constexpr double kSizeStep = 0.1;   // points, when shrinking to one line
constexpr double kWrapStep = 0.5;   // points, when looking for a size for broken lines
// The sum of the advances leaves out kerning, which between digits only narrows; a text
// this far inside its room fits for certain.
constexpr double kSurelyMargin = 0.97;

bool fitsIn(double need, double room)
{
    return need <= room * kSlack;
}

} // namespace

QFont ReportCell::font(const TextStyle &style, double pointSize)
{
    QFont f(printableFontFamily(style.fontFamily));
    f.setPixelSize(qMax(1, qRound(pointSize * LayoutDpi / 72)));
    f.setBold(style.bold);
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    // Unhinted outlines keep widths the same on screen, paper and PDF.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

CellFitter::CellFitter()
{
    m_canMeasure = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

CellFitter::Metrics::Metrics(const QFont &font) : fm(font)
{
    for (int c = 32; c < 127; ++c)
        ascii[c] = fm.horizontalAdvance(QChar(c));
}

CellFitter::Metrics &CellFitter::metrics(const TextStyle &style, double pointSize)
{
    const QPair<const TextStyle *, int> key(&style, qRound(pointSize * 10));
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.insert(key, std::make_shared<Metrics>(ReportCell::font(style, pointSize)));
    return **it;
}

double CellFitter::width(const QString &text, const TextStyle &style, double pointSize)
{
    return metrics(style, pointSize).fm.horizontalAdvance(text) / ReportCell::UnitsPerMm;
}

double CellFitter::blockHeight(int count, const TextStyle &style, double pointSize)
{
    // The painter stacks lines with the font's leading between them.
    const QFontMetricsF &fm = metrics(style, pointSize).fm;
    return (count * fm.height() + qMax(0, count - 1) * fm.leading()) / ReportCell::UnitsPerMm;
}

bool CellFitter::surelyFits(const QString &text, const TextStyle &style, double widthMm)
{
    const Metrics &m = metrics(style, style.fontSize);
    double sum = 0;
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() >= 127)
            return false;
        sum += m.ascii[c.unicode()];
    }
    return sum / ReportCell::UnitsPerMm <= widthMm * kSlack * kSurelyMargin;
}

double CellFitter::widest(const QStringList &paragraphs, const TextStyle &style,
                          double pointSize)
{
    double w = 0;
    for (const QString &p : paragraphs)
        w = qMax(w, width(p, style, pointSize));
    return w;
}

QStringList CellFitter::breakLines(const QString &text, const TextStyle &style,
                                   double pointSize, double widthMm, bool *wordsOnly)
{
    if (wordsOnly)
        *wordsOnly = true;
    auto fits = [&](const QString &t) { return fitsIn(width(t, style, pointSize), widthMm); };
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        QString line;
        bool open = false;
        for (const QString &word : paragraph.split(u' ')) {
            const QString longer = open ? line + u' ' + word : word;
            if (fits(longer)) {
                line = longer;
                open = true;
                continue;
            }
            // The line ends here; a blank at the break is not printed.
            if (word.isEmpty())
                continue;
            if (open)
                lines.append(line);
            if (fits(word)) {
                line = word;
                open = true;
                continue;
            }
            // A word wider than the cell is cut into pieces filled from its end, so that a
            // number keeps its fraction with its last digits and only the first line is
            // short.
            if (wordsOnly)
                *wordsOnly = false;
            QString rest = word;
            QStringList pieces;
            while (!fits(rest)) {
                int lo = 1;
                int hi = int(rest.size()) - 1;
                while (lo < hi) {
                    const int mid = (lo + hi + 1) / 2;
                    if (fits(rest.right(mid)))
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                if (lo < rest.size() - 1 && rest.at(rest.size() - lo).isLowSurrogate())
                    ++lo;
                pieces.prepend(rest.right(lo));
                rest.chop(lo);
            }
            pieces.prepend(rest);
            line = pieces.takeLast();
            lines += pieces;
            open = true;
        }
        lines.append(line);
    }
    return lines;
}

CellFitter::Fit CellFitter::fit(const QString &text, const TextStyle &style,
                                const QSizeF &cellMm)
{
    Fit result;
    const double size = style.fontSize;
    result.fontSize = size;
    const double room = cellMm.width() - 2 * ReportCell::GapX;
    const double roomHeight = cellMm.height() - 2 * ReportCell::GapY;
    if (!m_canMeasure || text.isEmpty() || room <= 0 || surelyFits(text, style, room))
        return result;
    const QStringList paragraphs = text.split(u'\n');
    const double natural = widest(paragraphs, style, size);
    if (fitsIn(natural, room))
        return result;

    // A cell that wraps its text gets its own way first, as long as no word is broken.
    if (style.wordWrap) {
        bool wordsOnly = true;
        const QStringList lines = breakLines(text, style, size, room, &wordsOnly);
        if (wordsOnly && fitsIn(blockHeight(int(lines.size()), style, size), roomHeight)) {
            result.lines = lines;
            return result;
        }
    }

    // One line at a smaller font. Unhinted widths follow the font's size in layout units
    // exactly, so the width at a smaller size needs no second measurement.
    const double smallest = qMin(size, ReportCell::MinFontSize);
    const double units = qMax(1, qRound(size * ReportCell::LayoutDpi / 72));
    const int steps = int(std::floor(size * room * kSlack / natural / kSizeStep));
    for (int step = steps; step * kSizeStep >= smallest - 1e-9; --step) {
        const double s = step * kSizeStep;
        if (fitsIn(natural * qRound(s * ReportCell::LayoutDpi / 72) / units, room)) {
            result.fontSize = s;
            return result;
        }
    }

    // Lines within the width, at the largest size whose lines fit the cell's height; at
    // the smallest size the cell grows to hold them.
    for (double s = size;; s = qMax(smallest, s - kWrapStep)) {
        const QStringList lines = breakLines(text, style, s, room);
        const double h = blockHeight(int(lines.size()), style, s);
        const bool last = s <= smallest + 1e-9;
        if (fitsIn(h, roomHeight) || last) {
            result.fontSize = s;
            result.lines = lines;
            if (!fitsIn(h, roomHeight))
                result.height = h / kSlack + 2 * ReportCell::GapY;
            return result;
        }
    }
}
