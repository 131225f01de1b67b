// Drawing report pages: texts set where QPainter::drawText sets them, the scene's fills and
// frames, and the PDF written from the scenes read back against one QPdfWriter makes of the
// same pages painted with drawText.
#include "report/report.h"
#include "report/reportfit.h"
#include "report/reportscene.h"

#include "support/testprocess.h"

#include <QFontDatabase>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records where a painter puts the text items of drawText, and whether it clips them.
class TextRecorder : public QPaintEngine
{
public:
    // One call of drawTextItem: the baseline origin in device pixels, the item's text and advance
    // width, and whether clipping was on at that moment.
    struct Item {
        QPointF origin;
        QString text;
        double width = 0;
        bool clipped = false;
    };

    // Claiming every feature gives the painter no reason to emulate an operation, so text reaches
    // drawTextItem as the painter lays it out.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &s) override
    {
        // Only changes to the clip touch m_clipped; an update about pen, font or transform keeps
        // the last verdict. Clipped means a clip operation other than NoClip with clipping
        // enabled.
        if (s.state() & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
            m_clipped = s.clipOperation() != Qt::NoClip && s.isClipEnabled();
    }
    // Pure virtual in QPaintEngine, so it must be defined; pixmaps are not recorded.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // Items are appended in drawing order, which linesOf relies on to join the pieces of one
        // line.
        items.push_back({p, item.text(), item.width(), m_clipped});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Item> items;

private:
    bool m_clipped = false;
};

// A paint device of 20000 by 20000 pixels at 1152 dpi, whose painting all goes into one
// TextRecorder.
class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 20000;
        case PdmWidthMM:
        case PdmHeightMM:
            // Millimetres as pixels × 25.4 / 1152 in integers: 20000 × 254 / 11520 = 440.
            return 20000 * 254 / 11520;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 1152;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // With a ratio of 1, the scaled ratio is just the scale factor itself.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }
    TextRecorder &recorder() const { return m_engine; }

private:
    // Mutable because paintEngine is const, yet it must hand out the engine the painter writes
    // into.
    mutable TextRecorder m_engine;
};

// One line of set text: where it starts, where it ends and how many glyphs it has.
struct SetLine {
    qint64 baseline = 0;   // grid units
    qint64 start = 0;
    qint64 end = 0;
    QString text;
    // On the recorder side this counts the UTF-16 units of the items' text, on the scene side
    // glyph indexes; lines are compared without it.
    int glyphs = 0;
    // Taken from the first piece of the line only.
    bool clipped = false;
};

qint64 onGrid(double v)
{
    // Rounds to the nearest whole grid step, so positions closer than half a step compare equal.
    return qRound64(v * ReportScene::Grid);
}

// Consecutive items on the same rounded baseline make one line, starting at the first item's x. An
// item on a new baseline opens a new line even if an earlier line had that baseline, so lines keep
// drawing order.
std::vector<SetLine> linesOf(const TextRecorder &recorder)
{
    std::vector<SetLine> lines;
    for (const auto &item : recorder.items) {
        const qint64 baseline = onGrid(item.origin.y());
        if (lines.empty() || lines.back().baseline != baseline) {
            lines.push_back({baseline, onGrid(item.origin.x()), 0, {}, 0, item.clipped});
        }
        // Overwritten by each item, so the line ends where its last item ends.
        lines.back().end = onGrid(item.origin.x() + item.width);
        lines.back().text += item.text;
        lines.back().glyphs += int(item.text.size());
    }
    return lines;
}

