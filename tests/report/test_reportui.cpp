// The widget side of reports: charts drawn with Qt Charts, printing through QPrinter, and
// the preview's navigation, zoom, search, PDF saving and template editing.
#include "report/ui/chartpainter.h"
#include "report/reporttemplates.h"
#include "report/ui/reportpreview.h"
#include "report/ui/reportprinting.h"
#include "report/ui/templateeditor.h"

#include "core/error.h"
#include "core/outputguard.h"
#include "support/scriptedprompter.h"
#include "support/testprocess.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <set>

// Runs the report widgets end to end. A test object drives the Qt Charts painter, the preview
// dialog, the template editor and printing, each against a report built from a small in-memory
// data set. Helpers at the top build a paged template with a chosen row height, fill a
// MemorySource with numbered rows, count pixels in rendered images and pull text out of PDFs, so
// the checks look at what was drawn rather than at internal state. Each test prepares its own
// Report before wrapping it in a ReportPreview or TemplateEditor, which take the report by
// reference. A ScriptedPrompter is installed around calls that may show messages and removed
// afterwards, and TemplatePlace is registered here so it can be a QTest data column.
Q_DECLARE_METATYPE(TemplatePlace)

namespace {

// Rows in memory that note which of them were read.
class CountingSource : public MemorySource
{
public:
    using MemorySource::MemorySource;
    // Records the row before handing the read to MemorySource, so a test can see which rows the
    // layout touched; read is mutable because this override is const.
    ReportValue value(int row, int field) const override
    {
        read.insert(row);
        return MemorySource::value(row, field);
    }
    // Row indices read since the last clear; tests clear it before each step they measure.
    mutable std::set<int> read;
};

// Builds the inclusive set first..last, for example rowRange(0, 26) holds 27 rows, to compare
// against CountingSource::read.
std::set<int> rowRange(int first, int last)
{
    std::set<int> rows;
    for (int r = first; r <= last; ++r)
        rows.insert(r);
    return rows;
}

// Builds a template with a 10 mm page header showing the page number and a data band per row
// printing "n" and the N field. %1 sets the data band height and %2 the preview attribute, which
// previewWindowSize shows decides whether the preview opens maximized.
QString pagedTemplate(double rowHeight, const QString &previewMode = "maximized")
{
    return QStringLiteral(
               "<report preview=\"%2\">\n"
               "<datasets><dataset name=\"ds\"/></datasets>\n"
               "<page>\n"
               "<band type=\"pageHeader\" height=\"10\"><text w=\"100\" h=\"5\">"
               "Страница [Page]</text></band>\n"
               "<band type=\"data\" dataset=\"ds\" height=\"%1\">"
               "<text w=\"40\" h=\"5\">n[ds.\"N\"]</text></band>\n"
               "</page></report>\n")
        .arg(rowHeight)
        .arg(previewMode);
}

// Fields N, L and V: row i holds i, the text "Группа i" and a decimal of i*100, so a chart over L
// and V gets labels Группа 1.. and values 100, 200.., as chartObjectInReport checks.
std::shared_ptr<MemorySource> numbers(int count)
{
    auto src = std::make_shared<MemorySource>(QStringList{"N", "L", "V"});
    for (int i = 1; i <= count; ++i)
        src->addRow({ReportValue::integer(i),
                     ReportValue::text(QStringLiteral("Группа %1").arg(i)),
                     ReportValue::decimal(Currency::fromInt(i * 100))});
    return src;
}

// Loads the template with 10 mm rows under the name RPaged, binds the rows and prepares, so
// pageCount is known on return; for example, 60 rows give 3 pages at 26 rows a page.
std::unique_ptr<Report> pagedReport(int rows, const QString &previewMode = "maximized")
{
    auto r = std::make_unique<Report>();
    r->loadTemplate(pagedTemplate(10, previewMode), "RPaged");
    r->setDataSource("ds", numbers(rows));
    r->prepare();
    return r;
}

// Visits every pixel and counts those passing test; the tests compare the count with loose
// thresholds rather than exact figures.
int countPixels(const QImage &img, const std::function<bool(const QColor &)> &test)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x)
            n += test(img.pixelColor(x, y));
    }
    return n;
}

// Runs pdftotext with UTF-8 output to standard output and a time limit of 30000, and returns only
// what it printed; callers check that the tool exists before relying on the text.
QString pdfText(const QString &path)
{
    const ProcessRun run = runProcess(QStandardPaths::findExecutable("pdftotext"),
                                      {"-enc", "UTF-8", path, "-"}, 30000);
    return QString::fromUtf8(run.out);
}

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data feeds rows to the slot of the
// same name.
class TestReportUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void chartBars_data();
    void chartBars();
    void chartObjectInReport();
    void previewNavigationAndZoom();
    void previewLaysOutOnlyPagesShown();
    void previewSearch();
    void previewWindowSize();
    void previewCaption();
    void previewSavesPdf();
    void outputsKeptOffTheBooks();
    void previewSavesAndOpensPrepared();
    void templateEditor();
    void templateEditorStructure();
    void templateEditorRefusals_data();
    void templateEditorRefusals();
    void printsPageRange();
};

