#pragma once
// The value rules every part of Dataset shares: how a typed or pasted value becomes a field's
// type, how two values of one field order, and the row-id column every table read carries.
#include "db/schema.h"
#include "core/currency.h"

#include <QString>
#include <QVariant>

namespace DatasetValue {

extern const QString kRowId;

// value as a field of type would hold it; a refusal names the field by fieldName.
QVariant convertTo(FieldType type, const QVariant &v, const QString &fieldName);
// Orders two non-null values of one field type.
int compareSame(const QVariant &a, const QVariant &b);
// A field value read as money or as a whole number; a null reads as 0.
Currency currencyOf(const QVariant &v);
qint64 integerOf(const QVariant &v);

} // namespace DatasetValue
