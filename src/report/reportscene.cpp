/*
 * Turns a page of a prepared report into a Page scene of merged background fills, an ordered list
 * of text runs, lines and charts, and frame borders each drawn once. The Shaper places text in
 * grid units. It caches font files, faces at whole pixel sizes, glyph lookups, advances and
 * kerning pairs. It sets a single unwrapped line of Latin, Cyrillic or common characters itself
 * from those caches, and otherwise lays the text out with QTextLayout and copies its glyph runs.
 * Shaper caches outlive a page; build clears the page and the per-page face caches each time.
 */
#include "reportscene.h"
#include "report.h"
#include "reportfit.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ReportScene {

namespace {

// Characters below this are looked up in a table rather than a hash.
constexpr char32_t kPlainTable = 0x500;
// Marks a table slot not yet looked up; 0 is a real answer meaning the font lacks the character.
constexpr quint32 kUnknownGlyph = 0xffffffffu;
// Two borders closer than this (millimetres) are one border.
constexpr double kSame = 1e-6;
// Far more layouts than a report's header cells; a report of many distinct wrapped texts
// starts afresh rather than growing without end.
constexpr int kMaxLayouts = 20000;

// How a pair of glyphs shapes at every size: plain adjacent advances, kerned by an amount that
// depends on the size, or anything else, such as a ligature or a shift, which sends the text
// through QTextLayout.
enum PairKind : qint8 { PairPlain = 0, PairKerned = 1, PairComplex = 2 };
// Each face keeps 2048 recent pairs in a direct-mapped table; kComplexPair as a kerning marks a
// complex pair there.
constexpr int kRecentPairBits = 11;
constexpr int kRecentPairs = 1 << kRecentPairBits;
constexpr qint32 kComplexPair = std::numeric_limits<qint32>::min();
// The values double as the script numbers in pair keys; Other rejects plain setting outright.
enum Script : qint8 { Common = 0, Latin = 1, Cyrillic = 2, Other = -1 };

// Big-endian reads of font tables. Any read past the end gives 0, so a missing or short table
// reads as zeros, for s16 and u32 too.
quint16 u16(const QByteArray &t, int off)
{
    if (off < 0 || off + 2 > t.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(t.constData()) + off;
    return quint16((p[0] << 8) | p[1]);
}

qint16 s16(const QByteArray &t, int off)
{
    return qint16(u16(t, off));
}

quint32 u32(const QByteArray &t, int off)
{
    return (quint32(u16(t, off)) << 16) | u16(t, off + 2);
}

// The PostScript name from the font's name table, as PDF names allow it.
QByteArray postScriptName(const QByteArray &name)
{
    // Name records are 12 bytes after a 6-byte header; name ID 6 is the PostScript name. Windows
    // and Unicode platforms hold UTF-16BE, of which the low 7 bits are kept, and Macintosh holds
    // bytes taken as they are. The first matching record wins.
    const int count = u16(name, 2);
    const int strings = u16(name, 4);
    QByteArray found;
    for (int i = 0; i < count && found.isEmpty(); ++i) {
        const int rec = 6 + i * 12;
        const int platform = u16(name, rec);
        const int id = u16(name, rec + 6);
        const int length = u16(name, rec + 8);
        const int offset = strings + u16(name, rec + 10);
        if (id != 6 || offset + length > name.size())
            continue;
        if (platform == 3 || platform == 0) {
            for (int k = 0; k + 1 < length; k += 2)
                found.append(char(u16(name, offset + k) & 0x7f));
        } else if (platform == 1) {
            found = name.mid(offset, length);
        }
    }
    // Only printable ASCII without PDF delimiters or '#' is kept, so the name can follow a slash
    // in a PDF name unescaped.
    QByteArray clean;
    for (char c : std::as_const(found)) {
        if (c > 32 && c < 127 && !strchr("()<>[]{}/%#", c))
            clean.append(c);
    }
    return clean;
}

// The script a character sets in, as Qt's itemizer sees it, for the characters set plainly.
Script scriptOf(char16_t u)
{
    // ASCII letters are Latin, other printable ASCII is Common, and controls such as tab or
    // newline are Other, so those texts go through layout.
    if (u < 0x80) {
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            return Latin;
        return u >= 0x20 && u < 0x7f ? Common : Other;
    }
    // The basic Cyrillic letters from А to я, decided without a lookup.
    if (u >= 0x410 && u < 0x450)
        return Cyrillic;
    // C1 controls and the soft hyphen, which layout treats specially.
    if ((u >= 0x80 && u < 0xa0) || u == 0xad)
        return Other;
    const QChar c(u);
    // Marks, line or paragraph separators, format characters and unassigned code points change
    // shaping or line breaking, so they rule out plain setting.
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return Other;
    default:
        break;
    }
    switch (c.script()) {
    case QChar::Script_Common:
        return Common;
    case QChar::Script_Latin:
        return Latin;
    case QChar::Script_Cyrillic:
        return Cyrillic;
    default:
        return Other;
    }
}

bool near(double a, double b)
{
    return std::abs(a - b) <= kSame;
}

void addFill(std::vector<Fill> &fills, const QRectF &r, const QColor &color);

// Joins the last fill to the one above it when they make one rectangle.
void joinDown(std::vector<Fill> &fills)
{
    // Only the last two fills are compared; addFill calls this each time a new fill starts, and
    // build calls it once at the end.
    if (fills.size() < 2)
        return;
    Fill &above = fills[fills.size() - 2];
    const Fill &below = fills.back();
    if (above.color == below.color && near(above.rect.left(), below.rect.left())
        && near(above.rect.right(), below.rect.right())
        && near(above.rect.bottom(), below.rect.top())) {
        above.rect.setBottom(below.rect.bottom());
        fills.pop_back();
    }
}

// Neighbouring fills of one colour are painted as one rectangle: the same area, and no seam
// where two antialiased edges meet.
void addFill(std::vector<Fill> &fills, const QRectF &r, const QColor &color)
{
    // A fill sharing top and bottom with the last and starting at its right edge widens it.
    // Otherwise the last fill first gets its chance to join the one above. Two same-coloured cells
    // [0,10] and [10,20] on a row become one strip [0,20], which later joins an identical strip
    // above it.
    if (!fills.empty()) {
        Fill &last = fills.back();
        if (last.color == color && near(last.rect.top(), r.top())
            && near(last.rect.bottom(), r.bottom()) && near(last.rect.right(), r.left())) {
            last.rect.setRight(r.right());
            return;
        }
        joinDown(fills);
    }
    fills.push_back({r, color});
}

// The frames of the cells as lines, each border drawn once however many cells share it.
void addFrames(const PreparedReport &report, const std::vector<PreparedItem> &items,
               std::vector<Stroke> &frames)
{
    // Distinct width and colour pairs, each given a number in order of first use.
    struct Pen {
        double width;
        QColor color;
    };
    // One border piece: a line across at pos, from a to b along it. key is pos rounded to kSame
    // steps, so positions within rounding noise compare equal.
    struct Seg {
        int pen;
        bool horizontal;
        qint64 key;   // the position across, in steps of kSame
        double pos;
        double a;
        double b;
    };
    std::vector<Pen> pens;
    std::vector<Seg> segs;
    // The last border on each line: the sides of a table's cells come row by row, so most
    // join the border before them at once.
    QHash<quint64, int> last;
    // Maps a pen, orientation and line to the index of its latest piece; a piece that does not
    // touch that one replaces it.
    last.reserve(256);
    auto add = [&](int pen, bool horizontal, double pos, double a, double b) {
        if (b - a <= kSame)
            return;
        const qint64 key = qRound64(pos / kSame);
        // The line's key in the high bits, then the pen, with the orientation in the lowest bit.
        const quint64 line = (quint64(key) << 16) | (quint64(pen) << 1) | quint64(horizontal);
        const auto it = last.constFind(line);
        if (it != last.constEnd()) {
            Seg &s = segs[*it];
            // Overlapping or touching within kSame, so the piece widens in place.
            if (a <= s.b + kSame && b >= s.a - kSame) {
                s.a = qMin(s.a, a);
                s.b = qMax(s.b, b);
                return;
            }
        }
        last.insert(line, int(segs.size()));
        segs.push_back({pen, horizontal, key, pos, a, b});
    };
    // Only text items with frame sides set give borders.
    for (const auto &item : items) {
        if (item.kind != PreparedItem::Kind::Text)
            continue;
        const TextStyle &s = report.styles[item.style];
        if (!s.frameSides)
            continue;
        // A linear search, since a report has few distinct pens.
        int pen = 0;
        while (pen < int(pens.size())
               && (pens[pen].width != s.frameWidth || pens[pen].color != s.frameColor))
            ++pen;
        if (pen == int(pens.size()))
            pens.push_back({s.frameWidth, s.frameColor});
        const QRectF &r = item.rect;
        if (s.frameSides & TextStyle::Left)
            add(pen, false, r.left(), r.top(), r.bottom());
        if (s.frameSides & TextStyle::Top)
            add(pen, true, r.top(), r.left(), r.right());
        if (s.frameSides & TextStyle::Right)
            add(pen, false, r.right(), r.top(), r.bottom());
        if (s.frameSides & TextStyle::Bottom)
            add(pen, true, r.bottom(), r.left(), r.right());
    }
    // What did not join on the way is joined here.
    std::sort(segs.begin(), segs.end(), [](const Seg &x, const Seg &y) {
        // Sorted by pen, orientation, line and start, so pieces that could join are next to one
        // another.
        if (x.pen != y.pen)
            return x.pen < y.pen;
        if (x.horizontal != y.horizontal)
            return x.horizontal;
        if (x.key != y.key)
            return x.key < y.key;
        return x.a < y.a;
    });
    auto emit = [&](const Seg &g) {
        const QLineF line = g.horizontal ? QLineF(g.a, g.pos, g.b, g.pos)
                                         : QLineF(g.pos, g.a, g.pos, g.b);
        // Square caps extend each end by half the width, so borders meeting at a corner close it.
        frames.push_back({line, pens[g.pen].width, pens[g.pen].color, Qt::SquareCap});
    };
    // Joins each piece with those after it that start before its end: [0,10] and [10,20] on one
    // line give [0,20], while a gap leaves two lines.
    for (size_t i = 0; i < segs.size();) {
        Seg cur = segs[i++];
        while (i < segs.size() && segs[i].pen == cur.pen && segs[i].horizontal == cur.horizontal
               && segs[i].key == cur.key && segs[i].a <= cur.b + kSame) {
            cur.b = qMax(cur.b, segs[i].b);
            ++i;
        }
        emit(cur);
    }
}

} // namespace

