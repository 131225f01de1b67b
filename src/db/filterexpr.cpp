/*
 * Parses a user's filter text into a tree of comparison, and/or and not nodes, then tests rows
 * against it. Parser reads by recursive descent: "or" binds loosest, then "and", then "not" and
 * parentheses. Each literal is converted to its field's kind while parsing, so errors surface
 * before any row is read. matches asks a ValueGetter for each field's value. compileRaw instead
 * builds a closure over stored columns indexed by stored row. It returns an empty function
 * whenever any comparison cannot run on raw numbers, leaving the caller to use matches.
 */
#include "filterexpr.h"
#include "core/currency.h"
#include "core/dates.h"
#include "core/error.h"

#include <QDate>
#include <vector>

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// Compares in 128 bits so that an integer scaled by Currency::Scale cannot overflow.
int sign(__int128 a, __int128 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Whether a comparison that came out as c (below, equal to or above zero) satisfies op.
bool holds(Op op, int c)
{
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
    }
    return false;
}

// Compares a row's value with a literal already converted to the field's kind: a Currency
// for numbers, a QDate for dates, a QString for text.
int compareValues(const QVariant &a, const QVariant &literal)
{
    // Money against money compares raw values. A whole number is first scaled by Scale, so an
    // Integer 3 against the literal 2.5 compares 3×Scale with 2.5's raw value and gives 1.
    const bool literalNumber = literal.metaType() == QMetaType::fromType<Currency>();
    if (a.metaType() == QMetaType::fromType<Currency>() && literalNumber)
        return sign(a.value<Currency>().raw(), literal.value<Currency>().raw());
    const int id = a.metaType().id();
    if ((id == QMetaType::LongLong || id == QMetaType::Int) && literalNumber)
        return sign(__int128(a.toLongLong()) * Currency::Scale, literal.value<Currency>().raw());
    if (id == QMetaType::QDate && literal.metaType().id() == QMetaType::QDate) {
        const QDate lhs = a.toDate(), rhs = literal.toDate();
        return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
    }
    // Any other pairing, a Text field included, is compared as text, ignoring case, with money in
    // its General form and a date in its display form.
    QString rhs = literal.toString();
    if (literalNumber)
        rhs = literal.value<Currency>().toString(Currency::Format::General);
    QString lhs = a.toString();
    if (a.metaType() == QMetaType::fromType<Currency>())
        lhs = a.value<Currency>().toString(Currency::Format::General);
    else if (id == QMetaType::QDate)
        lhs = Dates::toDisplay(a.toDate());
    return QString::compare(lhs, rhs, Qt::CaseInsensitive);
}

class Compare : public FilterExpr
{
public:
    Compare(int field, Op op, QVariant literal) : m_field(field), m_op(op), m_literal(literal) {}
    bool matches(const ValueGetter &get) const override
    {
        const QVariant v = get(m_field);
        // A null field matches only <>: Qty <> 5 keeps rows with no Qty, while Qty = 5 and Qty < 5
        // drop them.
        if (!v.isValid())
            return m_op == Op::Ne;
        const int c = compareValues(v, m_literal);
        return holds(m_op, c);
    }

    std::function<bool(int)> compileRaw(const RawResolver &resolve) const override
    {
        RawField f;
        if (!resolve(m_field, &f))
            return {};
        // Only a number or date literal against a Currency, Integer or Date column of the matching
        // kind compiles; a Text field or any other pairing gives an empty function.
        __int128 literal = 0;
        __int128 scale = 1;
        if (m_literal.metaType() == QMetaType::fromType<Currency>()) {
            if (f.type == FieldType::Currency)
                literal = m_literal.value<Currency>().raw();
            else if (f.type == FieldType::Integer) {
                literal = m_literal.value<Currency>().raw();
                scale = Currency::Scale;
            } else {
                return {};
            }
        } else if (m_literal.metaType().id() == QMetaType::QDate && f.type == FieldType::Date) {
            // A Date column's stored numbers are compared with the literal's Julian day.
            literal = m_literal.toDate().toJulianDay();
        } else {
            return {};
        }
        const Op op = m_op;
        // The closure captures copies of f, op, literal and scale, and keeps the null rule of
        // matches.
        return [f, literal, scale, op](int s) {
            if (f.nulls[s])
                return op == Op::Ne;
            return holds(op, sign(__int128(f.nums[s]) * scale, literal));
        };
    }

private:
    int m_field;
    Op m_op;
    QVariant m_literal;
};

class Logic : public FilterExpr
{
public:
    Logic(bool isAnd, std::unique_ptr<FilterExpr> a, std::unique_ptr<FilterExpr> b)
        : m_and(isAnd), m_a(std::move(a)), m_b(std::move(b)) {}
    bool matches(const ValueGetter &get) const override
    {
        return m_and ? (m_a->matches(get) && m_b->matches(get))
                     : (m_a->matches(get) || m_b->matches(get));
    }