// Builds the same lines from a scene page. A run's glyph positions are relative to the run's x and
// y in grid units, so its baseline is run.y plus its first glyph's y. A run with a clip index of 0
// or more counts as clipped.
std::vector<SetLine> linesOf(const ReportScene::Shaper &shaper, const ReportScene::Page &page)
{
    std::vector<SetLine> lines;
    for (const auto &run : page.runs) {
        const auto &first = page.positions[run.first];
        const qint64 baseline = run.y + first.y;
        if (lines.empty() || lines.back().baseline != baseline)
            lines.push_back({baseline, run.x + first.x, 0, {}, 0, run.clip >= 0});
        SetLine &line = lines.back();
        line.glyphs += run.count;
        // The end of the run: its last glyph and that glyph's advance.
        const quint32 last = page.glyphs[run.first + run.count - 1];
        QPointF advance;
        // The advance comes from the run's raw font in layout units and is put on the grid like
        // drawText's widths.
        shaper.face(run.face).raw.advancesForGlyphIndexes(&last, &advance, 1);
        // For example, run.x 100, a last glyph at x 40 and an advance rounding to 7 grid steps
        // give an end of 147.
        line.end = run.x + page.positions[run.first + run.count - 1].x + onGrid(advance.x());
    }
    return lines;
}

// The font that a cell of this family, weight and point size gets through ReportCell::font, so
// painter and shaper get the same one.
QFont layoutFont(double points, bool bold = false, const QString &family = "Arial")
{
    TextStyle s;
    s.fontFamily = family;
    s.bold = bold;
    return ReportCell::font(s, points);
}

// A report of every kind of cell the templates have, and a few they might get.
QString everythingTemplate()
{
    // Some cell texts begin or end with a blank, and the title mixes scripts, sizes, an italic
    // underlined line and a Times line, so the PDF needs several fonts and faces. num takes all of
    // cell through base and adds right alignment, a format and a comma as decimal sign.
    return QStringLiteral(R"(<report name="RPdf">
  <variables><variable name="Firm"/></variables>
  <datasets><dataset name="ds"/></datasets>
  <styles>
    <style name="head" font="Arial" size="10" bold="true" align="center" valign="center"
           fill="228,228,228" frame="all" wrap="true"/>
    <style name="cell" font="Arial" size="10" valign="center" fill="white" frame="all"/>
    <style name="num" base="cell" align="right" format="%2.2f" decimal=","/>
  </styles>
  <page paper="A4" orientation="portrait" left="15" right="10" top="10" bottom="10"
        font="Arial" size="10">
    <band type="title" height="24">
      <text x="0" y="0" w="100" h="5" bold="true">[Firm]</text>
      <text x="120" y="0" w="60" h="4" size="6" align="right">"Вердина" Сетевой маркетинг</text>
      <text x="0" y="6" w="185" h="8" size="16" align="center" valign="center" italic="true"
            underline="true" color="128,0,0">Проверка: Ёлка, Йод, Café, AVATAR, Ωμέγα</text>
      <text x="0" y="15" w="185" h="5" font="Times New Roman" align="center"
            valign="bottom">Всё по Times: «кавычки» — и тире</text>
      <line x="0" y="22" w="185" h="0" width="0.5"/>
    </band>
    <band type="pageHeader" height="16">
      <text x="125" y="0" w="60" h="5" align="right">Страница [Page]</text>
      <text style="head" x="0" y="6" w="11" h="10">№
п/п</text>
      <text style="head" x="11" y="6" w="60" h="10">Наименование товара</text>
      <text style="head" x="71" y="6" w="16" h="10">Сумма продаж за период</text>
      <text style="head" x="87" y="6" w="40" h="10" fill="211,211,211">Примечание</text>
    </band>
    <band type="data" dataset="ds" height="5">
      <text style="cell" x="0" y="0" w="11" h="5" size="8" bold="true" align="center"
        >[Line]</text>
      <text style="cell" x="11" y="0" w="60" h="5"> [ds."Name"]</text>
      <text style="num" x="71" y="0" w="16" h="5">[ds."Sum"] </text>
      <text style="cell" x="87" y="0" w="40" h="5" align="center" color="0,0,160"
        >[ds."Note"]</text>
    </band>
    <band type="summary" height="6">
      <text style="cell" x="0" y="0" w="71" h="6" bold="true">Всего: [Line]</text>
      <text style="num" x="71" y="0" w="16" h="6" bold="true">[Sum(&lt;ds."Sum"&gt;)] </text>
    </band>
  </page>
</report>)");
}

