#pragma once
// Client and group codes and document numbers: whole numbers from 0 to Limits::MaxCode,
// written in the digits 0-9 only (other scripts' digits are refused, not read as numbers),
// and the next free code after the largest in use.
#include "limits.h"

#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace Codes {

inline constexpr bool inRange(qint64 value)
{
    return value >= 0 && value <= Limits::MaxCode;
}

// The number written in text (blanks around it are allowed); nullopt when the text is
// empty, holds anything but the digits 0-9, or is beyond the range.
std::optional<qint64> parse(QStringView text);

// 1234567 as "1 234 567".
QString grouped(qint64 value);

// The one line that refuses a value of the field titled title.
QString refusal(const QString &title);

// Max + 1 of a column whose maximum is max (null for no rows: 1). Throws LirvenaError when
// the largest is Limits::MaxCode already; what names the code ("номер документа").
qint64 next(const QVariant &max, const QString &what);

} // namespace Codes
