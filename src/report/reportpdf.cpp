/*
 * Writes a prepared report's pages as a PDF file without a painter. For each page, the scene
 * builder fills a Page. pageContent turns the page's fills, text runs, lines and frames into a
 * content stream in grid units, and the stream and its page object go out at once through a
 * buffered writer that records each object's byte offset. Fonts, resources and the page tree get
 * object numbers early so pages can refer to them. writeFonts then embeds each font as a subset of
 * only the glyphs the pages marked, and the catalog, information, cross-reference table and
 * trailer follow. A chart, an unembeddable face, a failed write or an object number never written
 * makes the whole write return false.
 */
#include "reportpdf.h"
#include "reportfit.h"
#include "reportscene.h"
#include "reporttemplates.h"
#include "truetypesubset.h"

#include "core/workprogress.h"

#include <QDateTime>
#include <QIODevice>
#include <QPageSize>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <string>

namespace ReportPdf {

namespace {

using ReportScene::Grid;

// Page content is written in grid units with the y axis down: 1/64 of a layout unit, so
// every glyph position is a whole number.
constexpr double kPointsPerGrid = 72.0 / ReportCell::LayoutDpi / Grid;
// Millimetres to grid units: layout units per millimetre times the Grid subdivisions of each;
// toGrid rounds with it.
constexpr double kGridPerMm = ReportCell::UnitsPerMm * Grid;
// Light deflate: a page of table text compresses to within a few per cent of the default
// level at a third of its cost.
constexpr int kCompression = 1;
// A glyph drifting less than this (grid units) from its place is left where it falls.
constexpr double kDrift = 0.5;
// Bytes gathered before they go to the file.
constexpr qsizetype kBuffer = 1 << 20;
// The thinnest pen QPdfWriter draws at its resolution of 600 dpi, in millimetres.
constexpr double kThinnestPen = 0.5 * 25.4 / 600;

// Decimal digits of v with no locale and no allocation; 24 characters hold any 64-bit value with
// its sign.
void appendInt(std::string &s, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// At most decimals places, with trailing zeros and a bare point dropped: 0.5000 becomes 0.5 and
// 1.0000 becomes 1. A small negative value that rounds to zero comes out of to_chars as -0.0000,
// is cut to -0 and is written as 0.
void appendReal(std::string &s, double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    char *end = r.ptr;
    // Zeros are stripped only after a point, so an integer such as 100 keeps its digits.
    if (std::find(buf, end, '.') != end) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    if (end - buf == 2 && buf[0] == '-' && buf[1] == '0')
        s += '0';
    else
        s.append(buf, end);
}

// Four uppercase hex digits of the low 16 bits of v, as hex strings and cmap entries need; higher
// bits are dropped. For example, 0x0416 gives 0416.
void appendHex4(std::string &s, quint32 v)
{
    static const char digits[] = "0123456789ABCDEF";
    s += digits[(v >> 12) & 15];
    s += digits[(v >> 8) & 15];
    s += digits[(v >> 4) & 15];
    s += digits[v & 15];
}

// A glyph as two bytes of a literal string; the bytes a string cannot hold as they are are
// escaped, a carriage return among them, which a reader would take for a line end.
void appendGlyph(std::string &s, quint32 g)
{
    // High byte first, the two-byte code order of Identity-H. Each byte is escaped on its own, so
    // glyph 0x0028 is written as a zero byte followed by an escaped parenthesis.
    for (const char c : {char(g >> 8), char(g)}) {
        switch (c) {
        case '(':
        case ')':
        case '\\':
            s += '\\';
            s += c;
            break;
        case '\r':
            s += "\\r";
            break;
        case '\n':
            s += "\\n";
            break;
        default:
            s += c;
        }
    }
}

// Rounded to the nearest grid unit, so two edges at the same millimetre value always land on the
// same unit.
qint64 toGrid(double mm)
{
    return qRound64(mm * kGridPerMm);
}

// A text string of the document information: UTF-16 with its byte order mark.
QByteArray textString(const QString &text)
{
    // FEFF is the UTF-16BE byte order mark; each UTF-16 code unit follows as four hex digits, so
    // "A" gives <FEFF0041> and a character outside the BMP gives its two surrogates.
    QByteArray out("<FEFF");
    for (const QChar c : text) {
        std::string hex;
        appendHex4(hex, c.unicode());
        out.append(hex.data(), qsizetype(hex.size()));
    }
    out.append('>');
    return out;
}

// Holds the state of one write: the output buffer and running byte position, the offset of each
// object by number, the fonts met so far with the glyphs they used, the alpha values used, and the
// graphics state the current page has set, so repeated operators are left out of the content.
class Writer
{
public:
    Writer(const PreparedReport &report, QIODevice &out, WorkProgress *progress)
        : m_report(report), m_out(out), m_progress(progress)
    {
        // A quarter more than the flush threshold, so the write that crosses kBuffer seldom makes
        // the buffer grow before flush empties it.
        m_buffer.reserve(kBuffer + (kBuffer >> 2));
    }
    bool run();

private:
    // One font object per shaper font file, found through m_fontOfFile; used marks the glyphs
    // placed on any page, which decides both the subset and the widths listed.
    struct Font {
        int file = -1;
        int object = -1;          // the Type0 font, written at the end
        QByteArray name;          // resource name
        std::vector<bool> used;   // by glyph
    };

    int reserve();
    void begin(int object);
    void write(const char *data, qsizetype size);
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    void write(const char *text) { write(text, qsizetype(strlen(text))); }
    void writeStream(int object, const char *data, qsizetype size, const QByteArray &dict = {});
    bool flush();

    int fontOf(int file);
    double widthOf(const ReportScene::FontFile &file, quint32 glyph) const;
    void setFill(const QColor &color);
    void setStroke(const QColor &color);
    void setAlpha(int alpha);
    // The colour's alpha state and its components, then op ("rg" fills, "RG" strokes).
    void appendColor(QRgb rgb, const char *op);
    void endText();
    bool pageContent(const ReportScene::Page &page, double pageHeight);
    void writeRun(const ReportScene::Page &page, const ReportScene::Run &run);
    bool writeFonts();

    const PreparedReport &m_report;
    QIODevice &m_out;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    bool m_failed = false;
    // Byte position where each object begins; reserve stores -1 and begin the real offset, and
    // entry 0 stands for the free head of the cross-reference table.
    std::vector<qint64> m_offsets{0};   // by object number; 0 unused
    ReportScene::Shaper m_shaper;
    WorkProgress *m_progress;
    std::vector<Font> m_fonts;
    // Index into m_fonts by shaper file index, -1 where the file has no font yet.
    std::vector<int> m_fontOfFile;
    // Alpha values content has selected through a /Ga state, in order of first use; run turns each
    // into an ExtGState.
    std::vector<int> m_alphas;

    // Page content and the state it has set.
    std::string m_content;
    // These fields mirror what the content stream has set. A -1 or a false Set flag means unknown,
    // so the next request writes its operator. pageContent resets them for each page and after
    // each Q.
    bool m_inText = false;
    int m_font = -1;
    int m_size = -1;
    QRgb m_fill = 0;
    bool m_fillSet = false;
    QRgb m_stroke = 0;
    bool m_strokeSet = false;
    int m_alpha = 255;
    qint64 m_lineWidth = -1;
    int m_cap = -1;
    bool m_lineSet = false;   // the text line matrix is at m_lineX, m_lineY
    qint32 m_lineX = 0;
    qint32 m_lineY = 0;
};

int Writer::reserve()
{
    // Numbers are handed out before their objects are written, so pages can refer to fonts and
    // resources written later; -1 marks a number whose object has not begun, which makes run fail
    // at the cross-reference table.
    m_offsets.push_back(-1);
    return int(m_offsets.size()) - 1;
}

void Writer::begin(int object)
{
    // m_pos counts every byte passed to write, buffered or not, so it is the object's offset in
    // the file.
    m_offsets[object] = m_pos;
    write(QByteArray::number(object) + " 0 obj\n");
}

void Writer::write(const char *data, qsizetype size)
{
    // Failure of the flush is kept in m_failed rather than returned; run checks it after each page
    // and at the end.
    m_buffer.append(data, size);
    m_pos += size;
    if (m_buffer.size() > kBuffer)
        flush();
}

bool Writer::flush()
{
    // Once set, m_failed stays set: later flushes still write, but every flush returns false.
    if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
        m_failed = true;
    // Emptied, not freed: the next pages fill the same memory.
    m_buffer.resize(0);
    return !m_failed;
}

void Writer::writeStream(int object, const char *data, qsizetype size, const QByteArray &dict)
{
    // The whole stream is compressed in one call at the light level of kCompression.
    const QByteArray packed =
        qCompress(reinterpret_cast<const uchar *>(data), size, kCompression);
    // qCompress puts the length in front of the zlib stream.
    const qsizetype length = qMax<qsizetype>(0, packed.size() - 4);
    begin(object);
    // dict adds entries of the caller's own, such as /Length1 of a font program.
    write("<< /Length " + QByteArray::number(length) + " /Filter /FlateDecode" + dict
          + " >>\nstream\n");
    write(packed.constData() + 4, length);
    write("\nendstream\nendobj\n");
}

int Writer::fontOf(int file)
{
    // The map grows on demand. The first use of a file reserves the number of its Type0 font and
    // names it F0, F1 and so on in order of first use, so content can refer to it before
    // writeFonts writes it.
    if (file >= int(m_fontOfFile.size()))
        m_fontOfFile.resize(file + 1, -1);
    int &index = m_fontOfFile[file];
    if (index < 0) {
        Font f;
        f.file = file;
        f.object = reserve();
        f.name = "F" + QByteArray::number(int(m_fonts.size()));
        // Sized by the file's glyph count, at least one entry so a count of zero still gives a
        // vector.
        f.used.assign(qMax(1, m_shaper.file(file).glyphCount), false);
        index = int(m_fonts.size());
        m_fonts.push_back(std::move(f));
    }
    return index;
}

// Advance in thousandths of an em, as /W and text space use, rounded to four decimals; for
// example, advance 1024 at 2048 units per em gives 500. A glyph past the advances table counts as
// 0.
double Writer::widthOf(const ReportScene::FontFile &file, quint32 glyph) const
{
    if (glyph >= file.advances.size())
        return 0;
    return std::round(file.advances[glyph] * 1000.0 / file.unitsPerEm * 1e4) / 1e4;
}

void Writer::setAlpha(int alpha)
{
    // Selecting /Ga<alpha> sets fill and stroke opacity together. For example, alpha 128 writes
    // /Ga128 gs, and run later defines Ga128 as 0.5020.
    if (alpha == m_alpha)
        return;
    if (std::find(m_alphas.begin(), m_alphas.end(), alpha) == m_alphas.end())
        m_alphas.push_back(alpha);
    m_content += "/Ga";
    appendInt(m_content, alpha);
    m_content += " gs\n";
    m_alpha = alpha;
}

// Alpha goes first because its ExtGState covers both fill and stroke. Components are fractions of
// 255 to four decimals, so 255 gives 1 and 51 gives 0.2.
void Writer::appendColor(QRgb rgb, const char *op)
{
    setAlpha(qAlpha(rgb));
    appendReal(m_content, qRed(rgb) / 255.0, 4);
    m_content += ' ';
    appendReal(m_content, qGreen(rgb) / 255.0, 4);
    m_content += ' ';
    appendReal(m_content, qBlue(rgb) / 255.0, 4);
    m_content += op;
}

void Writer::setFill(const QColor &color)
{
    const QRgb rgb = color.rgba();
    // Compared as rgba, alpha included, so a colour differing only in alpha is written again.
    if (m_fillSet && rgb == m_fill)
        return;
    appendColor(rgb, " rg\n");
    m_fill = rgb;
    m_fillSet = true;
}

void Writer::setStroke(const QColor &color)
{
    const QRgb rgb = color.rgba();
    if (m_strokeSet && rgb == m_stroke)
        return;
    appendColor(rgb, " RG\n");
    m_stroke = rgb;
    m_strokeSet = true;
}

void Writer::endText()
{
    if (m_inText) {
        m_content += "ET\n";
        m_inText = false;
    }
}

// Opens a text object if none is open, selects font and size only when they change, and sets the
// fill. It then writes the run's glyphs as one TJ array per baseline, each glyph marked used in
// its font.
void Writer::writeRun(const ReportScene::Page &page, const ReportScene::Run &run)
{
    const ReportScene::Face &face = m_shaper.face(run.face);
    const ReportScene::FontFile &file = m_shaper.file(face.file);
    const int fontIndex = fontOf(face.file);
    Font &font = m_fonts[fontIndex];
    // The font size in grid units. With 64 grid units a layout unit, pixel size 12 gives Tf 768,
    // and the page matrix scales that back to 12 layout units.
    const int size = face.pixelSize * Grid;
    if (!m_inText) {
        m_content += "BT\n";
        m_inText = true;
        // A new BT resets the text line matrix, so the first line of this object needs a full Tm.
        m_lineSet = false;
    }
    if (fontIndex != m_font || size != m_size) {
        m_content += '/';
        m_content.append(font.name.constData(), size_t(font.name.size()));
        m_content += ' ';
        appendInt(m_content, size);
        m_content += " Tf\n";
        m_font = fontIndex;
        m_size = size;
    }
    setFill(run.color);

    // Each line starts at its first glyph, moved to from the start of the line before; a
    // glyph off the place the widths lead to is moved there by an adjustment in the array.
    double x = 0;
    qint32 y = 0;
    bool open = false;
    for (int i = 0; i < run.count; ++i) {
        const quint32 g = page.glyphs[run.first + i];
        const ReportScene::GlyphPos &pos = page.positions[run.first + i];
        const qint32 gx = run.x + pos.x;
        const qint32 gy = run.y + pos.y;
        // A new array starts for the first glyph and for each change of baseline, positioned
        // absolutely by Tm or relative to the previous line start by Td.
        if (!open || gy != y) {
            if (open)
                m_content += ")]TJ\n";
            // Td moves from the previous line start in text space, whose y runs opposite to grid
            // y, so the difference is negated: from y 1000 to y 1768 writes Td 0 -768 for the same
            // x.
            if (m_lineSet) {
                appendInt(m_content, qint64(gx) - m_lineX);
                m_content += ' ';
                appendInt(m_content, qint64(m_lineY) - gy);
                m_content += " Td[(";
            } else {
                // The -1 undoes the page's y flip, so glyphs stand upright while positions stay in
                // grid units.
                m_content += "1 0 0 -1 ";
                appendInt(m_content, gx);
                m_content += ' ';
                appendInt(m_content, gy);
                m_content += " Tm[(";
                m_lineSet = true;
            }
            m_lineX = gx;
            m_lineY = gy;
            x = gx;
            y = gy;
            open = true;
        } else if (std::abs(gx - x) > kDrift) {
            const double adjust = std::round(-(gx - x) * 1000.0 / size * 100) / 100;
            m_content += ')';
            appendReal(m_content, adjust, 2);
            m_content += '(';
            // x follows the rounded adjustment actually written, 13.02 × 768 / 1000 ≈ 9.999 here,
            // so rounding never accumulates along the line.
            x -= adjust * size / 1000.0;
        }
        appendGlyph(m_content, g);
        if (g < font.used.size())
            font.used[g] = true;
        // Width in thousandths of an em times size gives grid units, the same step the viewer
        // takes.
        x += widthOf(file, g) * size / 1000.0;
    }
    if (open)
        m_content += ")]TJ\n";
}

// Writes one page into m_content, starting every tracked state afresh since each content stream
// starts from the defaults. Fills go first, then runs and lines in their scene order, then frames
// on top. Returns false for a chart or a face whose file cannot be embedded, so the caller leaves
// the report to QPdfWriter.
bool Writer::pageContent(const ReportScene::Page &page, double pageHeight)
{
    m_content.clear();
    m_inText = false;
    m_font = -1;
    m_size = -1;
    m_fillSet = false;
    m_strokeSet = false;
    m_alpha = 255;
    m_lineWidth = -1;
    m_cap = -1;

    // The cm matrix scales grid units to points and flips y, with grid (0, 0) at the top left of a
    // page pageHeight points tall.
    m_content += "q\n";
    appendReal(m_content, kPointsPerGrid, 10);
    m_content += " 0 0 ";
    appendReal(m_content, -kPointsPerGrid, 10);
    m_content += " 0 ";
    appendReal(m_content, pageHeight, 4);
    m_content += " cm\n";

    // Right and bottom are converted on their own and then subtracted, so two rectangles sharing
    // an edge meet on the same grid unit.
    auto rect = [&](const QRectF &mm) {
        const qint64 x = toGrid(mm.left());
        const qint64 y = toGrid(mm.top());
        appendInt(m_content, x);
        m_content += ' ';
        appendInt(m_content, y);
        m_content += ' ';
        appendInt(m_content, toGrid(mm.right()) - x);
        m_content += ' ';
        appendInt(m_content, toGrid(mm.bottom()) - y);
        m_content += " re";
    };
    // The width is at least the thinnest QPdfWriter pen and at least one grid unit. Qt caps map to
    // PDF codes 2 (projecting square), 1 (round) and 0 (butt).
    auto pen = [&](const ReportScene::Stroke &s) {
        setStroke(s.color);
        const qint64 width = qMax<qint64>(1, toGrid(qMax(s.width, kThinnestPen)));
        if (width != m_lineWidth) {
            appendInt(m_content, width);
            m_content += " w\n";
            m_lineWidth = width;
        }
        const int cap = s.cap == Qt::SquareCap ? 2 : s.cap == Qt::RoundCap ? 1 : 0;
        if (cap != m_cap) {
            appendInt(m_content, cap);
            m_content += " J\n";
            m_cap = cap;
        }
    };
    auto segment = [&](const QLineF &mm) {
        appendInt(m_content, toGrid(mm.x1()));
        m_content += ' ';
        appendInt(m_content, toGrid(mm.y1()));
        m_content += " m ";
        appendInt(m_content, toGrid(mm.x2()));
        m_content += ' ';
        appendInt(m_content, toGrid(mm.y2()));
        m_content += " l\n";
    };

    // Backgrounds first, so text and lines paint over them.
    for (const auto &fill : page.fills) {
        setFill(fill.color);
        rect(fill.rect);
        m_content += " f\n";
    }

    for (const auto &op : page.ops) {
        switch (op.kind) {
        case ReportScene::Page::Kind::Run: {
            const ReportScene::Run &run = page.runs[op.index];
            const ReportScene::Face &face = m_shaper.face(run.face);
            // A single such run ends the whole write rather than mixing two ways of drawing text
            // in one file.
            if (!m_shaper.file(face.file).embeddable)
                return false;
            const bool clipped = run.clip >= 0;
            // A clip cannot be set inside BT and ET, so the text object is closed first. The q
            // saves the state the clip changes, and the rectangle is the unrounded cell edge in
            // grid units, to two decimals.
            if (clipped) {
                endText();
                const QRectF &c = page.clips[run.clip];
                m_content += "q\n";
                appendReal(m_content, c.left() * Grid, 2);
                m_content += ' ';
                appendReal(m_content, c.top() * Grid, 2);
                m_content += ' ';
                appendReal(m_content, c.width() * Grid, 2);
                m_content += ' ';
                appendReal(m_content, c.height() * Grid, 2);
                m_content += " re W n\n";
            }
            writeRun(page, run);
            if (run.underline) {
                endText();
                // Where Qt puts it: whole pixels below the baseline, half a pixel down.
                const QRawFont &raw = face.raw;
                // As an example, with underline position 1.3 and descent 3, the offset is 2.5.
                // With position 2.8, ceil gives 3.5, and the descent limit brings it back to 2.5,
                // inside the face.
                double offset = std::ceil(raw.underlinePosition()) + 0.5;
                if (raw.underlinePosition() <= raw.descent())
                    offset = qMin(offset, raw.descent() - 0.5);
                const ReportScene::GlyphPos &first = page.positions[run.first];
                // The first glyph's y is the baseline, so the offset is measured from it.
                const qint64 y = run.y + first.y + qRound64(offset * Grid);
                const qint64 start = run.x + first.x;
                // Both ends are floored to whole layout units. With 64 grid units a unit, a start
                // of 130 gives x0 128.
                const qint64 x0 = qint64(std::floor(start / double(Grid))) * Grid;
                const qint64 x1 = qint64(std::floor((start + run.width) / double(Grid))) * Grid;
                ReportScene::Stroke s;
                s.color = run.color;
                // Thickness is in layout units; pen takes millimetres.
                s.width = raw.lineThickness() / ReportCell::UnitsPerMm;
                s.cap = Qt::FlatCap;
                pen(s);
                appendInt(m_content, x0);
                m_content += ' ';
                appendInt(m_content, y);
                m_content += " m ";
                appendInt(m_content, x1);
                m_content += ' ';
                appendInt(m_content, y);
                m_content += " l S\n";
            }
            if (clipped) {
                // Q restored whatever was set before q, so every tracked value becomes unknown.
                // Alpha is then set to 255 explicitly, giving a known state for what follows.
                endText();
                m_content += "Q\n";
                // The state inside was undone with it.
                m_font = -1;
                m_size = -1;
                m_fillSet = false;
                m_strokeSet = false;
                m_alpha = -1;
                m_lineWidth = -1;
                m_cap = -1;
                setAlpha(255);
            }
            break;
        }
        case ReportScene::Page::Kind::Line: {
            endText();
            pen(page.lines[op.index]);
            segment(page.lines[op.index].line);
            m_content += "S\n";
            break;
        }
        case ReportScene::Page::Kind::Chart:
            return false;
        }
    }
    endText();

    // Consecutive frames of the same width and colour share one pen and one stroke; addFrames
    // sorts them by pen, so each pen is usually one group.
    for (size_t i = 0; i < page.frames.size();) {
        const ReportScene::Stroke &first = page.frames[i];
        pen(first);
        for (; i < page.frames.size() && page.frames[i].width == first.width
               && page.frames[i].color == first.color;
             ++i)
            segment(page.frames[i].line);
        m_content += "S\n";
    }
    // Restores the state saved before the page matrix.
    m_content += "Q\n";
    return true;
}

// For each font, in order, it writes the subset program, its descriptor, the CIDFontType2 with
// widths, a ToUnicode map, and last the Type0 font at the number fontOf reserved. Returns false as
// soon as a subset comes back empty.
bool Writer::writeFonts()
{
    for (std::size_t index = 0; index < m_fonts.size(); ++index) {
        const Font &font = m_fonts[index];
        const ReportScene::FontFile &file = m_shaper.file(font.file);
        const QByteArray program = trueTypeSubset(file.raw, font.used);
        if (program.isEmpty())
            return false;
        // Six capital letters from the font index in base 26, the tag a subset name carries: index
        // 0 gives AAAAAA and index 27 gives AAAABB.
        QByteArray tag(6, 'A');
        for (int k = 5, v = int(index); k >= 0; --k, v /= 26)
            tag[k] = char('A' + v % 26);
        const QByteArray baseFont = tag + '+' + file.postScriptName;
        // Font units to thousandths of an em: at 2048 units per em, a bbox value of -200 gives
        // -98.
        const double scale = 1000.0 / file.unitsPerEm;
        auto units = [&](int v) { return QByteArray::number(qRound(v * scale)); };

        const int programObject = reserve();
        // /Length1 is the length of the program before compression.
        writeStream(programObject, program.constData(), program.size(),
                    " /Length1 " + QByteArray::number(program.size()));

        const int descriptor = reserve();
        begin(descriptor);
        // Flags 4 marks the font symbolic. StemV is the same fixed value for every font.
        write("<< /Type /FontDescriptor /FontName /" + baseFont + " /Flags 4 /FontBBox ["
              + units(file.bbox[0]) + ' ' + units(file.bbox[1]) + ' ' + units(file.bbox[2])
              + ' ' + units(file.bbox[3]) + "] /ItalicAngle "
              + QByteArray::number(file.italicAngle, 'f', 2) + " /Ascent "
              + units(file.ascender) + " /Descent " + units(file.descender) + " /CapHeight "
              + units(file.capHeight) + " /StemV 80 /FontFile2 "
              + QByteArray::number(programObject) + " 0 R >>\nendobj\n");

        // Widths of the glyphs used, runs of consecutive glyphs together.
        std::string widths = "[";
        // Each run of consecutive used glyphs becomes "first [w w ...]": glyphs 3, 4 and 7 used
        // give "3 [w3 w4] 7 [w7] ".
        for (std::size_t g = 0; g < font.used.size();) {
            if (!font.used[g]) {
                ++g;
                continue;
            }
            appendInt(widths, qint64(g));
            widths += " [";
            for (bool firstWidth = true; g < font.used.size() && font.used[g]; ++g) {
                if (!firstWidth)
                    widths += ' ';
                firstWidth = false;
                appendReal(widths, widthOf(file, quint32(g)), 4);
            }
            widths += "] ";
        }
        widths += ']';
        const int cidFont = reserve();
        begin(cidFont);
        // With an Identity CIDToGIDMap, a CID is the glyph index itself, matching the two-byte
        // glyph codes appendGlyph writes under Identity-H.
        write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseFont
              + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                " /FontDescriptor "
              + QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W ");
        write(widths.data(), qsizetype(widths.size()));
        write(" >>\nendobj\n");

        // The character of each glyph: the lowest that maps to it, as text extraction expects.
        std::vector<char16_t> charOf(font.used.size(), 0);
        {
            // Every BMP character from 1 up is asked for in one call, surrogates replaced by
            // spaces so each entry stands alone. Going upward, the first character found for a
            // glyph is its lowest. If the call fails or returns a different count, the map stays
            // empty.
            QList<QChar> chars;
            chars.reserve(0x10000);
            for (int c = 1; c < 0x10000; ++c)
                chars.append((c >= 0xd800 && c < 0xe000) ? QChar(u' ') : QChar(char16_t(c)));
            QList<quint32> glyphs(chars.size());
            int count = int(chars.size());
            if (file.raw.glyphIndexesForChars(chars.constData(), int(chars.size()),
                                              glyphs.data(), &count)
                && count == chars.size()) {
                for (int i = 0; i < count; ++i) {
                    const quint32 g = glyphs[i];
                    const char16_t c = chars[i].unicode();
                    // Glyph 0 is never mapped; only glyphs the pages used get a character.
                    if (g > 0 && g < charOf.size() && font.used[g] && !charOf[g])
                        charOf[g] = c;
                }
            }
        }
        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<quint32, char16_t>> pairs;
        for (std::size_t g = 0; g < charOf.size(); ++g) {
            if (charOf[g])
                pairs.emplace_back(quint32(g), charOf[g]);
        }
        // At most 100 entries to a beginbfchar block, the limit of a CMap section: 250 pairs give
        // blocks of 100, 100 and 50.
        for (std::size_t i = 0; i < pairs.size(); i += 100) {
            const std::size_t end = qMin(pairs.size(), i + 100);
            appendInt(cmap, qint64(end - i));
            cmap += " beginbfchar\n";
            for (std::size_t k = i; k < end; ++k) {
                cmap += '<';
                appendHex4(cmap, pairs[k].first);
                cmap += "> <";
                appendHex4(cmap, pairs[k].second);
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        const int toUnicode = reserve();
        writeStream(toUnicode, cmap.data(), qsizetype(cmap.size()));

        begin(font.object);
        write("<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont
              + " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont)
              + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");
    }
    return true;
}

// Object numbers 1 to 4 go to the catalog, page tree, resources and information, written last.
// Pages come in between, each as a content stream and a page object, then fonts, then the closing
// objects, cross-reference table and trailer.
bool Writer::run()
{
    // QPdfWriter makes a blank page of a report without pages.
    if (!m_report.charts.empty() || m_report.pageCount() == 0)
        return false;
    // Reserved before anything else, so each page can name the page tree and resources by number.
    const int catalog = reserve();
    const int pages = reserve();
    const int resources = reserve();
    const int info = reserve();
    write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");

    // Paper as QPdfWriter sets it: the page size in whole points.
    const QSizeF &mm = m_report.pageSize;
    // Rounded to whole points from the portrait size and transposed for landscape: A4 gives 595 ×
    // 842, or 842 × 595 landscape.
    const QSizeF portrait(qMin(mm.width(), mm.height()), qMax(mm.width(), mm.height()));
    QSize points = QPageSize(portrait, QPageSize::Millimeter).sizePoints();
    if (m_report.landscape)
        points.transpose();
    const QByteArray mediaBox =
        "[0 0 " + QByteArray::number(points.width()) + ' ' + QByteArray::number(points.height())
        + ']';

    std::vector<int> pageObjects;
    ReportScene::Page page;
    Progress::stage(m_progress, QStringLiteral("Запись PDF"), m_report.pageCount(), true);
    for (int n = 0; n < m_report.pageCount(); ++n) {
        // One Page is reused, since build clears it for each page.
        m_shaper.build(m_report, n, page);
        // The page height in points places grid y 0 at the top edge.
        if (!pageContent(page, points.height()))
            return false;
        const int content = reserve();
        writeStream(content, m_content.data(), qsizetype(m_content.size()));
        const int pageObject = reserve();
        begin(pageObject);
        write("<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox "
              + mediaBox + " /Resources " + QByteArray::number(resources) + " 0 R /Contents "
              + QByteArray::number(content) + " 0 R >>\nendobj\n");
        pageObjects.push_back(pageObject);
        // A failed flush while writing this page ends the write before the progress advances.
        if (m_failed)
            return false;
        // A stop leaves the caller's file uncommitted.
        Progress::advance(m_progress, n + 1);
    }
    if (!writeFonts())
        return false;

    begin(resources);
    write("<< /Font <<");
    for (const Font &f : m_fonts)
        write(" /" + f.name + ' ' + QByteArray::number(f.object) + " 0 R");
    // Each alpha gives one ExtGState setting fill (ca) and stroke (CA) opacity alike: alpha 51
    // gives 0.2000.
    write(" >> /ExtGState << /Ga255 << /ca 1 /CA 1 >>");
    for (int alpha : m_alphas) {
        const QByteArray a = QByteArray::number(alpha / 255.0, 'f', 4);
        write(" /Ga" + QByteArray::number(alpha) + " << /ca " + a + " /CA " + a + " >>");
    }
    write(" >> >>\nendobj\n");

    begin(pages);
    write("<< /Type /Pages /Count " + QByteArray::number(int(pageObjects.size())) + " /Kids [");
    for (int p : pageObjects)
        write(QByteArray::number(p) + " 0 R ");
    write("] >>\nendobj\n");

    begin(catalog);
    write("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>\nendobj\n");

    // The offset from UTC in minutes becomes the PDF form +HH'mm': three hours east gives +03'00',
    // and UTC gives Z.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    const QByteArray zone = offset == 0 ? QByteArray("Z")
                                        : (offset > 0 ? "+" : "-")
                                              + QByteArray::number(qAbs(offset) / 60)
                                                    .rightJustified(2, '0')
                                              + '\''
                                              + QByteArray::number(qAbs(offset) % 60)
                                                    .rightJustified(2, '0')
                                              + '\'';
    begin(info);
    // The title a user knows the report by, not its template's name.
    write("<< /Title " + textString(ReportTemplates::title(m_report.name)) + " /Creator "
          + textString(QStringLiteral("ВЕРДИНА")) + " /Producer "
          + textString(QStringLiteral("ВЕРДИНА")) + " /CreationDate (D:"
          + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + zone
          + ") >>\nendobj\n");

    // startxref points here, the byte where the table begins.
    const qint64 xref = m_pos;
    // One entry for each object number, 0 being the free head. Each entry is a ten-digit offset,
    // generation 00000 and n, 20 bytes a line as the format needs.
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(m_offsets.size()))
                       + "\n0000000000 65535 f \n";
    for (std::size_t i = 1; i < m_offsets.size(); ++i) {
        // A number reserved but never begun would leave a wrong entry, so the write fails instead.
        if (m_offsets[i] < 0)
            return false;
        table += QByteArray::number(m_offsets[i]).rightJustified(10, '0') + " 00000 n \n";
    }
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(qsizetype(m_offsets.size())) + " /Root "
          + QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info)
          + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    // Returns false if this flush, or any before it, failed.
    return flush();
}

} // namespace

// The writer lives for one call; nothing carries over from one report to the next.
bool write(const PreparedReport &report, QIODevice &out, WorkProgress *progress)
{
    Writer writer(report, out, progress);
    return writer.run();
}

} // namespace ReportPdf