std::unique_ptr<Report> everythingReport(int rows)
{
    // Rows cycle through the names, which hold combining marks, quotes, the No sign and a name too
    // long for its 60 mm cell.
    auto src = std::make_shared<MemorySource>(QStringList{"Name", "Sum", "Note"});
    const QStringList names = {
        "Гель для душа №9954", "Капсулы №1111", "Бальзам «Ёлочка»", "AVATAR Type 1",
        "Очень длинное наименование товара, которое никак не помещается в свою ячейку",
        "Съешь же ещё этих мягких французских булок", "Йогурт 1,5%", "Ώρα е́ ǅ"};
    for (int i = 0; i < rows; ++i) {
        // Now and then a figure too wide for its cell: smaller, or broken into lines.
        const qint64 cents = i % 17 == 5   ? 98765432101234LL
                             : i % 13 == 3 ? 1234567890LL
                                           : 1000 + qint64(i) * 73911 % 2000000;
        // Currency::fromRaw receives the cent count times 100. Every row whose index is a multiple
        // of 3 gets an empty note.
        src->addRow({ReportValue::text(names[i % names.size()]),
                     ReportValue::decimal(Currency::fromRaw(cents * 100)),
                     ReportValue::text(i % 3 ? QString("Партия %1").arg(i) : QString())});
    }
    auto r = std::make_unique<Report>();
    r->loadTemplate(everythingTemplate(), "RPdf");
    r->setVariable("Firm", ReportValue::text("ООО «Лавка O'Neil»"));
    r->setDataSource("ds", src);
    // A fixed print time keeps the prepared pages the same from run to run.
    r->setPrintTime(QDateTime(QDate(2026, 4, 5), QTime(9, 30)));
    // Called last, so preparation sees the template, variable, data source and print time.
    r->prepare();
    return r;
}

// Paints a page as QPainter::drawText sets texts in cells, frames as rectangles: the way
// pages were painted before they had scenes, to hold the scenes against.
void paintWithDrawText(const PreparedReport &report, int n, QPainter &p)
{
    // Paints in three passes over the page's items: fills, then texts and lines, then frames, so
    // frames lie on top of fills and text. sx and sy are device pixels per millimetre. Texts go
    // through a transform that also scales layout units to millimetres, so cell rectangles and
    // fonts stay in layout units as ReportCell uses them.
    const double sx = p.device()->logicalDpiX() / 25.4;
    const double sy = p.device()->logicalDpiY() / 25.4;
    auto toDevice = [&](const QRectF &mm) {
        return QRectF(mm.x() * sx, mm.y() * sy, mm.width() * sx, mm.height() * sy);
    };
    // Kept in a variable because items refers into it for the whole function.
    const auto shown = report.page(n);
    const auto &items = shown->items;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto &item : items) {
        const TextStyle &s = report.styles[item.style];
        if (item.kind == PreparedItem::Kind::Text && s.fill.isValid())
            p.fillRect(toDevice(item.rect), s.fill);
    }
    // The painter's transform on entry. Lines and frames are drawn in it, and it is set back
    // before the frames.
    const QTransform device = p.worldTransform();
    const QTransform text =
        QTransform::fromScale(sx / ReportCell::UnitsPerMm, sy / ReportCell::UnitsPerMm) * device;
    constexpr double u = ReportCell::UnitsPerMm;
    for (const auto &item : items) {
        const TextStyle &s = report.styles[item.style];
        if (item.kind == PreparedItem::Kind::Line) {
            p.setWorldTransform(device);
            // Lines get flat caps and frames square caps; both are at least half a device pixel
            // wide.
            p.setPen(QPen(s.color, qMax(s.frameWidth * sx, 0.5), Qt::SolidLine, Qt::FlatCap));
            p.drawLine(toDevice(item.rect).topLeft(), toDevice(item.rect).bottomRight());
            continue;
        }
        if (item.kind != PreparedItem::Kind::Text || item.text.isEmpty())
            continue;
        p.setWorldTransform(text);
        const double size = item.fontSize > 0 ? item.fontSize : s.fontSize;
        p.setFont(ReportCell::font(s, size));
        p.setPen(s.color);
        // The cell in layout units, inset by GapX on the left and right and by GapY at top and
        // bottom.
        const QRectF r = QRectF(item.rect.x() * u, item.rect.y() * u, item.rect.width() * u,
                                item.rect.height() * u)
                             .adjusted(ReportCell::GapX * u, ReportCell::GapY * u,
                                       -ReportCell::GapX * u, -ReportCell::GapY * u);
        int flags = int(s.hAlign | s.vAlign);
        // Lines already broken in preparation are joined with newlines and drawn without word
        // wrap, so drawText breaks only there.
        if (!item.lines.isEmpty()) {
            p.drawText(r, flags, item.lines.join(u'\n'));
            continue;
        }
        // Only an unbroken text takes the style's word wrap.
        if (s.wordWrap)
            flags |= Qt::TextWordWrap;
        p.drawText(r, flags, item.text);
    }
    p.setWorldTransform(device);
    for (const auto &item : items) {
        const TextStyle &s = report.styles[item.style];
        if (item.kind != PreparedItem::Kind::Text || !s.frameSides)
            continue;
        p.setPen(QPen(s.frameColor, qMax(s.frameWidth * sx, 0.5), Qt::SolidLine,
                      Qt::SquareCap));
        p.setBrush(Qt::NoBrush);
        p.drawRect(toDevice(item.rect));
    }
    p.restore();
}

