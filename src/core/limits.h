#pragma once
// The largest values the books take. No real business reaches them, and under them the sums
// of ten million lines still fit in 64 bits of ten-thousandths (9.2·10^18): ten million
// lines of 10 000 000,00 each make 10^18. Entry beyond them is refused in every window and
// command; whatever a sum of stored values still cannot hold is reported, never wrapped.
#include "currency.h"

#include <QString>

namespace Limits {

// One quantity: a sale line, a receipt, an opening balance. Negative values are
// corrections and take the same bound.
inline constexpr qint64 MaxQuantityWhole = 1'000'000;
// One price per unit, sale or purchase.
inline constexpr qint64 MaxPriceWhole = 10'000'000;
// Volume points per unit of an item.
inline constexpr qint64 MaxVolumeWhole = 1'000'000;
// One line's sum or volume (quantity × price, quantity × points), a receipt's or an opening
// balance's sum.
inline constexpr qint64 MaxSumWhole = 10'000'000;
// The month's overheads and the qualification thresholds of the settings.
inline constexpr qint64 MaxSettingWhole = 1'000'000'000;
// A percentage of the settings.
inline constexpr qint64 MaxPercentWhole = 100;
// Document numbers, client and group codes: nine digits, inside the 32-bit columns.
inline constexpr qint64 MaxCode = 999'999'999;

inline constexpr Currency MaxQuantity = Currency::fromRaw(MaxQuantityWhole * Currency::Scale);
inline constexpr Currency MaxPrice = Currency::fromRaw(MaxPriceWhole * Currency::Scale);
inline constexpr Currency MaxVolume = Currency::fromRaw(MaxVolumeWhole * Currency::Scale);
inline constexpr Currency MaxSum = Currency::fromRaw(MaxSumWhole * Currency::Scale);
inline constexpr Currency MaxSetting = Currency::fromRaw(MaxSettingWhole * Currency::Scale);
inline constexpr Currency MaxPercent = Currency::fromRaw(MaxPercentWhole * Currency::Scale);

// A bound as the refusals show it: "1 000 000", "-1 000 000", "0,5".
QString boundText(Currency bound);

// The refusal of value for the field titled title, one line, empty when min <= value <= max:
// "Кол-во: не больше 1 000 000", "Кол-во: не меньше -1 000 000", and for a range that does not
// go below zero "% С 1-го уровня: от 0 до 100".
QString refusal(const QString &title, Currency value, Currency min, Currency max);
// The same for the bounds -max..max.
QString refusal(const QString &title, Currency value, Currency max);

// The refusal of a line whose product a × b, rounded as it would be stored, goes beyond
// MaxSum either way; what names the product: "Кол-во: кол-во × цена не больше 10 000 000".
QString productRefusal(const QString &title, Currency a, Currency b, const QString &what);

// Each throws LirvenaError with its refusal when there is one.
void check(const QString &title, Currency value, Currency min, Currency max);
void check(const QString &title, Currency value, Currency max);
void checkProduct(const QString &title, Currency a, Currency b, const QString &what);

} // namespace Limits