    std::function<bool(int)> compileRaw(const RawResolver &resolve) const override
    {
        // b is compiled only when a succeeded; if either half cannot run raw, the whole node
        // returns empty so the caller falls back to matches.
        auto a = m_a->compileRaw(resolve);
        auto b = a ? m_b->compileRaw(resolve) : std::function<bool(int)>();
        if (!a || !b)
            return {};
        if (m_and)
            return [a, b](int s) { return a(s) && b(s); };
        return [a, b](int s) { return a(s) || b(s); };
    }

private:
    bool m_and;
    std::unique_ptr<FilterExpr> m_a, m_b;
};

class Not : public FilterExpr
{
public:
    explicit Not(std::unique_ptr<FilterExpr> a) : m_a(std::move(a)) {}
    bool matches(const ValueGetter &get) const override { return !m_a->matches(get); }
    std::function<bool(int)> compileRaw(const RawResolver &resolve) const override
    {
        // An empty child leaves the negation empty too.
        auto a = m_a->compileRaw(resolve);
        if (!a)
            return {};
        return [a](int s) { return !a(s); };
    }

private:
    std::unique_ptr<FilterExpr> m_a;
};

class Parser
{
public:
    Parser(const QString &text, const FilterExpr::FieldResolver &resolve,
           const FilterExpr::TypeResolver &typeOf, const FilterExpr::TitleResolver &titleOf)
        : m_text(text), m_resolve(resolve), m_typeOf(typeOf), m_titleOf(titleOf) {}

