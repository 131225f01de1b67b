/*
 * Turns the text of report expressions into ReportExpr trees and evaluates them. A tokenizer and a
 * recursive-descent parser give each node the offset of its text, and report bad input with
 * ExprSyntaxError at that place. parseTextTemplate splits a text into literal pieces and bracketed
 * expressions, shifting the offsets onto the whole text. The parser never fills slot or
 * fieldIndex, but evalReportExpr reads variables, rows and Sum results through them, so they must
 * be set between the two steps.
 */
#include "reportexpr.h"

#include "reportsource.h"

#include "core/error.h"

void ReportExpr::visit(const std::function<void(ReportExpr &)> &fn)
{
    fn(*this);
    if (left)
        left->visit(fn);
    if (right)
        right->visit(fn);
}

namespace {

struct Token {
    // String is a single-quoted text and Quoted a double-quoted one; End also marks the position
    // just past the text.
    enum class Type { End, Number, String, Quoted, Ident, Op };
    Type type = Type::End;
    QString text;
    QChar op;
    int offset = 0;
};

class Parser
{
public:
    // Reads the first token at once, so m_tok is always the next unconsumed token. m_text is held
    // by reference and must outlive the parser.
    explicit Parser(const QString &text) : m_text(text) { advance(); }

    std::unique_ptr<ReportExpr> parseAll()
    {
        if (m_tok.type == Token::Type::End)
            fail(m_tok.offset, QStringLiteral("пустое выражение"));
        auto e = parseAdditive();
        // Input left over after a full expression, as in "1 2", fails at the leftover token.
        if (m_tok.type != Token::Type::End)
            fail(m_tok.offset, QStringLiteral("лишний текст в выражении"));
        return e;
    }

private:
    [[noreturn]] void fail(int offset, const QString &message)
    {
        throw ExprSyntaxError{offset, message};
    }

    // Parsing, evaluating and freeing an expression recurse along its depth; templates are
    // edited by hand in the preview, so an expression nobody would write is refused with its
    // place rather than let overflow the stack.
    static constexpr int MaxNesting = 100;
    // Limits the node count as well as the depth: a flat 1+1+...+1 nests nothing but is still
    // capped.
    static constexpr int MaxNodes = 2000;
    struct Nesting {
        // Counts the depth of parseUnary calls, which every bracket, sign and Sum argument passes
        // through. The destructor undoes the count even when a throw unwinds the stack.
        explicit Nesting(Parser *p) : m_p(p)
        {
            if (++m_p->m_nesting > MaxNesting)
                m_p->fail(m_p->m_tok.offset, QStringLiteral("слишком глубокая вложенность"));
        }
        ~Nesting() { --m_p->m_nesting; }
        Parser *m_p;
    };
    std::unique_ptr<ReportExpr> node(int offset)
    {
        if (++m_nodes > MaxNodes)
            fail(offset, QStringLiteral("слишком длинное выражение"));
        auto e = std::make_unique<ReportExpr>();
        e->offset = offset;
        return e;
    }

    bool isOp(QChar c) const { return m_tok.type == Token::Type::Op && m_tok.op == c; }

    void expectOp(QChar c)
    {
        if (!isOp(c))
            fail(m_tok.offset, QStringLiteral("ожидается «%1»").arg(c));
        advance();
    }

