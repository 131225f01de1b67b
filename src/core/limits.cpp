/*
 * Formats bounds and builds the refusal lines that check and checkProduct turn into LirvenaError.
 * Each refusal is empty when the value fits, and the check functions throw only on a non-empty
 * one.
 */
#include "limits.h"
#include "error.h"

namespace Limits {

QString boundText(Currency bound)
{
    QString text = bound.toString(Currency::Format::General);
    qsizetype end = text.indexOf(u',');
    if (end < 0)
        end = text.size();
    const qsizetype first = text.startsWith(u'-') ? 1 : 0;
    // Groups only the whole part, up to the comma, and never inserts a space right after a leading
    // minus. "-1000000" becomes "-1 000 000", and "0,5" is left unchanged.
    for (qsizetype i = end - 3; i > first; i -= 3)
        text.insert(i, u' ');
    return text;
}

QString refusal(const QString &title, Currency value, Currency min, Currency max)
{
    if (value >= min && value <= max)
        return {};
    // A range that starts at zero or above names both bounds; a range that reaches below zero
    // names only the side the value crossed.
    if (min >= Currency())
        return QStringLiteral("%1: от %2 до %3").arg(title, boundText(min), boundText(max));
    if (value > max)
        return QStringLiteral("%1: не больше %2").arg(title, boundText(max));
    return QStringLiteral("%1: не меньше %2").arg(title, boundText(min));
}

QString refusal(const QString &title, Currency value, Currency max)
{
    return refusal(title, value, -max, max);
}

QString productRefusal(const QString &title, Currency a, Currency b, const QString &what)
{
    bool beyond = false;
    try {
        // The product is rounded as operator* would store it, so a product that rounds down onto
        // the bound passes; one too big even for qint64 counts as beyond.
        const qint64 product = roundedDivide(__int128(a.raw()) * b.raw(), Currency::Scale);
        beyond = product > MaxSum.raw() || product < -MaxSum.raw();
    } catch (const NumberOverflow &) {
        beyond = true;
    }
    if (!beyond)
        return {};
    return QStringLiteral("%1: %2 не больше %3").arg(title, what, boundText(MaxSum));
}

void check(const QString &title, Currency value, Currency min, Currency max)
{
    const QString why = refusal(title, value, min, max);
    if (!why.isEmpty())
        throw LirvenaError(why);
}

void check(const QString &title, Currency value, Currency max)
{
    check(title, value, -max, max);
}

void checkProduct(const QString &title, Currency a, Currency b, const QString &what)
{
    const QString why = productRefusal(title, a, b, what);
    if (!why.isEmpty())
        throw LirvenaError(why);
}

} // namespace Limits
