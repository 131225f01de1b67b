/*
 * Reads, prints and advances the whole-number codes. parse accepts only ASCII digits and checks
 * the range with inRange. grouped separates thousands with spaces, refusal builds its error line
 * from grouped, and next turns a column maximum into the following code or throws.
 */
#include "codes.h"

#include "error.h"

namespace Codes {

std::optional<qint64> parse(QStringView text)
{
    text = text.trimmed();
    // Ten digits already pass the range; more would only overflow.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (!inRange(value))
        return std::nullopt;
    return value;
}

QString grouped(qint64 value)
{
    QString digits = QString::number(value);
    // Spaces go in every three digits, counting from the right, and the loop stops before a
    // leading minus. 1234567 gives "1 234 567", and -123456 gives "-123 456" with no space after
    // the sign.
    for (qsizetype i = digits.size() - 3; i > 0 && digits.at(i - 1) != u'-'; i -= 3)
        digits.insert(i, u' ');
    return digits;
}

QString refusal(const QString &title)
{
    return QStringLiteral("Поле «%1»: введите целое число от 0 до %2.")
        .arg(title, grouped(Limits::MaxCode));
}

qint64 next(const QVariant &max, const QString &what)
{
    // A null or invalid max (a column with no rows) counts as 0, so the first code is 1; a
    // negative maximum also yields 1 through the std::max below.
    const qint64 top = max.isNull() || !max.isValid() ? 0 : max.toLongLong();
    if (top >= Limits::MaxCode)
        throw LirvenaError(QStringLiteral("Следующий %1 взять нельзя: наибольший уже %2, а "
                                          "больше %3 не бывает; введите его сами.")
                               .arg(what, grouped(top), grouped(Limits::MaxCode)));
    return std::max<qint64>(top, 0) + 1;
}

} // namespace Codes
