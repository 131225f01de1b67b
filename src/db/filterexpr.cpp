#include "filterexpr.h"
#include "core/currency.h"
#include "core/dates.h"
#include "core/error.h"

#include <QDate>
#include <vector>

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

int compareValues(const QVariant &a, const QVariant &literal)
{
    // Nulls sort first; a null never equals a literal.
    if (!a.isValid())
        return -1;
    if (a.metaType() == QMetaType::fromType<Currency>()) {
        const Currency lhs = a.value<Currency>();
        const Currency rhs = literal.metaType() == QMetaType::fromType<Currency>()
                                 ? literal.value<Currency>()
                                 : Currency::parse(literal.toString()).value_or(Currency());
        return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::QDate) {
        const QDate rhs = literal.metaType().id() == QMetaType::QDate
                              ? literal.toDate()
                              : Dates::fromDisplay(literal.toString());
        const QDate lhs = a.toDate();
        return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::LongLong || a.metaType().id() == QMetaType::Int) {
        const Currency lhs = Currency::fromInt(a.toLongLong());
        const Currency rhs = literal.metaType() == QMetaType::fromType<Currency>()
                                 ? literal.value<Currency>()
                                 : Currency::parse(literal.toString()).value_or(Currency());
        return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
    }
    return QString::compare(a.toString(), literal.toString(), Qt::CaseInsensitive);
}

class Compare : public FilterExpr
{
public:
    Compare(int field, Op op, QVariant literal) : m_field(field), m_op(op), m_literal(literal) {}
    bool matches(const ValueGetter &get) const override
    {
        const QVariant v = get(m_field);
        if (!v.isValid())
            return m_op == Op::Ne;
        const int c = compareValues(v, m_literal);
        switch (m_op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Gt: return c > 0;
        case Op::Le: return c <= 0;
        case Op::Ge: return c >= 0;
        }
        return false;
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

private:
    bool m_and;
    std::unique_ptr<FilterExpr> m_a, m_b;
};

class Not : public FilterExpr
{
public:
    explicit Not(std::unique_ptr<FilterExpr> a) : m_a(std::move(a)) {}
    bool matches(const ValueGetter &get) const override { return !m_a->matches(get); }

private:
    std::unique_ptr<FilterExpr> m_a;
};

class Parser
{
public:
    Parser(const QString &text, const FilterExpr::FieldResolver &resolve)
        : m_text(text), m_resolve(resolve) {}

    std::unique_ptr<FilterExpr> parseAll()
    {
        auto e = parseOr();
        skipSpace();
        if (m_pos < m_text.size())
            fail(QStringLiteral("лишний текст"));
        return e;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw LirvenaError(QStringLiteral("Ошибка в условии фильтра «%1» (позиция %2): %3")
                               .arg(m_text).arg(m_pos + 1).arg(what));
    }
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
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
        if (m_pos < m_text.size() && m_text[m_pos] == u'[') {
            const int close = m_text.indexOf(u']', m_pos);
            if (close < 0)
                fail(QStringLiteral("ожидается «]»"));
            name = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else {
            const int start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_'))
                ++m_pos;
            name = m_text.mid(start, m_pos - start);
        }
        if (name.isEmpty())
            fail(QStringLiteral("ожидается имя поля"));
        int field = -1;
        if (!m_resolve(name, &field))
            fail(QStringLiteral("нет поля «%1»").arg(name));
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
        if (at("<>")) op = Op::Ne;
        else if (at("<=")) op = Op::Le;
        else if (at(">=")) op = Op::Ge;
        else if (at("=")) op = Op::Eq;
        else if (at("<")) op = Op::Lt;
        else if (at(">")) op = Op::Gt;
        else fail(QStringLiteral("ожидается знак сравнения"));
        return std::make_unique<Compare>(field, op, parseLiteral());
    }
    QVariant parseLiteral()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("ожидается значение"));
        const QChar q = m_text[m_pos];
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
        while (m_pos < m_text.size()
               && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.' || m_text[m_pos] == u','
                   || m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
            ++m_pos;
        const QString token = m_text.mid(start, m_pos - start);
        if (token.isEmpty())
            fail(QStringLiteral("ожидается значение"));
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
    const FilterExpr::FieldResolver &m_resolve;
    int m_pos = 0;
};

} // namespace

std::unique_ptr<FilterExpr> FilterExpr::parse(const QString &text, const FieldResolver &resolve)
{
    Parser p(text, resolve);
    return p.parseAll();
}
