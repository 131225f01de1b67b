/*
 * Implements the fixed-point arithmetic of Currency. Each operation widens the raw ten-thousandth
 * counts to 128 bits, so intermediate products cannot overflow, and narrows back through checked,
 * which throws NumberOverflow instead of wrapping. Multiplication and division go through
 * roundedDivide, which rounds once, halves to even. parse reads user text digit by digit into
 * whole and fractional parts and rounds extra decimals the same way. toString rounds to the
 * decimals of its format before it builds the text.
 */
#include "currency.h"
#include "error.h"

#include <cmath>
#include <limits>

namespace {

constexpr __int128 kMax = std::numeric_limits<qint64>::max();
constexpr __int128 kMin = std::numeric_limits<qint64>::min();

qint64 checked(__int128 value)
{
    if (value > kMax || value < kMin)
        throw NumberOverflow();
    return qint64(value);
}

} // namespace

qint64 roundedDivide(__int128 n, __int128 d)
{
    if (d == 0)
        throw LirvenaError(QStringLiteral("Деление на ноль"));
    // Division truncates toward zero, so q is the smaller-magnitude result and r takes n's sign. q
    // then steps away from zero when twice |r| exceeds |d|, or equals it and q is odd. For
    // example, 5/2 gives q=2, r=1, a tie with even q, so it stays 2; 7/2 gives q=3, odd, so it
    // becomes 4.
    __int128 q = n / d;
    __int128 r = n % d;
    if (r != 0) {
        const __int128 absR2 = (r < 0 ? -r : r) * 2;
        const __int128 absD = d < 0 ? -d : d;
        const int sign = ((n < 0) != (d < 0)) ? -1 : 1;
        if (absR2 > absD || (absR2 == absD && (q % 2 != 0)))
            q += sign;
    }
    return checked(q);
}

Currency Currency::fromInt(qint64 whole)
{
    return fromRaw(checked(__int128(whole) * Scale));
}

Currency Currency::fromDouble(double value)
{
    if (!std::isfinite(value))
        throw LirvenaError(QStringLiteral("Недопустимое число"));
    const double scaled = value * Scale;
    // 9.2e18 lies below the qint64 limit of about 9.22e18, so the cast below cannot overflow.
    if (scaled >= 9.2e18 || scaled <= -9.2e18)
        throw NumberOverflow();
    return fromRaw(qint64(std::nearbyint(scaled))); // default rounding mode: halves to even
}

