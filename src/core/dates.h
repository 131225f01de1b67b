#pragma once
// Calendar dates as the program stores and shows them: 'YYYY-MM-DD' in the database,
// DD.MM.YYYY for people, and the Russian month names of report headings.
#include <QDate>
#include <QString>
#include <QStringView>

namespace Dates {

QString toSql(const QDate &date);                 // 2026-03-01; null date -> empty
QDate fromSql(QStringView text);                  // invalid date on bad text
QString toDisplay(const QDate &date);             // 01.03.2026
QDate fromDisplay(QStringView text);              // 1.3.2026 or 01.03.2026
QString monthName(int month);                     // 1 -> "Январь"
// Fast conversion used when loading many rows: days since the epoch of QDate::toJulianDay.
bool julianFromSql(const char *text, int length, qint64 *julian);

} // namespace Dates
