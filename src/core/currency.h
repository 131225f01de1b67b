#pragma once
// Exact money, quantities, volume points and percentages: a 64-bit count of ten-thousandths.
// Sums are exact; a product or quotient is rounded once to four digits, halves to even.
// Anything that would not fit is refused with a NumberOverflow, never wrapped.
#include "error.h"

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

// A value or a sum that does not fit the 64-bit count. Callers that know what was being
// summed catch it and name that in their own message.
class NumberOverflow : public LirvenaError
{
public:
    NumberOverflow() : LirvenaError(defaultText()) {}
    explicit NumberOverflow(const QString &message) : LirvenaError(message) {}
    static QString defaultText() { return QStringLiteral("Переполнение: число слишком велико"); }
};

class Currency
{
public:
    static constexpr qint64 Scale = 10000;

    enum class Format {
        Fixed2,        // "0.00": 1234,57
        Grouped2,      // ",0.00": 1 234,57
        Whole,         // "0": 1235
        Plain4,        // 1234.5678, '.' always: machine-readable output
        General        // shortest exact form: 12,5  100  0,0001
    };

    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 raw) { Currency c; c.m_raw = raw; return c; }
    static Currency fromInt(qint64 whole);
    // Nearest ten-thousandth, halves to even; refuses NaN and values out of range.
    static Currency fromDouble(double value);
    // User text: optional sign, the digits 0-9 with ',' or '.' as decimal separator, spaces
    // between digit groups allowed. More than four decimals are rounded halves to even.
    static std::optional<Currency> parse(QStringView text);
    // Like parse() but throws LirvenaError with a Russian message on bad text.
    static Currency parseOrThrow(QStringView text);

    constexpr qint64 raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    bool isZero() const { return m_raw == 0; }

    // a * b, rounded once.
    Currency operator*(Currency other) const;
    // a / b, rounded once; division by zero throws.
    Currency operator/(Currency other) const;
    // a * b / c with one rounding at the end (percentages: PV * Proc / 100).
    static Currency mulDiv(Currency a, Currency b, Currency c);
    Currency operator+(Currency other) const;
    Currency operator-(Currency other) const;
    Currency operator-() const;
    Currency &operator+=(Currency other) { return *this = *this + other; }
    Currency &operator-=(Currency other) { return *this = *this - other; }
    friend constexpr auto operator<=>(Currency, Currency) = default;

    QString toString(Format format = Format::Fixed2, QChar decimalSeparator = u',') const;

private:
    qint64 m_raw = 0;
};

// Rounds numerator / denominator to the nearest integer, halves to even. Throws on overflow
// of the 64-bit result or on a zero denominator.
qint64 roundedDivide(__int128 numerator, __int128 denominator);

Q_DECLARE_METATYPE(Currency)
