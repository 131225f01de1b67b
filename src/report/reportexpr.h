#pragma once
// The expressions inside the [brackets] of report texts: variables, dataset fields
// (ds."Field" or <ds."Field">), the built-ins Line, Page, Date and Time, numbers, quoted
// texts, + - * / with parentheses, and the aggregate Sum(...). Parsed once when a template is
// read; names are bound to slots when the report is prepared.
#include "reportvalue.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ReportDataSource;

// A syntax error at a character offset of the parsed text.
struct ExprSyntaxError {
    int offset = 0;
    QString message;
};

struct ReportExpr {
    enum class Kind : quint8 { Literal, Variable, Field, Line, Page, Date, Time, Neg, Add, Sub,
                               Mul, Div, Sum };
    Kind kind = Kind::Literal;
    ReportValue literal;
    QString name;    // variable or dataset
    QString field;   // field of a dataset
    int offset = 0;  // where the node starts in the parsed text
    std::unique_ptr<ReportExpr> left, right;

    // Bound when the report is prepared.
    int slot = -1;        // variable slot, dataset slot or aggregate slot
    int fieldIndex = -1;

    void visit(const std::function<void(ReportExpr &)> &fn);
};

// What an expression reads while it is evaluated.
struct EvalContext {
    struct Source {
        const ReportDataSource *source = nullptr;
        int row = -1;        // current row, -1 before the band reaches the first one
    };
    const std::vector<ReportValue> *variables = nullptr;
    const std::vector<Source> *sources = nullptr;
    const std::vector<ReportValue> *aggregates = nullptr;
    qint64 line = 0;
    int page = 1;
    QDateTime now;
};

// Throws ExprSyntaxError.
std::unique_ptr<ReportExpr> parseReportExpr(const QString &text);
// Throws LirvenaError (a text in arithmetic, division by zero, overflow).
ReportValue evalReportExpr(const ReportExpr &expr, const EvalContext &ctx);

// A text of a report object split into literal runs and [expressions].
struct TextPart {
    QString literal;
    std::unique_ptr<ReportExpr> expr;  // null for a literal run
    int offset = 0;                    // of the run or of the expression's first character
};
// Throws ExprSyntaxError with the offset in the whole text.
std::vector<TextPart> parseTextTemplate(const QString &text);