    // Anything left after the outermost expression, such as a stray ")", is refused.
    std::unique_ptr<FilterExpr> parseAll()
    {
        auto e = parseOr();
        skipSpace();
        if (m_pos < m_text.size())
            fail(QStringLiteral("лишний текст"));
        return e;
    }

private:
    // Positions are reported counting from 1; while a field title is set, it replaces the position
    // in the message.
    [[noreturn]] void fail(const QString &what) const
    {
        // Within a comparison the field is named as the user knows it; elsewhere the place.
        if (!m_fieldTitle.isEmpty())
            throw LirvenaError(
                QStringLiteral("Ошибка в фильтре по полю «%1»: %2").arg(m_fieldTitle, what));
        throw LirvenaError(QStringLiteral("Ошибка в фильтре (знак %1): %2").arg(m_pos + 1).arg(what));
    }
    [[noreturn]] void mismatch(int literalPos, const QString &wanted)
    {
        m_pos = literalPos;
        fail(wanted);
    }
    // Nesting costs stack; an expression nobody would type is refused, never a crash.
    struct Depth {
        // Counts every parseUnary level, each "not" and "(" adding one, and refuses past 100; the
        // destructor gives the level back as each level returns.
        explicit Depth(Parser *p) : m_p(p)
        {
            if (++m_p->m_depth > 100)
                m_p->fail(QStringLiteral("слишком глубокая вложенность"));
        }
        ~Depth() { --m_p->m_depth; }
        Parser *m_p;
    };
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // Matches case-insensitively and only as a whole word: in "orders" the "or" is not taken,
    // since a letter follows it.
    bool keyword(const char *word)
    {
        skipSpace();
        const QString w = QString::fromLatin1(word);
        if (m_text.mid(m_pos, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        const int end = m_pos + int(w.size());
        if (end < m_text.size() && (m_text[end].isLetterOrNumber() || m_text[end] == u'_'))
            return false;
        m_pos = end;
        return true;
    }
    std::unique_ptr<FilterExpr> parseOr()
    {
        // "or" is tried only after a whole and-chain, so "a or b and c" reads as a or (b and c);
        // both chains group from the left.
        auto left = parseAnd();
        while (keyword("or"))
            left = std::make_unique<Logic>(false, std::move(left), parseAnd());
        return left;
    }
    std::unique_ptr<FilterExpr> parseAnd()
    {
        auto left = parseUnary();
        while (keyword("and"))
            left = std::make_unique<Logic>(true, std::move(left), parseUnary());
        return left;
    }
    std::unique_ptr<FilterExpr> parseUnary()
    {
        const Depth depth(this);
        // "not" applies to the next unary term only: "not a = 1 and b = 2" negates just the first
        // comparison.
        if (keyword("not"))
            return std::make_unique<Not>(parseUnary());
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == u'(') {
            ++m_pos;
            auto e = parseOr();
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != u')')
                fail(QStringLiteral("ожидается «)»"));
            ++m_pos;
            return e;
        }
        return parseComparison();
    }
    std::unique_ptr<FilterExpr> parseComparison()
    {
        skipSpace();
        QString name;
        // A name in brackets may hold spaces and any characters up to the first "]"; a bare name
        // runs over letters, digits and "_".
        if (m_pos < m_text.size() && m_text[m_pos] == u'[') {
            const int close = m_text.indexOf(u']', m_pos);
            if (close < 0)
                fail(QStringLiteral("ожидается «]»"));
            name = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else {
            const int start = m_pos;
            while (m_pos < m_text.size()
                   && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_'))
                ++m_pos;
            name = m_text.mid(start, m_pos - start);
        }
        if (name.isEmpty())
            fail(QStringLiteral("ожидается имя поля"));
        int field = -1;
        if (!m_resolve(name, &field))
            fail(QStringLiteral("нет поля «%1»").arg(name));
        // The title is kept until the literal is converted, so errors in the operator or value
        // name the field as the user knows it.
        m_fieldTitle = m_titleOf ? m_titleOf(field) : name;
        if (m_fieldTitle.isEmpty())
            m_fieldTitle = name;
        skipSpace();
        Op op;
        auto at = [this](const char *s) {
            const QString t = QString::fromLatin1(s);
            if (m_text.mid(m_pos, t.size()) == t) {
                m_pos += int(t.size());
                return true;
            }
            return false;
        };
        // Two-character operators are tried first, so "<=" is not read as "<" followed by a
        // literal starting with "=".
        if (at("<>")) op = Op::Ne;
        else if (at("<=")) op = Op::Le;
        else if (at(">=")) op = Op::Ge;
        else if (at("=")) op = Op::Eq;
        else if (at("<")) op = Op::Lt;
        else if (at(">")) op = Op::Gt;
        else fail(QStringLiteral("ожидается знак сравнения"));
        // The literal's start is kept so typed() can point back at it and reread its raw text.
        const int literalPos = m_pos;
        const QVariant literal = parseLiteral();
        auto compare = std::make_unique<Compare>(field, op, typed(field, literal, literalPos));
        m_fieldTitle.clear();
        return compare;
    }
    // The literal in the kind of its field, so that a date is never compared with a number.
    QVariant typed(int field, const QVariant &literal, int literalPos)
    {
        // Without a type resolver, the literal keeps the kind the parser gave it.
        if (!m_typeOf)
            return literal;
        const bool isNumber = literal.metaType() == QMetaType::fromType<Currency>();
        const bool isDate = literal.metaType().id() == QMetaType::QDate;
        const bool isText = !isNumber && !isDate;
        switch (m_typeOf(field)) {
        case FieldType::Integer:
        case FieldType::Currency:
            if (isNumber)
                return literal;
            if (isText) {
                if (const auto n = Currency::parse(literal.toString()))
                    return QVariant::fromValue(*n);
            }
            // mismatch never returns, so there is no fall-through into the Date case.
            mismatch(literalPos, QStringLiteral("нужно число"));
        case FieldType::Date:
            if (isDate)
                return literal;
            if (isText) {
                // Quoted text is accepted as a date in display form first, then in SQL form.
                QDate d = Dates::fromDisplay(literal.toString());
                if (!d.isValid())
                    d = Dates::fromSql(literal.toString());
                if (d.isValid())
                    return d;
            }
            mismatch(literalPos, QStringLiteral("нужна дата ДД.ММ.ГГГГ"));
        case FieldType::Text:
            if (isText)
                return literal;
            // For a Text field, an unquoted number or date is compared as the characters typed:
            // Code = 12.50 compares with "12.50" as written, not with the number's General form.
            return m_text.mid(literalPos, m_pos - literalPos).trimmed(); // typed as it stands
        }
        return literal;
    }
    QVariant parseLiteral()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("ожидается значение"));
        const QChar q = m_text[m_pos];
        // Either quote character opens a string that the same character closes; a doubled quote
        // inside stands for one, so 'it''s' reads it's.
        if (q == u'\'' || q == u'"') {
            QString value;
            ++m_pos;
            while (true) {
                if (m_pos >= m_text.size())
                    fail(QStringLiteral("не закрыта кавычка"));
                if (m_text[m_pos] == q) {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == q) {
                        value += q;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                value += m_text[m_pos++];
            }
            return value;
        }
        const int start = m_pos;
        // An unquoted literal takes only digits and . , - +, so a bare word leaves the token empty
        // and is refused.
        while (m_pos < m_text.size()
               && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.' || m_text[m_pos] == u','
                   || m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
            ++m_pos;
        const QString token = m_text.mid(start, m_pos - start);
        if (token.isEmpty())
            fail(QStringLiteral("ожидается значение"));
        // A token with exactly two dots goes to the display date form and must be a valid date;
        // any other token must parse as money, so 1.5 is a number.
        if (token.count(u'.') == 2) {
            const QDate d = Dates::fromDisplay(token);
            if (!d.isValid())
                fail(QStringLiteral("неверная дата «%1»").arg(token));
            return d;
        }
        const auto number = Currency::parse(token);
        if (!number)
            fail(QStringLiteral("неверное число «%1»").arg(token));
        return QVariant::fromValue(*number);
    }

    QString m_text;
    // The resolvers are held by reference, so a Parser must not outlive the call of
    // FilterExpr::parse that made it.
    const FilterExpr::FieldResolver &m_resolve;
    const FilterExpr::TypeResolver &m_typeOf;
    const FilterExpr::TitleResolver &m_titleOf;
    QString m_fieldTitle; // of the comparison being read
    int m_pos = 0;
    int m_depth = 0;
};

} // namespace

std::unique_ptr<FilterExpr> FilterExpr::parse(const QString &text, const FieldResolver &resolve,
                                              const TypeResolver &typeOf,
                                              const TitleResolver &titleOf)
{
    Parser p(text, resolve, typeOf, titleOf);
    return p.parseAll();
}
