#include "textorder.h"

namespace {

// Case folded, with ё placed right after е rather than after я.
inline uint weight(char32_t c)
{
    c = QChar::toCaseFolded(c);
    if (c == 0x0451) // ё
        return 0x0435u * 2 + 1;
    return uint(c) * 2;
}

} // namespace

namespace TextOrder {

int compare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Characters outside the basic plane compare by their code point.
        char32_t ca = a[i].unicode(), cb = b[j].unicode();
        if (QChar::isHighSurrogate(ca) && i + 1 < a.size() && a[i + 1].isLowSurrogate()) {
            ca = QChar::surrogateToUcs4(a[i].unicode(), a[i + 1].unicode());
            ++i;
        }
        if (QChar::isHighSurrogate(cb) && j + 1 < b.size() && b[j + 1].isLowSurrogate()) {
            cb = QChar::surrogateToUcs4(b[j].unicode(), b[j + 1].unicode());
            ++j;
        }
        ++i;
        ++j;
        if (ca == cb)
            continue;
        const uint wa = weight(ca), wb = weight(cb);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace TextOrder
