#pragma once
// A page of a prepared report as it is drawn: fills, glyphs at their places, lines and
// frames. The painter and the PDF writer both draw from it, so preview, printer and PDF set
// every glyph at the same place.
//
// A text is set where QPainter::drawText(rect, flags, text) sets it: the same lines, offsets
// and clipping, on the same grid of 1/64 layout unit. A line of Latin, Cyrillic and common
// characters is set from cached glyphs, advances and kerning pairs, which gives what shaping
// it would give at a fraction of the cost; anything else is laid out by QTextLayout, once per
// distinct text and cell.
#include "preparedreport.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QRawFont>
#include <QRectF>
#include <memory>
#include <vector>

namespace ReportScene {

// Glyph positions are whole numbers of this fraction of a layout unit, the grid Qt's text
// layout places them on.
inline constexpr int Grid = 64;

struct GlyphPos {
    qint32 x = 0;
    qint32 y = 0;
};

struct Fill {
    QRectF rect;       // millimetres
    QColor color;
};

struct Stroke {
    QLineF line;       // millimetres
    double width = 0;  // millimetres
    QColor color;
    Qt::PenCapStyle cap = Qt::FlatCap;
};

// The glyphs of one face on one line of a text.
struct Run {
    int face = -1;
    qint32 x = 0;             // origin, grid units; the glyphs' positions are relative to it
    qint32 y = 0;
    int first = 0;            // into Page::glyphs and Page::positions
    int count = 0;
    QColor color;
    int clip = -1;            // into Page::clips
    bool underline = false;
    qint32 width = 0;         // from the first glyph to the end of the last, grid units
};

struct Page {
    enum class Kind : quint8 { Run, Line, Chart };
    struct Op {
        Kind kind;
        int index;
    };
    struct Chart {
        QRectF rect;          // millimetres
        int chart = -1;       // into PreparedReport::charts
    };

    std::vector<Fill> fills;          // drawn first, neighbours of one colour joined
    std::vector<Op> ops;              // texts, lines and charts in the order of the items
    std::vector<Run> runs;
    std::vector<Stroke> lines;
    std::vector<Chart> charts;
    std::vector<Stroke> frames;       // drawn last; a border two cells share is drawn once
    std::vector<quint32> glyphs;
    std::vector<GlyphPos> positions;
    std::vector<QRectF> clips;        // layout units

    void clear();
};

// What the shaper knows of one font file, at every size.
struct FontFile {
    QRawFont raw;                     // at the first size it was met at
    QByteArray postScriptName;
    // TrueType outlines the PDF writer can embed, and not a style Qt would synthesize.
    bool embeddable = false;
    int unitsPerEm = 0;
    int glyphCount = 0;
    std::vector<quint16> advances;    // design units, by glyph
    qint16 bbox[4] = {0, 0, 0, 0};    // design units
    qint16 ascender = 0;
    qint16 descender = 0;
    qint16 capHeight = 0;
    double italicAngle = 0;

    // Kinds of pairs of neighbouring characters by script: see Shaper::kern.
    QHash<quint64, qint8> pairs;
    // The glyph of each character looked up so far; plain ones in a table.
    std::vector<quint32> plainGlyphs;
    QHash<char32_t, quint32> otherGlyphs;
};

// A font file at one size in layout units.
struct Face {
    int file = -1;
    int pixelSize = 0;
    QRawFont raw;
    QFont font;                       // the font it was made from; none for a fallback face
    bool canSetPlainly = false;       // plain lines are set from the caches below
    qint32 ascent = 0;                // grid units
    qint32 descent = 0;
    double leading = 0;               // layout units
    std::vector<qint32> advances;     // by glyph, grid units; -1 not yet known
    std::vector<qint32> negativeRightBearings; // by glyph, grid units; -1 not yet known
    QHash<quint64, qint32> kerning;   // of kerned pairs, grid units
    // The pairs met last, by a hash of the pair: most texts of a table repeat a few pairs.
    struct RecentPair {
        quint64 key = ~quint64(0);
        qint32 kerning = 0;           // or kComplexPair
    };
    std::vector<RecentPair> recentPairs;
    std::unique_ptr<QFontMetricsF> metrics;
};

// Turns prepared pages into scenes. It keeps what it learns of fonts and texts, so one shaper
// should serve all the pages of a report; it is not thread-safe.
class Shaper
{
public:
    Shaper();
    ~Shaper();
    Shaper(const Shaper &) = delete;
    Shaper &operator=(const Shaper &) = delete;

    // Page n of report as drawn, into page (cleared first).
    void build(const PreparedReport &report, int n, Page &page);

    // Sets text into rect (layout units) as QPainter::drawText(rect, flags, text) would with
    // the font: flags are alignment and Qt::TextWordWrap.
    void setText(Page &page, const QFont &font, const QRectF &rect, int flags,
                 const QString &text, const QColor &color, bool underline);

    const Face &face(int i) const { return *m_faces[i]; }
    const FontFile &file(int i) const { return *m_files[i]; }
    int faceCount() const { return int(m_faces.size()); }
    int fileCount() const { return int(m_files.size()); }

    // The font a style prints with at a size in points, in layout units.
    int faceFor(const TextStyle &style, double pointSize);
    int faceFor(const QFont &font);

private:
    struct Line;
    struct Layout;

    int faceForRaw(const QRawFont &raw);
    int addFace(const QRawFont &raw, const QFont *font);
    int fileFor(const QRawFont &raw);
    quint32 glyphOf(FontFile &file, char32_t c);
    qint32 advanceOf(Face &face, quint32 glyph);
    qint32 negativeRightBearingOf(Face &face, quint32 glyph, QChar c);
    // The adjustment shaping gives the pair a, b inside a run of one script; false when the
    // pair is not set as two plain glyphs.
    bool kern(Face &face, int script, QChar a, QChar b, quint32 ga, quint32 gb, qint32 *k);
    bool kernOnce(Face &face, int script, QChar a, QChar b, quint32 ga, quint32 gb,
                  qint32 *k);
    void setTextFace(Page &page, int face, const QRectF &rect, int flags, const QString &text,
                     const QColor &color, bool underline);
    bool setPlainly(Page &page, int face, const QRectF &rect, int flags, const QString &text,
                    const QColor &color, bool underline);
    const Layout &layout(int face, const QSizeF &size, int flags, const QString &text);

    std::vector<std::unique_ptr<FontFile>> m_files;
    std::vector<std::unique_ptr<Face>> m_faces;
    QHash<QByteArray, int> m_fileOfKey;
    QHash<QByteArray, int> m_faceOfKey;
    QHash<QString, int> m_faceOfFont;
    QHash<QString, std::shared_ptr<Layout>> m_layouts;
    // Per build: the face of each style at its own size, and at the sizes numbers were
    // made smaller to.
    std::vector<int> m_styleFace;
    QHash<quint64, int> m_fittedFace;
    // Scratch of setPlainly.
    std::vector<quint32> m_glyphs;
    std::vector<qint32> m_x;
};

} // namespace ReportScene