void TestReportUi::initTestCase()
{
    // Runs once before every other case; chart objects in report pages need the painter installed,
    // and a failure here stops the whole run.
    QVERIFY(installQtChartPainter());
}

void TestReportUi::chartBars_data()
{
    // minHues is the least number of 20-degree hue buckets the bars must show: one for a single
    // colour, four when each of the four bars gets its own.
    QTest::addColumn<bool>("colorEach");
    QTest::addColumn<int>("minHues");
    QTest::newRow("one colour") << false << 1;
    QTest::newRow("colour per bar") << true << 4;
}

void TestReportUi::chartBars()
{
    QFETCH(bool, colorEach);
    QFETCH(int, minHues);
    ChartData data;
    auto spec = std::make_shared<ChartSpec>();
    spec->title = QStringLiteral("Ежедневный график уровня продаж");
    spec->colorEach = colorEach;
    spec->gradient = false;
    data.spec = spec;
    data.labels = QStringList{"02.05.2026", "03.05.2026", "04.05.2026", "05.05.2026"};
    data.values = {500, 1000, 250, 750};
    // Starting from black means the white count proves the chart painted its own background.
    QImage img(900, 450, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        paintQtChart(p, QRectF(0, 0, 900, 450), data);
    }
    // The white background is painted and strongly coloured bars stand on it.
    QVERIFY(countPixels(img, [](const QColor &c) { return c == Qt::white; }) > 100000);
    QSet<int> hues;
    // Skips the 40-pixel strip where the title is drawn. Only strongly saturated, bright pixels
    // count as bar, and hue/20 puts shades into buckets, so hues 0 to 19 all count as one.
    const int bar = countPixels(img.copy(0, 40, 900, 410), [&](const QColor &c) {
        if (c.hsvSaturation() < 200 || c.value() < 100)
            return false;
        hues.insert(c.hsvHue() / 20);
        return true;
    });
    QVERIFY2(bar > 5000, qPrintable(QString::number(bar)));
    QVERIFY2(hues.size() >= minHues, qPrintable(QString::number(hues.size())));
    // With one colour, every bar must fall into a single bucket, which is tighter than minHues
    // alone.
    if (!colorEach)
        QCOMPARE(hues.size(), 1);
    // The maroon title is drawn at the top left.
    const int title = countPixels(img.copy(0, 0, 450, 40), [](const QColor &c) {
        // The title is sought in the top-left 450×40 block as pixels where red clearly dominates.
        return c.red() > 90 && c.green() < 60 && c.blue() < 60;
    });
    QVERIFY(title > 50);
}

void TestReportUi::chartObjectInReport()
{
    // A chart object in a title band of a landscape page takes labels from field L and values from
    // field V of dataset ds.
    const QString xml =
        "<report><datasets><dataset name=\"ds\"/></datasets><page orientation=\"landscape\">"
        "<band type=\"title\" height=\"100\">"
        "<chart x=\"0\" y=\"0\" w=\"265\" h=\"90\" dataset=\"ds\" label=\"L\" value=\"V\" "
        "title=\"График\" colorEach=\"true\" view3d=\"true\"/></band></page></report>";
    Report r;
    r.loadTemplate(xml, "RChartTest");
    r.setDataSource("ds", numbers(5));
    r.prepare();
    // Chart data is gathered while preparing: one entry per chart object, with a label and a value
    // from each data row in order.
    const auto &p = r.prepared();
    QCOMPARE(p.charts.size(), size_t(1));
    QCOMPARE(p.charts[0].labels, (QStringList{"Группа 1", "Группа 2", "Группа 3", "Группа 4",
                                              "Группа 5"}));
    QCOMPARE(p.charts[0].values, (std::vector<double>{100, 200, 300, 400, 500}));
    // The image covers a 297×210 mm page. At 3000 dots per metre there are 3 pixels per
    // millimetre, so every millimetre figure below is multiplied by 3.
    QImage img(297 * 3, 210 * 3, QImage::Format_RGB32);
    img.setDotsPerMeterX(3000);
    img.setDotsPerMeterY(3000);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        r.paintPage(0, painter);
    }
    // The copy starts 10 mm in on both axes and spans the chart's 265×90 mm.
    const QImage chartArea = img.copy(10 * 3, 10 * 3, 265 * 3, 90 * 3);
    QVERIFY(countPixels(chartArea, [](const QColor &c) { return c.hsvSaturation() > 200; })
            > 2000);
}

