/*
 * Implements ReportValue: the factories that build each kind of value, the conversions between
 * kinds, and the arithmetic of report expressions. A value keeps one 64-bit number slot and a text
 * slot. The number slot holds a whole number, Currency raw units or a Julian day number, and the
 * type decides how it is read. Each operator first sorts out text and date operands, then checks
 * whether both sides are whole. It throws LirvenaError for combinations it refuses and for qint64
 * overflow.
 */
#include "reportvalue.h"

#include "core/dates.h"
#include "core/error.h"

namespace {

bool isText(const ReportValue &v) { return v.type() == ReportValue::Type::Text; }
bool isDate(const ReportValue &v) { return v.type() == ReportValue::Type::Date; }
// Null counts as whole, so an empty operand beside an integer keeps the result an integer: integer
// 5 plus empty gives integer 5, not decimal 5.
bool bothWhole(const ReportValue &a, const ReportValue &b)
{
    using T = ReportValue::Type;
    return (a.type() == T::Integer || a.type() == T::Null)
        && (b.type() == T::Integer || b.type() == T::Null);
}

[[noreturn]] void refuse(const char *what)
{
    throw LirvenaError(QStringLiteral("Недопустимая операция с текстом или датой: %1")
                           .arg(QLatin1String(what)));
}

qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    // The compiler builtin stores the wrapped result and returns true on overflow. The overflow is
    // reported as LirvenaError instead of being returned as a wrong number.
    if (__builtin_add_overflow(a, b, &r))
        throw LirvenaError(QStringLiteral("Переполнение: число слишком велико"));
    return r;
}

qint64 checkedMul(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw LirvenaError(QStringLiteral("Переполнение: число слишком велико"));
    return r;
}

} // namespace

ReportValue ReportValue::integer(qint64 value)
{
    ReportValue v;
    v.m_type = Type::Integer;
    v.m_num = value;
    return v;
}

ReportValue ReportValue::decimal(Currency value)
{
    ReportValue v;
    v.m_type = Type::Decimal;
    v.m_num = value.raw();
    return v;
}

ReportValue ReportValue::text(const QString &value)
{
    ReportValue v;
    v.m_type = Type::Text;
    v.m_text = value;
    return v;
}

ReportValue ReportValue::date(const QDate &value)
{
    ReportValue v;
    // An invalid date leaves the value Null, so every Date value holds the Julian day of a valid
    // date.
    if (value.isValid()) {
        v.m_type = Type::Date;
        v.m_num = value.toJulianDay();
    }
    return v;
}

ReportValue ReportValue::fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const int id = value.userType();
    // Currency is a user type, so it is checked before the switch on built-in type ids, and it
    // keeps its exact raw units.
    if (id == qMetaTypeId<Currency>())
        return decimal(value.value<Currency>());
    switch (id) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        return integer(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Floating values pass through Currency::fromDouble and become exact decimals at
        // Currency's scale.
        return decimal(Currency::fromDouble(value.toDouble()));
    case QMetaType::QDate:
        return date(value.toDate());
    case QMetaType::QDateTime:
        return date(value.toDateTime().date());
    case QMetaType::Bool:
        // Booleans become 1 or 0 so that they can be summed or multiplied like counts.
        return integer(value.toBool() ? 1 : 0);
    // Any other type, QString among them, is kept as the text that QVariant::toString gives.
    default:
        return text(value.toString());
    }
}

qint64 ReportValue::toInteger() const
{
    switch (m_type) {
    case Type::Integer: return m_num;
    // A decimal is brought to a whole number by dividing its raw units by Currency::Scale with
    // roundedDivide.
    case Type::Decimal: return roundedDivide(m_num, Currency::Scale);
    // Null, text and dates read as 0, so a date's Julian day never comes out as a number here.
    default: return 0;
    }
}

Currency ReportValue::toDecimal() const
{
    switch (m_type) {
    case Type::Integer: return Currency::fromInt(m_num);
    case Type::Decimal: return Currency::fromRaw(m_num);
    default: return {};
    }
}

QDate ReportValue::toDate() const
{
    return m_type == Type::Date ? QDate::fromJulianDay(m_num) : QDate();
}

QString ReportValue::toString() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Integer: return QString::number(m_num);
    case Type::Decimal: return Currency::fromRaw(m_num).toString(Currency::Format::General);
    case Type::Text: return m_text;
    case Type::Date: return Dates::toDisplay(toDate());
    }
    return {};
}

QVariant ReportValue::toVariant() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Integer: return m_num;
    case Type::Decimal: return QVariant::fromValue(Currency::fromRaw(m_num));
    case Type::Text: return m_text;
    case Type::Date: return toDate();
    }
    return {};
}

ReportValue ReportValue::operator+(const ReportValue &other) const
{
    // Text comes first: '+' with a text on either side joins the printed forms. A number or date
    // on the other side is joined as its display string, and an empty operand adds nothing.
    if (isText(*this) || isText(other))
        return text(toString() + other.toString());
    // Adds whole days to a date in either order. A decimal count of days is first brought to a
    // whole number by toInteger.
    if (isDate(*this) && other.isNumber())
        return date(toDate().addDays(other.toInteger()));
    if (isDate(other) && isNumber())
        return date(other.toDate().addDays(toInteger()));
    // Reached for date plus date, and also for date plus empty, since Null is not a number.
    if (isDate(*this) || isDate(other))
        refuse("+");
    if (bothWhole(*this, other))
        return integer(checkedAdd(toInteger(), other.toInteger()));
    return decimal(toDecimal() + other.toDecimal());
}

ReportValue ReportValue::operator-(const ReportValue &other) const
{
    if (isText(*this) || isText(other))
        refuse("-");
    // Two dates give the number of days between them: 10 March minus 1 March gives integer 9.
    if (isDate(*this) && isDate(other))
        return integer(m_num - other.m_num);
    // Unlike '+', an empty right operand is accepted here and leaves the date unchanged.
    if (isDate(*this) && (other.isNumber() || other.isNull()))
        return date(toDate().addDays(-other.toInteger()));
    // A number or an empty value minus a date is refused.
    if (isDate(other))
        refuse("-");
    // Subtracting whole numbers adds the negated right side, so checkedAdd also catches overflow
    // here.
    if (bothWhole(*this, other))
        return integer(checkedAdd(toInteger(), -other.toInteger()));
    return decimal(toDecimal() - other.toDecimal());
}

ReportValue ReportValue::operator*(const ReportValue &other) const
{
    if (isText(*this) || isText(other) || isDate(*this) || isDate(other))
        refuse("*");
    if (bothWhole(*this, other))
        return integer(checkedMul(toInteger(), other.toInteger()));
    return decimal(toDecimal() * other.toDecimal());
}

ReportValue ReportValue::operator/(const ReportValue &other) const
{
    if (isText(*this) || isText(other) || isDate(*this) || isDate(other))
        refuse("/");
    // Division never keeps whole numbers: 7 / 2 gives decimal 3.5. Division by zero is left to
    // Currency's operator/.
    return decimal(toDecimal() / other.toDecimal());
}

ReportValue ReportValue::operator-() const
{
    // Negation is empty minus the value, so a date or text operand is refused by operator-, and
    // negating empty gives integer 0.
    return ReportValue() - *this;
}

bool ReportValue::operator==(const ReportValue &other) const
{
    // The comparison is exact on the type and both slots, so integer 1 and decimal 1 are not
    // equal.
    return m_type == other.m_type && m_num == other.m_num && m_text == other.m_text;
}