void writeWithDrawText(const PreparedReport &r, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    // The size is put in portrait order and the orientation set from r.landscape, so QPageLayout
    // turns it. A 297 × 210 landscape page becomes a 210 × 297 size marked landscape.
    const QSizeF portrait(qMin(r.pageSize.width(), r.pageSize.height()),
                          qMax(r.pageSize.width(), r.pageSize.height()));
    // No margins, so the painter's origin is the corner of the page, where the prepared items'
    // millimetres start.
    writer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                                     r.landscape ? QPageLayout::Landscape
                                                 : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    for (int i = 0; i < r.pageCount(); ++i) {
        // Every page but the first needs newPage before painting. The PDF is finished when the
        // painter goes out of scope.
        if (i > 0)
            writer.newPage();
        paintWithDrawText(r, i, painter);
    }
}

QString tool(const char *name)
{
    // Empty when the program is not on the search path, which the PDF checks test before running
    // poppler's tools.
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QString run(const char *name, const QStringList &args)
{
    const ProcessRun r = runProcess(tool(name), args, 60000);
    // Any exit code but 0 gives "<name> failed" instead of the output.
    return r.code == 0 ? QString::fromUtf8(r.out) : QStringLiteral("%1 failed").arg(name);
}

struct Word {
    // In the units pdftotext -bbox reports.
    QRectF box;
    QString text;
};

// Takes every word element in order. The attributes must come as xMin, yMin, xMax, yMax with
// unsigned decimals, or the word is skipped. Entities in the text are kept as they stand.
std::vector<Word> wordsOf(const QString &bbox)
{
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> words;
    for (auto it = word.globalMatch(bbox); it.hasNext();) {
        const auto m = it.next();
        words.push_back({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                         m.captured(5)});
    }
    return words;
}

QImage rendered(const QString &pdf, int page, const QString &dir)
{
    const QString prefix = dir + QStringLiteral("/page");
    // -singlefile writes prefix.png with no page number, so each call overwrites the last image.
    runProcess(tool("pdftoppm"), {"-r", "72", "-f", QString::number(page), "-l",
                                  QString::number(page), "-png", "-singlefile", pdf, prefix});
    // Grayscale, so the two renderings can be compared as single bytes per pixel.
    return QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

class TestReportPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textSetAsDrawTextSetsIt_data();
    void textSetAsDrawTextSetsIt();
    void tableFramesAndFillsJoined();
    void pdfReadsAsDrawTextPdf_data();
    void pdfReadsAsDrawTextPdf();
    void leftToQPdfWriter_data();
    void leftToQPdfWriter();
};

// The cell sizes are in layout units, and the flags go to drawText as they are. The rows cover
// trailing blanks, bottom alignment, a fitted size, explicit and wrapped breaks, overflow and
// clipping, combining marks, a serif face, control characters and a cell of no width.
void TestReportPdf::textSetAsDrawTextSetsIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSizeF>("cell");   // layout units
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("family");

    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int centre = Qt::AlignHCenter | Qt::AlignVCenter;
    const int wrap = centre | Qt::TextWordWrap;
    const QSizeF row(1000, 230);
    QTest::newRow("number with a blank, right") << "11224,40 " << right << row << 10.0 << false
                                                << "Arial";
    QTest::newRow("number, right, at the bottom")
        << "-1111,11" << int(Qt::AlignRight | Qt::AlignBottom) << row << 10.0 << false << "Arial";
    QTest::newRow("name with its number")
        << " Гель для душа №9954" << left << QSizeF(3500, 230) << 10.0 << false << "Arial";
    QTest::newRow("line number, small bold, centred")
        << "47" << centre << QSizeF(450, 230) << 8.0 << true << "Arial";
    QTest::newRow("Cyrillic and Latin, top left")
        << "ООО «Лавка O'Neil» AV" << int(Qt::AlignLeft | Qt::AlignTop) << QSizeF(5000, 230)
        << 10.0 << false << "Arial";
    QTest::newRow("kerned Latin pairs")
        << "AVATAR Type LTV Wo. 1111" << left << QSizeF(5000, 230) << 12.0 << false << "Arial";
    QTest::newRow("a size made to fit")
        << "98765432101234,00" << right << QSizeF(700, 230) << 5.3 << false << "Arial";
    QTest::newRow("number broken into lines")
        << "1234567\n890,00" << right << QSizeF(600, 450) << 5.0 << false << "Arial";
    QTest::newRow("heading wrapped")
        << "Кол-во реализов. продукции" << wrap << QSizeF(900, 650) << 10.0 << true << "Arial";
    QTest::newRow("heading taller than its cell")
        << "Сумма продаж за отчётный период" << wrap << QSizeF(700, 300) << 10.0 << true
        << "Arial";
    QTest::newRow("name wider than its cell, clipped")
        << "Очень длинное наименование товара" << left << QSizeF(1200, 230) << 10.0 << false
        << "Arial";
    QTest::newRow("centred wider than its cell")
        << "Очень длинное наименование" << centre << QSizeF(800, 230) << 10.0 << false
        << "Arial";
    QTest::newRow("Greek and a combining accent")
        << "Ωμέγα е́ ǅ" << left << QSizeF(3000, 230) << 10.0 << false << "Arial";
    QTest::newRow("serif with quotes and a dash")
        << "«Всё» — и тире" << centre << QSizeF(3000, 230) << 10.0 << false
        << "Times New Roman";
    QTest::newRow("tab and carriage return") << "a\tb\rc" << left << row << 10.0 << false
                                             << "Arial";
    QTest::newRow("cell of no width") << "5,00" << right << QSizeF(0, 230) << 10.0 << false
                                      << "Arial";
}