void TestReportUi::previewNavigationAndZoom()
{
    auto report = pagedReport(60); // 277 mm: header 10 + 26 rows of 10 mm per page
    QCOMPARE(report->pageCount(), 3);
    ReportPreview preview(*report);
    preview.resize(1000, 800);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.currentPage(), 0);
    preview.nextPage();
    QCOMPARE(preview.currentPage(), 1);
    // goToPage clamps past the end, so 99 on three pages lands on index 2. The third previousPage
    // below starts from 0 and shows the clamp at the start.
    preview.goToPage(99);
    QCOMPARE(preview.currentPage(), 2);
    preview.previousPage();
    preview.previousPage();
    preview.previousPage();
    QCOMPARE(preview.currentPage(), 0);

    preview.setZoom(ReportPreview::ZoomMode::Percent, 100);
    // At 100% one millimetre is logicalDpiX/25.4 pixels (96 dpi gives about 3.78). The page view
    // must then be within 40 px of the 210 mm page width.
    QCOMPARE(preview.pixelsPerMm(), preview.logicalDpiX() / 25.4);
    QVERIFY(qAbs(preview.pageView()->width() - 210 * preview.pixelsPerMm()) < 40);
    preview.setZoom(ReportPreview::ZoomMode::Percent, 200);
    QCOMPARE(preview.pixelsPerMm(), 2 * preview.logicalDpiX() / 25.4);
    // The whole-page scale is kept as the baseline for the width-fit comparison.
    preview.setZoom(ReportPreview::ZoomMode::WholePage);
    const double whole = preview.pixelsPerMm();
    preview.setZoom(ReportPreview::ZoomMode::PageWidth);
    QVERIFY(preview.pixelsPerMm() > whole); // a portrait page is higher than wide
}

// The preview lays out and renders the page on view and no other, so that a report of
// many pages takes no memory for the pages never looked at.
void TestReportUi::previewLaysOutOnlyPagesShown()
{
    // 260 rows at 26 a page give exactly 10 pages.
    auto src = std::make_shared<CountingSource>(QStringList{"N"});
    for (int i = 1; i <= 260; ++i)
        src->addRow({ReportValue::integer(i)});
    Report report;
    report.loadTemplate(pagedTemplate(10), "RPaged");
    report.setDataSource("ds", src);
    report.prepare();
    QCOMPARE(report.pageCount(), 10); // 26 rows a page
    // Preparing reads rows too, so the record is cleared before the preview opens.
    src->read.clear();
    ReportPreview preview(report);
    preview.resize(1000, 800);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // grab makes the page view paint now, and painting is when it lays out the page and reads its
    // rows.
    preview.pageView()->grab();
    // The first page's rows, and the one that opens the second, found not to fit.
    QCOMPARE(src->read, rowRange(0, 26));
    src->read.clear();
    preview.goToPage(6);
    preview.pageView()->grab();
    // Page index 6 starts at row 6*26 = 156. It reads 156..181 and also 182, which is tried and
    // pushed to the next page.
    QCOMPARE(src->read, rowRange(156, 182));
    src->read.clear();
    preview.goToPage(9);
    preview.pageView()->grab();
    // The last page holds rows 234..259. There is no further row to try, so the set ends at 259.
    QCOMPARE(src->read, rowRange(234, 259));
    // Another zoom renders the same page again, without laying it out again.
    src->read.clear();
    preview.setZoom(ReportPreview::ZoomMode::Percent, 150);
    const QImage shot = preview.pageView()->grab().toImage();
    QVERIFY(src->read.empty());
    // Dark pixels show the page was still drawn at the new zoom from the layout already kept.
    QVERIFY(countPixels(shot, [](const QColor &c) { return c.value() < 100; }) > 100);
}

