/*
 * Converts dates between QDate and the SQL and display texts. fromSql goes through julianFromSql,
 * which checks the fixed layout by hand. Both parsers return an invalid QDate for bad text instead
 * of throwing.
 */
#include "dates.h"

namespace Dates {

QString toSql(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QDate fromSql(QStringView text)
{
    // Characters outside Latin-1 become '?', which the digit checks in julianFromSql refuse.
    const QByteArray latin = text.toLatin1();
    qint64 jd = 0;
    if (!julianFromSql(latin.constData(), int(latin.size()), &jd))
        return {};
    return QDate::fromJulianDay(jd);
}

QString toDisplay(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QDate fromDisplay(QStringView text)
{
    const auto parts = text.trimmed().split(u'.');
    if (parts.size() != 3)
        return {};
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD);
    const int m = parts[1].toInt(&okM);
    const int y = parts[2].toInt(&okY);
    // Day and month may have one or two digits, but the year must have exactly four, so 1.3.26 is
    // refused. QDate then turns impossible days such as 31.02.2026 into an invalid date.
    if (!okD || !okM || !okY || parts[2].size() != 4)
        return {};
    return QDate(y, m, d);
}

QString monthName(int month)
{
    static const char16_t *names[] = {u"Январь", u"Февраль", u"Март", u"Апрель", u"Май",
                                      u"Июнь", u"Июль", u"Август", u"Сентябрь", u"Октябрь",
                                      u"Ноябрь", u"Декабрь"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromUtf16(names[month - 1]);
}

bool julianFromSql(const char *s, int n, qint64 *julian)
{
    // Accept 'YYYY-MM-DD' optionally followed by a time part, which is ignored; anything
    // else after the date makes it no date at all.
    if (n < 10 || s[4] != '-' || s[7] != '-')
        return false;
    // Only the character at index 10 is checked: "2026-03-01 12:00" and "2026-03-01T12:00" pass,
    // "2026-03-01x" fails, and nothing after that character is read.
    if (n > 10 && s[10] != ' ' && s[10] != 'T')
        return false;
    auto digits = [s](int from, int count, int *out) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            v = v * 10 + (s[i] - '0');
        }
        *out = v;
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (!digits(0, 4, &y) || !digits(5, 2, &m) || !digits(8, 2, &d))
        return false;
    // The digit checks let month 13 or day 32 through; QDate refuses them here.
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    *julian = date.toJulianDay();
    return true;
}

} // namespace Dates