void TestReportPdf::textSetAsDrawTextSetsIt()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(QSizeF, cell);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(QString, family);

    // The same font goes to QPainter and to the shaper.
    const QFont font = layoutFont(points, bold, printableFontFamily(family));
    // At an odd place, so that the grid's rounding is seen.
    const QRectF rect(QPointF(1234.567, 2345.678), cell);
    RecordingDevice device;
    {
        // The painter ends with the block, before the recorded items are read.
        QPainter p(&device);
        p.setFont(font);
        p.drawText(rect, flags, text);
    }
    ReportScene::Shaper shaper;
    ReportScene::Page page;
    // Twice: the second time from what the shaper has learnt.
    for (int pass = 0; pass < 2; ++pass) {
        page.clear();
        // Each pass clears the page first, so only that pass's runs are compared.
        shaper.setText(page, font, rect, flags, text, Qt::black, false);
        const auto expected = linesOf(device.recorder());
        const auto got = linesOf(shaper, page);
        // Line counts must agree before lines are compared one by one; the text only names the
        // line in messages.
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const QString at = QStringLiteral("line %1 «%2», pass %3")
                                   .arg(i).arg(expected[i].text).arg(pass);
            QVERIFY2(got[i].baseline == expected[i].baseline, qPrintable(at));
            QVERIFY2(got[i].start == expected[i].start,
                     qPrintable(at + QStringLiteral(": starts at %1, not %2")
                                         .arg(got[i].start).arg(expected[i].start)));
            QVERIFY2(got[i].end == expected[i].end,
                     qPrintable(at + QStringLiteral(": ends at %1, not %2")
                                         .arg(got[i].end).arg(expected[i].end)));
            QVERIFY2(got[i].clipped == expected[i].clipped, qPrintable(at));
        }
    }
}