void TestReportUi::previewSearch()
{
    auto report = pagedReport(60);
    ReportPreview preview(*report);
    preview.resize(1000, 800);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Page 1 holds rows 27..52 and page 2 holds rows 53..60, which fixes where each hit lands.
    preview.goToPage(1);
    // n5, n50..n59: rows 5 (page 1) and 50..59 (page 2, rows 53.. on page 3).
    QVERIFY(preview.findNext("n5"));
    // Eleven hits: n5 and n50..n59. Texts such as n15 do not contain "n5", because a digit sits
    // between the two characters.
    QCOMPARE(preview.hitCount(), 11);
    // The search starts from the page on view.
    QCOMPARE(preview.currentPage(), 1);
    QCOMPARE(preview.hitsOnPage(1).size(), size_t(3)); // n50, n51, n52
    // currentHit indexes all hits in order. One findNext moves it up by one; two findPrevious move
    // back past the first hit on page 1 to n5 on page 0.
    const int first = preview.currentHit();
    preview.findNext("n5");
    QCOMPARE(preview.currentHit(), first + 1);
    preview.findPrevious("n5");
    preview.findPrevious("n5");
    QCOMPARE(preview.currentHit(), first - 1);
    QCOMPARE(preview.currentPage(), 0); // n5 on the first page
    // Hits are marked on the page view.
    QApplication::processEvents();
    const QImage shot = preview.pageView()->grab().toImage();
    const int marked = countPixels(shot, [](const QColor &c) {
        // Hit marks are found as pixels with high red, middling green and low blue.
        return c.red() > 200 && c.green() > 120 && c.blue() < 150;
    });
    QVERIFY(marked > 20);
    // A search with no match returns false and clears the hit count.
    QVERIFY(!preview.findNext("нет такого"));
    QCOMPARE(preview.hitCount(), 0);
}

void TestReportUi::previewWindowSize()
{
    auto maximized = pagedReport(5);
    ReportPreview a(*maximized);
    // pagedReport's default preview mode is maximized, and the preview is modal.
    QVERIFY(a.windowState() & Qt::WindowMaximized);
    QVERIFY(a.isModal());
    auto normal = pagedReport(5, "normal");
    ReportPreview b(*normal);
    QVERIFY(!(b.windowState() & Qt::WindowMaximized));
}

void TestReportUi::previewCaption()
{
    // The caption names the report as the user knows it, never by its template's name.
    for (const QString &name : ReportTemplates::names()) {
        const QString title = ReportTemplates::title(name);
        // Every built-in template needs a title that differs from its name and consists of
        // Cyrillic words starting with a capital.
        QVERIFY2(title != name && title.contains(QRegularExpression("^[А-ЯЁ][а-яё ]+$")),
                 qPrintable(name + ": " + title));
    }
    Report known;
    // Loaded under a built-in name, the report takes that name's title in the caption even though
    // its content is the test template.
    known.loadTemplate(pagedTemplate(10, "normal"), "RGrandManey");
    known.setDataSource("ds", numbers(1));
    known.prepare();
    QCOMPARE(ReportPreview(known).windowTitle(),
             QStringLiteral("Просмотр: Сводный расчет показателей"));
    // Under a name with no known title, the caption falls back to the name itself.
    auto unknown = pagedReport(1, "normal");
    QCOMPARE(ReportPreview(*unknown).windowTitle(), QStringLiteral("Просмотр: RPaged"));
}

void TestReportUi::previewSavesPdf()
{
    QTemporaryDir dir;
    auto report = pagedReport(30);
    ReportPreview preview(*report);
    ScriptedPrompter prompter;
    Prompter::install(&prompter);
    // The first save goes into a directory that does not exist, so it fails with one error prompt;
    // the second goes into the temporary directory.
    const bool badSaved = preview.saveAsPdf(dir.filePath("missing/x.pdf"));
    const bool saved = preview.saveAsPdf(dir.filePath("x.pdf"));
    Prompter::install(nullptr);
    QVERIFY(!badSaved);
    QCOMPARE(prompter.shown.size(), size_t(1));
    QCOMPARE(prompter.shown[0].kind, Prompter::Kind::Error);
    QVERIFY(saved);
    // n30 is the last row and sits on page 1, so finding it shows both pages reached the file.
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty())
        QVERIFY(pdfText(dir.filePath("x.pdf")).contains("n30"));
}

void TestReportUi::outputsKeptOffTheBooks()
{
    // "Print to file" in the print dialog and the preview's save, aimed at the books through
    // a link: refused, the books untouched.
    QTemporaryDir dir;
    // The books file gets fixed bytes so the end of the test can prove nothing overwrote them.
    const QString books = dir.filePath("Lirvena.mde");
    {
        QFile f(books);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
    }
    // report.pdf is a link to the books file, so writing through the link would overwrite the
    // books.
    QVERIFY(QFile::link(books, dir.filePath("report.pdf")));
    // The guard is released only after both refused writes, so both are checked while the path is
    // protected.
    OutputGuard::protect(books);
    auto report = pagedReport(3);
    QPrinter printer(QPrinter::HighResolution);
    ReportPrinting::setUpPrinter(printer, *report);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("report.pdf"));
    // Printing to the linked file throws instead of writing.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, ReportPrinting::print(*report, printer));
    ReportPreview preview(*report);
    ScriptedPrompter prompter;
    Prompter::install(&prompter);
    // The books path with "-wal" appended is refused too; the prompt names it a database file and
    // no such file is created.
    const bool saved = preview.saveAsPdf(books + "-wal");
    Prompter::install(nullptr);
    OutputGuard::release(books);
    QVERIFY(!saved);
    QCOMPARE(prompter.shown.size(), size_t(1));
    QVERIFY(prompter.shown[0].text.contains(QStringLiteral("файл базы данных")));
    QVERIFY(!QFile::exists(books + "-wal"));
    QFile f(books);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("SQLite format 3"));
}

