#pragma once
// A report template as read from its XML file: the page, the variables and datasets it
// names, and bands of text, line and chart objects placed in millimetres. Reading checks the
// whole template; every error carries the line and column where it was found.
#include "reportexpr.h"
#include "reportformat.h"

#include "core/error.h"

#include <QColor>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <memory>
#include <vector>

class TemplateError : public LirvenaError
{
public:
    TemplateError(const QString &templateName, int line, int column, const QString &detail);
    int line() const { return m_line; }
    int column() const { return m_column; }
    QString detail() const { return m_detail; }

private:
    int m_line;
    int m_column;
    QString m_detail;
};

// The look of a text (and of the pen of a line, which uses color and frameWidth).
struct TextStyle {
    enum Side : quint8 { Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15 };
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 10;            // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    quint8 frameSides = 0;
    double frameWidth = 0.26;        // millimetres: one pixel at 96 dpi
    QColor frameColor = Qt::black;
    QColor fill;                     // invalid: transparent
    bool wordWrap = false;
    QString format;                  // display format of the expressions' values
    QChar decimalSeparator = u',';

    bool operator==(const TextStyle &) const = default;
};

// Chart titles are bold maroon 12-point unless the template says otherwise.
inline TextStyle chartTitleStyle()
{
    TextStyle s;
    s.fontSize = 12;
    s.bold = true;
    s.color = QColor(128, 0, 0);
    return s;
}

struct ChartSpec {
    QString dataset;
    QString labelField;
    QString valueField;
    QString title;
    TextStyle titleStyle = chartTitleStyle();
    QColor barColor = QColor(0, 0, 255);
    bool colorEach = false;          // a different colour for every bar
    bool gradient = true;
    bool view3d = false;
    int elevation = 345;
    int rotation = 0;
    int labelAngle = 90;
    int legendRows = 30;
    bool legend = true;
    QColor background = Qt::white;

    bool operator==(const ChartSpec &) const = default;
};

struct SourcePos {
    int line = 0;
    int column = 0;
};

struct ReportObject {
    enum class Kind : quint8 { Text, Line, Chart };
    Kind kind = Kind::Text;
    QRectF rect;                     // millimetres, relative to the band (or the page)
    TextStyle style;
    bool visible = true;
    bool locked = false;             // the template editor leaves it as it is
    SourcePos pos;                   // where the element starts
    // Text.
    QString text;
    std::vector<TextPart> parts;
    DisplayFormat format;
    SourcePos textPos;               // where the text content starts
    QString rawText;                 // the content as written, entities unresolved
    // Chart.
    std::shared_ptr<ChartSpec> chart;
    // Bound when prepared.
    int styleIndex = -1;
    int chartSource = -1;
    int chartLabel = -1;
    int chartValue = -1;

    // Line and column of a character offset within text.
    SourcePos positionOf(int offset) const;
    bool isConstant() const { return parts.size() <= 1 && (parts.empty() || !parts[0].expr); }
};

struct ReportBand {
    enum class Type : quint8 { Title, PageHeader, Data, Summary, PageFooter };
    Type type = Type::Title;
    double height = 0;
    QString dataset;                 // data bands
    int datasetSlot = -1;
    SourcePos pos;
    std::vector<ReportObject> objects;
};

struct ReportTemplate {
    QString name;
    bool previewMaximized = true;    // the summary page asks for a window of normal size
    QSizeF pageSize{210, 297};       // millimetres, as printed (landscape: wider than high)
    bool landscape = false;
    QMarginsF margins{10, 10, 10, 10};
    QStringList variables;
    QStringList datasets;
    std::vector<ReportObject> pageObjects; // stand on every page, outside the bands
    std::vector<ReportBand> bands;

    QSizeF printableSize() const;
    const ReportBand *band(ReportBand::Type type) const;
};

// Reads a template; throws TemplateError naming templateName with the line and column.
std::unique_ptr<ReportTemplate> parseReportTemplate(const QString &xml,
                                                    const QString &templateName);