// Empties every list of the page so build fills it afresh.
void Page::clear()
{
    fills.clear();
    ops.clear();
    runs.clear();
    lines.clear();
    charts.clear();
    frames.clear();
    glyphs.clear();
    positions.clear();
    clips.clear();
}

// A text laid out by QTextLayout, relative to its cell.
struct Shaper::Line {
    // Layout units the line's glyphs are shifted by for horizontal alignment.
    double xoff = 0;                  // layout units from the cell's left
};

// A cached QTextLayout result: pieces are the glyph runs of each line and font, as ranges into
// glyphs and positions. width, height, boundsX and yoff give the text's box in the cell, from
// which the caller decides whether to clip.
struct Shaper::Layout {
    struct Piece {
        int line = 0;
        int face = -1;
        int first = 0;
        int count = 0;
        qint32 width = 0;
    };
    bool empty = true;
    double yoff = 0;
    double boundsX = 0;
    double width = 0;
    double height = 0;
    std::vector<Line> lines;
    std::vector<Piece> pieces;
    std::vector<quint32> glyphs;
    std::vector<GlyphPos> positions;  // relative to the layout's origin
};

Shaper::Shaper() = default;
Shaper::~Shaper() = default;

// The key takes the whole head table with the names, weight and style, so QRawFonts of one file at
// different sizes share one FontFile while different files do not.
int Shaper::fileFor(const QRawFont &raw)
{
    const QByteArray head = raw.fontTable("head");
    QByteArray key = raw.familyName().toUtf8();
    key += '|';
    key += raw.styleName().toUtf8();
    key += '|';
    key += QByteArray::number(int(raw.weight()));
    key += '|';
    key += QByteArray::number(int(raw.style()));
    key += '|';
    key += head.toHex();
    const auto it = m_fileOfKey.constFind(key);
    if (it != m_fileOfKey.constEnd())
        return *it;

    auto file = std::make_unique<FontFile>();
    file->raw = raw;
    file->plainGlyphs.assign(kPlainTable, kUnknownGlyph);
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray maxp = raw.fontTable("maxp");
    const QByteArray hmtx = raw.fontTable("hmtx");
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray post = raw.fontTable("post");
    // Standard OpenType offsets: unitsPerEm and the bbox in head, numGlyphs in maxp, ascender and
    // descender in hhea, capHeight in OS/2 from version 2, and italicAngle in post.
    file->unitsPerEm = u16(head, 18);
    for (int i = 0; i < 4; ++i)
        file->bbox[i] = s16(head, 36 + 2 * i);
    file->glyphCount = u16(maxp, 4);
    file->ascender = s16(hhea, 4);
    file->descender = s16(hhea, 6);
    file->capHeight = u16(os2, 0) >= 2 ? s16(os2, 88) : file->ascender;
    // A 16.16 fixed-point value: 0xFFF40000 gives -12.
    file->italicAngle = qint32(u32(post, 4)) / 65536.0;
    file->postScriptName = postScriptName(raw.fontTable("name"));
    if (file->postScriptName.isEmpty())
        file->postScriptName = raw.familyName().toLatin1().replace(' ', "");
    const int metrics = u16(hhea, 34);
    // Advances, and with them embedding, need a glyph count, units per em, complete metrics and a
    // loca table, which only TrueType outlines have.
    const bool tablesRead = file->unitsPerEm > 0 && file->glyphCount > 0 && metrics > 0
                            && hmtx.size() >= 4 * metrics
                            && !raw.fontTable("loca").isEmpty();
    if (tablesRead) {
        file->advances.resize(file->glyphCount);
        for (int g = 0; g < file->glyphCount; ++g)
            file->advances[g] = u16(hmtx, 4 * qMin(g, metrics - 1));
    }
    // A font whose licence forbids embedding is left to QPdfWriter.
    const bool restricted = (u16(os2, 8) & 0x000f) == 0x0002;
    file->embeddable = tablesRead && !restricted;
    const int index = int(m_files.size());
    m_files.push_back(std::move(file));
    m_fileOfKey.insert(key, index);
    return index;
}