// Twelve 20 × 5 cells in three rows, each framed and filled, plus one cell to their right framed
// only at top and bottom, 0.5 wide, with no fill.
void TestReportPdf::tableFramesAndFillsJoined()
{
    // Three rows of four framed cells on white, one cell grey.
    QString rows;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            rows += QStringLiteral("<text x=\"%1\" y=\"%2\" w=\"20\" h=\"5\" frame=\"all\" "
                                   "fill=\"%3\">%4</text>")
                        .arg(x * 20)
                        .arg(y * 5)
                        .arg(x == 3 && y == 2 ? "silver" : "white")
                        .arg(x + y);
        }
    }
    Report r;
    r.loadTemplate(QStringLiteral("<report><page><band type=\"title\" height=\"20\">%1"
                                  "<text x=\"100\" y=\"0\" w=\"20\" h=\"5\" frame=\"top bottom\" "
                                  "frameWidth=\"0.5\">x</text></band></page></report>")
                       .arg(rows),
                   "RGrid");
    r.prepare();
    ReportScene::Shaper shaper;
    ReportScene::Page page;
    shaper.build(r.prepared(), 0, page);

    // Each border once: four lines across and five down for the grid, two for the odd cell.
    int across = 0, down = 0, thick = 0;
    // Every frame has a square cap. The 0.5-wide ones are the odd cell's top and bottom, 20 long.
    // Of the rest, horizontal ones span all four columns (80) and vertical ones all three rows
    // (15).
    for (const auto &f : page.frames) {
        QCOMPARE(f.cap, Qt::SquareCap);
        if (qFuzzyCompare(f.width, 0.5)) {
            ++thick;
            QCOMPARE(f.line.length(), 20.0);
            continue;
        }
        if (f.line.dy() == 0) {
            ++across;
            QCOMPARE(f.line.length(), 80.0);
        } else {
            ++down;
            QCOMPARE(f.line.length(), 15.0);
        }
    }
    QCOMPARE(across, 4);
    QCOMPARE(down, 5);
    QCOMPARE(thick, 2);
    // The white of the first two rows and of the third up to the grey cell, then the grey.
    QCOMPARE(page.fills.size(), size_t(3));
    // Fills lie 10 right and down of the template's x and y: the grey cell at 60, 10 is at 70, 20.
    // Neighbouring cells of one colour are merged into one rectangle.
    QCOMPARE(page.fills[0].rect, QRectF(10, 10, 80, 10));
    QCOMPARE(page.fills[1].rect, QRectF(10, 20, 60, 5));
    QCOMPARE(page.fills[2].rect, QRectF(70, 20, 20, 5));
    // silver and Qt::lightGray are both #c0c0c0.
    QCOMPARE(page.fills[2].color, QColor(Qt::lightGray));
    // One run per cell: the twelve digits and the x.
    QCOMPARE(page.runs.size(), size_t(13));
}

