#pragma once
// Display formats of report objects in the printf style the templates use ("%2.2f",
// "%0.0f", "%2.4f", "%d", "%s"), with a chosen decimal separator. Halves round to even.
#include "reportvalue.h"

#include <QString>
#include <optional>

class DisplayFormat
{
public:
    enum class Kind : quint8 { None, Fixed, Whole, Text };

    DisplayFormat() = default;
    // Parses a format; nullopt when the text is not one the engine knows.
    static std::optional<DisplayFormat> parse(const QString &text, QChar decimalSeparator);

    Kind kind() const { return m_kind; }
    int precision() const { return m_precision; }
    // An empty value prints empty; texts and dates print as they are; numbers take the
    // format, padded on the left with blanks to the minimum width.
    QString apply(const ReportValue &value) const;

private:
    Kind m_kind = Kind::None;
    int m_width = 0;
    int m_precision = 0;
    bool m_leftAlign = false;
    QChar m_separator = u',';
};

// A number with the given count of decimals, halves to even: 1234,50 for (12345000, 2).
QString formatFixed(Currency value, int decimals, QChar separator);