// One face per font file and whole pixel size. A face first met through a layout's raw font has no
// QFont; a later faceFor for the same file and size gives it one, which allows plain setting.
int Shaper::addFace(const QRawFont &raw, const QFont *font)
{
    const int fileIndex = fileFor(raw);
    const int pixelSize = qRound(raw.pixelSize());
    QByteArray key = QByteArray::number(fileIndex) + '|' + QByteArray::number(pixelSize);
    auto it = m_faceOfKey.constFind(key);
    if (it != m_faceOfKey.constEnd()) {
        Face &f = *m_faces[*it];
        if (font && !f.canSetPlainly) {
            f.font = *font;
            f.metrics = std::make_unique<QFontMetricsF>(*font);
            f.canSetPlainly = true;
        }
        return *it;
    }
    FontFile &file = *m_files[fileIndex];
    auto face = std::make_unique<Face>();
    face->file = fileIndex;
    face->pixelSize = pixelSize;
    face->raw = raw;
    // -1 marks an advance or bearing not measured yet; both are filled on first use.
    face->advances.assign(qMax(file.glyphCount, 1), -1);
    face->negativeRightBearings.assign(qMax(file.glyphCount, 1), -1);
    face->ascent = qRound(raw.ascent() * Grid);
    face->descent = qRound(raw.descent() * Grid);
    face->leading = raw.leading();
    if (font) {
        face->font = *font;
        face->metrics = std::make_unique<QFontMetricsF>(*font);
        // Plain setting needs the QFont, for shaping pairs and for right bearings.
        face->canSetPlainly = file.glyphCount > 0;
    }
    // Qt draws a bold or italic the file lacks by thickening or slanting it; such a face is
    // left to QPdfWriter.
    if (file.embeddable) {
        const QByteArray os2 = raw.fontTable("OS/2");
        const QByteArray head = raw.fontTable("head");
        // The file is bold by a weight class of 600 or more or macStyle bit 0, and italic by
        // fsSelection bit 0, macStyle bit 1 or a nonzero angle. A style the file lacks clears
        // embeddable on the shared file, for every face of it.
        const bool fileBold = u16(os2, 4) >= 600 || (u16(head, 44) & 1);
        const bool fileItalic = (u16(os2, 62) & 1) || (u16(head, 44) & 2) || file.italicAngle != 0;
        const bool wantBold = (font ? font->weight() : raw.weight()) >= QFont::DemiBold;
        const bool wantItalic = font ? font->italic() : raw.style() != QFont::StyleNormal;
        if ((wantBold && !fileBold) || (wantItalic && !fileItalic))
            file.embeddable = false;
    }
    const int index = int(m_faces.size());
    m_faces.push_back(std::move(face));
    m_faceOfKey.insert(key, index);
    return index;
}

