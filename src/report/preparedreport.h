#pragma once
// A prepared report: its pages as plain lists of positioned texts, lines and charts in
// millimetres. Tests read it directly; painting, printing, PDF and search work from it.
//
// A report prepared by the engine holds where each page starts, not the pages: a page is
// laid out again from there when it is asked for, and only the last few asked for are kept,
// so a report of twenty thousand pages takes no more memory than one of ten. A report read
// from a file holds its pages.
#include "reporttemplate.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class WorkProgress;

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

// Lays out the pages of a prepared report one at a time, each the same every time.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual int pageCount() const = 0;
    // Page n (0-based, below pageCount()). Never throws: should its rows have changed since
    // the report was prepared, the page holds what could still be laid out.
    virtual PreparedPage layOut(int n) const = 0;
};

class PreparedReport
{
public:
    struct Hit {
        int page = -1;
        int item = -1;
    };

    // The text items of one page, in layout order; the page stays alive as long as they do.
    struct TextItems : std::vector<const PreparedItem *> {
        std::shared_ptr<const PreparedPage> page;
    };

    PreparedReport();
    ~PreparedReport();
    PreparedReport(const PreparedReport &other);
    PreparedReport &operator=(const PreparedReport &other);
    PreparedReport(PreparedReport &&other) noexcept;
    PreparedReport &operator=(PreparedReport &&other) noexcept;

    QString name;
    QSizeF pageSize{210, 297};
    bool landscape = false;
    std::vector<TextStyle> styles;
    std::vector<ChartData> charts;

    // Equal names, paper, styles, charts and pages, however each side holds its pages.
    bool operator==(const PreparedReport &other) const;

    int pageCount() const;
    // Page n (0-based); throws std::out_of_range for a page the report does not have.
    std::shared_ptr<const PreparedPage> page(int n) const;
    // A page held in memory, after those already there (a report read from a file).
    void addPage(PreparedPage page);
    // Pages laid out when asked for, in place of pages held in memory.
    void setPageSource(std::shared_ptr<const PageSource> source);
    // Forgets the pages laid out for showing; they are laid out again when asked for.
    void releasePages() const;

    // Every text of a page in the order it was laid out.
    QStringList texts(int page) const;
    // The text items of a page in layout order.
    TextItems textItems(int page) const;
    // Texts containing needle, page by page in layout order. With progress, a stop throws
    // WorkStopped.
    std::vector<Hit> find(const QString &needle, Qt::CaseSensitivity cs = Qt::CaseInsensitive,
                          WorkProgress *progress = nullptr) const;

private:
    struct Cache;

    std::vector<std::shared_ptr<const PreparedPage>> m_pages;
    std::shared_ptr<const PageSource> m_source;
    std::unique_ptr<Cache> m_cache;
};
