/*
 * Builds a standalone TrueType font that holds only the outlines the caller marks as used. First
 * it widens the used set to take in the pieces of composite glyphs. Then it rebuilds glyf and loca
 * with every glyph number kept, adjusts head and post, and writes the tables sorted by tag with
 * their directory and checksums. The big-endian helpers read and write table bytes, and a read
 * past a table's end gives 0.
 */
#include "truetypesubset.h"

#include <algorithm>
#include <map>

namespace {

quint16 u16(const QByteArray &t, qint64 off)
{
    if (off < 0 || off + 2 > t.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(t.constData()) + off;
    return quint16((p[0] << 8) | p[1]);
}

quint32 u32(const QByteArray &t, qint64 off)
{
    return (quint32(u16(t, off)) << 16) | u16(t, off + 2);
}

void put16(QByteArray &t, qint64 off, quint16 v)
{
    t[off] = char(v >> 8);
    t[off + 1] = char(v);
}

void put32(QByteArray &t, qint64 off, quint32 v)
{
    put16(t, off, quint16(v >> 16));
    put16(t, off + 2, quint16(v));
}

void append32(QByteArray &t, quint32 v)
{
    t.append(char(v >> 24));
    t.append(char(v >> 16));
    t.append(char(v >> 8));
    t.append(char(v));
}

void append16(QByteArray &t, quint16 v)
{
    t.append(char(v >> 8));
    t.append(char(v));
}

// Adds the data up as big-endian 32-bit words, zero-padding the last word and wrapping modulo
// 2^32, as a TrueType table checksum does.
quint32 checksum(const QByteArray &t)
{
    quint32 sum = 0;
    for (qint64 i = 0; i < t.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < t.size() ? uchar(t[i + k]) : 0);
        sum += word;
    }
    return sum;
}

void padTo4(QByteArray &t)
{
    while (t.size() % 4)
        t.append('\0');
}

} // namespace