int Shaper::faceFor(const QFont &font)
{
    // font.key() names the whole font, so equal fonts share one lookup.
    const QString key = font.key();
    const auto it = m_faceOfFont.constFind(key);
    if (it != m_faceOfFont.constEnd())
        return *it;
    const int index = addFace(QRawFont::fromFont(font), &font);
    m_faceOfFont.insert(key, index);
    return index;
}

int Shaper::faceFor(const TextStyle &style, double pointSize)
{
    // Underlining is drawn over the glyphs; the face is the same.
    QFont font = ReportCell::font(style, pointSize);
    font.setUnderline(false);
    return faceFor(font);
}

int Shaper::faceForRaw(const QRawFont &raw)
{
    return addFace(raw, nullptr);
}

// Characters below kPlainTable are looked up once into a table, others into a hash. Characters
// outside the BMP get glyph 0, which makes plain setting give way to layout.
quint32 Shaper::glyphOf(FontFile &file, char32_t c)
{
    if (c < kPlainTable) {
        quint32 &g = file.plainGlyphs[c];
        if (g == kUnknownGlyph) {
            const QChar ch{char16_t(c)};
            int n = 1;
            // Set to 0 first, so a failed lookup leaves 0 and the slot counts as looked up.
            g = 0;
            if (!file.raw.glyphIndexesForChars(&ch, 1, &g, &n) || n != 1)
                g = 0;
        }
        return g;
    }
    auto it = file.otherGlyphs.constFind(c);
    if (it != file.otherGlyphs.constEnd())
        return *it;
    quint32 g = 0;
    if (c < 0x10000) {
        const QChar ch{char16_t(c)};
        int n = 1;
        if (!file.raw.glyphIndexesForChars(&ch, 1, &g, &n) || n != 1)
            g = 0;
    }
    file.otherGlyphs.insert(c, g);
    return g;
}