std::optional<Currency> Currency::parse(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    // Blanks may follow the sign, so "- 5" reads as -5.
    if (t.front() == u'-' || t.front() == u'+') {
        negative = t.front() == u'-';
        t = t.mid(1).trimmed();
    }
    __int128 whole = 0;
    __int128 frac = 0;
    int fracDigits = 0;
    bool seenSeparator = false;
    bool anyDigit = false;
    // Beyond the fourth decimal only the first digit and whether anything non-zero follows
    // matter for rounding halves to even; keeping more would overflow.
    int roundDigit = -1;
    bool stickyTail = false;
    for (QChar ch : t) {
        // Only 0-9: other scripts' digits would pass for a number the user never typed.
        if (ch >= u'0' && ch <= u'9') {
            const int digit = ch.unicode() - u'0';
            anyDigit = true;
            if (!seenSeparator) {
                whole = whole * 10 + digit;
                // Stopping once whole passes kMax keeps whole * Scale inside 128 bits; the exact
                // range is checked on raw at the end.
                if (whole > kMax)
                    return std::nullopt;
            } else if (fracDigits < 4) {
                frac = frac * 10 + digit;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = digit;
            } else if (digit != 0) {
                stickyTail = true;
            }
        } else if (ch == u',' || ch == u'.') {
            if (seenSeparator)
                return std::nullopt;
            seenSeparator = true;
        } else if ((ch == u' ' || ch == QChar(0x00A0)) && !seenSeparator) {
            continue; // digit grouping
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    __int128 raw = whole * Scale + frac;
    // This rounds the magnitude before the sign is applied, so negative values round
    // symmetrically. "0,00005" gives raw 0 with roundDigit 5 and no tail; raw is even, so it stays
    // 0. "0,00015" gives raw 1, which is odd, so it becomes 2.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyTail || raw % 2 != 0)))
        ++raw;
    if (negative)
        raw = -raw;
    if (raw > kMax || raw < kMin)
        return std::nullopt;
    return fromRaw(qint64(raw));
}

Currency Currency::parseOrThrow(QStringView text)
{
    if (auto value = parse(text))
        return *value;
    throw LirvenaError(QStringLiteral("«%1» не является числом").arg(text.toString()));
}

Currency Currency::operator*(Currency other) const
{
    // The raw product carries Scale twice, so one division by Scale restores it: 1,5 × 2,5 is
    // 15000·25000/10000 = 37500, that is 3,75.
    return fromRaw(roundedDivide(__int128(m_raw) * other.m_raw, Scale));
}

Currency Currency::operator/(Currency other) const
{
    // Scaling the numerator keeps four decimals in the quotient: 1 / 3 is 10000·10000/30000, which
    // rounds to 3333, that is 0,3333.
    return fromRaw(roundedDivide(__int128(m_raw) * Scale, other.m_raw));
}

Currency Currency::mulDiv(Currency a, Currency b, Currency c)
{
    // (a*b/S) / (c/S) = a*b / c, exact in 128 bits before the single rounding.
    return fromRaw(roundedDivide(__int128(a.m_raw) * b.m_raw, c.m_raw));
}

Currency Currency::operator+(Currency other) const
{
    return fromRaw(checked(__int128(m_raw) + other.m_raw));
}

Currency Currency::operator-(Currency other) const
{
    return fromRaw(checked(__int128(m_raw) - other.m_raw));
}

Currency Currency::operator-() const
{
    // The smallest qint64 has no qint64 negation, so checked throws for it.
    return fromRaw(checked(-__int128(m_raw)));
}

QString Currency::toString(Format format, QChar sep) const
{
    int digits = 4;
    switch (format) {
    case Format::Fixed2:
    case Format::Grouped2: digits = 2; break;
    case Format::Whole: digits = 0; break;
    // Plain4 overrides the separator argument.
    case Format::Plain4: digits = 4; sep = u'.'; break;
    case Format::General: digits = 4; break;
    }
    __int128 unit = 1;
    for (int i = digits; i < 4; ++i)
        unit *= 10;
    // unit drops the decimals that are not shown, with one rounding: Fixed2 on raw 12345678
    // divides by 100, giving 123456 remainder 78, which rounds to 123457 and prints as "1234,57".
    const __int128 value = roundedDivide(m_raw, unit);
    const bool negative = value < 0;
    unsigned __int128 mag = negative ? -value : value;
    __int128 pow = 1;
    for (int i = 0; i < digits; ++i)
        pow *= 10;
    const unsigned __int128 whole = mag / pow;
    unsigned __int128 frac = mag % pow;

    QString wholeText = QString::number(quint64(whole));
    if (format == Format::Grouped2) {
        // The sign is added separately, so unlike Codes::grouped this loop needs no minus check.
        for (int i = wholeText.size() - 3; i > 0; i -= 3)
            wholeText.insert(i, u' ');
    }
    QString fracText;
    if (digits > 0) {
        fracText = QString::number(quint64(frac)).rightJustified(digits, u'0');
        // When all four decimals are zeros, fracText ends empty and the separator is left out, so
        // 100,0000 prints as "100".
        if (format == Format::General) {
            while (!fracText.isEmpty() && fracText.endsWith(u'0'))
                fracText.chop(1);
        }
    }
    QString result;
    if (negative)
        result += u'-';
    result += wholeText;
    if (!fracText.isEmpty()) {
        result += sep;
        result += fracText;
    }
    return result;
}