void TestReportPdf::pdfReadsAsDrawTextPdf_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::newRow("portrait") << false;
    QTest::newRow("landscape") << true;
}

void TestReportPdf::pdfReadsAsDrawTextPdf()
{
    QFETCH(bool, landscape);
    // Skipped when poppler's tools are missing.
    if (tool("pdftotext").isEmpty() || tool("pdftoppm").isEmpty() || tool("pdffonts").isEmpty())
        QSKIP("poppler-utils are not installed");
    // 130 rows fill at least three pages, as checked below.
    auto r = everythingReport(130);
    // A 210 × 297 page with the landscape flag and 10 mm margins on every side.
    if (landscape)
        r->setPageSetup(QSizeF(210, 297), true, QMarginsF(10, 10, 10, 10));
    QVERIFY(r->pageCount() >= 3);
    QTemporaryDir dir;
    const QString fast = dir.filePath("fast.pdf");
    const QString reference = dir.filePath("reference.pdf");
    // The exported file and the reference come from the same prepared pages.
    r->exportPdf(fast);
    writeWithDrawText(r->prepared(), reference);

    // Written from the scenes, not painted through QPdfWriter.
    QVERIFY(!run("pdfinfo", {fast}).contains("Producer:        Qt"));
    // The trailing blanks keep a name such as LiberationSans-Bold from matching inside a longer
    // one such as LiberationSans-BoldItalic.
    const QString fonts = run("pdffonts", {fast});
    QVERIFY2(fonts.contains("LiberationSans-Bold ") && fonts.contains("LiberationSans-Italic ")
                 && fonts.contains("LiberationSerif "),
             qPrintable(fonts));
    // Every font embedded as a subset, with the characters of its glyphs.
    for (const QString &line : fonts.split('\n').mid(2, -1)) {
        // mid(2) skips the heading and the dashes. The three yes columns are pdffonts' emb, sub
        // and uni.
        if (!line.trimmed().isEmpty())
            QVERIFY2(line.contains(QRegularExpression("yes +yes +yes")), qPrintable(line));
    }

    const QString text = run("pdftotext", {"-layout", "-enc", "UTF-8", fast, "-"});
    // With -layout, the text of all pages, blanks included, must equal the reference's.
    QCOMPARE(text, run("pdftotext", {"-layout", "-enc", "UTF-8", reference, "-"}));
    QVERIFY(text.contains("Проверка: Ёлка, Йод, Café, AVATAR, Ωμέγα"));
    // pdftotext ends each page with a form feed.
    QCOMPARE(text.count('\f'), r->pageCount());

    // Every word where drawText put it, to a hundredth of a point.
    const auto words = wordsOf(run("pdftotext", {"-bbox", fast, "-"}));
    const auto expected = wordsOf(run("pdftotext", {"-bbox", reference, "-"}));
    // At least 500 words, in the same order, each within 0.01 on every edge.
    QVERIFY(words.size() > 500);
    QCOMPARE(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const QRectF a = words[i].box;
        const QRectF b = expected[i].box;
        QVERIFY2(words[i].text == expected[i].text
                     && qAbs(a.left() - b.left()) < 0.01 && qAbs(a.right() - b.right()) < 0.01
                     && qAbs(a.top() - b.top()) < 0.01 && qAbs(a.bottom() - b.bottom()) < 0.01,
                 qPrintable(QStringLiteral("«%1» at %2,%3-%4,%5; drawText: %6,%7-%8,%9")
                                .arg(words[i].text)
                                .arg(a.left()).arg(a.top()).arg(a.right()).arg(a.bottom())
                                .arg(b.left()).arg(b.top()).arg(b.right()).arg(b.bottom())));
    }

    // The pages look the same: glyph outlines, fills, lines and frames.
    for (int page : {1, r->pageCount()}) {
        // Each image is loaded before the next call overwrites page.png.
        const QImage a = rendered(fast, page, dir.path());
        const QImage b = rendered(reference, page, dir.path());
        QCOMPARE(a.size(), b.size());
        int inked = 0, differ = 0;
        for (int y = 0; y < a.height(); ++y) {
            const uchar *pa = a.constScanLine(y);
            const uchar *pb = b.constScanLine(y);
            for (int x = 0; x < a.width(); ++x) {
                // Dark pixels of the reference count as inked. A pixel differs when the two images
                // are more than 64 levels apart.
                inked += pb[x] < 128;
                differ += qAbs(int(pa[x]) - int(pb[x])) > 64;
            }
        }
        // Keeps two nearly blank pages from passing.
        QVERIFY(inked > 1000);
        // Fewer than 0.5% of the inked pixels may differ: with 20000 inked, at most 99.
        QVERIFY2(differ * 200 < inked,
                 qPrintable(QStringLiteral("page %1: %2 of %3 inked pixels differ")
                                .arg(page).arg(differ).arg(inked)));
    }
}