qint32 Shaper::advanceOf(Face &face, quint32 glyph)
{
    if (glyph >= face.advances.size())
        return 0;
    qint32 &a = face.advances[glyph];
    if (a < 0) {
        QPointF advance;
        face.raw.advancesForGlyphIndexes(&glyph, &advance, 1);
        // Rounded to the grid: an advance of 7.3 pixels gives 467 units.
        a = qRound(advance.x() * Grid);
    }
    return a;
}

qint32 Shaper::negativeRightBearingOf(Face &face, quint32 glyph, QChar c)
{
    if (glyph >= face.negativeRightBearings.size())
        return 0;
    qint32 &b = face.negativeRightBearings[glyph];
    if (b < 0) {
        // The layout widens a line by the overhang of its last glyph, on the same grid.
        const qint32 bearing = qint32(face.metrics->rightBearing(c) * Grid);
        // Only the overhang is kept, as a positive amount: a bearing of -0.5 pixels gives 32, and
        // a positive bearing gives 0.
        b = bearing < 0 ? -bearing : 0;
    }
    return b;
}

bool Shaper::kern(Face &face, int script, QChar a, QChar b, quint32 ga, quint32 gb, qint32 *k)
{
    const quint64 key = (quint64(script) << 42) | (quint64(ga) << 21) | gb;
    if (face.recentPairs.empty())
        face.recentPairs.resize(kRecentPairs);
    // The pair key is hashed to an 11-bit slot. A collision simply replaces the slot, and the next
    // lookup asks kernOnce again.
    Face::RecentPair &recent =
        face.recentPairs[(key * 0x9E3779B97F4A7C15ull) >> (64 - kRecentPairBits)];
    if (recent.key == key) {
        *k = recent.kerning;
        return recent.kerning != kComplexPair;
    }
    const bool plain = kernOnce(face, script, a, b, ga, gb, k);
    recent.key = key;
    recent.kerning = plain ? *k : kComplexPair;
    return plain;
}

