#pragma once
// The report engine: a template, its variables and datasets bound by name, and the
// prepared pages. It lays bands out into pages, paints a page on any QPainter and writes
// PDF files; it opens no window and asks no question, so previews and printers are thin
// callers of paintPage().
#include "preparedreport.h"
#include "reportsource.h"
#include "reporttemplate.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <functional>
#include <memory>

class WorkProgress;
namespace ReportScene {
class Shaper;
}

class Report
{
public:
    // Draws a chart into a rectangle in device pixels. The widget layer installs one
    // that renders with Qt Charts; the built-in one draws plain bars.
    using ChartPainter = std::function<void(QPainter &, const QRectF &, const ChartData &)>;

    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    // Reads a template; throws TemplateError and keeps the previous template then.
    void loadTemplate(const QString &xml, const QString &name);
    // Reads a template and prepares with it; on any error (a stop too) the previous template
    // and pages stay and the error is thrown (the template editor of the preview relies on it).
    void replaceTemplate(const QString &xml, WorkProgress *progress = nullptr);
    const ReportTemplate &reportTemplate() const { return *m_template; }
    QString name() const { return m_name; }
    QString templateXml() const { return m_xml; }
    bool hasTemplate() const { return m_template != nullptr; }

    // Paper, orientation and margins chosen in the page setup, in millimetres: the report is
    // prepared again on them; on an error (a stop too) the previous page and pages stay.
    void setPageSetup(const QSizeF &pageSizeMm, bool landscape, const QMarginsF &marginsMm,
                      WorkProgress *progress = nullptr);

    // A value for a variable the template declares; throws LirvenaError for other names.
    // Texts are values, never expressions, so an apostrophe prints as typed.
    void setVariable(const QString &name, const ReportValue &value);
    ReportValue variable(const QString &name) const { return m_variables.value(name); }
    // Binds a dataset name of the template to rows; throws for a name it does not declare.
    void setDataSource(const QString &name, std::shared_ptr<ReportDataSource> source);
    // The moment [Date] and [Time] show; by default the moment prepare() runs.
    void setPrintTime(const QDateTime &moment) { m_fixedTime = moment; }

    // Lays the report out afresh. Throws LirvenaError (TemplateError when a place in the
    // template is to blame: an unknown field, a text in arithmetic; WorkStopped when the
    // user stopped it through progress) and then keeps the pages of the last good run.
    // The rows and values it was given must stay as they are while its pages are used:
    // a page is laid out from them again when it is asked for.
    void prepare(WorkProgress *progress = nullptr);
    bool isPrepared() const { return m_prepared != nullptr; }
    const PreparedReport &prepared() const;

    int pageCount() const { return m_prepared ? m_prepared->pageCount() : 0; }
    QSizeF pageSizeMm() const;
    // Paints page n (0-based) at the resolution of the painter's device, with the page's
    // top-left corner at the painter's origin.
    void paintPage(int n, QPainter &painter) const;
    // Writes every page to a PDF file; an unwritable path throws with the system's text and
    // leaves any existing file untouched, and so does a stop through progress (WorkStopped).
    void exportPdf(const QString &path, WorkProgress *progress = nullptr) const;
    // The rows the report prints as CSV (UTF-8, RFC 4180, CRLF): a header of the fields its
    // data bands show, then one line per row. A report of charts alone gives one line per
    // bar (chart number, label, value); one with neither rows nor charts its variables as
    // name,value lines. Numbers plain with four decimals and '.', dates YYYY-MM-DD.
    QByteArray csv() const;
    // Writes csv() to a file; an unwritable path throws and leaves any existing file as it was.
    void exportCsv(const QString &path) const;
    // Writes the report as an Excel book for people: its title and period, the column titles
    // of its table, the rows as printed with numbers as numbers in the column's format and
    // dates as dates, then the totals of its summary. A report without a table gives its
    // texts line by line and the figures of its charts. Refuses a target on the books;
    // throws LirvenaError with one Russian line and leaves any existing file as it was.
    void exportXlsx(const QString &path) const;

    // A data band of the prepared report with the rows it was laid out from. The CSV and the
    // Excel writers both read the rows through it.
    struct DataTable {
        const ReportBand *band = nullptr;
        int slot = -1;                              // the band's dataset slot
        std::shared_ptr<ReportDataSource> source;
    };
    std::vector<DataTable> dataTables() const;

    // Writes the prepared pages, with the figures of their charts and the rows of csv(), to
    // the program's own file (*.lrp); an unwritable path throws and leaves any existing file
    // as it was.
    void savePrepared(const QString &path, WorkProgress *progress = nullptr) const;
    // Reads such a file in place of everything the report held: it then has pages but no
    // template or data, and paints, prints, searches and exports as the report it was saved
    // from. A damaged or foreign file throws one Russian line and the report stays as it was.
    void loadPrepared(const QString &path);

    static void setChartPainter(ChartPainter painter);
    static const ChartPainter &chartPainter();

private:
    // Shared with the pages prepared from it, which lay themselves out from it later.
    std::shared_ptr<ReportTemplate> m_template;
    QString m_name;
    QString m_xml;
    QHash<QString, ReportValue> m_variables;
    QHash<QString, std::shared_ptr<ReportDataSource>> m_sources;
    QDateTime m_fixedTime;
    std::unique_ptr<PreparedReport> m_prepared;
    QByteArray m_loadedCsv; // the rows of a report read from a file
    // What the prepared pages were evaluated with: later writers of the rows evaluate the
    // same bound expressions against them.
    std::vector<ReportValue> m_boundVariables;
    std::vector<std::shared_ptr<ReportDataSource>> m_boundSources;
    std::vector<ReportValue> m_aggregateValues;
    QDateTime m_preparedAt;
    // What painting has learnt of fonts, kept for the next page.
    mutable QMutex m_paintMutex;
    mutable std::unique_ptr<ReportScene::Shaper> m_shaper;
};

// Paints one page of a prepared report; see Report::paintPage. A shaper kept between calls
// saves learning the fonts again for every page.
void paintPreparedPage(const PreparedReport &report, int n, QPainter &painter,
                       const Report::ChartPainter &chartPainter,
                       ReportScene::Shaper *shaper = nullptr);
// The font a template's family stands for: Arial is printed with Liberation Sans, whose
// letters have the same widths.
QString printableFontFamily(const QString &family);