QByteArray trueTypeSubset(const QRawFont &font, const std::vector<bool> &usedIn)
{
    QByteArray head = font.fontTable("head");
    const QByteArray maxp = font.fontTable("maxp");
    const QByteArray loca = font.fontTable("loca");
    const QByteArray glyf = font.fontTable("glyf");
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray hmtx = font.fontTable("hmtx");
    // Any missing core table, or a head, maxp or hhea too short for the fields read below, gives
    // an empty result.
    if (head.size() < 54 || maxp.size() < 6 || hhea.size() < 36 || hmtx.isEmpty()
        || loca.isEmpty() || glyf.isEmpty())
        return {};
    // Reads numGlyphs from maxp and indexToLocFormat from head. loca needs one entry more than
    // there are glyphs: 300 glyphs with short offsets need 602 bytes.
    const int glyphCount = u16(maxp, 4);
    const bool longLoca = u16(head, 50) == 1;
    if (glyphCount == 0 || loca.size() < qint64(glyphCount + 1) * (longLoca ? 4 : 2))
        return {};
    auto offsetOf = [&](int g) -> qint64 {
        return longLoca ? qint64(u32(loca, 4 * qint64(g))) : qint64(u16(loca, 2 * qint64(g))) * 2;
    };
    auto rangeOf = [&](int g, qint64 *start, qint64 *end) {
        *start = offsetOf(g);
        *end = offsetOf(g + 1);
        // A glyph whose offsets run backwards or past the end of glyf counts as unreadable.
        return *start <= *end && *end <= glyf.size();
    };

    // The glyphs used and every glyph a composite one is built from.
    std::vector<bool> used(glyphCount, false);
    std::vector<int> work;
    // Glyph 0 is always kept, because it is the glyph shown for missing characters.
    used[0] = true;
    work.push_back(0);
    for (int g = 1; g < glyphCount && g < int(usedIn.size()); ++g) {
        if (usedIn[g]) {
            used[g] = true;
            work.push_back(g);
        }
    }
    while (!work.empty()) {
        const int g = work.back();
        work.pop_back();
        qint64 start, end;
        // Only composite glyphs, which have a negative contour count in their 10-byte header,
        // refer to other glyphs; empty, short, unreadable and simple glyphs are skipped.
        if (!rangeOf(g, &start, &end) || end - start < 10 || qint16(u16(glyf, start)) >= 0)
            continue;
        qint64 p = start + 10;
        for (;;) {
            if (p + 4 > end)
                break;
            // Each component record holds flags and a glyph index, then two arguments of one byte
            // each (two bytes each with 0x0001). An optional scale follows: one value (0x0008), an
            // x and y pair (0x0040) or a 2x2 matrix (0x0080). Flag 0x0020 says another record
            // follows.
            const quint16 flags = u16(glyf, p);
            const quint16 component = u16(glyf, p + 2);
            if (component < glyphCount && !used[component]) {
                used[component] = true;
                work.push_back(component);
            }
            p += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                p += 2;
            else if (flags & 0x0040)
                p += 4;
            else if (flags & 0x0080)
                p += 8;
            if (!(flags & 0x0020))
                break;
        }
    }

    QByteArray newGlyf;
    QByteArray newLoca;
    newLoca.reserve(4 * (glyphCount + 1));
    for (int g = 0; g < glyphCount; ++g) {
        // Every glyph gets a loca entry, used or not, so a dropped glyph becomes zero-length and
        // glyph numbers keep their meaning.
        append32(newLoca, quint32(newGlyf.size()));
        qint64 start, end;
        if (!used[g])
            continue;
        if (!rangeOf(g, &start, &end))
            return {};
        newGlyf.append(glyf.constData() + start, end - start);
        padTo4(newGlyf);
    }
    append32(newLoca, quint32(newGlyf.size()));

    put32(head, 8, 0);     // checkSumAdjustment, set below
    put16(head, 50, 1);    // long offsets in loca
    // The glyph names are not needed: a version 3 post table with the same metrics.
    QByteArray post = font.fontTable("post").left(32);
    // A short or missing post table is zero-filled to its 32-byte header before its version is set
    // to 3.
    post.resize(32, '\0');
    put32(post, 0, 0x00030000);

    // The map keeps the tables sorted by tag, the order the table directory needs.
    std::map<QByteArray, QByteArray> tables;
    tables["glyf"] = newGlyf;
    tables["head"] = head;
    tables["hhea"] = hhea;
    tables["hmtx"] = hmtx;
    tables["loca"] = newLoca;
    tables["maxp"] = maxp;
    tables["post"] = post;
    for (const char *tag : {"cmap", "cvt ", "fpgm", "prep", "OS/2"}) {
        const QByteArray t = font.fontTable(tag);
        if (!t.isEmpty())
            tables[QByteArray(tag)] = t;
    }

    const int n = int(tables.size());
    int entrySelector = 0;
    // entrySelector ends as floor(log2 n). For 12 tables it stops at 3, which gives a searchRange
    // of 128 and a rangeShift of 12*16-128 = 64.
    while ((2 << entrySelector) <= n)
        ++entrySelector;
    const int searchRange = 16 << entrySelector;
    QByteArray out;
    append32(out, 0x00010000);
    append16(out, quint16(n));
    append16(out, quint16(searchRange));
    append16(out, quint16(entrySelector));
    append16(out, quint16(n * 16 - searchRange));
    // Table data starts after the 12-byte header and 16 bytes per directory entry. Each offset
    // then moves on by the table's size rounded up to 4.
    qint64 offset = 12 + 16 * n;
    qint64 headOffset = -1;
    for (const auto &[tag, data] : tables) {
        out.append(tag);
        append32(out, checksum(data));
        append32(out, quint32(offset));
        append32(out, quint32(data.size()));
        if (tag == "head")
            headOffset = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (auto &[tag, data] : tables) {
        out.append(data);
        padTo4(out);
    }
    // head's checkSumAdjustment was zeroed above, so this sets it to make the whole file sum to
    // the TrueType constant 0xB1B0AFBA.
    put32(out, headOffset + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}