// file.pairs holds a pair's kind, the same at every size; face.kerning holds the amount at this
// face's size. A pair known to be kerned at another size is shaped again here for this size.
bool Shaper::kernOnce(Face &face, int script, QChar a, QChar b, quint32 ga, quint32 gb,
                      qint32 *k)
{
    FontFile &file = *m_files[face.file];
    const quint64 key = (quint64(script) << 42) | (quint64(ga) << 21) | gb;
    auto it = file.pairs.constFind(key);
    if (it != file.pairs.constEnd()) {
        if (*it == PairPlain) {
            *k = 0;
            return true;
        }
        if (*it == PairComplex)
            return false;
        const auto kerned = face.kerning.constFind(key);
        if (kerned != face.kerning.constEnd()) {
            *k = *kerned;
            return true;
        }
    }
    // Shaped once, inside a letter of the pair's script so that the font's rules for that
    // script apply: the kind of a pair is the same at every size, a kerning is not.
    QString s;
    // The prefix letter makes the layout apply the font's rules for the script; common characters
    // get no prefix.
    if (script == Latin)
        s = QStringLiteral("x");
    else if (script == Cyrillic)
        s = QStringLiteral("ж");
    const int o = int(s.size());
    s += a;
    s += b;
    QTextLayout layout(s, face.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A width no text reaches, so the pair is never wrapped.
    line.setLineWidth(0x01000000);
    layout.endLayout();
    const QList<QGlyphRun> runs = line.glyphRuns();
    qint8 kind = PairComplex;
    if (runs.size() == 1) {
        const QList<quint32> g = runs[0].glyphIndexes();
        const QList<QPointF> p = runs[0].positions();
        // The pair counts as plain or kerned only if it shapes into one run of exactly its own
        // cmap glyphs on one baseline.
        if (g.size() == o + 2 && g[o] == ga && g[o + 1] == gb && p[o].y() == p[o + 1].y()) {
            const qint32 x0 = qRound(p[o].x() * Grid);
            const qint32 x1 = qRound(p[o + 1].x() * Grid);
            // Nothing may follow or widen the second glyph. Then the kerning is the gap left after
            // the first glyph's advance: x0 100, x1 540 and advance 470 give -30.
            if (qRound(line.horizontalAdvance() * Grid) == x1 + advanceOf(face, gb)) {
                *k = x1 - x0 - advanceOf(face, ga);
                kind = *k == 0 ? PairPlain : PairKerned;
            }
        }
    }
    if (kind == PairComplex) {
        file.pairs.insert(key, PairComplex);
        return false;
    }
    // A pair once kerned stays kerned even where this size rounds its amount to 0, so other sizes
    // still look it up.
    if (kind == PairKerned || (it != file.pairs.constEnd() && *it == PairKerned)) {
        file.pairs.insert(key, PairKerned);
        face.kerning.insert(key, *k);
    } else {
        file.pairs.insert(key, PairPlain);
    }
    return true;
}

// Sets one unwrapped, unjustified line from cached glyphs, advances and pair kerning. It returns
// false before touching the page when any character, glyph or pair needs real shaping; setTextFace
// then uses a layout.
bool Shaper::setPlainly(Page &page, int faceIndex, const QRectF &rect, int flags,
                        const QString &text, const QColor &color, bool underline)
{
    Face &face = *m_faces[faceIndex];
    if (!face.canSetPlainly || (flags & (Qt::TextWordWrap | Qt::AlignJustify)))
        return false;
    FontFile &file = *m_files[face.file];
    const qsizetype n = text.size();
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    // Common characters take the script of the letters before them, or of the first letter.
    int script = Common;
    // Rejects the text on any Other character. The starting script is that of the first letter, so
    // leading digits or punctuation kern as that script.
    for (qsizetype i = 0; i < n; ++i) {
        const Script s = scriptOf(chars[i]);
        if (s == Other)
            return false;
        if (s != Common && script == Common)
            script = s;
    }
    m_glyphs.resize(n);
    m_x.resize(n);
    qint32 x = 0;
    int prevScript = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const Script s = scriptOf(chars[i]);
        if (s != Common)
            script = s;
        const quint32 g = glyphOf(file, chars[i]);
        if (g == 0)
            return false;
        // Pairs are kerned only within one script run; a common character takes the script of the
        // letter before it.
        if (i > 0 && script == prevScript) {
            qint32 k = 0;
            if (!kern(face, script, QChar(chars[i - 1]), QChar(chars[i]), m_glyphs[i - 1], g, &k))
                return false;
            x += k;
        }
        m_glyphs[i] = g;
        m_x[i] = x;
        x += advanceOf(face, g);
        prevScript = script;
    }

    // As QPainter::drawText sets one line in a rectangle.
    const qint32 advance = x;
    qint32 natural = advance;
    // The last glyph's overhang widens the box as drawText measures it, unless that glyph is a
    // space.
    if (!QChar::isSpace(chars[n - 1]))
        natural += negativeRightBearingOf(face, m_glyphs[n - 1], QChar(chars[n - 1]));
    const double height = (face.ascent + face.descent) / double(Grid);
    const double w = rect.width();
    const double h = rect.height();
    double yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = h - height;
    else if (flags & Qt::AlignVCenter)
        yoff = (h - height) / 2;
    const double nat = natural / double(Grid);
    double boundsX = 0;
    double xoff = 0;
    // The box and the glyph origin move separately. Right-aligned in width 20 with advance 18 and
    // natural width 18.5, the box starts at 1.5 and the glyphs at 2.
    if (flags & Qt::AlignRight) {
        boundsX = w - nat;
        xoff = w - advance / double(Grid);
    } else if (flags & Qt::AlignHCenter) {
        boundsX = (w - nat) / 2;
        xoff = (w - advance / double(Grid)) / 2;
    }
    int clip = -1;
    // The run is clipped to its cell only when its box would leave the cell.
    if (!rect.contains(QRectF(rect.x() + boundsX, rect.y() + yoff, nat, height))) {
        clip = int(page.clips.size());
        page.clips.push_back(rect);
    }
    Run run;
    run.face = faceIndex;
    // Cast toward zero onto the grid, as setTextFace does.
    run.x = qint32((rect.x() + xoff) * Grid);
    run.y = qint32((rect.y() + yoff) * Grid);
    run.first = int(page.glyphs.size());
    run.count = int(n);
    run.color = color;
    run.clip = clip;
    run.underline = underline;
    run.width = advance;
    page.glyphs.insert(page.glyphs.end(), m_glyphs.begin(), m_glyphs.end());
    for (qsizetype i = 0; i < n; ++i)
        page.positions.push_back({m_x[i], face.ascent});
    page.ops.push_back({Page::Kind::Run, int(page.runs.size())});
    page.runs.push_back(run);
    return true;
}