void TestReportUi::previewSavesAndOpensPrepared()
{
    QTemporaryDir dir;
    auto report = pagedReport(60);
    ReportPreview preview(*report);
    ScriptedPrompter prompter;
    Prompter::install(&prompter);
    const QString file = dir.filePath("paged.lrp");
    const QString foreign = dir.filePath("foreign.lrp");
    {
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a report");
    }
    // The failed save shows the first of the two prompts counted below; the foreign file shows the
    // second.
    const bool badSaved = preview.savePrepared(dir.filePath("missing/x.lrp"));
    const bool saved = preview.savePrepared(file);
    // openPrepared returns an empty result for a file that is not a saved report.
    const auto refused = ReportPreview::openPrepared(foreign);
    const auto opened = ReportPreview::openPrepared(file);
    Prompter::install(nullptr);
    QVERIFY(!badSaved && saved);
    QVERIFY(!refused);
    QCOMPARE(prompter.shown.size(), size_t(2));
    QCOMPARE(prompter.shown[1].kind, Prompter::Kind::Error);
    QVERIFY2(prompter.shown[1].text.contains(QStringLiteral("не является сохранённым отчётом")),
             qPrintable(prompter.shown[1].text));
    QVERIFY(opened);

    // The preview of the file shows, searches and saves as the one it was saved from;
    // there is no template to edit or lay out on other paper.
    ReportPreview loaded(*opened);
    QCOMPARE(loaded.windowTitle(), preview.windowTitle());
    QCOMPARE(opened->pageCount(), report->pageCount());
    // n55 is row 55, on page index 2 because page 1 ends at row 52.
    QVERIFY(loaded.findNext("n55"));
    QCOMPARE(loaded.currentPage(), 2);
    loaded.goToPage(0);
    // In the preview opened from a file, the template and page-setup actions are disabled, while
    // the live preview keeps Шаблон enabled.
    for (QAction *a : loaded.findChildren<QAction *>()) {
        if (a->text() == QStringLiteral("Шаблон") || a->text() == QStringLiteral("Параметры страницы"))
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    }
    for (QAction *a : preview.findChildren<QAction *>()) {
        if (a->text() == QStringLiteral("Шаблон"))
            QVERIFY(a->isEnabled());
    }
    loaded.editTemplate(); // does nothing rather than fail
    QVERIFY(loaded.saveAsPdf(dir.filePath("loaded.pdf")));
    QVERIFY(preview.saveAsPdf(dir.filePath("direct.pdf")));
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty())
        QCOMPARE(pdfText(dir.filePath("loaded.pdf")), pdfText(dir.filePath("direct.pdf")));
}

void TestReportUi::templateEditor()
{
    auto report = pagedReport(60);
    ReportPreview preview(*report);
    TemplateEditor editor(*report, &preview);
    bool applied = false;
    // applied is emitted only after a successful apply. The handler calls reportChanged so the
    // preview takes up the new page count, which the goToPage(5) at the end relies on.
    connect(&editor, &TemplateEditor::applied, &preview, [&] {
        applied = true;
        preview.reportChanged();
    });
    const QString good = report->templateXml();
    QCOMPARE(editor.editor()->toPlainText(), good);
    editor.setCurrentTab(TemplateEditor::Tab::Xml);

    // A bracket left open on line 5: the error names the place, the cursor goes there and
    // the report keeps its template and pages.
    QString broken = good;
    // Dropping the closing bracket of the data band's expression breaks the template.
    broken.replace("n[ds.\"N\"]", "n[ds.\"N\"");
    editor.editor()->setPlainText(broken);
    QVERIFY(!editor.apply());
    QVERIFY(!applied);
    QVERIFY2(editor.errorText().contains("строка 5, столбец"), qPrintable(editor.errorText()));
    QCOMPARE(editor.editor()->textCursor().blockNumber(), 4);
    QCOMPARE(report->templateXml(), good);
    QCOMPARE(report->pageCount(), 3);

    // A sound edit: rows of 5 mm need half the pages.
    QString taller = good;
    // Only the data band has height 10 right before a 40 mm text; the header's 10 is followed by a
    // 100 mm text, so the header is untouched.
    taller.replace("height=\"10\"><text w=\"40\"", "height=\"5\"><text w=\"40\"");
    // Proves the replacement matched something.
    QVERIFY(taller != good);
    editor.editor()->setPlainText(taller);
    QVERIFY(editor.apply());
    QVERIFY(applied);
    QVERIFY(editor.errorText().isEmpty());
    // With 5 mm rows, 267 mm leaves room for 53 rows a page, so 60 rows need 2 pages.
    QCOMPARE(report->pageCount(), 2);
    QCOMPARE(report->templateXml(), taller);
    // Going to page 5 clamps to the last of the two new pages, which shows the preview took the
    // new count.
    preview.goToPage(5);
    QCOMPARE(preview.currentPage(), 1);
}

