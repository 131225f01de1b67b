#pragma once
// One value of a report expression: empty, a whole number, an exact decimal, a text or a
// date. Arithmetic on values is exact (Currency); the rule for an empty operand lives here.
#include "core/currency.h"

#include <QDate>
#include <QString>
#include <QVariant>

class ReportValue
{
public:
    enum class Type : quint8 { Null, Integer, Decimal, Text, Date };

    ReportValue() = default;
    static ReportValue integer(qint64 value);
    static ReportValue decimal(Currency value);
    static ReportValue text(const QString &value);
    static ReportValue date(const QDate &value); // an invalid date is empty
    // qint64/int, Currency, double (rounded to four digits), QString, QDate; else empty.
    static ReportValue fromVariant(const QVariant &value);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNumber() const { return m_type == Type::Integer || m_type == Type::Decimal; }

    // Numeric views; empty and non-numbers read as 0.
    qint64 toInteger() const;
    Currency toDecimal() const;
    QDate toDate() const;
    // The text as printed without a display format: 12, 12,5, 01.03.2026; empty for Null.
    QString toString() const;
    QVariant toVariant() const;

    // Arithmetic. An empty operand counts as 0 (or as an empty text when the other side is a
    // text), so a result is never empty: a missing purchase cost leaves the margin equal to
    // the amount. Whole numbers stay whole except in division. A text joined with '+' is
    // concatenated; other operations on a text throw LirvenaError.
    ReportValue operator+(const ReportValue &other) const;
    ReportValue operator-(const ReportValue &other) const;
    ReportValue operator*(const ReportValue &other) const;
    ReportValue operator/(const ReportValue &other) const;
    ReportValue operator-() const;

    bool operator==(const ReportValue &other) const;

private:
    Type m_type = Type::Null;
    qint64 m_num = 0;   // integer, currency raw or julian day
    QString m_text;
};