// Lays text out as QPainter::drawText would and caches the result. The returned reference holds
// only until a later call clears a full cache.
const Shaper::Layout &Shaper::layout(int faceIndex, const QSizeF &size, int flags,
                                     const QString &text)
{
    // The key is the text, a NUL, the raw bytes of the two size doubles, then the face and flags
    // as 16-bit halves.
    QString key = text;
    key += QChar(0);
    const double dims[2] = {size.width(), size.height()};
    key += QString(reinterpret_cast<const QChar *>(dims), int(sizeof(dims) / (sizeof(QChar))));
    key += QChar(char16_t(faceIndex));
    key += QChar(char16_t(faceIndex >> 16));
    key += QChar(char16_t(flags));
    key += QChar(char16_t(flags >> 16));
    auto it = m_layouts.constFind(key);
    if (it != m_layouts.constEnd())
        return **it;
    // The whole cache is dropped at once rather than evicted entry by entry.
    if (m_layouts.size() >= kMaxLayouts)
        m_layouts.clear();

    const Face &face = *m_faces[faceIndex];
    auto out = std::make_shared<Layout>();
    // The steps of QPainter::drawText for a rectangle, without mnemonics and tab stops.
    QString t = text;
    // Carriage returns and tabs become spaces and newlines become line separators, as drawText
    // does without tab stops.
    for (QChar &c : t) {
        if (c == u'\r' || c == u'\t')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    const bool wrap = flags & Qt::TextWordWrap;
    QTextLayout tl(t, face.font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment((flags & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
    tl.setTextOption(option);
    tl.setCacheEnabled(true);
    const double w = size.width();
    const double h = size.height();
    // Without wrapping, the line width is one no text reaches.
    const double lineWidth = wrap ? qMax(0.0, w) : double(0x01000000);
    const double leading = face.metrics ? face.metrics->leading() : face.leading;
    double height = -leading;
    double width = 0;
    tl.beginLayout();
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = qMax(width, line.naturalTextWidth());
        if (height >= h)
            break;
    }
    tl.endLayout();
    out->empty = t.isEmpty();
    out->height = height;
    out->width = width;
    if (flags & Qt::AlignBottom)
        out->yoff = h - height;
    else if (flags & Qt::AlignVCenter)
        out->yoff = (h - height) / 2;
    if (flags & Qt::AlignRight)
        out->boundsX = w - width;
    else if (flags & Qt::AlignHCenter)
        out->boundsX = (w - width) / 2;
    // Each line gets its own alignment offset from its advance. Each glyph run becomes a piece, so
    // glyphs from a fallback font go to a face of their own.
    for (int i = 0; i < tl.lineCount(); ++i) {
        const QTextLine line = tl.lineAt(i);
        const double advance = line.horizontalAdvance();
        Line l;
        if (flags & Qt::AlignRight)
            l.xoff = w - advance;
        else if (flags & Qt::AlignHCenter)
            l.xoff = (w - advance) / 2;
        out->lines.push_back(l);
        for (const QGlyphRun &glyphRun : line.glyphRuns()) {
            const QList<quint32> g = glyphRun.glyphIndexes();
            const QList<QPointF> p = glyphRun.positions();
            if (g.isEmpty())
                continue;
            Layout::Piece piece;
            piece.line = i;
            piece.face = faceForRaw(glyphRun.rawFont());
            piece.first = int(out->glyphs.size());
            piece.count = int(g.size());
            for (qsizetype k = 0; k < g.size(); ++k) {
                out->glyphs.push_back(g[k]);
                out->positions.push_back({qRound(p[k].x() * Grid), qRound(p[k].y() * Grid)});
            }
            // From the first glyph to the end of the last.
            QPointF lastAdvance;
            const quint32 lastGlyph = g.last();
            glyphRun.rawFont().advancesForGlyphIndexes(&lastGlyph, &lastAdvance, 1);
            // From the first glyph's origin to the end of the last glyph's advance, in grid units.
            piece.width = qRound((p.last().x() + lastAdvance.x() - p.first().x()) * Grid);
            out->pieces.push_back(piece);
        }
    }
    // Stored through the shared pointer; the reference returned points into the cache.
    return **m_layouts.insert(key, std::move(out));
}

void Shaper::setText(Page &page, const QFont &font, const QRectF &rect, int flags,
                     const QString &text, const QColor &color, bool underline)
{
    setTextFace(page, faceFor(font), rect, flags, text, color, underline);
}

void Shaper::setTextFace(Page &page, int faceIndex, const QRectF &rect, int flags,
                         const QString &text, const QColor &color, bool underline)
{
    // A cell of no width or height still gets its text, clipped to nothing, as drawText
    // gives it: a PDF then holds the same text to search and copy.
    if (text.isEmpty())
        return;
    // The plain path is tried first; it adds nothing to the page when it gives up.
    if (setPlainly(page, faceIndex, rect, flags, text, color, underline))
        return;
    const Layout &l = layout(faceIndex, rect.size(), flags, text);
    if (l.empty)
        return;
    int clip = -1;
    // Clipped whenever the laid-out box leaves the cell.
    if (!rect.contains(QRectF(rect.x() + l.boundsX, rect.y() + l.yoff, l.width, l.height))) {
        clip = int(page.clips.size());
        page.clips.push_back(rect);
    }
    // All pieces share the layout's top; each glyph position already holds its line's y.
    const qint32 y = qint32((rect.y() + l.yoff) * Grid);
    for (const Layout::Piece &piece : l.pieces) {
        Run run;
        run.face = piece.face;
        run.x = qint32((rect.x() + l.lines[piece.line].xoff) * Grid);
        run.y = y;
        run.first = int(page.glyphs.size());
        run.count = piece.count;
        run.color = color;
        run.clip = clip;
        run.underline = underline;
        run.width = piece.width;
        page.glyphs.insert(page.glyphs.end(), l.glyphs.begin() + piece.first,
                           l.glyphs.begin() + piece.first + piece.count);
        page.positions.insert(page.positions.end(), l.positions.begin() + piece.first,
                              l.positions.begin() + piece.first + piece.count);
        page.ops.push_back({Page::Kind::Run, int(page.runs.size())});
        page.runs.push_back(run);
    }
}

// Rebuilds page n from scratch: fills in one pass, then text, lines and charts in item order, then
// the frames. Faces found through styles are cached for this page only.
void Shaper::build(const PreparedReport &report, int n, Page &page)
{
    page.clear();
    const auto shown = report.page(n);
    const auto &items = shown->items;
    // One cached face per style, -1 until first needed.
    m_styleFace.assign(report.styles.size(), -1);
    m_fittedFace.clear();

    for (const auto &item : items) {
        if (item.kind != PreparedItem::Kind::Text)
            continue;
        // A first pass for backgrounds only, so they are merged before any text is placed.
        const QColor &fill = report.styles[item.style].fill;
        if (fill.isValid())
            addFill(page.fills, item.rect, fill);
    }
    // The last fill has not yet had its chance to join the one above.
    joinDown(page.fills);

    constexpr double u = ReportCell::UnitsPerMm;
    // The gaps inset the text inside each cell, in layout units.
    const double gapX = ReportCell::GapX * u;
    const double gapY = ReportCell::GapY * u;
    for (const auto &item : items) {
        const TextStyle &s = report.styles[item.style];
        switch (item.kind) {
        case PreparedItem::Kind::Text: {
            if (item.text.isEmpty())
                break;
            // A number made smaller to fit its cell has a face of its own.
            int faceIndex;
            // A fitted size gets its own face, keyed by style and size in thousandths of a point.
            if (item.fontSize > 0 && item.fontSize != s.fontSize) {
                const quint64 key = (quint64(item.style) << 32)
                                    | quint32(qRound(item.fontSize * 1000));
                auto it = m_fittedFace.constFind(key);
                if (it == m_fittedFace.constEnd())
                    it = m_fittedFace.insert(key, faceFor(s, item.fontSize));
                faceIndex = *it;
            } else {
                int &cached = m_styleFace[item.style];
                if (cached < 0)
                    cached = faceFor(s, s.fontSize);
                faceIndex = cached;
            }
            const QRectF r = QRectF(item.rect.x() * u, item.rect.y() * u,
                                    item.rect.width() * u, item.rect.height() * u)
                                 .adjusted(gapX, gapY, -gapX, -gapY);
            int flags = int(s.hAlign | s.vAlign);
            // Lines given by the report are joined with newlines, which become line separators;
            // word wrap stays off, so the breaks are the given ones.
            if (!item.lines.isEmpty()) {
                // Broken by the layout already, each line measured to fit.
                setTextFace(page, faceIndex, r, flags, item.lines.join(u'\n'), s.color,
                            s.underline);
                break;
            }
            if (s.wordWrap)
                flags |= Qt::TextWordWrap;
            setTextFace(page, faceIndex, r, flags, item.text, s.color, s.underline);
            break;
        }
        case PreparedItem::Kind::Line:
            page.ops.push_back({Page::Kind::Line, int(page.lines.size())});
            // A line item runs from its rectangle's top left to its bottom right, in millimetres.
            page.lines.push_back({QLineF(item.rect.topLeft(), item.rect.bottomRight()),
                                  s.frameWidth, s.color, Qt::FlatCap});
            break;
        case PreparedItem::Kind::Chart:
            page.ops.push_back({Page::Kind::Chart, int(page.charts.size())});
            page.charts.push_back({item.rect, item.chart});
            break;
        }
    }
    // Frames are collected once all items are known, so shared borders join across the whole page.
    addFrames(report, items, page.frames);
}

} // namespace ReportScene