    void advance()
    {
        const int n = int(m_text.size());
        while (m_pos < n && m_text.at(m_pos).isSpace())
            ++m_pos;
        m_tok = Token();
        m_tok.offset = m_pos;
        if (m_pos >= n)
            return;
        const QChar c = m_text.at(m_pos);
        if (c.isDigit()) {
            int end = m_pos;
            while (end < n && m_text.at(end).isDigit())
                ++end;
            // A fraction needs a digit after the point: "12." gives the number 12 and then a '.'
            // operator.
            if (end + 1 < n && m_text.at(end) == u'.' && m_text.at(end + 1).isDigit()) {
                ++end;
                while (end < n && m_text.at(end).isDigit())
                    ++end;
            }
            m_tok.type = Token::Type::Number;
            m_tok.text = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
        } else if (c == u'\'' || c == u'"') {
            // Pascal quoting: a doubled quote inside stands for one.
            QString value;
            int i = m_pos + 1;
            for (;;) {
                if (i >= n)
                    fail(m_pos, QStringLiteral("не закрыта кавычка"));
                // 'it''s' yields it's; a quote that never closes fails at the opening quote.
                if (m_text.at(i) == c) {
                    if (i + 1 < n && m_text.at(i + 1) == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += m_text.at(i++);
            }
            m_tok.type = c == u'\'' ? Token::Type::String : Token::Type::Quoted;
            m_tok.text = value;
            m_pos = i + 1;
        } else if (c.isLetter() || c == u'_') {
            // Names start with a letter of any script or an underscore, and go on with letters,
            // digits and underscores.
            int end = m_pos;
            while (end < n && (m_text.at(end).isLetterOrNumber() || m_text.at(end) == u'_'))
                ++end;
            m_tok.type = Token::Type::Ident;
            m_tok.text = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
        } else if (QStringLiteral("+-*/().,<>").contains(c)) {
            m_tok.type = Token::Type::Op;
            m_tok.op = c;
            ++m_pos;
        } else {
            fail(m_pos, QStringLiteral("недопустимый символ «%1»").arg(c));
        }
    }

    std::unique_ptr<ReportExpr> binary(ReportExpr::Kind kind, int offset,
                                       std::unique_ptr<ReportExpr> l,
                                       std::unique_ptr<ReportExpr> r)
    {
        auto e = node(offset);
        e->kind = kind;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }

    std::unique_ptr<ReportExpr> parseAdditive()
    {
        // The loop, rather than recursion, makes operators of one level associate to the left: 10
        // - 3 - 2 is (10 - 3) - 2 = 5. Each node's offset is that of its operator.
        auto e = parseMultiplicative();
        while (isOp(u'+') || isOp(u'-')) {
            const auto kind = isOp(u'+') ? ReportExpr::Kind::Add : ReportExpr::Kind::Sub;
            const int at = m_tok.offset;
            advance();
            e = binary(kind, at, std::move(e), parseMultiplicative());
        }
        return e;
    }

    std::unique_ptr<ReportExpr> parseMultiplicative()
    {
        // The same for * and /, which bind tighter: 2 + 3 * 4 parses as 2 + (3 * 4).
        auto e = parseUnary();
        while (isOp(u'*') || isOp(u'/')) {
            const auto kind = isOp(u'*') ? ReportExpr::Kind::Mul : ReportExpr::Kind::Div;
            const int at = m_tok.offset;
            advance();
            e = binary(kind, at, std::move(e), parseUnary());
        }
        return e;
    }

    std::unique_ptr<ReportExpr> parseUnary()
    {
        const Nesting nesting(this);
        if (isOp(u'-')) {
            const int at = m_tok.offset;
            advance();
            // A minus becomes a Neg node with its operand on the left; a plus is dropped without a
            // node, so - -5 is Neg(Neg(5)).
            return binary(ReportExpr::Kind::Neg, at, parseUnary(), nullptr);
        }
        if (isOp(u'+')) {
            advance();
            return parseUnary();
        }
        return parsePrimary();
    }

    std::unique_ptr<ReportExpr> parsePrimary()
    {
        auto e = node(m_tok.offset);
        switch (m_tok.type) {
        case Token::Type::Number: {
            // A number with a point stays a decimal; a whole number becomes an integer taken back
            // from Currency's scaled raw value. So 12 is an integer and 12.50 a decimal.
            const auto c = Currency::parse(m_tok.text);
            if (!c)
                fail(m_tok.offset, QStringLiteral("неверное число"));
            e->literal = m_tok.text.contains(u'.') ? ReportValue::decimal(*c)
                                                   : ReportValue::integer(c->raw()
                                                                          / Currency::Scale);
            advance();
            return e;
        }
        // Only single-quoted texts are values. A double-quoted one reaches the default case and
        // fails, because it only names a field after a dot.
        case Token::Type::String:
            e->literal = ReportValue::text(m_tok.text);
            advance();
            return e;
        case Token::Type::Ident:
            return parseName();
        case Token::Type::Op:
            if (isOp(u'(')) {
                advance();
                auto inner = parseAdditive();
                expectOp(u')');
                // Brackets add no node of their own; the node made above is dropped, though it
                // still counts toward the limit.
                return inner;
            }
            if (isOp(u'<')) {
                // <Var> or <ds."Field">: the same names, bracketed.
                advance();
                if (m_tok.type != Token::Type::Ident)
                    fail(m_tok.offset, QStringLiteral("ожидается имя переменной или поля"));
                // Calls are not allowed inside <...>: <Sum(x)> makes a variable named Sum and then
                // fails at '(' because '>' is expected.
                auto inner = parseName(false);
                expectOp(u'>');
                return inner;
            }
            break;
        case Token::Type::End:
            fail(m_tok.offset, QStringLiteral("выражение оборвано"));
        default:
            break;
        }
        fail(m_tok.offset, QStringLiteral("ожидается значение"));
    }

    std::unique_ptr<ReportExpr> parseName(bool allowCall = true)
    {
        auto e = node(m_tok.offset);
        const QString name = m_tok.text;
        advance();
        // In ds.Field or ds."Field name", the part before the dot is kept as the dataset's name
        // and the part after as the field. The quoted form allows characters a bare name cannot
        // hold.
        if (isOp(u'.')) {
            advance();
            if (m_tok.type != Token::Type::Quoted && m_tok.type != Token::Type::Ident)
                fail(m_tok.offset, QStringLiteral("ожидается имя поля"));
            e->kind = ReportExpr::Kind::Field;
            e->name = name;
            e->field = m_tok.text;
            advance();
            return e;
        }
        if (allowCall && isOp(u'(')) {
            // Sum, in any letter case, is the only function; any other name followed by '(' is
            // refused.
            if (name.compare(QLatin1String("Sum"), Qt::CaseInsensitive) != 0)
                fail(e->offset, QStringLiteral("неизвестная функция «%1»").arg(name));
            advance();
            e->kind = ReportExpr::Kind::Sum;
            e->left = parseAdditive();
            expectOp(u')');
            bool nested = false;
            // A Sum anywhere in the argument is refused, reported at the outer Sum once the whole
            // argument is parsed.
            e->left->visit([&](ReportExpr &n) { nested |= n.kind == ReportExpr::Kind::Sum; });
            if (nested)
                fail(e->offset, QStringLiteral("Sum внутри Sum недопустим"));
            return e;
        }
        // Unlike Sum, these names match case-sensitively, so date is a variable named date.
        static const struct { const char *name; ReportExpr::Kind kind; } builtins[] = {
            {"Line", ReportExpr::Kind::Line}, {"Page", ReportExpr::Kind::Page},
            {"Date", ReportExpr::Kind::Date}, {"Time", ReportExpr::Kind::Time}};
        for (const auto &b : builtins) {
            if (name == QLatin1String(b.name)) {
                e->kind = b.kind;
                return e;
            }
        }
        // Every other bare name is a variable; this code does not check whether the template
        // declares it.
        e->kind = ReportExpr::Kind::Variable;
        e->name = name;
        return e;
    }

    const QString &m_text;
    int m_pos = 0;
    Token m_tok;
    int m_nesting = 0;
    int m_nodes = 0;
};

} // namespace

std::unique_ptr<ReportExpr> parseReportExpr(const QString &text)
{
    Parser p(text);
    return p.parseAll();
}

ReportValue evalReportExpr(const ReportExpr &e, const EvalContext &ctx)
{
    using K = ReportExpr::Kind;
    switch (e.kind) {
    case K::Literal:
        return e.literal;
    case K::Variable:
        return ctx.variables->at(e.slot);
    case K::Field: {
        const auto &s = ctx.sources->at(e.slot);
        // A row index outside 0..rowCount-1 gives a default value instead of reading past the
        // source.
        if (s.row < 0 || s.row >= s.source->rowCount())
            return {};
        return s.source->value(s.row, e.fieldIndex);
    }
    case K::Line:
        return ReportValue::integer(ctx.line);
    case K::Page:
        return ReportValue::integer(ctx.page);
    case K::Date:
        return ReportValue::date(ctx.now.date());
    // The time is a text in the form HH:mm:ss, while the date stays a date value.
    case K::Time:
        return ReportValue::text(ctx.now.time().toString(QStringLiteral("HH:mm:ss")));
    case K::Neg:
        // The arithmetic and its type rules belong to ReportValue's operators; this code only
        // recurses into both sides.
        return -evalReportExpr(*e.left, ctx);
    case K::Add:
        return evalReportExpr(*e.left, ctx) + evalReportExpr(*e.right, ctx);
    case K::Sub:
        return evalReportExpr(*e.left, ctx) - evalReportExpr(*e.right, ctx);
    case K::Mul:
        return evalReportExpr(*e.left, ctx) * evalReportExpr(*e.right, ctx);
    case K::Div:
        return evalReportExpr(*e.left, ctx) / evalReportExpr(*e.right, ctx);
    case K::Sum:
        return ctx.aggregates->at(e.slot);
    }
    return {};
}

std::vector<TextPart> parseTextTemplate(const QString &text)
{
    std::vector<TextPart> parts;
    const int n = int(text.size());
    int pos = 0;
    QString literal;
    int literalStart = 0;
    auto flush = [&] {
        if (!literal.isEmpty()) {
            TextPart p;
            p.literal = literal;
            p.offset = literalStart;
            parts.push_back(std::move(p));
            literal.clear();
        }
    };
    while (pos < n) {
        const QChar c = text.at(pos);
        // A ']' outside an expression has no escape and is refused where it stands.
        if (c == u']')
            throw ExprSyntaxError{pos, QStringLiteral("лишняя «]»")};
        if (c != u'[') {
            if (literal.isEmpty())
                literalStart = pos;
            literal += c;
            ++pos;
            continue;
        }
        // Find the closing bracket, skipping quoted texts inside the expression.
        int end = pos + 1;
        // The scan skips quoted texts, so a ']' inside them does not close the expression. A
        // doubled quote closes and then reopens the text, which comes to the same.
        QChar quote;
        while (end < n) {
            const QChar d = text.at(end);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u']') {
                break;
            } else if (d == u'[') {
                throw ExprSyntaxError{end, QStringLiteral("«[» внутри выражения")};
            }
            ++end;
        }
        // Reaching the end of the text means no ']' closed the expression; the error points at its
        // '['.
        if (end >= n)
            throw ExprSyntaxError{pos, QStringLiteral("не закрыта «[»")};
        flush();
        TextPart p;
        p.offset = pos + 1;
        try {
            p.expr = parseReportExpr(text.mid(pos + 1, end - pos - 1));
        } catch (ExprSyntaxError &err) {
            // Parser offsets count from the start of the inner text; adding pos + 1 makes them
            // count from the start of the whole text.
            err.offset += pos + 1;
            throw;
        }
        // Every node gets the same shift: in "Total: [Sum(x)]" the '[' is at 7, so the Sum node's
        // offset goes from 0 to 8.
        p.expr->visit([&](ReportExpr &node) { node.offset += pos + 1; });
        parts.push_back(std::move(p));
        pos = end + 1;
    }
    // Adds any trailing literal text; an empty text gives no parts at all.
    flush();
    return parts;
}
