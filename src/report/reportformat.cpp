/*
 * Formats Currency values with a fixed count of decimals, and parses and applies the printf-style
 * display formats of report objects. DisplayFormat::parse turns a format text into a kind, width,
 * precision and alignment. apply then sends numbers through formatFixed and pads the result to the
 * width.
 */
#include "reportformat.h"

#include <QRegularExpression>

QString formatFixed(Currency value, int decimals, QChar separator)
{
    // The raw value carries four decimals (12345000 is 1234.5 in the header's example), so at most
    // four can come from it. Any beyond that are zeros appended below.
    const int kept = qMin(decimals, 4);
    qint64 unit = 1;
    for (int i = kept; i < 4; ++i)
        unit *= 10;
    // Drops the decimals beyond kept. For (12345000, 2): unit is 100 and scaled is 123450.
    const qint64 scaled = roundedDivide(value.raw(), unit);
    const bool negative = scaled < 0;
    // The magnitude of the smallest qint64 still fits an unsigned 64-bit value.
    const quint64 mag = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    quint64 pow = 1;
    for (int i = 0; i < kept; ++i)
        pow *= 10;
    QString result;
    if (negative)
        result += u'-';
    result += QString::number(mag / pow);
    if (decimals > 0) {
        result += separator;
        if (kept > 0)
            result += QStringLiteral("%1").arg(mag % pow, kept, 10, QChar(u'0'));
        result += QString(decimals - kept, u'0');
    }
    return result;
}

std::optional<DisplayFormat> DisplayFormat::parse(const QString &text, QChar decimalSeparator)
{
    DisplayFormat f;
    f.m_separator = decimalSeparator;
    // An empty format gives Kind::None, which prints values as text but still keeps the separator.
    if (text.isEmpty())
        return f;
    static const QRegularExpression re(
        QStringLiteral("^%(-)?(\\d{0,2})(?:\\.(\\d{1,2}))?([fdsFDS])$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    f.m_leftAlign = !m.captured(1).isEmpty();
    f.m_width = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const QChar conv = m.captured(4).at(0).toLower();
    if (conv == u'f') {
        f.m_kind = Kind::Fixed;
        // "%f" without a precision means two decimals. The regex allows up to 99 digits, so
        // anything over 18 is rejected here.
        f.m_precision = m.captured(3).isEmpty() ? 2 : m.captured(3).toInt();
        if (f.m_precision > 18)
            return std::nullopt;
    } else if (conv == u'd') {
        // A precision on "%d", as in "%2.1d", is rejected.
        if (!m.captured(3).isEmpty())
            return std::nullopt;
        f.m_kind = Kind::Whole;
    } else {
        f.m_kind = Kind::Text;
    }
    return f;
}

QString DisplayFormat::apply(const ReportValue &value) const
{
    if (value.isNull())
        return {};
    QString text;
    if (!value.isNumber() || m_kind == Kind::None || m_kind == Kind::Text)
        text = value.toString();
    else if (m_kind == Kind::Fixed)
        text = formatFixed(value.toDecimal(), m_precision, m_separator);
    else
        text = formatFixed(value.toDecimal(), 0, m_separator);
    // With "%8.2f", "12,50" becomes three blanks and then "12,50", or "12,50" and then three
    // blanks when the format starts with "%-".
    if (text.size() < m_width) {
        const QString pad(m_width - text.size(), u' ');
        text = m_leftAlign ? text + pad : pad + text;
    }
    return text;
}