namespace {

// The statement of bonus points over three clients, prepared from its built-in template.
std::unique_ptr<Report> pointsStatement()
{
    // The data source must be named frxDBVedPV and the variable Firm set, because the built-in
    // template refers to those names.
    auto r = std::make_unique<Report>();
    r->loadTemplate(ReportTemplates::xml("RVedPV"), "RVedPV");
    r->setVariable("Firm", ReportValue::text("Фирма"));
    auto src = std::make_shared<MemorySource>(QStringList{"IDKlient", "KlienteName", "PV"});
    for (int i = 1; i <= 3; ++i)
        src->addRow({ReportValue::integer(i), ReportValue::text(QStringLiteral("Клиент %1").arg(i)),
                     ReportValue::decimal(Currency::fromInt(i * 10))});
    r->setDataSource("frxDBVedPV", src);
    r->prepare();
    return r;
}

// Returns column 0 of every child of top-level row, that is, the objects of one band in the
// structure tree.
QStringList childTexts(const QStandardItemModel *model, int row)
{
    QStringList out;
    const QModelIndex parent = model->index(row, 0);
    for (int r = 0; r < model->rowCount(parent); ++r)
        out << model->index(r, 0, parent).data().toString();
    return out;
}

} // namespace

void TestReportUi::templateEditorStructure()
{
    auto report = pointsStatement();
    ReportPreview preview(*report);
    TemplateEditor editor(*report, &preview);
    int applied = 0;
    connect(&editor, &TemplateEditor::applied, &preview, [&] {
        ++applied;
        preview.reportChanged();
    });
    QCOMPARE(editor.windowTitle(),
             QStringLiteral("Шаблон отчета: Ведомость распределения выработки"));
    // The editor opens on the Structure tab.
    QCOMPARE(editor.currentTab(), TemplateEditor::Tab::Structure);

    // The bands of the template in their order, each with its objects.
    const QStandardItemModel *model = editor.model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Заголовок отчета"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Заголовок страницы"));
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("Данные: frxDBVedPV"));
    QCOMPARE(model->index(3, 0).data().toString(), QStringLiteral("Итог отчета"));
    // Column 1 holds a summary: for a band its height, for an object its left; top, then width ×
    // height, with a decimal comma.
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("высота 21"));
    QCOMPARE(childTexts(model, 0),
             (QStringList{"Текст «[Firm]»", "Текст (закреплен) «\"Вердина\" Сетевой маркетинг»",
                          "Текст «Ведомость распределения выработки (объемов)»",
                          "Текст «[Date]»"}));
    QCOMPARE(childTexts(model, 1).size(), 5);
    QCOMPARE(childTexts(model, 2).at(3), QStringLiteral("Текст (пустой)"));
    QCOMPARE(model->index(1, 1, model->index(2, 0)).data().toString(),
             QStringLiteral("11; 0  68,4 × 5"));

    // The chosen object's form: its text, place and look.
    QVERIFY(editor.select({1, 2}));
    QCOMPARE(editor.textField()->toPlainText(), QStringLiteral("Фамилия Имя Отчество"));
    QCOMPARE(editor.leftField()->text(), QStringLiteral("11"));
    QCOMPARE(editor.widthField()->text(), QStringLiteral("68,4"));
    QCOMPARE(editor.heightField()->text(), QStringLiteral("10"));
    QCOMPARE(editor.fontField()->currentText(), QStringLiteral("Arial"));
    QCOMPARE(editor.fontSizeField()->text(), QStringLiteral("10"));
    QVERIFY(editor.boldField()->isChecked());  // from the named style
    QVERIFY(!editor.italicField()->isChecked());
    QCOMPARE(editor.hAlignField()->currentData().toInt(), int(Qt::AlignHCenter));
    QCOMPARE(editor.vAlignField()->currentData().toInt(), int(Qt::AlignVCenter));
    for (auto side : {TextStyle::Left, TextStyle::Top, TextStyle::Right, TextStyle::Bottom})
        QVERIFY(editor.frameField(side)->isChecked());
    // The locked brand line shows, but nothing of it can be changed.
    QVERIFY(editor.select({0, 1}));
    QVERIFY(!editor.textField()->isEnabled());
    QVERIFY(!editor.leftField()->isEnabled());

    // The title gets a new text, place and width; the preview is prepared from it.
    QVERIFY(editor.select({0, 2}));
    editor.textField()->setPlainText("Баллы клиентов");
    editor.leftField()->setText("15");
    editor.widthField()->setText("160,5");
    editor.italicField()->setChecked(true);
    QVERIFY(editor.apply());
    QCOMPARE(applied, 1);
    QVERIFY(editor.errorText().isEmpty());
    const ReportObject &title = report->reportTemplate().bands[0].objects[2];
    QCOMPARE(title.text, QStringLiteral("Баллы клиентов"));
    // Top 6 and height 7 stay from the template; only the left and the width "160,5" were typed,
    // and the width is read as 160.5.
    QCOMPARE(title.rect, QRectF(15, 6, 160.5, 7));
    QVERIFY(title.style.italic);
    const auto hits = report->prepared().find("Баллы клиентов");
    QCOMPARE(hits.size(), size_t(1));
    // On the prepared page the title's left is 25, 10 mm more than the 15 typed for its place in
    // the band.
    QCOMPARE(report->prepared().page(0)->items[hits[0].item].rect.left(), 25.0);
    // The old title text is gone from the prepared pages.
    QVERIFY(!report->prepared().find("Ведомость распределения").size());
    // The XML tab shows the changed template; the tree its new name and place.
    QCOMPARE(editor.editor()->toPlainText(), report->templateXml());
    QVERIFY(report->templateXml().contains(">Баллы клиентов</text>"));
    QCOMPARE(childTexts(model, 0).at(2), QStringLiteral("Текст «Баллы клиентов»"));
    // The selection stays on the edited object after apply.
    QCOMPARE(editor.selected(), (TemplatePlace{0, 2}));

    // A band's height; then a change left unapplied is taken when another object is chosen.
    QVERIFY(editor.select({2, -1}));
    QCOMPARE(editor.bandHeightField()->text(), QStringLiteral("5"));
    editor.bandHeightField()->setText("8");
    QVERIFY(editor.apply());
    QCOMPARE(report->reportTemplate().bands[2].height, 8.0);
    QVERIFY(editor.select({2, 1}));
    // Ctrl+End puts the cursor at the end of the text so the "!" is appended.
    QTest::keyClick(editor.textField(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor.textField(), "!");
    // Choosing another object applies the pending edit, so the count goes from 2 to 3.
    QVERIFY(editor.select({3, 0}));
    QCOMPARE(applied, 3);
    QCOMPARE(report->reportTemplate().bands[2].objects[1].text,
             QStringLiteral(" [frxDBVedPV.\"KlienteName\"]!"));
    QCOMPARE(report->prepared().find("Клиент 3!").size(), size_t(1));

    // An expression the engine cannot read is refused under the field's title, and the text
    // typed stays in the field.
    editor.textField()->setPlainText("Всего: [Line человек");
    QVERIFY(!editor.apply());
    QVERIFY2(editor.errorText().startsWith(QStringLiteral("Текст: ")),
             qPrintable(editor.errorText()));
    QCOMPARE(editor.textField()->toPlainText(), QStringLiteral("Всего: [Line человек"));
    // The template keeps the earlier text, and no applied signal is sent.
    QCOMPARE(report->reportTemplate().bands[3].objects[0].text,
             QStringLiteral("Всего: [Line] человек"));
    QCOMPARE(applied, 3);
    // A readable text is put back in the field before the tab switches that follow.
    editor.textField()->setPlainText("Всего: [Line] человек");

    // What was typed on the XML tab is taken on leaving it; refused, the tab stays.
    editor.setCurrentTab(TemplateEditor::Tab::Xml);
    QString xml = editor.editor()->toPlainText();
    xml.replace(">Код</text>", ">Код клиента</text>");
    editor.editor()->setPlainText(xml);
    editor.setCurrentTab(TemplateEditor::Tab::Structure);
    QCOMPARE(editor.currentTab(), TemplateEditor::Tab::Structure);
    QCOMPARE(applied, 4);
    QCOMPARE(childTexts(model, 1).at(1), QStringLiteral("Текст «Код клиента»"));
    editor.setCurrentTab(TemplateEditor::Tab::Xml);
    // replace also changes xml itself. The broken closing tag makes the switch fail, so the XML
    // tab stays and an error is shown.
    editor.editor()->setPlainText(xml.replace("</report>", "</repor>"));
    editor.setCurrentTab(TemplateEditor::Tab::Structure);
    QCOMPARE(editor.currentTab(), TemplateEditor::Tab::Xml);
    QVERIFY(!editor.errorText().isEmpty());
    QCOMPARE(applied, 4);
}

