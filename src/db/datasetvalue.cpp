/*
 * Brings a value that was typed, pasted or read into the kind a field of a given FieldType holds.
 * It also orders two values of one field, and reads a stored value back as money or as a whole
 * number. convertTo is where values get checked: empty input gives a null QVariant, and unreadable
 * input throws LirvenaError naming the field, so the other functions can take values already of
 * the field's kind.
 */
#include "datasetvalue.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/textorder.h"

namespace DatasetValue {

const QString kRowId = QStringLiteral("__rowid");

QVariant convertTo(FieldType type, const QVariant &v, const QString &fieldName)
{
    // Invalid or null input is null for every type, before any parsing.
    if (!v.isValid() || v.isNull())
        return {};
    const bool isCurrency = v.metaType() == QMetaType::fromType<Currency>();
    switch (type) {
    case FieldType::Currency: {
        if (isCurrency)
            return v;
        // Whole and floating-point numbers go through Currency's own constructors; anything else
        // is read as text.
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return QVariant::fromValue(Currency::fromInt(v.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return QVariant::fromValue(Currency::fromDouble(v.toDouble()));
        default: {
            const QString t = v.toString();
            if (t.trimmed().isEmpty())
                return {};
            const auto c = Currency::parse(t);
            if (!c)
                throw LirvenaError(QStringLiteral("«%1» не является правильным числом для поля «%2»")
                                       .arg(t, fieldName));
            return QVariant::fromValue(*c);
        }
        }
    }
    case FieldType::Integer: {
        // Money becomes a whole number only when its raw value is a multiple of Scale: 3 whole
        // units (raw 3×Scale) gives 3, while 3.5 is refused rather than cut.
        if (isCurrency) {
            const Currency c = v.value<Currency>();
            if (c.raw() % Currency::Scale != 0)
                throw LirvenaError(
                    QStringLiteral("Поле «%1» принимает только целые числа").arg(fieldName));
            return QVariant::fromValue<qint64>(c.raw() / Currency::Scale);
        }
        bool ok = false;
        // Every other kind is read through its text, so a double 2.5 fails toLongLong and is
        // refused, and " 42 " trims to 42.
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return {};
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
            throw LirvenaError(QStringLiteral("«%1» не является целым числом для поля «%2»")
                                   .arg(t, fieldName));
        return QVariant::fromValue<qint64>(n);
    }
    case FieldType::Text:
        return v.toString();
    case FieldType::Date: {
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().date();
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return {};
        // The display form is tried first, then the SQL form; a text matching neither throws.
        QDate d = Dates::fromDisplay(t);
        if (!d.isValid())
            d = Dates::fromSql(t);
        if (!d.isValid())
            throw LirvenaError(
                QStringLiteral("«%1» не является датой для поля «%2»").arg(t, fieldName));
        return d;
    }
    }
    return {};
}

int compareSame(const QVariant &a, const QVariant &b)
{
    // An invalid value orders before a valid one, and two invalid ones are equal: (invalid, 5)
    // gives -1 and (5, invalid) gives 1.
    if (!a.isValid() || !b.isValid())
        return a.isValid() ? 1 : (b.isValid() ? -1 : 0);
    // The branch follows a's type only, so b is read as the same kind.
    if (a.metaType() == QMetaType::fromType<Currency>()) {
        const auto x = a.value<Currency>(), y = b.value<Currency>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    switch (a.metaType().id()) {
    case QMetaType::LongLong: {
        const auto x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDate: {
        const auto x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        // The same order on every machine, whatever its locale.
        return TextOrder::compare(a.toString(), b.toString());
    }
}

Currency currencyOf(const QVariant &v)
{
    // An invalid value gives a default-constructed Currency; any non-Currency value is taken as a
    // whole number of units.
    if (!v.isValid())
        return {};
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>();
    return Currency::fromInt(v.toLongLong());
}

qint64 integerOf(const QVariant &v)
{
    // Integer division drops the fraction toward zero, so 2.7 reads as 2 and -2.7 as -2.
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().raw() / Currency::Scale;
    return v.toLongLong();
}

} // namespace DatasetValue