// Content that exportPdf leaves to QPdfWriter, seen from a Producer of Qt in the file.
void TestReportPdf::leftToQPdfWriter_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a chart") << "chart";
    QTest::newRow("a bold the font file lacks") << "synthesized";
    QTest::newRow("a font of PostScript outlines") << "postscript";
}

// Either a text beside a chart, or a text in a font found on the system. In every case the words
// must still read back from the PDF.
void TestReportPdf::leftToQPdfWriter()
{
    QFETCH(QString, kind);
    if (tool("pdftotext").isEmpty() || tool("pdfinfo").isEmpty())
        QSKIP("poppler-utils are not installed");
    QString body;
    const QString words = QStringLiteral("Sales of the period");
    auto src = std::make_shared<MemorySource>(QStringList{"L", "V"});
    // Two rows for the chart's labels and values.
    src->addRow({ReportValue::text("Январь"), ReportValue::integer(5)});
    src->addRow({ReportValue::text("Февраль"), ReportValue::integer(7)});
    if (kind == "chart") {
        body = QStringLiteral("<text w=\"80\" h=\"6\">%1</text>"
                              "<chart y=\"10\" w=\"150\" h=\"80\" dataset=\"ds\" "
                              "label=\"L\" value=\"V\" title=\"По месяцам\"/>")
                   .arg(words);
    } else {
        // Whatever font of the kind is installed, if any.
        QString family;
        for (const QString &f : QFontDatabase::families()) {
            const QStringList styles = QFontDatabase::styles(f);
            // A glyf table means TrueType outlines; a family without one is taken as having
            // PostScript outlines.
            const bool glyphOutlines = !QRawFont::fromFont(QFont(f)).fontTable("glyf").isEmpty();
            const bool regularOnly = styles.size() == 1
                                     && QFontDatabase::weight(f, styles[0]) < QFont::DemiBold
                                     && !QFontDatabase::italic(f, styles[0]);
            const bool latin = QFontDatabase::writingSystems(f).contains(QFontDatabase::Latin);
            // For synthesized, the first family with a single regular, upright style and TrueType
            // outlines, set in bold. For postscript, the first family without glyf that covers
            // Latin.
            if (kind == "synthesized" ? regularOnly && glyphOutlines : !glyphOutlines && latin) {
                family = f;
                break;
            }
        }
        if (family.isEmpty())
            QSKIP("no such font is installed");
        body = QStringLiteral("<text w=\"120\" h=\"8\" font=\"%1\" bold=\"%2\">%3</text>")
                   .arg(family, kind == "synthesized" ? "true" : "false", words);
    }
    Report r;
    r.loadTemplate(QStringLiteral("<report><datasets><dataset name=\"ds\"/></datasets><page>"
                                  "<band type=\"title\" height=\"100\">%1</band></page>"
                                  "</report>")
                       .arg(body),
                   "RQt");
    r.setDataSource("ds", src);
    r.prepare();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    r.exportPdf(pdf);
    // The file was painted through QPdfWriter.
    QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression("Producer: +Qt")));
    QVERIFY(run("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"}).contains(words));
}

QTEST_MAIN(TestReportPdf)
#include "test_reportpdf.moc"
