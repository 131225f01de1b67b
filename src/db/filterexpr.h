#pragma once
// A dataset filter expression, parsed once and evaluated per row:
//   NoDoc>=5 and NoDoc<=7     Date>=01.03.2026 and Date<=31.03.2026     NameSklad='Мыло'
// Comparisons of a field with a literal, joined by and/or/not and parentheses.
#include "db/schema.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class FilterExpr
{
public:
    // Looks a field up by name: returns false for an unknown field.
    using FieldResolver = std::function<bool(const QString &name, int *fieldIndex)>;
    using ValueGetter = std::function<QVariant(int fieldIndex)>;
    // The type of a resolved field; with it a literal of the wrong kind (a date for a number
    // field, a word for a date) is an error at once rather than a silent mismatch.
    using TypeResolver = std::function<FieldType(int fieldIndex)>;
    // The title a person knows a resolved field by (its column's title).
    using TitleResolver = std::function<QString(int fieldIndex)>;

    // Throws LirvenaError for a malformed expression: one line that names the field by its
    // title and never quotes the expression, which the program wrote and nobody typed.
    static std::unique_ptr<FilterExpr> parse(const QString &text, const FieldResolver &resolve,
                                             const TypeResolver &typeOf = {},
                                             const TitleResolver &titleOf = {});
    virtual ~FilterExpr() = default;
    virtual bool matches(const ValueGetter &get) const = 0;

    // The same test straight on rows held as 64-bit numbers (integers, currency in
    // ten-thousandths, dates as Julian days), for a million rows without a QVariant each.
    struct RawField {
        const qint64 *nums = nullptr;
        const unsigned char *nulls = nullptr;
        FieldType type = FieldType::Integer;
    };
    // Fills the raw column of a field; false when the field is not held that way.
    using RawResolver = std::function<bool(int fieldIndex, RawField *out)>;
    // A predicate over stored rows, or an empty function when a comparison needs matches().
    virtual std::function<bool(int stored)> compileRaw(const RawResolver &resolve) const
    {
        Q_UNUSED(resolve);
        return {};
    }
};