void TestReportUi::templateEditorRefusals_data()
{
    QTest::addColumn<TemplatePlace>("place");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    QTest::newRow("negative width") << TemplatePlace{0, 2} << "width" << "-5"
                                    << "Ширина: больше 0 мм";
    QTest::newRow("width not a number") << TemplatePlace{0, 2} << "width" << "широко"
                                        << "Ширина: нужно число, а не «широко»";
    // A lone space counts as empty.
    QTest::newRow("left empty") << TemplatePlace{1, 0} << "left" << " "
                                << "Слева: укажите число";
    // The allowed range for top is -17 to 17 mm for this object, so 18 is refused.
    QTest::newRow("top out of the band") << TemplatePlace{1, 0} << "top" << "18"
                                         << "Сверху: от -17 до 17 мм";
    QTest::newRow("height zero") << TemplatePlace{2, 0} << "height" << "0"
                                 << "Высота: больше 0 мм";
    QTest::newRow("font size not a number") << TemplatePlace{3, 1} << "size" << "10pt"
                                            << "Размер шрифта: нужно число, а не «10pt»";
    QTest::newRow("font size too large") << TemplatePlace{3, 1} << "size" << "300"
                                         << "Размер шрифта: от 1 до 200 пт";
    // A band's height may be from 0 to 277 mm, the page height the other tests count with.
    QTest::newRow("band height beyond the page") << TemplatePlace{2, -1} << "band" << "280"
                                                 << "Высота бэнда: от 0 до 277 мм";
    QTest::newRow("band height a word") << TemplatePlace{2, -1} << "band" << "пять"
                                        << "Высота бэнда: нужно число, а не «пять»";
}

