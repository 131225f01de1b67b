#pragma once
// A prepared report: its pages as plain lists of positioned texts, lines and charts in
// millimetres. Tests read it directly; painting, printing, PDF and search work from it.
#include "reporttemplate.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

struct PreparedItem {
    enum class Kind : quint8 { Text, Line, Chart };
    Kind kind = Kind::Text;
    int style = -1;    // index into PreparedReport::styles
    int chart = -1;    // index into PreparedReport::charts
    QRectF rect;       // millimetres from the page's top-left corner; a line runs from the
                       // top-left to the bottom-right corner of its rect
    QString text;
    double fontSize = 0;   // points a text prints at: its style's, or less for a number
                           // that would not fit its cell otherwise
    QStringList lines;     // the lines a number was broken into within its cell; empty
                           // when the text prints as it is

    bool operator==(const PreparedItem &) const = default;
};

struct PreparedPage {
    std::vector<PreparedItem> items;

    bool operator==(const PreparedPage &) const = default;
};

// The figures of one chart as read from its dataset.
struct ChartData {
    std::shared_ptr<const ChartSpec> spec;
    QStringList labels;
    std::vector<double> values;

    // Equal figures under equal specs, wherever the specs are held.
    bool operator==(const ChartData &o) const
    {
        return (spec == o.spec || (spec && o.spec && *spec == *o.spec)) && labels == o.labels
               && values == o.values;
    }
};

class PreparedReport
{
public:
    struct Hit {
        int page = -1;
        int item = -1;
    };

    QString name;
    QSizeF pageSize{210, 297};
    bool landscape = false;
    std::vector<PreparedPage> pages;
    std::vector<TextStyle> styles;
    std::vector<ChartData> charts;

    bool operator==(const PreparedReport &) const = default;

    int pageCount() const { return int(pages.size()); }
    // Every text of a page in the order it was laid out.
    QStringList texts(int page) const;
    // The text items of a page in layout order.
    std::vector<const PreparedItem *> textItems(int page) const;
    // Texts containing needle, page by page in layout order.
    std::vector<Hit> find(const QString &needle,
                          Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;
};