void TestReportUi::templateEditorRefusals()
{
    QFETCH(TemplatePlace, place);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    auto report = pointsStatement();
    TemplateEditor editor(*report);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    int applied = 0;
    connect(&editor, &TemplateEditor::applied, &editor, [&] { ++applied; });
    const QString xml = report->templateXml();
    const QStringList pages = report->prepared().texts(0);
    QVERIFY(editor.select(place));
    // Any field name not listed picks the band height field.
    QLineEdit *edit = field == "width"  ? editor.widthField()
                      : field == "left" ? editor.leftField()
                      : field == "top"  ? editor.topField()
                      : field == "height" ? editor.heightField()
                      : field == "size"   ? editor.fontSizeField()
                                          : editor.bandHeightField();
    edit->setFocus();
    edit->selectAll();
    for (QChar c : typed) // keyClicks takes Latin letters only
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Enter in the field applies it.
    QTest::keyClick(edit, Qt::Key_Return);
    // The refused value changes nothing: no applied signal, the same XML and prepared texts, and
    // the typed text and focus stay in the field with the window open.
    QCOMPARE(editor.errorText(), message);
    QCOMPARE(applied, 0);
    QCOMPARE(report->templateXml(), xml);
    QCOMPARE(report->prepared().texts(0), pages);
    QCOMPARE(edit->text(), typed);
    QVERIFY(edit->hasFocus());
    QVERIFY(editor.isVisible());
    // Another object cannot be chosen while the refused value stands.
    editor.select({0, 0});
    QCOMPARE(editor.selected(), place);
    QCOMPARE(editor.errorText(), message);
    // Corrected, Enter applies it and the window stays.
    edit->setFocus();
    edit->selectAll();
    // "3" is valid in every row: positive, inside the top range, the font-size range and the
    // band-height range.
    QTest::keyClicks(edit, "3");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY2(editor.errorText().isEmpty(), qPrintable(editor.errorText()));
    QCOMPARE(applied, 1);
    QVERIFY(report->templateXml() != xml);
    QVERIFY(editor.isVisible());
}

void TestReportUi::printsPageRange()
{
    QTemporaryDir dir;
    auto report = pagedReport(60);
    QPrinter printer(QPrinter::HighResolution);
    ReportPrinting::setUpPrinter(printer, *report);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    // setFromTo counts from 1, so 2..2 prints the second page only.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    ReportPrinting::print(*report, printer);
    QVERIFY(QFile::exists(dir.filePath("printed.pdf")));
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        return;
    const QString text = pdfText(dir.filePath("printed.pdf"));
    QVERIFY2(text.contains("Страница 2"), qPrintable(text));
    QVERIFY(!text.contains("Страница 1"));
    QVERIFY(!text.contains("Страница 3"));
    // n27 is the first row of the second page, since the first page holds 26 rows.
    QVERIFY(text.contains("n27"));
}

// Creates the QApplication that the widgets need and runs every slot of the test object.
QTEST_MAIN(TestReportUi)
#include "test_reportui.moc"
