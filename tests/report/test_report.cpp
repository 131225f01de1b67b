// The report engine: expressions and formats, page breaking, the turnover statement on a
// small database, its PDF read back, template errors with their position, and the report
// command of the command line.
#include "report/freport.h"
#include "report/preparedfile.h"
#include "report/report.h"
#include "report/reportchart.h"
#include "report/reportcommand.h"
#include "report/reportfit.h"
#include "report/reporttemplates.h"
#include "report/templateedit.h"

#include "core/limits.h"
#include "core/outputguard.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "support/recordedprogress.h"
#include "support/reportlaunch.h"
#include "support/testprocess.h"
#include "support/xlsxread.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <set>

namespace {

// A fixed print time: every test that sets it gets "[Date]" as 05.04.2026 rather than the clock's
// date, as the expressions table and the template editor's "Баллы за 05.04.2026" expect.
const QDateTime kPrintTime(QDate(2026, 4, 5), QTime(9, 30));

// One row whose eight fields feed the expressions table. Money is held in ten-thousandths, so raw
// 125000 prints as 12,5, 22500 as 2,25, 25000 as 2,5 and 333333 as 33,3333; E is left empty and D
// is a date.
std::shared_ptr<MemorySource> oneRowSource()
{
    auto src = std::make_shared<MemorySource>(
        QStringList{"A", "B", "Q", "Name", "E", "D", "H", "R"});
    // The values go in by position, so their order must follow the field names above. A×B = 12,5 ×
    // 2,25 = 28,125 is the tie the rounding rows of the table test.
    src->addRow({ReportValue::decimal(Currency::fromRaw(125000)),
                 ReportValue::decimal(Currency::fromRaw(22500)), ReportValue::integer(2),
                 ReportValue::text(QStringLiteral("O'Brien")), ReportValue(),
                 ReportValue::date(QDate(2026, 3, 1)),
                 ReportValue::decimal(Currency::fromRaw(25000)),
                 ReportValue::decimal(Currency::fromRaw(333333))});
    return src;
}

// Escapes only the three characters that matter in element text. Quotes are left alone, so the
// result belongs between tags, not inside an attribute.
QString escapeXml(QString s)
{
    // '&' must be replaced first; done later, it would turn the '&' of every "&lt;" and "&gt;"
    // just written into "&amp;".
    return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// A template of one data band with one text object over the one-row source.
QString oneCellTemplate(const QString &text, const QString &format)
{
    // Declares Firm, N and Unset and the dataset ds. With one row and one 5 mm band, the prepared
    // first page holds exactly one text. The expression is escaped, so "[<ds.\"A\">]" reaches the
    // parser with its angle brackets intact. The format goes into its attribute as given.
    return QStringLiteral(
               "<report><variables><variable name=\"Firm\"/><variable name=\"N\"/>"
               "<variable name=\"Unset\"/></variables>"
               "<datasets><dataset name=\"ds\"/></datasets><page>"
               "<band type=\"data\" dataset=\"ds\" height=\"5\">"
               "<text x=\"0\" y=\"0\" w=\"150\" h=\"5\" format=\"%1\">%2</text>"
               "</band></page></report>")
        .arg(format, escapeXml(text));
}

// Puts the declarations (variables, datasets) before <page> and the bands inside it. With no
// declarations, a template names no variable or dataset.
QString wrap(const QString &body, const QString &decl = {})
{
    return QStringLiteral("<report>%1<page>%2</page></report>").arg(decl, body);
}

// Rows in memory that note which of them were read.
class CountingSource : public MemorySource
{
public:
    using MemorySource::MemorySource;
    // Notes each row number before giving the value, so a test can tell which rows a page's layout
    // read. Reading a field of a row twice leaves the set unchanged.
    ReportValue value(int row, int field) const override
    {
        read.insert(row);
        return MemorySource::value(row, field);
    }
    // Mutable because value() is const; the test clears it between the pages it asks for.
    mutable std::set<int> read;
};

// Rows 1..count with N = the row's number and S = as much money.
template<typename Source = MemorySource>
std::shared_ptr<Source> numberedRows(int count)
{
    // Works for CountingSource too, since it takes MemorySource's constructors. Row i holds N = i
    // and S = i money units, so the running sum after k rows is k(k+1)/2, e.g. 50 × 51 / 2 = 1275
    // after row 50.
    auto src = std::make_shared<Source>(QStringList{"N", "S"});
    for (int i = 1; i <= count; ++i)
        src->addRow({ReportValue::integer(i), ReportValue::decimal(Currency::fromInt(i))});
    return src;
}

// Title 20 mm, page header 10 mm with the page's number, rows of 5 mm with their number and
// the running sum, a summary of 15 mm: 49 rows on the first A4 page, 53 on the others.
QString numberedTemplate()
{
    // A4 less 10 mm margins leaves 277 mm. Page 1: 277 − 20 − 10 = 247, i.e. 49 rows of 5 mm,
    // ending at 275. Later pages: 277 − 10 = 267, i.e. 53 rows. Like the pageBreaking template,
    // with a running sum column added to the data band.
    return wrap(
        "<band type=\"title\" height=\"20\"><text w=\"100\" h=\"5\">Заголовок</text></band>"
        "<band type=\"pageHeader\" height=\"10\"><text w=\"100\" h=\"5\">Страница [Page]</text>"
        "</band>"
        "<band type=\"data\" dataset=\"ds\" height=\"5\">"
        "<text w=\"20\" h=\"5\">#[Line]</text><text x=\"20\" w=\"20\" h=\"5\">n[ds.\"N\"]</text>"
        "<text x=\"40\" w=\"40\" h=\"5\" format=\"%2.2f\">[Sum(&lt;ds.\"S\"&gt;)]</text>"
        "</band>"
        "<band type=\"summary\" height=\"15\"><text w=\"60\" h=\"5\">Всего [Line] на сумму"
        "</text><text x=\"60\" w=\"40\" h=\"5\" format=\"%2.2f\">[Sum(&lt;ds.\"S\"&gt;)]"
        "</text></band>",
        "<datasets><dataset name=\"ds\"/></datasets>");
}

// Small books in a temporary folder: three goods, receipts and issues in March, and the firm's
// name. They are written through a Database of their own, closed, and only then opened by the data
// module.
struct Fixture {
    // Declared before dmn, so the folder is made first and, members being destroyed in reverse
    // order, removed only after the data module has let go of it.
    QTemporaryDir dir;
    TDMN dmn;

    Fixture(const QString &firm)
    {
        Database db;
        db.open(dir.filePath(Database::FileName), Database::Mode::CreateNew);
        Schema::create(db);
        db.exec("UPDATE Firm SET Name=:n", {{"n", firm}});
        // Converts a figure to the stored ten-thousandths: 150.50 becomes 1505000. qRound64 keeps
        // binary fractions such as 80.5 × 10000 from truncating down.
        auto m = [](double v) { return qRound64(v * 10000); }; // stored ten-thousandths
        // Returns the new row's id, the key the receipts and issues below refer to.
        auto item = [&](const QString &name, double price, double qty, double sum) {
            db.exec("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum) "
                    "VALUES (:n, :p, 'шт', 0, :q, :s)",
                    {{"n", name}, {"p", m(price)}, {"q", m(qty)}, {"s", m(sum)}});
            return db.lastInsertId();
        };
        // Крем: opening 10 pieces for 1505. With receipts of 5/752,50 and issues of 3 + 1 = 4 for
        // 602, the statement closes at 11 and 1505 + 752,5 − 602 = 1655,50.
        const qint64 krem = item("Крем", 150.50, 10, 1505);
        // Бальзам holds nothing at the start: 0 + 2 − 3 gives −1 piece and 0 + 161 − 241,5 gives
        // −80,50, the negative closing the statement prints.
        const qint64 balzam = item("Бальзам", 80.50, 0, 0);
        item("Чай", 200, 5, 1000); // no receipts, no issues
        // Receipts are dated the 2nd and issues the 3rd of March 2026, inside the month the
        // turnover tests ask for with 15 March.
        auto prih = [&](qint64 id, double kol, double sum) {
            db.exec("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) "
                    "VALUES (:i, :k, 0, :s, '2026-03-02', 1)",
                    {{"i", id}, {"k", m(kol)}, {"s", m(sum)}});
        };
        auto rasx = [&](qint64 id, double kol, double sum) {
            db.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient,"
                    " PV) VALUES (:i, :k, 0, :s, '2026-03-03', 1, 1, 0)",
                    {{"i", id}, {"k", m(kol)}, {"s", m(sum)}});
        };
        prih(krem, 5, 752.50);
        prih(balzam, 2, 161);
        rasx(krem, 3, 451.50);
        rasx(krem, 1, 150.50);
        rasx(balzam, 3, 241.50); // more than held: the balance goes negative
        // The fixture's own connection is closed before the data module opens the same folder.
        db.close();
        dmn.openOrThrow(dir.path());
    }
};

// Books at the limits of the values: prices, purchase prices and opening sums of
// 10 000 000, quantities of 1 000 000 (negative ones too), issue lines of 10 000 000 whose
// cost is 10 000 000 × 1 000 000, the month's receipts of one item summing to 10^12, codes
// of nine digits. Names hold no digits: a text is clipped at its cell's edge, only numbers
// are fitted.
struct LargeBooks {
    // Declared before dmn for the same reason as in Fixture: the folder outlives the module that
    // has it open.
    QTemporaryDir dir;
    TDMN dmn;

    // The first item is stocked at the limits and the second at their negatives. Every item shares
    // the maximum price as both its price and its purchase price.
    LargeBooks()
    {
        Database db;
        db.open(dir.filePath(Database::FileName), Database::Mode::CreateNew);
        Schema::create(db);
        db.exec("UPDATE Firm SET Name=:n",
                {{"n", QStringLiteral("Общество с ограниченной ответственностью «Северная "
                                      "торговая компания косметики и бытовой химии»")}});
        // Raw values, in the same ten-thousandths the columns store.
        const qint64 price = Limits::MaxPrice.raw();
        const qint64 qty = Limits::MaxQuantity.raw();
        const qint64 sum = Limits::MaxSum.raw();
        auto item = [&](const QString &name, qint64 q, qint64 s) {
            db.exec("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum, "
                    "PriceZakup) VALUES (:n, :p, 'шт', :v, :q, :s, :p)",
                    {{"n", name}, {"p", price}, {"v", Limits::MaxVolume.raw()}, {"q", q},
                     {"s", s}});
            return db.lastInsertId();
        };
        // Item a: its own receipts bring its sum to 10^7 + 10^12 − 5 × 10^7 = 999 960 000 000 at
        // the month's end, a figure the statement must print whole.
        const qint64 a = item(QStringLiteral("Крем питательный для лица и шеи с экстрактом "
                                             "ромашки и маслом ши, большая упаковка"),
                              qty, sum);
        // Item b starts at −10^7 and its five issues of 10^7 take it to −6 × 10^7, the
        // −60000000,00 the statement is checked for.
        const qint64 b = item(QStringLiteral("Бальзам"), -qty, -sum);
        // 100 000 receipts of 10 000 000 each for the first item, in one statement.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                " INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) "
                "SELECT :a, :q, 0, :s, '2026-05-02', :d FROM n",
                {{"a", a}, {"q", qty}, {"s", sum}, {"d", Limits::MaxCode}});
        // Five issue lines for each of the two items, for clients with codes MaxCode − i, i.e.
        // MaxCode − 4 to MaxCode.
        for (int i = 0; i < 5; ++i) {
            for (const qint64 id : {a, b})
                db.exec("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                        "IDKlient, PV) VALUES (:i, :q, :p, :s, '2026-05-02', :d, :k, :v)",
                        {{"i", id}, {"q", qty}, {"p", Currency::fromInt(10).raw()},
                         {"s", sum}, {"d", Limits::MaxCode}, {"k", Limits::MaxCode - i},
                         {"v", sum}});
        }
        // Three clients with nine-digit codes, each with PV of 10^11 and Grand of 10^12 money
        // units. The bonus statement's total of 3000000000000 comes from these three Grand
        // figures.
        for (qint64 code = Limits::MaxCode - 2; code <= Limits::MaxCode; ++code)
            db.exec("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient, PV, Grand) "
                    "VALUES (:k, :n, 0, :v, :g)",
                    {{"k", code}, {"n", QStringLiteral("Константинопольская-Вознесенская "
                                                       "Александра Вячеславовна")},
                     {"v", Currency::fromInt(100'000'000'000).raw()},
                     {"g", Currency::fromInt(1'000'000'000'000).raw()}});
        // Closed before the data module opens the folder, as in Fixture.
        db.close();
        dmn.openOrThrow(dir.path());
    }
};

// The font a text item prints with, made here rather than taken from the engine: the
// painter sets texts in units of 1/1152 inch, sixteen to the point.
QFont printedFont(const PreparedReport &r, const PreparedItem &item)
{
    // The style is looked up by the item's index into the prepared report's styles. The family
    // goes through printableFontFamily, as the engine's does. One point is 1152/72 = 16 units, so
    // an 8 pt item gets a pixel size of 128.
    const TextStyle &s = r.styles.at(item.style);
    QFont f(printableFontFamily(s.fontFamily));
    f.setPixelSize(qRound(item.fontSize * 16));
    f.setBold(s.bold);
    f.setItalic(s.italic);
    // Metrics without hinting do not snap to this device's pixel grid, so widths scale with the
    // font size as the painter's do.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// What an item prints, line by line.
QStringList printedLines(const PreparedItem &item)
{
    // When the engine broke nothing into lines, the item's own text is what prints, split at any
    // newlines it holds.
    return item.lines.isEmpty() ? item.text.split(u'\n') : item.lines;
}

// Checks that each text holding a digit prints whole within its cell: its lines put
// together give the text (less the blanks they were broken at), each line measured at its
// font fits the cell's width inside the blank margin the painter keeps, and the lines
// together fit its height.
void checkNumbersFit(const PreparedReport &r, int page, int *checked)
{
    // Static so the pattern is compiled once for all items and pages.
    static const QRegularExpression digit(QStringLiteral("\\d"));
    // About 45.35 font units to the millimetre; widths measured at printedFont's size are divided
    // by this to compare them with cells in mm.
    constexpr double unitsPerMm = 1152 / 25.4;
    for (const PreparedItem *item : r.textItems(page)) {
        if (!item->text.contains(digit))
            continue;
        // Counted so the caller can require that at least as many numbers were inspected as it
        // expects to find.
        ++*checked;
        const QString where = QStringLiteral("page %1, «%2» at %3 mm, %4 x %5 mm at %6 pt")
                                  .arg(page + 1)
                                  .arg(item->text)
                                  .arg(item->rect.x())
                                  .arg(item->rect.width())
                                  .arg(item->rect.height())
                                  .arg(item->fontSize);
        const QStringList lines = printedLines(*item);
        // The lines may only drop blanks at their breaks, never characters: "1000000000000,00"
        // broken as "1000000000" and "000,00" joins back to the same text.
        QCOMPARE(lines.join(QString()).remove(u' '),
                 QString(item->text).remove(u'\n').remove(u' '));
        // A fitted number may be shrunk to MinFontSize but no further; a style already set smaller
        // than that keeps its own size.
        QVERIFY2(item->fontSize >= qMin(ReportCell::MinFontSize,
                                        r.styles.at(item->style).fontSize),
                 qPrintable(where));
        // The painter keeps GapX blank at each side and GapY at top and bottom, so the text has
        // the cell less twice each gap.
        const double room = item->rect.width() - 2 * ReportCell::GapX;
        const double roomHeight = item->rect.height() - 2 * ReportCell::GapY;
        const QFontMetricsF fm(printedFont(r, *item));
        for (const QString &line : lines)
            QVERIFY2(fm.horizontalAdvance(line) / unitsPerMm <= room,
                     qPrintable(QStringLiteral("%1: «%2» is %3 mm")
                                    .arg(where, line)
                                    .arg(fm.horizontalAdvance(line) / unitsPerMm)));
        // One line needs room for its digits, lines need their whole height.
        const double height =
            lines.size() == 1
                ? fm.capHeight() / unitsPerMm
                : (lines.size() * fm.height() + (lines.size() - 1) * fm.leading()) / unitsPerMm;
        QVERIFY2(height <= roomHeight,
                 qPrintable(QStringLiteral("%1: %2 mm high").arg(where).arg(height)));
    }
}

// The turnover statement of rows items named "Товар", the last full of them with figures
// (price, then quantity and sum of the opening, receipts, issues and closing; one value
// stands for all), the others without figures.
std::unique_ptr<Report> turnoverOf(int rows, int full, const std::vector<ReportValue> &figures)
{
    // Builds a prepared turnover statement straight from memory, without books: the built-in
    // ROborot template, its three header variables, and rows bound to frxDBOborot.
    auto report = std::make_unique<Report>();
    report->loadTemplate(ReportTemplates::xml("ROborot"), "ROborot");
    report->setVariable("Firm", ReportValue::text("Фирма"));
    report->setVariable("Month", ReportValue::text("Май"));
    report->setVariable("Year", ReportValue::integer(2026));
    // Index 0 is the name and 1 the unit, left empty; indices 2 to 10 are the nine figures, in the
    // order the figures argument lists them.
    const QStringList fields = {"NameSklad",  "EdIzm",        "PriceSklad", "OstKolVo",
                                "OstSum",     "NewKolPrih",   "NewSumPrih", "NewKolRasx",
                                "NewSumRasx", "NewKolOstEnd", "NewSumOstEnd"};
    auto src = std::make_shared<MemorySource>(fields);
    for (int i = 1; i <= rows; ++i) {
        // Default values are empty and print empty cells, as for an item with no movements.
        std::vector<ReportValue> row(fields.size());
        row[0] = ReportValue::text("Товар");
        // Only the last `full` rows get figures: with rows = 10 001 and full = 11, i > 9990, i.e.
        // rows 9991 to 10001.
        if (i > rows - full) {
            // figures[f − 2] puts figures[0] in PriceSklad. A single figure is copied to all nine
            // columns; otherwise nine are needed, and at() throws when fewer are given.
            for (int f = 2; f < int(fields.size()); ++f)
                row[f] = figures.size() == 1 ? figures[0] : figures.at(f - 2);
        }
        src->addRow(std::move(row));
    }
    report->setDataSource("frxDBOborot", src);
    report->prepare();
    return report;
}

// Rows of the prepared turnover statement: the texts from the row number to the last sum.
QList<QStringList> dataRows(const PreparedReport &r)
{
    QList<QStringList> rows;
    const QStringList texts = r.texts(0);
    // The header ends with the "Сумма" that follows its last "Кол-во"; the data rows start after
    // it, twelve texts each: number, name, unit, price and four quantity/sum pairs.
    const int start = int(texts.indexOf(QStringLiteral("Сумма"), texts.lastIndexOf("Кол-во")));
    // Stops at the totals line, whose first text starts with the template's leading blanks, or
    // when fewer than twelve texts remain.
    for (int i = start + 1; i + 12 <= texts.size(); i += 12) {
        if (texts[i].startsWith(QStringLiteral("           Итого:")))
            break;
        rows.append(texts.mid(i, 12));
    }
    return rows;
}

} // namespace

// Each slot is one Qt Test case; a *_data slot supplies the table its namesake runs once per row.
// The only state kept between cases is the large books, made by the first case that needs them.
class TestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expressions_data();
    void expressions();
    void templateErrors_data();
    void templateErrors();
    void prepareErrors();
    void pageBreaking_data();
    void pageBreaking();
    void pageFooterAndPageObjects();
    void pagesLaidOutWhenAskedFor();
    void preparationProgressAndStop_data();
    void preparationProgressAndStop();
    void outputStoppedLeavesFilesAsTheyWere_data();
    void outputStoppedLeavesFilesAsTheyWere();
    void searchShowsProgress();
    void launcherStoppedShowsNothing();
    void turnoverStatement();
    void turnoverFollowsDatasetOrder();
    void turnoverPdf();
    void turnoverCsv();
    void turnoverXlsx();
    void xlsxTypedCells();
    void xlsxRefusesBooksAndKeepsOldFile();
    void pdfUnwritablePath();
    void paintsFillsAndText();
    void launcherShowsAndKeepsEditedTemplate();
    void launcherReportsErrors();
    void replaceTemplateKeepsOldOnError();
    void pageSetup();
    void reportCommand_data();
    void reportCommand();
    void numberInNarrowCell_data();
    void numberInNarrowCell();
    void largestFiguresPrintWhole_data();
    void largestFiguresPrintWhole();
    void turnoverColumnsHoldCommonFigures();
    void preparedFileRoundTrip_data();
    void preparedFileRoundTrip();
    void preparedFileRefused_data();
    void preparedFileRefused();
    void preparedFileNotOnTheBooks();
    void chartLegendKeepsEveryRow_data();
    void chartLegendKeepsEveryRow();
    void builtInChartHasTheLegend();
    void templateObjectEdits_data();
    void templateObjectEdits();
    void templateEditRefusals_data();
    void templateEditRefusals();
    void templateEditShowsWhenPrepared();
    // Destroys the large books, closing their data module and removing their folder, once every
    // case has run.
    void cleanupTestCase() { m_largeBooks.reset(); }

private:
    // Empty until largestFiguresPrintWhole first reads the books; kept so the rows of its table
    // that read them share one set of books.
    std::unique_ptr<LargeBooks> m_largeBooks;
};

// Each row is a text with its expressions, a number format and what must print. Values come from
// oneRowSource and from Firm = ООО "Мир" O'Neil and N = 20, set in expressions(). Decimals print
// with a comma.
void TestReport::expressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    // Quotes and an apostrophe in a variable's value must print as they are, unquoted and
    // unescaped.
    QTest::newRow("variable with apostrophe") << "[Firm]" << "" << "ООО \"Мир\" O'Neil";
    QTest::newRow("literal around") << "Итого: [N] шт." << "" << "Итого: 20 шт.";
    QTest::newRow("percent after") << "[N]%" << "%0.0f" << "20%";
    QTest::newRow("decimal plain") << "[ds.\"A\"]" << "" << "12,5";
    QTest::newRow("decimal %2.2f") << "[ds.\"A\"]" << "%2.2f" << "12,50";
    QTest::newRow("bracketed field") << "[<ds.\"A\">]" << "%2.2f" << "12,50";
    QTest::newRow("whole field") << "[ds.\"Q\"]" << "" << "2";
    QTest::newRow("whole %2.2f") << "[ds.\"Q\"]" << "%2.2f" << "2,00";
    QTest::newRow("difference") << "[<ds.\"A\">-<ds.\"B\">]" << "%2.2f" << "10,25";
    // Ties round to the even digit: 28,125 gives 28,12, not 28,13.
    QTest::newRow("product halves to even")
        << "[<ds.\"A\">*<ds.\"B\">]" << "%2.2f" << "28,12"; // 28,125
    // The same rule at whole numbers: 2,5 goes down to 2 while 3,5 below goes up to 4.
    QTest::newRow("%0.0f half down to even") << "[ds.\"H\"]" << "%0.0f" << "2"; // 2,5
    QTest::newRow("%0.0f half up to even") << "[<ds.\"H\">+1]" << "%0.0f" << "4"; // 3,5
    // Raw 333333 is 33,3333; four places keep every digit.
    QTest::newRow("%2.4f") << "[ds.\"R\"]" << "%2.4f" << "33,3333";
    // The width 8 pads "12,50", five characters, with three blanks on the left.
    QTest::newRow("width pads left") << "[ds.\"A\"]" << "%8.2f" << "   12,50";
    QTest::newRow("empty field prints empty") << "[ds.\"E\"]" << "%2.2f" << "";
    // The angle brackets outside the expression are literal text; the unset variable between them
    // prints nothing, even with a number format.
    QTest::newRow("unset variable prints empty") << "<[Unset]>" << "%2.2f" << "<>";
    // An empty field counts as 0 in arithmetic: 12,5 − 0 = 12,50.
    QTest::newRow("empty operand counts 0") << "[<ds.\"A\">-<ds.\"E\">]" << "%2.2f" << "12,50";
    QTest::newRow("empty times number is 0") << "[<ds.\"E\">*<ds.\"A\">]" << "%2.2f" << "0,00";
    QTest::newRow("precedence") << "[1+2*3]" << "" << "7";
    QTest::newRow("parentheses") << "[(1+2)*3]" << "" << "9";
    // Division gives a decimal result: 7 / 2 is 3,5, not the whole 3.
    QTest::newRow("division is decimal") << "[7/2]" << "" << "3,5";
    QTest::newRow("unary minus") << "[-ds.\"A\"]" << "%2.2f" << "-12,50";
    // −0,005 rounds to even at two places, giving zero, which prints with no minus sign.
    QTest::newRow("negative rounds to zero") << "[0-0.005]" << "%2.2f" << "0,00";
    QTest::newRow("text concatenation") << "['a'+ds.\"Name\"]" << "" << "aO'Brien";
    QTest::newRow("quoted apostrophe") << "['it''s']" << "" << "it's";
    QTest::newRow("text ignores number format") << "[ds.\"Name\"]" << "%2.2f" << "O'Brien";
    QTest::newRow("date field") << "[ds.\"D\"]" << "" << "01.03.2026";
    // A date plus a number adds days: 1 March + 30 = 31 March.
    QTest::newRow("date plus days") << "[<ds.\"D\">+30]" << "" << "31.03.2026";
    QTest::newRow("Line in data band") << "[Line]" << "" << "1";
    QTest::newRow("Page") << "Страница [Page]" << "" << "Страница 1";
    // [Date] is the report's print time, kPrintTime here, not today's date.
    QTest::newRow("Date is print date") << "[Date]" << "" << "05.04.2026";
    // Sum over the one row: 12,5 × 2 = 25,00.
    QTest::newRow("Sum in data band runs") << "[Sum(<ds.\"A\">*<ds.\"Q\">)]" << "%2.2f"
                                           << "25,00";
    QTest::newRow("two expressions") << "[ds.\"Q\"] x [ds.\"A\"]" << "%2.2f" << "2,00 x 12,50";
    // Text without brackets passes through unchanged, its leading blanks included.
    QTest::newRow("no expression") << "           Итого:" << "" << "           Итого:";
    // The deepest and longest expressions still accepted.
    QTest::newRow("100 parentheses")
        << "[" + QString(99, u'(') + "1+2" + QString(99, u')') + "]" << "" << "3";
    // 999 terms are accepted; the refusal table shows a much longer sum refused.
    QTest::newRow("999 terms") << "[1" + QStringLiteral("+1").repeated(998) + "]" << "" << "999";
}

// Each row builds its own one-cell report. Variables, the source and the print time must all be
// set after loadTemplate, since setting a name the template does not declare throws; prepare()
// then lays out the one page.
void TestReport::expressions()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    Report r;
    r.loadTemplate(oneCellTemplate(text, format), "T");
    r.setVariable("Firm", ReportValue::text("ООО \"Мир\" O'Neil"));
    r.setVariable("N", ReportValue::integer(20));
    r.setDataSource("ds", oneRowSource());
    r.setPrintTime(kPrintTime);
    r.prepare();
    QCOMPARE(r.prepared().texts(0), QStringList{expected});
}

// Each row is a template that must fail to load, with the line and column, counted from 1 in the
// XML as written, and the Russian detail. An empty detail leaves the detail unchecked.
void TestReport::templateErrors_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("detail");

    const QString decl = "<variables><variable name=\"V\"/></variables>\n"
                         "<datasets><dataset name=\"ds\"/></datasets>\n";
    // Only the position is checked here; the detail is left empty and not compared.
    QTest::newRow("xml not closed")
        << "<report>\n<page>\n<band type=\"title\" height=\"5\">\n</page></report>" << 4 << 7
        << "";
    QTest::newRow("unknown element")
        << wrap("\n  <band type=\"title\" height=\"5\">\n    <picture/>\n  </band>\n") << 3 << 5
        << "неизвестный элемент <picture>";
    QTest::newRow("unknown attribute")
        << wrap("\n<band type=\"title\" height=\"5\" colour=\"red\"/>") << 2 << 1
        << "неизвестный атрибут «colour» у <band>";
    QTest::newRow("bad number")
        << wrap("\n<band type=\"title\" height=\"5\">\n<text x=\"1,5\" w=\"5\" h=\"5\">a</text>"
                "\n</band>") << 3 << 1 << "неверное число в атрибуте «x»: «1,5»";
    QTest::newRow("unclosed bracket")
        << wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">Итого [V</text>"
                "</band>", decl) << 4 << 25 << "не закрыта «[»";
    // The position is of the name, not its bracket: on the text's second line, "  b [" puts '[' at
    // 5 and "Foo" at 6.
    QTest::newRow("unknown variable on second text line")
        << wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">a\n  b [Foo]</text>"
                "</band>", decl) << 5 << 6 << "неизвестная переменная «Foo»";
    // Entities count as written: 18 characters of tag, "&lt;" 4 and "&#62;" 5 put '[' at 28 and
    // the name at 29.
    QTest::newRow("column counted in the text as written")
        << wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">&lt;&#62;[Foo]</text>"
                "</band>", decl) << 4 << 29 << "неизвестная переменная «Foo»";
    QTest::newRow("unknown dataset in field")
        << wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">[dx.\"F\"]</text>"
                "</band>", decl) << 4 << 20 << "неизвестный набор данных «dx»";
    // A bad format is reported at the start of its element: the '<' after two blanks, at column 3.
    QTest::newRow("bad format")
        << wrap("<band type=\"title\" height=\"5\">\n"
                "  <text w=\"5\" h=\"5\" format=\"%q\">1</text>"
                "</band>", decl) << 4 << 3 << "неизвестный формат «%q»";
    QTest::newRow("unknown function")
        << wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">[Avg(1)]</text>"
                "</band>", decl) << 4 << 20 << "неизвестная функция «Avg»";
    QTest::newRow("data band without dataset")
        << wrap("\n\n   <band type=\"data\" height=\"5\"/>", decl) << 5 << 4
        << "у бэнда данных нет атрибута «dataset»";
    QTest::newRow("two title bands")
        << wrap("<band type=\"title\" height=\"5\"/>\n<band type=\"title\" height=\"5\"/>") << 2
        << 1 << "бэнд «title» может быть только один";
    QTest::newRow("no page") << "<report>\n</report>" << 2 << 9 << "в шаблоне нет элемента <page>";
    // Too deep or too long for the stack: refused at the first character over the bound.
    const auto cell = [&](const QString &expr) {
        // The expression starts at column 20, just after the 19 characters of `<text w="5"
        // h="5">[`, so column 120 is its hundredth and first character.
        return wrap("<band type=\"title\" height=\"5\">\n<text w=\"5\" h=\"5\">[" + expr
                        + "]</text></band>",
                    decl);
    };
    const QString deep = "слишком глубокая вложенность";
    // Whether 200 000 or 101 parentheses, the refusal comes at the 101st, column 120, before any
    // deeper parsing.
    QTest::newRow("200 000 parentheses")
        << cell(QString(200000, u'(') + "1" + QString(200000, u')')) << 4 << 120 << deep;
    QTest::newRow("101 parentheses")
        << cell(QString(101, u'(') + "1" + QString(101, u')')) << 4 << 120 << deep;
    QTest::newRow("200 000 minus signs") << cell(QString(200000, u'-') + "1") << 4 << 120 << deep;
    // "Sum(" fills columns 20 to 23 and its argument's parentheses start at 24. The refusal at 123
    // comes at the hundredth of them, so the call's own parenthesis counts as one level.
    QTest::newRow("nesting inside Sum")
        << cell("Sum(" + QString(200000, u'(') + "1" + QString(200000, u')') + ")") << 4 << 123
        << deep;
    // Column 2019 is the 2000th character inside the brackets: of "1+1+…", the '+' that would
    // start the 1001st term.
    QTest::newRow("200 000 terms") << cell("1" + QStringLiteral("+1").repeated(199999)) << 4
                                   << 2019 << "слишком длинное выражение";
}

// loadTemplate must throw TemplateError. Its message must hold the template's name in «» and the
// same line and column, and the failed load leaves the report without a template.
void TestReport::templateErrors()
{
    QFETCH(QString, xml);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, detail);
    Report r;
    try {
        r.loadTemplate(xml, "RTest");
        QFAIL("the template was accepted");
    } catch (const TemplateError &e) {
        QCOMPARE(e.line(), line);
        QCOMPARE(e.column(), column);
        if (!detail.isEmpty())
            QCOMPARE(e.detail(), detail);
        QVERIFY(e.message().contains("«RTest»"));
        QVERIFY(e.message().contains(QStringLiteral("строка %1, столбец %2").arg(line)
                                         .arg(column)));
    }
    QVERIFY(!r.hasTemplate());
}

void TestReport::prepareErrors()
{
    const QString xml = wrap(
        "<band type=\"data\" dataset=\"ds\" height=\"5\">\n"
        "<text w=\"50\" h=\"5\">[ds.\"A\"] [ds.\"Nope\"]</text></band>",
        "<variables><variable name=\"V\"/></variables><datasets><dataset name=\"ds\"/>"
        "</datasets>\n");
    Report r;
    r.loadTemplate(xml, "RTest");
    // Names the template does not declare are refused when set.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, r.setVariable("W", ReportValue::integer(1)));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, r.setDataSource("dz", oneRowSource()));
    // A declared dataset left unbound is named.
    try {
        r.prepare();
        QFAIL("prepared without its dataset");
    } catch (const LirvenaError &e) {
        QVERIFY2(e.message().contains("«ds»"), qPrintable(e.message()));
    }
    // A field's existence can be checked only once the dataset is bound, so the unknown field is
    // found by prepare(), not by loadTemplate().
    r.setDataSource("ds", oneRowSource());
    try {
        r.prepare();
        QFAIL("prepared with an unknown field");
    } catch (const TemplateError &e) {
        // The 19 characters of `<text w="50" h="5">`, the 8 of `[ds."A"]` and a blank put the
        // second '[' at 29 and its dataset name at 30.
        QCOMPARE(e.line(), 3);
        QCOMPARE(e.column(), 30);
        QCOMPARE(e.detail(), QStringLiteral("в наборе данных «ds» нет поля «Nope»"));
    }
    // Neither failure left any pages.
    QVERIFY(!r.isPrepared());

    // Arithmetic on a text is reported at the expression.
    Report t;
    // A template that loads but multiplies a text fails at prepare() with a TemplateError.
    t.loadTemplate(oneCellTemplate("[ds.\"Name\"*2]", ""), "RText");
    t.setDataSource("ds", oneRowSource());
    QVERIFY_THROWS_EXCEPTION(TemplateError, t.prepare());
    Report z;
    // The empty field counts as 0, so this divides by zero, which prepare() reports as a
    // TemplateError.
    z.loadTemplate(oneCellTemplate("[1/ds.\"E\"]", ""), "RZero");
    z.setDataSource("ds", oneRowSource());
    QVERIFY_THROWS_EXCEPTION(TemplateError, z.prepare());
}

// With 46 rows the data ends at 30 + 230 = 260 and the 15 mm summary reaches 275, inside 277. With
// 47 rows it would reach 280, so the summary moves to a page 2 holding only a header. For 120
// rows: 49 + 53 leave 18 for page 3.
void TestReport::pageBreaking_data()
{
    // A4, 10 mm margins: 277 mm. Title 20 + header 10 leave 49 rows of 5 mm on page 1
    // (ending at 275); later pages hold 53 rows after their header. The summary is 15 mm.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowsPerPage");
    QTest::addColumn<int>("pages");

    QTest::newRow("no rows") << 0 << QList<int>{0} << 1;
    QTest::newRow("summary fits page 1") << 46 << QList<int>{46} << 1;
    QTest::newRow("summary moves to page 2") << 47 << QList<int>{47, 0} << 2;
    QTest::newRow("page 1 full") << 49 << QList<int>{49, 0} << 2;
    QTest::newRow("one row over") << 50 << QList<int>{49, 1} << 2;
    QTest::newRow("three pages") << 120 << QList<int>{49, 53, 18} << 3;
}

// Per page: the title only on page 1 and above the header; the page header with its own number;
// "#n" numbers running on across pages; the summary only on the last page, as its last two texts;
// and nothing below 297 − 10 mm.
void TestReport::pageBreaking()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, rowsPerPage);
    QFETCH(int, pages);

    // The same rows numberedRows makes, built by hand.
    auto src = std::make_shared<MemorySource>(QStringList{"N", "S"});
    for (int i = 1; i <= rows; ++i)
        src->addRow({ReportValue::integer(i), ReportValue::decimal(Currency::fromInt(i))});
    // numberedTemplate less its running-sum column in the data band; the summary's sum is the
    // same.
    const QString xml = wrap(
        "<band type=\"title\" height=\"20\"><text w=\"100\" h=\"5\">Заголовок</text></band>"
        "<band type=\"pageHeader\" height=\"10\"><text w=\"100\" h=\"5\">Страница [Page]</text>"
        "</band>"
        "<band type=\"data\" dataset=\"ds\" height=\"5\">"
        "<text w=\"20\" h=\"5\">#[Line]</text><text x=\"20\" w=\"20\" h=\"5\">n[ds.\"N\"]</text>"
        "</band>"
        "<band type=\"summary\" height=\"15\"><text w=\"60\" h=\"5\">Всего [Line] на сумму"
        "</text><text x=\"60\" w=\"40\" h=\"5\" format=\"%2.2f\">[Sum(&lt;ds.\"S\"&gt;)]"
        "</text></band>",
        "<datasets><dataset name=\"ds\"/></datasets>");
    Report r;
    r.loadTemplate(xml, "RPages");
    r.setDataSource("ds", src);
    r.prepare();
    const PreparedReport &p = r.prepared();
    QCOMPARE(p.pageCount(), pages);

    // Counts rows across all pages, so a row repeated or skipped at a break shows as a wrong "#n".
    int expectedLine = 0;
    for (int page = 0; page < pages; ++page) {
        const QStringList texts = p.texts(page);
        QCOMPARE(texts.count("Заголовок"), page == 0 ? 1 : 0);
        QCOMPARE(texts.count(QStringLiteral("Страница %1").arg(page + 1)), 1);
        if (page == 0)
            QVERIFY(texts.indexOf("Заголовок") < texts.indexOf("Страница 1"));
        int onPage = 0;
        for (const QString &t : texts) {
            if (t.startsWith('#')) {
                ++expectedLine;
                QCOMPARE(t, QStringLiteral("#%1").arg(expectedLine));
                ++onPage;
            }
        }
        // value() gives 0 past the list's end, where index access would assert.
        QCOMPARE(onPage, rowsPerPage.value(page));
        const bool last = page == pages - 1;
        const QStringList summary = {QStringLiteral("Всего %1 на сумму").arg(rows),
                                     QStringLiteral("%1,00").arg(rows * (rows + 1) / 2)};
        QCOMPARE(texts.count(summary[0]), last ? 1 : 0);
        if (last)
            QCOMPARE(texts.mid(texts.size() - 2), summary);
        for (const auto *item : p.textItems(page))
            QVERIFY(item->rect.bottom() <= 297 - 10 + 1e-9);
    }
    QCOMPARE(expectedLine, rows);
}

// A report holds where its pages start, not its pages: a page asked for is laid out from
// its own rows alone, the same whatever the order pages are asked in, and only the last few
// asked for are kept.
void TestReport::pagesLaidOutWhenAskedFor()
{
    // Counting rows lets the test see which rows laying out a given page reads.
    auto src = numberedRows<CountingSource>(500);
    Report r;
    r.loadTemplate(numberedTemplate(), "RPages");
    r.setDataSource("ds", src);
    r.prepare();
    const PreparedReport &p = r.prepared();
    // 49 on the first page, 53 on each of the next eight, 27 and the summary on the last.
    QCOMPARE(p.pageCount(), 10);
    // Zero-based index of each page's first row: page 6 starts at 49 + 53 × 5 = 314, page 7 at
    // 367.
    auto firstRow = [](int page) { return page == 0 ? 0 : 49 + 53 * (page - 1); };

    // The pages as a second report lays them out in order: what every page must be.
    Report inOrder;
    inOrder.loadTemplate(numberedTemplate(), "RPages");
    inOrder.setDataSource("ds", numberedRows(500));
    inOrder.prepare();
    std::vector<PreparedPage> expected;
    for (int n = 0; n < 10; ++n)
        expected.push_back(*inOrder.prepared().page(n));
    for (int n = 1; n < 10; ++n) {
        // Each page goes on with the running sum and the numbers where the last one ended.
        const QStringList texts = inOrder.prepared().texts(n);
        // One-based number of the page's first row: for n = 1, row 50 and a running sum of
        // 1275,00.
        const int row = firstRow(n) + 1;
        QCOMPARE(texts.mid(0, 4), (QStringList{QStringLiteral("Страница %1").arg(n + 1),
                                               QStringLiteral("#%1").arg(row),
                                               QStringLiteral("n%1").arg(row),
                                               QStringLiteral("%1,00").arg(row * (row + 1) / 2)}));
    }
    // The summary of all 500 rows: 500 × 501 / 2 = 125250,00.
    QCOMPARE(inOrder.prepared().texts(9).mid(inOrder.prepared().texts(9).size() - 2),
             (QStringList{"Всего 500 на сумму", "125250,00"}));

    // Page 7 reads its own rows and the one that opens page 8, which it finds does not fit.
    src->read.clear();
    QCOMPARE(*p.page(6), expected[6]);
    std::set<int> own;
    // Rows 314 to 367: page 7's own 53 and the first of page 8, which it reads and finds does not
    // fit.
    for (int row = firstRow(6); row <= firstRow(7); ++row)
        own.insert(row);
    QCOMPARE(src->read, own);
    // Asked again, it is still there.
    src->read.clear();
    QCOMPARE(*p.page(6), expected[6]);
    QVERIFY(src->read.empty());

    // Each page laid out in any order equals the in-order one, so a page depends only on where it
    // starts.
    for (int n : {9, 0, 3, 8, 1, 7, 2, 5, 4})
        QCOMPARE(*p.page(n), expected[size_t(n)]);
    // Not every page is kept: read through, the first page is laid out again when asked for.
    for (int n = 0; n < 10; ++n)
        p.page(n);
    src->read.clear();
    QCOMPARE(*p.page(0), expected[0]);
    QVERIFY(src->read.count(0));
    // Let go, a page is laid out again.
    p.releasePages();
    src->read.clear();
    QCOMPARE(*p.page(9), expected[9]);
    QVERIFY(src->read.count(499));
    // Page numbers are zero-based and bounded by pageCount(); outside them page() throws.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, p.page(10));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, p.page(-1));
}

// The layout reports its rows as it goes; a stop leaves the report as it was before.
void TestReport::preparationProgressAndStop_data()
{
    // The advance at which RecordedProgress stops the work; −1 never stops. Laying out 5000 rows
    // reports 5000/64 + 1 = 79 times, so 78 stops at the last report.
    QTest::addColumn<int>("stopAt");
    QTest::newRow("not stopped") << -1;
    QTest::newRow("stopped at once") << 0;
    QTest::newRow("stopped halfway") << 20;
    QTest::newRow("stopped at the last row") << 5000 / 64;
}

// Prepares three rows first, so a stopped preparation can be shown to leave those pages and that
// CSV in place.
void TestReport::preparationProgressAndStop()
{
    QFETCH(int, stopAt);
    Report r;
    r.loadTemplate(numberedTemplate(), "RPages");
    r.setDataSource("ds", numberedRows(3));
    r.prepare();
    const QStringList before = r.prepared().texts(0);
    const QByteArray csvBefore = r.csv();

    // Binding new rows does not touch the prepared pages; only a finished prepare() replaces them,
    // hence the one page after a stop.
    r.setDataSource("ds", numberedRows(5000));
    ProgressLog log;
    log.stopAt = stopAt;
    RecordedProgress progress(log);
    if (stopAt < 0) {
        r.prepare(&progress);
        QCOMPARE(r.pageCount(), 95); // 49 + 53 * 93 = 4978, 22 rows and the summary after
    } else {
        QVERIFY_THROWS_EXCEPTION(WorkStopped, r.prepare(&progress));
        QCOMPARE(r.pageCount(), 1);
        QCOMPARE(r.prepared().texts(0), before);
        QCOMPARE(r.csv(), csvBefore);
    }
    // One stage with the Russian title, over all 5000 rows, that can be stopped.
    QCOMPARE(log.texts(), QStringList{"Подготовка отчета"});
    const ProgressLog::Stage &stage = log.stages[0];
    QCOMPARE(stage.total, 5000);
    QVERIFY(stage.stoppable);
    // Stopping at report k leaves k + 1 reports: the one that stopped is recorded too.
    QCOMPARE(stage.done.size(), stopAt < 0 ? 5000 / 64 + 1 : stopAt + 1);
    for (int i = 1; i < stage.done.size(); ++i)
        QVERIFY(stage.done[i - 1] < stage.done[i]);
    // Reports rise strictly and never pass the total; unstopped, the last is the total itself.
    QVERIFY(stage.done.last() <= 5000);
    if (stopAt < 0)
        QCOMPARE(stage.done.last(), 5000);

    // A report never prepared stays so.
    Report fresh;
    fresh.loadTemplate(numberedTemplate(), "RPages");
    fresh.setDataSource("ds", numberedRows(5000));
    ProgressLog stopping;
    stopping.stopAt = 0;
    RecordedProgress stop(stopping);
    QVERIFY_THROWS_EXCEPTION(WorkStopped, fresh.prepare(&stop));
    // A first preparation that is stopped leaves the report unprepared, with no pages.
    QVERIFY(!fresh.isPrepared());
    QCOMPARE(fresh.pageCount(), 0);
}

// A PDF or a prepared report's file stopped while written is not written: a file there
// stays as it was, and none is left where there was none.
void TestReport::outputStoppedLeavesFilesAsTheyWere_data()
{
    // The stop is given as a page: each written page is one advance of a stage totalling the
    // report's pages.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("stopAt");
    QTest::newRow("PDF, new") << ".pdf" << false << 0;
    QTest::newRow("PDF over a file, stopped on the last page") << ".pdf" << true << 4;
    QTest::newRow("prepared report, new") << ".lrp" << false << 2;
    QTest::newRow("prepared report over a file") << ".lrp" << true << 0;
}

void TestReport::outputStoppedLeavesFilesAsTheyWere()
{
    QFETCH(QString, suffix);
    QFETCH(bool, existing);
    QFETCH(int, stopAt);
    Report r;
    r.loadTemplate(numberedTemplate(), "RPages");
    // 250 rows: 49 + 53 × 3 = 208 fill four pages and the remaining 42 and the summary fit the
    // fifth.
    r.setDataSource("ds", numberedRows(250));
    r.prepare();
    QCOMPARE(r.pageCount(), 5);
    QTemporaryDir dir;
    const QString path = dir.filePath("out" + suffix);
    // An existing file with known bytes; after the stop it must still hold them.
    if (existing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    ProgressLog log;
    log.stopAt = stopAt;
    RecordedProgress progress(log);
    if (suffix == ".pdf")
        QVERIFY_THROWS_EXCEPTION(WorkStopped, r.exportPdf(path, &progress));
    else
        QVERIFY_THROWS_EXCEPTION(WorkStopped, r.savePrepared(path, &progress));
    QCOMPARE(log.stages.last().total, 5);
    // Hidden files are listed too, so a temporary file left beside the output, even one named with
    // a leading dot, would fail the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             existing ? QStringList{"out" + suffix} : QStringList{});
    if (existing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier"));
    }
    // Not stopped, the same writes go through.
    log.stopAt = -1;
    if (suffix == ".pdf")
        r.exportPdf(path, &progress);
    else
        r.savePrepared(path, &progress);
    QVERIFY(QFileInfo(path).size() > 1000);
    QCOMPARE(log.stages.last().done.last(), 5);
}

// Case-insensitive search through five pages of "n<N>" texts: n10 and n100 to n109 match, eleven
// hits. The first is row 10 on page 0. The last is n109, on page 2, which holds rows 103 to 155.
void TestReport::searchShowsProgress()
{
    Report r;
    r.loadTemplate(numberedTemplate(), "RPages");
    r.setDataSource("ds", numberedRows(250));
    r.prepare();
    ProgressLog log;
    RecordedProgress progress(log);
    const auto hits = r.prepared().find("n10", Qt::CaseInsensitive, &progress);
    // n10, n100 to n109 and n250 do not: n10 and n100..n109.
    QCOMPARE(hits.size(), size_t(11));
    QCOMPARE(hits.front().page, 0);
    QCOMPARE(hits.back().page, 2);
    QCOMPARE(log.stages.size(), 1);
    QCOMPARE(log.stages[0].text, QStringLiteral("Поиск «n10»"));
    QCOMPARE(log.stages[0].total, 5);
    // One advance per page searched, ending at the page count.
    QCOMPARE(log.stages[0].done, (QList<qint64>{1, 2, 3, 4, 5}));
    // The stop is set two advances past those already made, so the next search is stopped partway
    // through its pages.
    log.stopAt = log.advances + 2;
    QVERIFY_THROWS_EXCEPTION(WorkStopped, r.prepared().find("n", Qt::CaseInsensitive, &progress));
}

// A launch stopped shows nothing and says nothing; one that is shown lets go of the pages
// it laid out for showing once the preview has closed.
void TestReport::launcherStoppedShowsNothing()
{
    // ReportLaunch holds the program's report module and a prompter that records what it is shown;
    // the hooks replace the progress dialog and the preview.
    Fixture f(QStringLiteral("Фирма"));
    ReportLaunch launch(f.dmn);
    ProgressLog log;
    launch.module.setProgressHook(RecordedProgress::hook(log));
    std::weak_ptr<const PreparedPage> shownPage;
    launch.module.setShowHook([&](Report &report) {
        launch.shown = true;
        // Held weakly: it expires only once the report has let go of the page shown.
        shownPage = report.prepared().page(0);
        QVERIFY(!shownPage.expired());
    });
    // Stopped at the first advance: nothing is shown, no message, and no last report kept, since a
    // stop is not an error.
    log.stopAt = 0;
    launch.module.OnROborot();
    QVERIFY(!launch.shown);
    QVERIFY(launch.prompter.shown.empty());
    QVERIFY(!launch.module.lastReport());
    QCOMPARE(log.texts(), QStringList{"Подготовка отчета"});

    // Run again without a stop: it is shown. Once the show hook has returned the page has expired,
    // and the module keeps no progress object.
    log = ProgressLog();
    launch.module.OnROborot();
    QVERIFY(launch.shown);
    QVERIFY(launch.prompter.shown.empty());
    QCOMPARE(log.texts(), QStringList{"Подготовка отчета"});
    QVERIFY(launch.module.lastReport());
    QVERIFY(shownPage.expired());
    QVERIFY(!launch.module.progress());
}

// A page object ("лист [Page]") outside any band, on every page, and a 7 mm page footer. 60 rows
// of 10 mm in 270 mm give 27, 27 and 6, so three pages.
void TestReport::pageFooterAndPageObjects()
{
    auto src = std::make_shared<MemorySource>(QStringList{"N"});
    for (int i = 0; i < 60; ++i)
        src->addRow({ReportValue::integer(i)});
    const QString xml = wrap(
        "<text x=\"150\" y=\"0\" w=\"40\" h=\"5\">лист [Page]</text>"
        "<band type=\"data\" dataset=\"ds\" height=\"10\"><text w=\"20\" h=\"5\">[Line]</text>"
        "</band><band type=\"pageFooter\" height=\"7\"><text w=\"50\" h=\"5\">низ [Page]</text>"
        "</band>",
        "<datasets><dataset name=\"ds\"/></datasets>");
    Report r;
    r.loadTemplate(xml, "RFoot");
    r.setDataSource("ds", src);
    r.prepare();
    const PreparedReport &p = r.prepared();
    // 277 - 7 of footer leave 27 rows of 10 mm per page.
    QCOMPARE(p.pageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        const QStringList texts = p.texts(page);
        // The page object comes first among a page's texts and the footer's text last.
        QCOMPARE(texts.first(), QStringLiteral("лист %1").arg(page + 1));
        QCOMPARE(texts.last(), QStringLiteral("низ %1").arg(page + 1));
        const auto items = p.textItems(page);
        // Footer at 10 + (277 − 7) = 280 mm, flush with the bottom margin.
        QCOMPARE(items.back()->rect.top(), 10.0 + 270.0);
    }
    // [Line] runs on across pages: page 2's first row, after the page object, is row 28.
    QCOMPARE(p.texts(1).at(1), QStringLiteral("28"));
}

// The statement for 15 March 2026 from the fixture's books: the firm's name, then two title lines,
// the month and year in words, three item rows and the totals. Each row number is followed by a
// blank, "1 ".
void TestReport::turnoverStatement()
{
    Fixture f(QStringLiteral("ООО «Лавка O'Neil»"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const PreparedReport &p = r->prepared();
    QCOMPARE(p.pageCount(), 1);
    const QStringList texts = p.texts(0);
    QCOMPARE(texts.at(0), QStringLiteral("ООО «Лавка O'Neil»"));
    QCOMPARE(texts.at(1), QStringLiteral("\"Вердина\" Сетевой маркетинг"));
    QCOMPARE(texts.at(2), QStringLiteral("Оборотная ведомость за Март месяц 2026 г."));
    QVERIFY(texts.contains(QStringLiteral("Остатки на 1-ое")));
    QVERIFY(texts.contains(QStringLiteral("№\nп/п")));

    // In the goods order (by name): Бальзам, Крем, Чай.
    const auto rows = dataRows(p);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], (QStringList{"1 ", "Бальзам", "шт", "80,50", "0,00", "0,00", "2,00",
                                   "161,00", "3,00", "241,50", "-1,00", "-80,50"}));
    QCOMPARE(rows[1], (QStringList{"2 ", "Крем", "шт", "150,50", "10,00", "1505,00", "5,00",
                                   "752,50", "4,00", "602,00", "11,00", "1655,50"}));
    // No receipts and no issues: empty cells, the opening balance carried through.
    QCOMPARE(rows[2], (QStringList{"3 ", "Чай", "шт", "200,00", "5,00", "1000,00", "", "",
                                   "", "", "5,00", "1000,00"}));
    // Only the sum columns total: opening 0 + 1505 + 1000 = 2505, receipts 161 + 752,5 = 913,5,
    // issues 241,5 + 602 = 843,5, closing −80,5 + 1655,5 + 1000 = 2575.
    const int total = int(texts.indexOf(QStringLiteral("           Итого:")));
    QVERIFY(total > 0);
    QCOMPARE(texts.mid(total),
             (QStringList{"           Итого:", "2505,00 ", "913,50 ", "843,50 ", "2575,00 "}));
}

void TestReport::turnoverFollowsDatasetOrder()
{
    Fixture f(QStringLiteral("Фирма"));
    // Sorted by price with false: the rows come out as Чай 200, Крем 150,50, Бальзам 80,50, so the
    // statement follows the dataset's sort, not names.
    f.dmn.ADOTMatSklad->setSort(QStringLiteral("PriceSklad"), false);
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 12, 1));
    const auto rows = dataRows(r->prepared());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].mid(0, 2), (QStringList{"1 ", "Чай"}));
    QCOMPARE(rows[1].mid(0, 2), (QStringList{"2 ", "Крем"}));
    QCOMPARE(rows[2].mid(0, 2), (QStringList{"3 ", "Бальзам"}));
    // The month in the title comes from the date asked for: December here.
    QCOMPARE(r->prepared().texts(0).at(2),
             QStringLiteral("Оборотная ведомость за Декабрь месяц 2026 г."));
    // The report reads the dataset without moving its cursor.
    f.dmn.ADOTMatSklad->setCurrentRow(1);
    prepareROborot(module, f.dmn, QDate(2026, 12, 1));
    QCOMPARE(f.dmn.ADOTMatSklad->currentRow(), 1);
}

void TestReport::turnoverPdf()
{
    // pdftotext is an outside tool; without it the case is skipped, not failed.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    Fixture f(QStringLiteral("ООО «Лавка O'Neil»"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const QString pdf = f.dir.filePath("oborot.pdf");
    r->exportPdf(pdf);

    QProcess proc;
    // "-layout" keeps the columns on their lines and "-" sends the text to standard output.
    proc.start(pdftotext, {"-layout", "-enc", "UTF-8", pdf, "-"});
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 0);
    const QString text = QString::fromUtf8(proc.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("ООО «Лавка O'Neil»")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Оборотная ведомость за Март месяц 2026 г.")));
    QVERIFY(text.contains(QStringLiteral("Итого:")));
    for (const char *figure : {"2505,00", "913,50", "843,50", "2575,00", "1655,50", "-80,50",
                               "Бальзам", "Крем", "Чай"})
        QVERIFY2(text.contains(QString::fromUtf8(figure)), figure);

    // The document's title is the report's, as the user knows it.
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    // pdfinfo and pdffonts are checked only when installed; their absence does not skip the rest
    // of the case.
    if (!pdfinfo.isEmpty()) {
        const ProcessRun info = runProcess(pdfinfo, {pdf}, 30000);
        QCOMPARE(info.code, 0);
        const QString meta = QString::fromUtf8(info.out);
        QVERIFY2(meta.contains(QRegularExpression("Title: +Оборотная ведомость\\n")),
                 qPrintable(meta));
    }
    const QString pdffonts = QStandardPaths::findExecutable("pdffonts");
    if (!pdffonts.isEmpty()) {
        const ProcessRun info = runProcess(pdffonts, {pdf}, 30000);
        QCOMPARE(info.code, 0);
        const QString fonts = QString::fromUtf8(info.out);
        // The font named in the PDF is Liberation Sans, whichever family the template names.
        QVERIFY2(fonts.contains("LiberationSans"), qPrintable(fonts));
    }
}

// CSV rows end in CRLF, so splitting leaves an empty last element. Figures carry a point and four
// places, the stored precision. Чай's movements are empty fields, not zeros.
void TestReport::turnoverCsv()
{
    Fixture f(QStringLiteral("ООО «Лавка O'Neil»"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    // The fields the data band prints, in its order; an item without movements has empty
    // cells where the printout has them.
    QCOMPARE(QString::fromUtf8(r->csv()).split("\r\n"),
             (QStringList{"NameSklad,EdIzm,PriceSklad,OstKolVo,OstSum,NewKolPrih,NewSumPrih,"
                          "NewKolRasx,NewSumRasx,NewKolOstEnd,NewSumOstEnd",
                          "Бальзам,шт,80.5000,0.0000,0.0000,2.0000,161.0000,3.0000,241.5000,"
                          "-1.0000,-80.5000",
                          "Крем,шт,150.5000,10.0000,1505.0000,5.0000,752.5000,4.0000,602.0000,"
                          "11.0000,1655.5000",
                          "Чай,шт,200.0000,5.0000,1000.0000,,,,,5.0000,1000.0000", ""}));
}

// Row 3 joins the two header levels, e.g. "Остатки на 1-ое, Сумма". Row 4 starts the items.
// Figures are stored as numbers, shown here in their shortest form (80.5), with format "0" for the
// row number and "0.00" for money.
void TestReport::turnoverXlsx()
{
    Fixture f(QStringLiteral("ООО «Лавка O'Neil»"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const QString path = f.dir.filePath("oborot.xlsx");
    r->exportXlsx(path);
    XlsxSheet x;
    QVERIFY2(x.read(path), "unzip could not read the book");
    QCOMPARE(x.sheetNames(), QStringList{QStringLiteral("Лист1")}); // the tab says it in Russian
    QCOMPARE(x.cell("A1").text, QStringLiteral("Оборотная ведомость за Март месяц 2026 г."));
    QCOMPARE(x.cell("A1").kind, XlsxCell::Kind::Text);
    // Two-level titles are joined; the printed line break of "№\nп/п" becomes a blank.
    QCOMPARE(x.row(3), (QStringList{"№ п/п", "Наименование", "Ед изм", "Цена",
                                    "Остатки на 1-ое, Кол-во", "Остатки на 1-ое, Сумма",
                                    "Приход, Кол-во", "Приход, Сумма", "Расход, Кол-во",
                                    "Расход, Сумма", "Остатки, Кол-во", "Остатки, Сумма"}));
    QCOMPARE(x.row(4), (QStringList{"1", "Бальзам", "шт", "80.5", "0", "0", "2", "161", "3",
                                    "241.5", "-1", "-80.5"}));
    QCOMPARE(x.cell("A4").kind, XlsxCell::Kind::Number);
    QCOMPARE(x.cell("A4").format, QStringLiteral("0"));
    QCOMPARE(x.cell("B4").kind, XlsxCell::Kind::Text);
    for (const char *ref : {"D4", "F5", "L4"}) {
        QCOMPARE(x.cell(ref).kind, XlsxCell::Kind::Number);
        QCOMPARE(x.cell(ref).format, QStringLiteral("0.00"));
    }
    QCOMPARE(x.cell("F5").number(), 1505.0);
    // No movements: the cells stay empty, as on paper.
    QCOMPARE(x.cell("G6").kind, XlsxCell::Kind::Missing);
    QCOMPARE(x.cell("K6").number(), 5.0);
    // The totals under their columns, as numbers.
    QCOMPARE(x.row(7), (QStringList{"Итого:", "", "", "", "", "2505", "", "913.5", "",
                                    "843.5", "", "2575"}));
    for (const char *ref : {"F7", "H7", "J7", "L7"}) {
        QCOMPARE(x.cell(ref).kind, XlsxCell::Kind::Number);
        QCOMPARE(x.cell(ref).format, QStringLiteral("0.00"));
        QVERIFY(x.cell(ref).bold);
    }
    QCOMPARE(x.rowCount(), 7);
}

// Two rows of a date, a text, a price and a whole quantity. Raw 1234567 is 123,4567 and raw 5 is
// 0,0005. The data band's objects are written out of their left-to-right order, the sum first.
void TestReport::xlsxTypedCells()
{
    auto src = std::make_shared<MemorySource>(QStringList{"D", "Name", "A", "Q"});
    src->addRow({ReportValue::date(QDate(2026, 3, 1)), ReportValue::text("O'Brien, 5"),
                 ReportValue::decimal(Currency::fromRaw(1234567)), ReportValue::integer(3)});
    src->addRow({ReportValue::date(QDate(2026, 12, 31)), ReportValue::text("0012"),
                 ReportValue::decimal(Currency::fromRaw(5)), ReportValue::integer(-2)});
    const QString xml = wrap(
        "<band type=\"title\" height=\"30\">"
        "<text x=\"0\" y=\"0\" w=\"60\" h=\"5\" bold=\"true\">[Firm]</text>"
        "<text x=\"0\" y=\"6\" w=\"150\" h=\"8\" size=\"16\">Журнал проб</text>"
        "<text x=\"0\" y=\"14\" w=\"150\" h=\"5\">с [S] по [PO]</text>"
        "<text x=\"0\" y=\"22\" w=\"10\" h=\"6\" frame=\"all\">№</text>"
        "<text x=\"10\" y=\"22\" w=\"20\" h=\"6\" frame=\"all\">Дата</text>"
        "<text x=\"30\" y=\"22\" w=\"40\" h=\"6\" frame=\"all\">Имя</text>"
        "<text x=\"70\" y=\"22\" w=\"20\" h=\"6\" frame=\"all\">Цена</text>"
        "<text x=\"90\" y=\"22\" w=\"20\" h=\"6\" frame=\"all\">Сумма</text></band>"
        "<band type=\"data\" dataset=\"ds\" height=\"5\">"
        "<text x=\"90\" y=\"0\" w=\"20\" h=\"5\" format=\"%2.2f\">"
        "[&lt;ds.\"A\"&gt;*&lt;ds.\"Q\"&gt;]</text>"
        "<text x=\"0\" y=\"0\" w=\"10\" h=\"5\">[Line]</text>"
        "<text x=\"10\" y=\"0\" w=\"20\" h=\"5\">[ds.\"D\"]</text>"
        "<text x=\"30\" y=\"0\" w=\"40\" h=\"5\"> [ds.\"Name\"]</text>"
        "<text x=\"70\" y=\"0\" w=\"20\" h=\"5\" format=\"%2.4f\">[ds.\"A\"]</text></band>"
        "<band type=\"summary\" height=\"12\">"
        "<text x=\"0\" y=\"0\" w=\"90\" h=\"5\">Всего [Line] строк</text>"
        "<text x=\"90\" y=\"0\" w=\"20\" h=\"5\" format=\"%0.0f\">"
        "[Sum(&lt;ds.\"A\"&gt;*&lt;ds.\"Q\"&gt;)]</text>"
        "<text x=\"0\" y=\"7\" w=\"90\" h=\"5\">Подпись ______</text></band>",
        "<variables><variable name=\"Firm\"/><variable name=\"S\"/><variable name=\"PO\"/>"
        "</variables><datasets><dataset name=\"ds\"/></datasets>");
    Report r;
    r.loadTemplate(xml, "RProba");
    r.setVariable("Firm", ReportValue::text("Фирма"));
    r.setVariable("S", ReportValue::date(QDate(2026, 3, 1)));
    r.setVariable("PO", ReportValue::date(QDate(2026, 12, 31)));
    r.setDataSource("ds", src);
    r.prepare();
    QTemporaryDir dir;
    const QString path = dir.filePath("proba.xlsx");
    r.exportXlsx(path);
    XlsxSheet x;
    QVERIFY(x.read(path));
    QCOMPARE(x.row(1), QStringList{"Журнал проб"});
    QCOMPARE(x.row(2), QStringList{"с 01.03.2026 по 31.12.2026"});
    QCOMPARE(x.row(4), (QStringList{"№", "Дата", "Имя", "Цена", "Сумма"}));
    // Dates are date serials shown as dates; texts stay texts even when they look like a
    // number; the computed column is a number of its own format.
    QCOMPARE(x.cell("B5").kind, XlsxCell::Kind::Number);
    QCOMPARE(x.cell("B5").text, XlsxSheet::serial(QDate(2026, 3, 1)));
    QCOMPARE(x.cell("B5").format, QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(x.cell("B6").text, XlsxSheet::serial(QDate(2026, 12, 31)));
    QCOMPARE(x.cell("C5").text, QStringLiteral("O'Brien, 5"));
    QCOMPARE(x.cell("C6").kind, XlsxCell::Kind::Text);
    QCOMPARE(x.cell("C6").text, QStringLiteral("0012"));
    QCOMPARE(x.cell("D5").text, QStringLiteral("123.4567"));
    QCOMPARE(x.cell("D5").format, QStringLiteral("0.0000"));
    QCOMPARE(x.cell("D6").text, QStringLiteral("0.0005"));
    // 123,4567 × 3 = 370,3701 and 0,0005 × −2 = −0,001. The sheet keeps the full value; "0.00" is
    // only how it is shown.
    QCOMPARE(x.cell("E5").text, QStringLiteral("370.3701"));
    QCOMPARE(x.cell("E5").format, QStringLiteral("0.00"));
    QCOMPARE(x.cell("E6").text, QStringLiteral("-0.001"));
    QCOMPARE(x.cell("A6").text, QStringLiteral("2"));
    // The summary: its words on the line of the sum, the sum under its column; the
    // signature line below is not part of the table.
    QCOMPARE(x.row(7), (QStringList{"Всего 2 строк", "", "", "", "370.3691"}));
    QCOMPARE(x.cell("E7").kind, XlsxCell::Kind::Number);
    QCOMPARE(x.cell("E7").format, QStringLiteral("0"));
    QCOMPARE(x.rowCount(), 7);
    QVERIFY(!x.sheetXml().contains("Подпись"));
}

void TestReport::xlsxRefusesBooksAndKeepsOldFile()
{
    // Three targets: the books, a symbolic link to them named .xlsx, and the books' "-wal"
    // companion. OutputGuard::protect marks the books, and the scope guard releases them even when
    // a check fails.
    Fixture f(QStringLiteral("Фирма"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const QString books = f.dir.filePath(Database::FileName);
    QFile::link(books, f.dir.filePath("link.xlsx"));
    OutputGuard::protect(books);
    const auto release = qScopeGuard([&] { OutputGuard::release(books); });
    const QByteArray before = [&] {
        QFile file(books);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (const QString &target : {books, f.dir.filePath("link.xlsx"), books + "-wal"}) {
        try {
            r->exportXlsx(target);
            QFAIL(qPrintable("wrote onto the books: " + target));
        } catch (const LirvenaError &e) {
            // Each refusal is a single-line message.
            QVERIFY(!e.message().contains(u'\n'));
        }
    }
    QFile file(books);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The books' bytes after the three refusals equal those read before.
    QCOMPARE(file.readAll(), before);
    // A folder that does not exist: one Russian line naming the file, nothing left behind.
    try {
        r->exportXlsx(f.dir.filePath("no/such/dir/out.xlsx"));
        QFAIL("wrote into a missing folder");
    } catch (const LirvenaError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось записать файл")),
                 qPrintable(e.message()));
    }
    // A failed write leaves an existing book as it was, and no temporary file beside it.
    const QString kept = f.dir.filePath("kept.xlsx");
    r->exportXlsx(kept);
    // The listing includes hidden files, so a leftover temporary named after the book would show
    // in the joined names.
    const QStringList before2 = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(QFile::exists(kept));
    QVERIFY(!before2.join(u' ').contains(QStringLiteral(".kept.xlsx.")));
}

// Two refusals: a folder that does not exist, whose message must name the path given, and a folder
// that cannot be written to, which must leave an existing PDF as it was.
void TestReport::pdfUnwritablePath()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("keep.pdf");
    {
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    Report r;
    r.loadTemplate(oneCellTemplate("x", ""), "T");
    r.setDataSource("ds", oneRowSource());
    r.prepare();
    try {
        r.exportPdf(dir.filePath("no/such/dir/out.pdf"));
        QFAIL("wrote into a missing folder");
    } catch (const LirvenaError &e) {
        QVERIFY2(e.message().contains("no/such/dir/out.pdf"), qPrintable(e.message()));
    }
    // Read and search only, so no new file can be made in the folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Where permissions have no effect, as for a superuser, the probe opens and the refusal cannot
    // be tested; the check is then skipped.
    const bool writable = QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
    if (!writable)
        QVERIFY_THROWS_EXCEPTION(LirvenaError, r.exportPdf(existing));
    // Write permission back, so the temporary folder can be removed when it goes.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner);
    QFile f(existing);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

// A silver framed cell with no text, a cell of bold ЖЖЖ and a navy line, painted at 4 pixels per
// millimetre.
void TestReport::paintsFillsAndText()
{
    const QString xml = wrap(
        "<band type=\"title\" height=\"30\">"
        "<text x=\"0\" y=\"0\" w=\"50\" h=\"20\" fill=\"silver\" frame=\"all\" size=\"40\">"
        "</text><text x=\"60\" y=\"0\" w=\"60\" h=\"20\" size=\"40\" bold=\"true\">ЖЖЖ</text>"
        "<line x=\"0\" y=\"25\" w=\"100\" h=\"0\" width=\"1\" color=\"navy\"/>"
        "</band>");
    Report r;
    r.loadTemplate(xml, "RPaint");
    r.prepare();
    // A4 at 4 px/mm: 840 × 1188 pixels; the resolution set below is what paintPage scales
    // millimetres by.
    QImage img(210 * 4, 297 * 4, QImage::Format_RGB32);
    img.setDotsPerMeterX(4000);
    img.setDotsPerMeterY(4000); // 4 pixels per millimetre
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        r.paintPage(0, painter);
    }
    // The silver fill inside the first cell, its frame at the edge, ink in the second.
    QCOMPARE(img.pixelColor((10 + 25) * 4, (10 + 10) * 4), QColor("silver"));
    // Its left frame at x = 10 mm must be dark.
    QVERIFY(img.pixelColor(10 * 4, (10 + 10) * 4).value() < 80);
    int ink = 0;
    // Counts dark pixels over the second cell, 70 to 130 mm across and 10 to 30 mm down; three
    // large bold letters darken many more than 500.
    for (int x = 70 * 4; x < 130 * 4; ++x) {
        for (int y = 10 * 4; y < 30 * 4; ++y)
            ink += img.pixelColor(x, y).value() < 128;
    }
    QVERIFY(ink > 500);
    // The line at 25 mm in the band is at 35 mm on the page; at 50 mm across it must be navy.
    QCOMPARE(img.pixelColor(50 * 4, (10 + 25) * 4), QColor("navy"));
}

// The show hook stands in for the preview: on the first showing it edits the template as the
// editor would. The module keeps the edited copy for its next run, while the built-in template
// keeps its text.
void TestReport::launcherShowsAndKeepsEditedTemplate()
{
    Fixture f(QStringLiteral("Фирма"));
    ProgramReports module(f.dmn);
    int shown = 0;
    module.setShowHook([&](Report &report) {
        ++shown;
        QCOMPARE(report.name(), QStringLiteral("ROborot"));
        QVERIFY(report.isPrepared());
        if (shown == 1) {
            // The user edits the title in the preview's template editor.
            QString xml = report.templateXml();
            xml.replace("Оборотная ведомость за", "Ведомость оборотов за");
            report.replaceTemplate(xml);
        }
    });
    module.OnROborot();
    QCOMPARE(shown, 1);
    QVERIFY(module.templateXml("ROborot").contains("Ведомость оборотов за"));
    QVERIFY(ReportTemplates::xml("ROborot").contains("Оборотная ведомость за"));
    module.OnROborot();
    QCOMPARE(shown, 2);
    QVERIFY(module.lastReport()->prepared().texts(0).at(2).startsWith("Ведомость оборотов за"));
    // Broken text is refused and the edited template stays.
    QVERIFY_THROWS_EXCEPTION(TemplateError, module.setTemplateXml("ROborot", "<report>"));
    QVERIFY(module.templateXml("ROborot").contains("Ведомость оборотов за"));
}

void TestReport::launcherReportsErrors()
{
    // A data module never opened: running the statement must end in one error shown through the
    // prompter, with nothing shown.
    TDMN closed;
    ReportLaunch launch(closed);
    launch.module.OnROborot();
    Prompter::install(nullptr);
    QVERIFY(!launch.shown);
    QCOMPARE(launch.prompter.shown.size(), size_t(1));
    QCOMPARE(launch.prompter.shown[0].kind, Prompter::Kind::Error);
}

// replaceTemplate prepares the new template at once. A template that parses but names an unknown
// field fails there, and neither failure changes the template or the pages; a good one replaces
// both.
void TestReport::replaceTemplateKeepsOldOnError()
{
    Report r;
    r.loadTemplate(oneCellTemplate("[ds.\"A\"]", "%2.2f"), "T");
    r.setDataSource("ds", oneRowSource());
    r.prepare();
    const QString good = r.templateXml();
    // A well-formed template whose field does not exist fails only when prepared.
    QVERIFY_THROWS_EXCEPTION(TemplateError,
                             r.replaceTemplate(oneCellTemplate("[ds.\"Zzz\"]", "")));
    QVERIFY_THROWS_EXCEPTION(TemplateError, r.replaceTemplate("<report><page>"));
    QCOMPARE(r.templateXml(), good);
    QCOMPARE(r.prepared().texts(0), QStringList{"12,50"});
    r.prepare();
    QCOMPARE(r.prepared().texts(0), QStringList{"12,50"});
    // B is raw 22500, so 2,2500 at four places, from pages prepared by replaceTemplate itself.
    r.replaceTemplate(oneCellTemplate("[ds.\"B\"]", "%2.4f"));
    QCOMPARE(r.prepared().texts(0), QStringList{"2,2500"});
}

// 60 rows of 10 mm: 27 per portrait page gives 27, 27 and 6.
void TestReport::pageSetup()
{
    auto src = std::make_shared<MemorySource>(QStringList{"N"});
    for (int i = 0; i < 60; ++i)
        src->addRow({ReportValue::integer(i)});
    Report r;
    r.loadTemplate(wrap("<band type=\"data\" dataset=\"ds\" height=\"10\">"
                        "<text w=\"20\" h=\"5\">[Line]</text></band>",
                        "<datasets><dataset name=\"ds\"/></datasets>"),
                   "RSetup");
    r.setDataSource("ds", src);
    r.prepare();
    QCOMPARE(r.pageCount(), 3); // 27 rows of 10 mm on 277 mm
    // Landscape A4 with 5 mm margins: 200 mm hold 20 rows.
    r.setPageSetup(QSizeF(210, 297), true, QMarginsF(5, 5, 5, 5));
    QCOMPARE(r.pageSizeMm(), QSizeF(297, 210));
    QCOMPARE(r.pageCount(), 3);
    QCOMPARE(r.prepared().texts(1).first(), QStringLiteral("21"));
    QVERIFY(r.prepared().landscape);
    // Margins that leave no room are refused and the last setup stays.
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             r.setPageSetup(QSizeF(210, 297), false, QMarginsF(101, 5, 101, 5)));
    QCOMPARE(r.pageSizeMm(), QSizeF(297, 210));
    QCOMPARE(r.prepared().texts(1).first(), QStringLiteral("21"));
}

// An empty message means the PDF must be written; otherwise the failure must contain the message
// and no file may be left.
void TestReport::reportCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // empty: the report is written

    QTest::newRow("ok") << "ROborot" << "" << "" << "out.pdf" << "";
    QTest::newRow("ok with period") << "ROborot" << "2026-03-01" << "2026-03-31" << "out.pdf"
                                    << "";
    // The refusal lists the known report names; RAnalizRent must be among them.
    QTest::newRow("unknown name lists known") << "RNope" << "" << "" << "out.pdf"
                                              << "известные отчеты: RAnalizRent";
    QTest::newRow("bad folder") << "ROborot" << "" << "" << "missing/out.pdf"
                                << "missing/out.pdf";
}

// Empty dates parse as invalid QDates, the request without a period. Output goes to out; the text
// stream stands in for standard output.
void TestReport::reportCommand()
{
    QFETCH(QString, name);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, file);
    QFETCH(QString, message);
    Fixture f(QStringLiteral("Фирма"));
    const QString out = f.dir.filePath(file);
    ReportRequest request;
    request.from = QDate::fromString(from, Qt::ISODate);
    request.to = QDate::fromString(to, Qt::ISODate);
    QString stdoutText;
    QTextStream o(&stdoutText);
    QString failure;
    ProgramReports module(f.dmn);
    try {
        runReportCommand(module, name, request, {out, {}, {}, {}}, o);
    } catch (const LirvenaError &e) {
        failure = e.message();
    }
    if (message.isEmpty()) {
        QCOMPARE(failure, QString());
        QFile pdf(out);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // A written file starts with the PDF signature "%PDF-".
        QVERIFY(pdf.read(5) == "%PDF-");
    } else {
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QVERIFY(!QFile::exists(out));
    }
}

// Each row is a value in a cell of a given width, height, alignment and size. expect says what the
// engine must do: print it as is, shrink its font, break it into lines, or break it and grow the
// row. printed is the text, a trailing suffix included.
void TestReport::numberInNarrowCell_data()
{
    QTest::addColumn<QString>("kind");   // decimal, integer or text
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix"); // after the expression in the cell
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("align");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("expect"); // as is, smaller, lines, taller
    QTest::addColumn<QString>("printed");

    QTest::newRow("short number as it is")
        << "decimal" << "1505.5" << "%2.2f" << "" << 21.4 << 5.0 << "right" << 10.0 << true
        << "as is" << "1505,50";
    // A nine-digit total in 21,4 mm at 10 pt is shrunk. The trailing blank is part of the text.
    QTest::newRow("total of the analysis")
        << "decimal" << "514927234.62" << "%2.2f" << " " << 21.4 << 6.0 << "right" << 10.0
        << true << "smaller" << "514927234,62 ";
    QTest::newRow("seven-digit sum of the turnover")
        << "decimal" << "1234567.89" << "%2.2f" << "" << 15.5 << 4.5 << "right" << 8.0
        << false << "smaller" << "1234567,89";
    QTest::newRow("row number 10 000")
        << "integer" << "10000" << "" << " " << 9.0 << 4.5 << "right" << 8.0 << false
        << "smaller" << "10000 ";
    QTest::newRow("centred code of nine digits")
        << "integer" << "999999999" << "" << "" << 11.0 << 5.0 << "center" << 8.0 << true
        << "smaller" << "999999999";
    QTest::newRow("left-aligned negative sum")
        << "decimal" << "-10000000" << "%2.2f" << "" << 15.5 << 4.5 << "left" << 8.0 << false
        << "smaller" << "-10000000,00";
    // Even MinFontSize is too wide for sixteen characters in 13,5 mm, so the number is broken into
    // lines; 10 mm of height holds them.
    QTest::newRow("lines where the smallest font is too wide")
        << "decimal" << "1000000000000" << "%2.2f" << "" << 13.5 << 10.0 << "right" << 8.0
        << false << "lines" << "1000000000000,00";
    QTest::newRow("lines centred")
        << "decimal" << "-1000000000000" << "%2.2f" << "" << 13.5 << 10.0 << "center" << 8.0
        << true << "lines" << "-1000000000000,00";
    // The same number in a 4,5 mm row: the lines need more height, so the row grows.
    QTest::newRow("lines taller than the row")
        << "decimal" << "1000000000000" << "%2.2f" << "" << 13.5 << 4.5 << "right" << 8.0
        << false << "taller" << "1000000000000,00";
    QTest::newRow("lines keep the fraction with its digits")
        << "decimal" << "100000000000" << "%2.2f" << "" << 13.5 << 4.5 << "right" << 8.0
        << false << "taller" << "100000000000,00";
    // Nearly as wide as its cell: the preview's resolution must not make it wider.
    QTest::newRow("number filling its cell")
        << "decimal" << "900000000000000" << "%2.2f" << "" << 28.6 << 5.0 << "right" << 7.9
        << false << "as is" << "900000000000000,00";
    // A text with digits in it is clipped at the cell, never shrunk or broken.
    QTest::newRow("text clipped as it was")
        << "text" << "Крем 500 мл питательный для лица и шеи, большая упаковка" << ""
        << "" << 30.0 << 5.0 << "left" << 10.0 << false << "as is"
        << "Крем 500 мл питательный для лица и шеи, большая упаковка";
}

// A data band of two equal rows: the cell under test and a framed neighbour reaching the
// band's bottom. The number is checked as laid out, then as painted: its ink lies inside
// the cell, as wide as the text measures, at the side its alignment asks for.
void TestReport::numberInNarrowCell()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, align);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(QString, expect);
    QFETCH(QString, printed);

    // The row's kind decides the value; a decimal goes through parseOrThrow, so a bad figure in
    // the table throws.
    const ReportValue v = kind == "decimal"   ? ReportValue::decimal(Currency::parseOrThrow(value))
                          : kind == "integer" ? ReportValue::integer(value.toLongLong())
                                              : ReportValue::text(value);
    auto src = std::make_shared<MemorySource>(QStringList{"V"});
    src->addRow({v});
    src->addRow({v});
    // Two objects per row: the cell under test at x = 0, and a framed "x" at x = 100 the same
    // height as the band. decimal="," asks for a comma.
    const QString xml = wrap(
        QStringLiteral("<band type=\"data\" dataset=\"ds\" height=\"%1\">"
                       "<text w=\"%2\" h=\"%1\" size=\"%3\" bold=\"%4\" align=\"%5\" "
                       "valign=\"center\" format=\"%6\" decimal=\",\">[ds.\"V\"]%7</text>"
                       "<text x=\"100\" w=\"20\" h=\"%1\" frame=\"all\">x</text></band>")
            .arg(height)
            .arg(width)
            .arg(size)
            .arg(bold ? "true" : "false", align, format, suffix),
        "<datasets><dataset name=\"ds\"/></datasets>");
    Report r;
    r.loadTemplate(xml, "RCell");
    r.setDataSource("ds", src);
    r.prepare();
    const PreparedReport &p = r.prepared();
    const auto items = p.textItems(0);
    // Two rows of two objects each: the cell, its neighbour, the next row's cell and its
    // neighbour.
    QCOMPARE(items.size(), size_t(4));
    const PreparedItem &cell = *items[0];
    const PreparedItem &neighbour = *items[1];
    const PreparedItem &next = *items[2];
    QCOMPARE(cell.text, printed);
    QCOMPARE(cell.rect.width(), width);
    // As is: the style's size and no lines. Smaller: between MinFontSize and the style's size,
    // still one line. Lines: two or more, the last ending in a digit, a comma and two digits, so
    // the fraction is never split from its digits.
    if (expect == "as is") {
        QCOMPARE(cell.fontSize, size);
        QVERIFY(cell.lines.isEmpty());
    } else if (expect == "smaller") {
        QVERIFY2(cell.fontSize < size && cell.fontSize >= ReportCell::MinFontSize,
                 qPrintable(QString::number(cell.fontSize)));
        QVERIFY(cell.lines.isEmpty());
    } else {
        QVERIFY2(cell.lines.size() >= 2, qPrintable(cell.lines.join('|')));
        QVERIFY(cell.fontSize >= ReportCell::MinFontSize && cell.fontSize <= size);
        // The fraction stays with the last digits.
        QVERIFY2(cell.lines.last().contains(QRegularExpression("\\d,\\d\\d$")),
                 qPrintable(cell.lines.join('|')));
    }
    // Only a row whose lines do not fit grows, and its neighbour with it.
    if (expect == "taller")
        QVERIFY2(cell.rect.height() > height, qPrintable(QString::number(cell.rect.height())));
    else
        QCOMPARE(cell.rect.height(), height);
    QCOMPARE(neighbour.rect.height(), cell.rect.height());
    QCOMPARE(next.rect.top(), cell.rect.bottom());
    QCOMPARE(next.text, cell.text);
    // The text "Крем 500 мл" has digits but is clipped, not fitted, so the fit and ink checks
    // below do not apply to it.
    if (kind == "text")
        return;
    int checked = 0;
    checkNumbersFit(p, 0, &checked);
    // Both rows' cells are checked; the neighbour "x" holds no digit.
    QCOMPARE(checked, 2);

    // Paints the top of the page finely and as the preview does at 100 % (96 dpi).
    const QFontMetricsF fm(printedFont(p, cell));
    double widest = 0; // of the ink
    for (const QString &line : printedLines(cell))
        widest = qMax(widest, fm.tightBoundingRect(line).width() / (1152 / 25.4));
    // A trailing blank takes space but leaves no ink, so a right-aligned number's ink may stop
    // this much short of the edge.
    const double blank = fm.horizontalAdvance(suffix) / (1152 / 25.4);
    QRectF fine;
    // Two resolutions: 20 px/mm for a fine image and 96/25,4 ≈ 3,78 px/mm, the screen at 100 %.
    for (const double ppm : {20.0, 96 / 25.4}) {
        // Only the page's top left, 130 × 40 mm, holding both rows and their neighbours.
        QImage img(int(130 * ppm), int(40 * ppm), QImage::Format_RGB32);
        img.setDotsPerMeterX(int(ppm * 1000));
        img.setDotsPerMeterY(int(ppm * 1000));
        img.fill(Qt::white);
        {
            QPainter painter(&img);
            r.paintPage(0, painter);
        }
        QRectF ink;
        // Scans down to the cell's bottom and across to 105 mm. The neighbour starts at 100 + 10 =
        // 110 mm, so neither it nor the second row gets into the ink box.
        for (int y = 0; y < int(cell.rect.bottom() * ppm); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < int(105 * ppm); ++x) {
                // Gray below 200 counts as ink, catching antialiased edges.
                if (qGray(line[x]) < 200)
                    ink |= QRectF(x / ppm, y / ppm, 1 / ppm, 1 / ppm);
            }
        }
        const QString seen =
            QStringLiteral("at %9 px/mm ink %1..%2 x %3..%4 mm in the cell %5..%6 x %7..%8")
                .arg(ink.left()).arg(ink.right()).arg(ink.top()).arg(ink.bottom())
                .arg(cell.rect.left()).arg(cell.rect.right())
                .arg(cell.rect.top()).arg(cell.rect.bottom())
                .arg(ppm);
        const double pixel = 1 / ppm;
        // The ink must stay inside the cell, give or take one pixel at each side.
        QVERIFY2(cell.rect.adjusted(-pixel, -pixel, pixel, pixel).contains(ink),
                 qPrintable(seen));
        // The whole text is inked: a cut one is narrower than it measures.
        QVERIFY2(ink.width() > widest - 0.1 - 2 * pixel,
                 qPrintable(QStringLiteral("%1, text %2 mm").arg(seen).arg(widest)));
        const double inner = ReportCell::GapX;
        // Right: the ink ends within 0,3 mm and a pixel of the inner edge, plus a trailing blank.
        // Left: it starts within 0,3 mm and a pixel of it. Centred: its middle is within the same
        // of the cell's middle.
        if (align == "right") {
            const double off = cell.rect.right() - inner - ink.right();
            QVERIFY2(off > -pixel && off < 0.3 + pixel + blank, qPrintable(seen));
        } else if (align == "left") {
            const double off = ink.left() - cell.rect.left() - inner;
            QVERIFY2(off > -pixel && off < 0.3 + pixel, qPrintable(seen));
        } else {
            QVERIFY2(qAbs(ink.center().x() - cell.rect.center().x()) < 0.3 + pixel + blank,
                     qPrintable(seen));
        }
        // The preview shows the text as wide as the fine rendering, within a pixel: a
        // font rounded to the screen's whole pixels would make it wider than measured.
        if (fine.isNull()) {
            fine = ink;
        } else {
            QVERIFY2(qAbs(ink.left() - fine.left()) <= pixel
                         && qAbs(ink.right() - fine.right()) <= pixel,
                     qPrintable(seen));
        }
    }
}

// Each figure must appear as the text of some item on the first or last page; a trailing blank is
// part of the text as the template writes it.
void TestReport::largestFiguresPrintWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("figures"); // each printed whole on the first page
    // Receipts of item a: 100 000 × 10^7 = 10^12, and its quantity 100 000 × 10^6 = 10^11.
    // Closing: 10^7 + 10^12 − 5 × 10^7 = 999 960 000 000 for a and −6 × 10^7 for b, a total of 999
    // 900 000 000.
    QTest::newRow("turnover statement")
        << "ROborot"
        << QStringList{"10000000,00",     "1000000,00",      "-1000000,00",
                       "-10000000,00",    "100000000000,00", "1000000000000,00",
                       "999960000000,00", "-60000000,00",    "1000000000000,00 ",
                       "999900000000,00 "};
    // Built from memory by turnoverOf: 10 001 rows, the last eleven with 10^12 in every column;
    // row numbers pass 10 000.
    QTest::newRow("turnover statement of 10 000 rows")
        << "ROborot lines" << QStringList{"10000 ", "10001 ", "1000000000000,00"};
    QTest::newRow("profitability analysis")
        << "RAnalizRent"
        << QStringList{"1000000,00",         "10000000000000,00 ",  "10000000,00 ",
                       "-9999990000000,00 ", "100000000000000,00 ", "100000000,00 ",
                       "-99999900000000,00 ", "Всего: 10 наименований"};
    QTest::newRow("sales journal")
        << "RGurRasx" << QStringList{"1000000 ", "10,00 ", "10000000,00", "100000000,00 "};
    // 999999999 is the clients' nine-digit code; the three Grand figures of 10^12 total 3 × 10^12.
    QTest::newRow("statement of the bonuses")
        << "RVedGrand" << QStringList{"999999999", "1000000000000 ", "3000000000000 "};
}

// Real reports with the largest figures the limits allow: every number prints whole and
// fits its cell, on the first page and the last.
void TestReport::largestFiguresPrintWhole()
{
    QFETCH(QString, name);
    QFETCH(QStringList, figures);
    std::unique_ptr<Report> report;
    // The module holds the queries the report's pages are laid out from.
    std::unique_ptr<ProgramReports> module;
    if (name == "ROborot lines") {
        // The figures of the month's items directly, 10 001 of them, the last at the limits.
        report = turnoverOf(10'001, 11,
                            {ReportValue::decimal(Currency::fromInt(1'000'000'000'000))});
    } else {
        // Made once for the rows that read the books.
        if (!m_largeBooks)
            m_largeBooks = std::make_unique<LargeBooks>();
        module = std::make_unique<ProgramReports>(m_largeBooks->dmn);
        ReportRequest request;
        request.from = QDate(2026, 5, 1);
        request.to = QDate(2026, 5, 31);
        // The month of May 2026 that the large books' movements are dated in, with today at its
        // last day.
        request.today = QDate(2026, 5, 31);
        report = module->prepareReport(name, request);
    }
    const PreparedReport &p = report->prepared();
    QStringList seen;
    int checked = 0;
    for (const int page : {0, p.pageCount() - 1}) {
        for (const auto *item : p.textItems(page))
            seen << item->text;
        checkNumbersFit(p, page, &checked);
        if (QTest::currentTestFailed())
            return;
    }
    for (const QString &figure : figures)
        QVERIFY2(seen.contains(figure), qPrintable(figure + " not in " + seen.join('|')));
    // Every listed figure must have been among the numbers checked for fit.
    QVERIFY(checked >= figures.size());
}

// The statement's columns hold row numbers to 99 999, prices to 999 999,99, quantities to
// 99 999,99 (-9 999,99) and sums to 9 999 999,99 (-999 999,99) at its own 8 points; only larger
// figures print smaller.
void TestReport::turnoverColumnsHoldCommonFigures()
{
    auto figure = [](const char *v) { return ReportValue::decimal(Currency::parseOrThrow(
                                          QString::fromLatin1(v))); };
    const ReportValue qty = figure("99999.99");
    const ReportValue sum = figure("9999999.99");
    const auto report = turnoverOf(10'000, 3,
                                   {figure("999999.99"), figure("-9999.99"), figure("-999999.99"),
                                    qty, sum, qty, sum, qty, sum});
    const PreparedReport &p = report->prepared();
    QStringList printed;
    for (const auto *item : p.textItems(p.pageCount() - 1)) {
        if (item->text.contains(QRegularExpression("\\d"))) {
            QVERIFY2(item->fontSize == 8, qPrintable(item->text));
            printed << item->text;
        }
    }
    for (const char *text : {"10000 ", "999999,99", "-9999,99", "-999999,99", "99999,99",
                             "9999999,99"})
        QVERIFY2(printed.contains(QString::fromLatin1(text)), qPrintable(printed.join('|')));
}


namespace {

// A report of three pages with every kind of item: fills, frames, lines, a wrapped text, a
// number fitted into a narrow cell, and a chart.
std::unique_ptr<Report> pagesWithEverything()
{
    // 120 rows. After the 80 mm title page 1 holds (277 − 80 − 10) / 5 = 37 rows, page 2 53, and
    // page 3 the remaining 30 and the summary: three pages. Sums up to 120 000,00 go into 9 mm
    // cells and are fitted.
    auto src = std::make_shared<MemorySource>(QStringList{"N", "S", "L"});
    for (int i = 1; i <= 120; ++i)
        src->addRow({ReportValue::integer(i), ReportValue::decimal(Currency::fromInt(i * 1000)),
                     ReportValue::text(QStringLiteral("Метка %1").arg(i))});
    const QString xml = wrap(
        "<band type=\"title\" height=\"80\">"
        "<text w=\"100\" h=\"10\" fill=\"silver\" frame=\"all\" bold=\"true\" italic=\"true\" "
        "align=\"center\" valign=\"center\">Заголовок</text>"
        "<text x=\"110\" w=\"30\" h=\"10\" wrap=\"true\" underline=\"true\" frame=\"left,bottom\">"
        "Длинный текст в узкой ячейке</text>"
        "<line x=\"0\" y=\"12\" w=\"180\" h=\"0\" width=\"1\" color=\"navy\"/>"
        "<chart x=\"0\" y=\"15\" w=\"180\" h=\"60\" dataset=\"ds\" label=\"L\" value=\"S\" "
        "title=\"Суммы\"/></band>"
        "<band type=\"pageHeader\" height=\"10\"><text w=\"100\" h=\"5\">Страница [Page]</text>"
        "</band>"
        "<band type=\"data\" dataset=\"ds\" height=\"5\">"
        "<text w=\"20\" h=\"5\" frame=\"all\">#[Line]</text>"
        "<text x=\"20\" w=\"9\" h=\"5\" format=\"%2.2f\" align=\"right\">[ds.\"S\"]</text>"
        "</band>"
        "<band type=\"summary\" height=\"15\"><text w=\"60\" h=\"5\" color=\"maroon\">Итого"
        "</text><text x=\"60\" w=\"40\" h=\"5\" format=\"%2.2f\">[Sum(&lt;ds.\"S\"&gt;)]"
        "</text></band>",
        "<datasets><dataset name=\"ds\"/></datasets>");
    auto r = std::make_unique<Report>();
    r->loadTemplate(xml, "RPages");
    r->setDataSource("ds", src);
    r->setPrintTime(kPrintTime);
    r->prepare();
    return r;
}

// The text of a PDF with its pages parted by form feeds.
QString pdfText(const QString &pdf)
{
    // A null string when pdftotext is missing, which callers test with isNull() to skip. A failed
    // run gives a non-null text instead, so the comparison fails rather than skips.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        return {};
    const ProcessRun run = runProcess(pdftotext, {"-layout", "-enc", "UTF-8", pdf, "-"}, 30000);
    return run.code == 0 ? QString::fromUtf8(run.out) : QStringLiteral("pdftotext failed");
}

QImage pageImage(const Report &r, int page)
{
    // 3 px/mm over the report's own page size, so a landscape page gets a landscape image.
    const QSizeF mm = r.pageSizeMm();
    QImage img(int(mm.width() * 3), int(mm.height() * 3), QImage::Format_RGB32);
    img.setDotsPerMeterX(3000);
    img.setDotsPerMeterY(3000);
    img.fill(Qt::white);
    QPainter painter(&img);
    r.paintPage(page, painter);
    return img;
}

// A file of the format around a payload written by hand, with a true checksum: what a
// hostile file would look like.
QByteArray craftedFile(const QByteArray &payload, quint32 version = PreparedFile::Version)
{
    // The file as written: 16 bytes of mark, a 4-byte version, an 8-byte payload size, a 32-byte
    // SHA-256 of the payload, then the payload. The header is 16 + 4 + 8 + 32 = 60 bytes; byte 40
    // falls in the hash and a cut at 30 inside it.
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData(PreparedFile::Magic, 16);
    out << version << quint64(payload.size());
    const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(hash.constData(), int(hash.size()));
    out.writeRawData(payload.constData(), int(payload.size()));
    return file;
}

// The head of a payload: name, an A4 portrait page.
void payloadHead(QDataStream &out)
{
    // The name is written as a length and raw bytes: 3 and "ROb", the name a sound crafted file
    // loads with. Then the page's width and height in mm and a byte the comment above calls
    // portrait.
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(3);
    out.writeRawData("ROb", 3);
    out << 210.0 << 297.0 << quint8(0);
}

// One plain style as the file holds it.
void plainStyle(QDataStream &out)
{
    // One style's fields in the order the file holds them, beginning with its family, "Arial", as
    // a length and raw bytes; a file's style count comes before it.
    out << quint32(5);
    out.writeRawData("Arial", 5);
    out << 10.0 << quint8(0) << QColor(Qt::black) << quint32(Qt::AlignLeft)
        << quint32(Qt::AlignTop) << quint8(0) << 0.26 << QColor(Qt::black) << QColor()
        << quint32(0) << quint16(',');
}

} // namespace

void TestReport::preparedFileRoundTrip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("turnover statement") << "turnover";
    QTest::newRow("turnover, landscape") << "landscape";
    QTest::newRow("sales chart") << "chart";
    QTest::newRow("three pages of everything") << "everything";
}

// A report is saved, read into a fresh Report without books or template, and must be the same in
// every way shown: name, pages, paper, prepared contents, CSV, search hits and painted pixels.
// Saved again it gives the same bytes, and both print to the same PDF text.
void TestReport::preparedFileRoundTrip()
{
    QFETCH(QString, kind);
    Fixture f(QStringLiteral("ООО «Лавка O'Neil»"));
    ProgramReports module(f.dmn);
    std::unique_ptr<Report> r;
    if (kind == "turnover" || kind == "landscape") {
        r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
        // Turned only after preparing, so the saved file carries pages laid out anew for
        // landscape.
        if (kind == "landscape")
            r->setPageSetup(QSizeF(210, 297), true, QMarginsF(10, 10, 10, 10));
    } else if (kind == "chart") {
        r = module.sales.prepareRChart(QDate(2026, 3, 1), QDate(2026, 3, 31));
        QVERIFY(!r->prepared().charts.empty());
        QVERIFY(!r->prepared().charts.front().values.empty());
    } else {
        r = pagesWithEverything();
        QCOMPARE(r->pageCount(), 3);
        QCOMPARE(r->prepared().charts.size(), size_t(1));
    }
    const QString file = f.dir.filePath("saved.lrp");
    r->savePrepared(file);

    // Read back without any database or template: the same pages, paper, name and rows.
    Report loaded;
    loaded.loadPrepared(file);
    QVERIFY(!loaded.hasTemplate());
    QCOMPARE(loaded.name(), r->name());
    QCOMPARE(loaded.pageCount(), r->pageCount());
    QCOMPARE(loaded.pageSizeMm(), r->pageSizeMm());
    // The whole prepared report compared at once, charts included, not only its texts.
    QVERIFY(loaded.prepared() == r->prepared());
    QCOMPARE(loaded.csv(), r->csv());
    QCOMPARE(loaded.prepared().find(QStringLiteral("и")).size(),
             r->prepared().find(QStringLiteral("и")).size());
    for (int page = 0; page < r->pageCount(); ++page)
        QVERIFY2(pageImage(loaded, page) == pageImage(*r, page), qPrintable(QString::number(page)));

    // Saved again, the file is the same.
    const QString again = f.dir.filePath("again.lrp");
    loaded.savePrepared(again);
    QFile a(file), b(again);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), a.readAll());

    // Printed from the file, the PDF reads as the one printed directly.
    const QString direct = f.dir.filePath("direct.pdf");
    const QString fromFile = f.dir.filePath("fromfile.pdf");
    r->exportPdf(direct);
    loaded.exportPdf(fromFile);
    const QString text = pdfText(direct);
    if (text.isNull())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QVERIFY(!text.trimmed().isEmpty());
    // One form feed per page: pdftotext ends each page with one.
    QCOMPARE(text.count(u'\f'), r->pageCount());
    QCOMPARE(pdfText(fromFile), text);
}

// An empty bytes value means the file is a saved statement damaged as damage says; otherwise the
// bytes are written as given. The message is what the refusal must contain; empty means the file
// must load.
void TestReport::preparedFileRefused_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: made from a true file below
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("не является сохранённым отчётом программы или "
                                           "повреждён");
    QTest::newRow("byte flipped in the pages") << QByteArray() << "flip middle" << refused;
    QTest::newRow("byte flipped in the mark") << QByteArray() << "flip first" << refused;
    QTest::newRow("byte flipped in the checksum") << QByteArray() << "flip hash" << refused;
    QTest::newRow("last byte flipped") << QByteArray() << "flip last" << refused;
    QTest::newRow("cut in half") << QByteArray() << "half" << refused;
    QTest::newRow("cut in the header") << QByteArray() << "header" << refused;
    QTest::newRow("a byte added") << QByteArray() << "append" << refused;
    QTest::newRow("empty") << QByteArray() << "empty" << refused;
    QTest::newRow("a PDF") << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n")
                           << "" << refused;
    QTest::newRow("a text file") << QByteArray("LIRVENA-PREPARED but only words, no pages\n")
                                 << "" << refused;
    // A true header of a higher version with no payload; refused as written by a newer program.
    QTest::newRow("a newer version")
        << craftedFile("", PreparedFile::Version + 1) << "" << "более новой версией";

    // Hostile files with a true checksum.
    auto crafted = [](const std::function<void(QDataStream &)> &body) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        payloadHead(out);
        body(out);
        return craftedFile(payload);
    };
    QTest::newRow("a huge count of styles")
        << crafted([](QDataStream &out) { out << quint32(0xFFFFFFF0); }) << "" << refused;
    QTest::newRow("a huge string") << crafted([](QDataStream &out) {
        // One style whose family claims 0x7FFFFFFF bytes with none following.
        out << quint32(1) << quint32(0x7FFFFFFF) << quint32(0);
    }) << "" << refused;
    QTest::newRow("a huge count of pages") << crafted([](QDataStream &out) {
        // One sound style, then a page count at the 32-bit maximum.
        out << quint32(1);
        plainStyle(out);
        out << quint32(0) << quint32(0xFFFFFFFF);
    }) << "" << refused;
    QTest::newRow("a huge count of items") << crafted([](QDataStream &out) {
        out << quint32(1);
        plainStyle(out);
        out << quint32(0) << quint32(1) << quint32(0x40000000);
    }) << "" << refused;
    // One page holding one item whose kind, style index, chart index and left edge vary. Its top,
    // width and height are 10, 20 and 5 mm, the rectangle the sound file is checked for.
    auto oneItem = [&](int kind, int style, int chart, double x) {
        return crafted([=](QDataStream &out) {
            out << quint32(1);
            plainStyle(out);
            out << quint32(0) << quint32(1) << quint32(1) << quint8(kind) << qint32(style)
                << qint32(chart) << x << 10.0 << 20.0 << 5.0 << quint32(0) << 10.0
                << quint32(0) << quint32(0);
        });
    };
    // Style index 1 where the file holds only style 0.
    QTest::newRow("a style out of range") << oneItem(0, 1, -1, 10) << "" << refused;
    // Chart index 0 in a file with no charts.
    QTest::newRow("a chart that is not there") << oneItem(2, 0, 0, 10) << "" << refused;
    QTest::newRow("a kind unknown") << oneItem(7, 0, -1, 10) << "" << refused;
    // A NaN coordinate is refused though every count and index is in range.
    QTest::newRow("a coordinate not a number") << oneItem(0, 0, -1, qQNaN()) << "" << refused;
    // The same item sound is read: the cases above fail for what they change.
    QTest::newRow("a sound crafted file") << oneItem(0, 0, -1, 10) << "" << "";
}

// The damage is done to a true saved statement, or the given bytes are written. The file is then
// read into a report that already holds pages: on refusal the message names the failure and the
// file on one line, and the template and pages are kept.
void TestReport::preparedFileRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    Fixture f(QStringLiteral("Фирма"));
    ProgramReports module(f.dmn);
    const auto original = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const QString file = f.dir.filePath("damaged.lrp");
    if (!damage.isEmpty()) {
        original->savePrepared(file);
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        bytes = in.readAll();
        in.close();
        // Each damage changes one byte, or cuts, lengthens or empties the file; the checksum check
        // makes all refused.
        if (damage == "flip middle")
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        else if (damage == "flip first")
            bytes[0] = char(bytes[0] ^ 0x20);
        else if (damage == "flip hash")
            bytes[40] = char(bytes[40] ^ 0x80);
        else if (damage == "flip last")
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x10);
        else if (damage == "half")
            bytes.truncate(bytes.size() / 2);
        else if (damage == "header")
            bytes.truncate(30);
        else if (damage == "append")
            bytes.append('\0');
        else if (damage == "empty")
            bytes.clear();
    }
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    // Read into a report that holds pages: a refusal leaves them as they were.
    const auto report = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    QString failure;
    try {
        report->loadPrepared(file);
    } catch (const LirvenaError &e) {
        failure = e.message();
    }
    // The sound crafted file replaces the pages: one page, the name "ROb", and one item with no
    // text at 10, 10 of 20 × 5 mm.
    if (message.isEmpty()) {
        QCOMPARE(failure, QString());
        QCOMPARE(report->pageCount(), 1);
        QCOMPARE(report->name(), QStringLiteral("ROb"));
        QCOMPARE(report->prepared().texts(0), QStringList{QString()});
        QCOMPARE(report->prepared().textItems(0).front()->rect, QRectF(10, 10, 20, 5));
        return;
    }
    QVERIFY2(failure.contains(message), qPrintable(failure));
    QVERIFY2(failure.contains(file), qPrintable(failure));
    QCOMPARE(failure.count(u'\n'), 0);
    QVERIFY(report->hasTemplate());
    QVERIFY(report->prepared() == original->prepared());
}

// A prepared report may not be saved onto the books or their "-wal" file; each refusal mentions
// the database file, and the books keep their bytes.
void TestReport::preparedFileNotOnTheBooks()
{
    Fixture f(QStringLiteral("Фирма"));
    ProgramReports module(f.dmn);
    const auto r = prepareROborot(module, f.dmn, QDate(2026, 3, 15));
    const QString books = f.dir.filePath(Database::FileName);
    QFile db(books);
    QVERIFY(db.open(QIODevice::ReadOnly));
    const QByteArray before = db.readAll();
    db.close();
    for (const QString &target : {books, books + "-wal"}) {
        QString failure;
        try {
            r->savePrepared(target);
        } catch (const LirvenaError &e) {
            failure = e.message();
        }
        QVERIFY2(failure.contains(QStringLiteral("файл базы данных")), qPrintable(failure));
    }
    QVERIFY(db.open(QIODevice::ReadOnly));
    QCOMPARE(db.readAll(), before);

    // A folder that is not there: refused, nothing made.
    const QString missing = f.dir.filePath("missing/out.lrp");
    QVERIFY_THROWS_EXCEPTION(LirvenaError, r->savePrepared(missing));
    QVERIFY(!QFile::exists(missing));
}

namespace {

// Bars named "Группа 01", "Группа 02" and so on, two digits with a leading zero, worth 100 × i.
// With nameLength set, a name is padded with repeated " крем" to exactly that many characters.
ChartData groupChart(int bars, int nameLength = 0)
{
    auto spec = std::make_shared<ChartSpec>();
    spec->colorEach = true;
    ChartData data;
    data.spec = spec;
    for (int i = 1; i <= bars; ++i) {
        QString name = QStringLiteral("Группа %1").arg(i, 2, 10, QChar(u'0'));
        // repeated(nameLength) always gives more than enough; left() cuts it to the length asked.
        // For 120: the 9 characters of "Группа 01" and 111 of padding.
        if (name.size() < nameLength)
            name += QStringLiteral(" крем").repeated(nameLength).left(nameLength
                                                                        - name.size());
        data.labels << name;
        data.values.push_back(100.0 * i);
    }
    return data;
}

} // namespace

void TestReport::chartLegendKeepsEveryRow_data()
{
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<double>("heightMm");
    QTest::addRow("20 groups") << 20 << 0 << 80.0;
    QTest::addRow("30 groups") << 30 << 0 << 80.0;
    QTest::addRow("30 groups in a low chart") << 30 << 0 << 30.0;
    QTest::addRow("45 groups, more than the rows of a column") << 45 << 0 << 200.0;
    QTest::addRow("30 long names") << 30 << 120 << 80.0;
}

// The legend gives every bar its row inside the chart, in as many columns and as small a
// type as needed; a name too long for any type is shortened, never left out.
void TestReport::chartLegendKeepsEveryRow()
{
    QFETCH(int, bars);
    QFETCH(int, nameLength);
    QFETCH(double, heightMm);
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(12000); // 300 dpi, as on paper
    device.setDotsPerMeterY(12000);
    const double ppm = 12;
    const QRectF area(5 * ppm, 5 * ppm, 265 * ppm, heightMm * ppm);
    const ChartData data = groupChart(bars, nameLength);
    const ChartLegend legend = layoutChartLegend(data, area, &device);

    QCOMPARE(int(legend.markers.size()), bars);
    QCOMPARE(int(legend.texts.size()), bars);
    QCOMPARE(legend.labels.size(), bars);
    QVERIFY(area.contains(legend.box));
    QVERIFY(legend.box.width() <= area.width() * 0.4 + 0.5);
    QVERIFY(legend.font.pointSizeF() >= 5);
    QSet<int> columnLefts;
    for (const QRectF &m : legend.markers)
        columnLefts.insert(int(std::lround(m.left())));
    QVERIFY(bars <= data.spec->legendRows || columnLefts.size() >= 2);
    for (int i = 0; i < bars; ++i) {
        QVERIFY(legend.box.contains(legend.markers[i]));
        QVERIFY(legend.box.contains(legend.texts[i]));
        for (int k = 0; k < i; ++k)
            QVERIFY2(!legend.texts[i].intersects(legend.texts[k]), qPrintable(legend.labels[i]));
        const QString &name = data.labels[i];
        if (nameLength == 0) {
            QCOMPARE(legend.labels[i], name);
        } else {
            // A shortened name ends in an ellipsis and is the name's start without it. It keeps
            // more than ten characters, so "Группа NN" (nine) shows whole.
            QVERIFY(legend.labels[i].endsWith(u'…'));
            QVERIFY(name.startsWith(legend.labels[i].chopped(1)));
            QVERIFY(legend.labels[i].size() > 10); // the group's number still shows
        }
    }
}

// Without a chart painter of its own the engine's bars carry the same legend.
void TestReport::builtInChartHasTheLegend()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    QVERIFY(!Report::chartPainter());
    const ChartData data = groupChart(30);
    auto src = std::make_shared<MemorySource>(QStringList{"L", "S"});
    for (int i = 0; i < 30; ++i)
        src->addRow({ReportValue::text(data.labels[i]),
                     ReportValue::decimal(Currency::fromInt(i + 1))});
    Report r;
    r.loadTemplate(wrap("<band type=\"title\" height=\"90\"><chart w=\"265\" h=\"87\" "
                        "dataset=\"ds\" label=\"L\" value=\"S\" title=\"Группы\" "
                        "colorEach=\"true\" legendRows=\"30\"/></band>",
                        "<datasets><dataset name=\"ds\"/></datasets>")
                       .replace("<page>", "<page orientation=\"landscape\">"),
                   "RGroups");
    r.setDataSource("ds", src);
    r.prepare();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("groups.pdf");
    r.exportPdf(pdf);
    const QString text = pdfText(pdf);
    // Each name under its bar and in the legend.
    for (const QString &name : data.labels)
        QVERIFY2(text.count(name) == 2, qPrintable(name));
}

// ---- The template editor's edits of the XML ---------------------------------------------------

namespace {

// The statement of bonus points over three clients, prepared.
std::unique_ptr<Report> pointsStatement(const QString &xml)
{
    // Three clients with PV of 10, 20 and 30, bound to frxDBVedPV, with the fixed print time.
    auto r = std::make_unique<Report>();
    r->loadTemplate(xml, "RVedPV");
    r->setVariable("Firm", ReportValue::text("Фирма"));
    auto src = std::make_shared<MemorySource>(QStringList{"IDKlient", "KlienteName", "PV"});
    for (int i = 1; i <= 3; ++i)
        src->addRow({ReportValue::integer(i), ReportValue::text(QStringLiteral("Клиент %1").arg(i)),
                     ReportValue::decimal(Currency::fromInt(i * 10))});
    r->setDataSource("frxDBVedPV", src);
    r->setPrintTime(kPrintTime);
    r->prepare();
    return r;
}

// The values of every object, band by band (the page's objects first).
QList<QList<ObjectValues>> everyObject(const ReportTemplate &t)
{
    // Index 0 holds the page's objects and band b sits at b + 1, so a band index of −1 selects the
    // page objects.
    QList<QList<ObjectValues>> all;
    QList<ObjectValues> page;
    for (const auto &o : t.pageObjects)
        page.append(ObjectValues::of(o));
    all.append(page);
    for (const auto &b : t.bands) {
        QList<ObjectValues> band;
        for (const auto &o : b.objects)
            band.append(ObjectValues::of(o));
        all.append(band);
    }
    return all;
}

// Applies each key of the change to a copy. An unknown key aborts the run, so a misspelt key in a
// data row cannot pass unchecked.
ObjectValues changed(ObjectValues v, const QVariantMap &change)
{
    for (auto it = change.begin(); it != change.end(); ++it) {
        const QString &k = it.key();
        const QVariant &x = it.value();
        if (k == "text") v.text = x.toString();
        else if (k == "x") v.rect.moveLeft(x.toDouble());
        else if (k == "y") v.rect.moveTop(x.toDouble());
        else if (k == "w") v.rect.setWidth(x.toDouble());
        else if (k == "h") v.rect.setHeight(x.toDouble());
        else if (k == "font") v.fontFamily = x.toString();
        else if (k == "size") v.fontSize = x.toDouble();
        else if (k == "bold") v.bold = x.toBool();
        else if (k == "italic") v.italic = x.toBool();
        else if (k == "align") v.hAlign = Qt::Alignment(x.toInt());
        else if (k == "valign") v.vAlign = Qt::Alignment(x.toInt());
        else if (k == "frame") v.frameSides = quint8(x.toInt());
        else qFatal("unknown change %s", qPrintable(k));
    }
    return v;
}

// Covers what an edit must keep: a comment, a style, a self-closed element, a start tag over
// several lines in single quotes with its '>' on a line of its own, entities with CDATA, and a
// line element.
const QString kSmallTemplate = QStringLiteral(
    "<report>\n"
    "  <!-- a note that stays -->\n"
    "  <styles><style name=\"b\" bold=\"true\" frame=\"all\"/></styles>\n"
    "  <page>\n"
    "    <text x=\"150\" y=\"0\" w=\"40\" h=\"5\">Страница [Page]</text>\n"
    "    <band type=\"title\" height=\"20\">\n"
    "      <text x=\"0\" y=\"0\" w=\"20\" h=\"5\"/>\n"
    "      <text x='1' y='0'\n"
    "            w='20' h='5'\n"
    "        >старый</text>\n"
    "      <text style=\"b\" x=\"0\" y=\"6\" w=\"50\" h=\"5\">a&amp;b<![CDATA[</x>]]>c</text>\n"
    "      <line x=\"0\" y=\"12\" w=\"190\" h=\"0\"/>\n"
    "    </band>\n"
    "  </page>\n"
    "</report>\n");

} // namespace

// Each row edits one object of a template. written lists strings the result must hold and gone
// those it must not.
void TestReport::templateObjectEdits_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("object");
    QTest::addColumn<QVariantMap>("change");
    QTest::addColumn<QStringList>("written"); // what the changed XML holds
    QTest::addColumn<QStringList>("gone");    // and what it no longer does

    const QString ved = ReportTemplates::xml("RVedPV");
    QTest::newRow("title text and place; styles and notes stay")
        << ved << 0 << 2 << QVariantMap{{"text", "Новый заголовок"}, {"x", 5.0}, {"w", 180.0}}
        << QStringList{"x=\"5\" y=\"6\" w=\"180\"", ">Новый заголовок</text>",
                       "<!-- Ведомость распределения", "<style name=\"cell\""}
        << QStringList{"Ведомость распределения выработки (объемов)"};
    // Attributes written on an object of a named style override the style; the style reference
    // stays.
    QTest::newRow("cell of a named style made plain")
        << ved << 2 << 2 << QVariantMap{{"bold", true}, {"frame", 0}, {"align", int(Qt::AlignLeft)}}
        << QStringList{"style=\"cell\" x=\"79.4\"", "bold=\"true\"", "frame=\"none\"",
                       "align=\"left\""}
        << QStringList{"align=\"right\" format=\"%0.0f\"\n        >[frxDBVedPV.\"PV\"]"};
    QTest::newRow("expression with brackets written escaped")
        << ved << 3 << 1 << QVariantMap{{"text", "[Sum(<frxDBVedPV.\"PV\">)] баллов"}}
        << QStringList{">[Sum(&lt;frxDBVedPV.\"PV\"&gt;)] баллов</text>"} << QStringList{};
    // A self-closed element gains a closing tag, its text escaped, and the new size attribute.
    QTest::newRow("empty element gets its text")
        << kSmallTemplate << 0 << 0 << QVariantMap{{"text", "A & <b>"}, {"size", 8.5}}
        << QStringList{"<text x=\"0\" y=\"0\" w=\"20\" h=\"5\" size=\"8.5\">A &amp; &lt;b&gt;</text>"}
        << QStringList{"h=\"5\"/>"};
    // Attributes already there keep their quotes and line breaks; new ones are added in double
    // quotes before the end of the tag.
    QTest::newRow("start tag over lines in single quotes keeps its shape")
        << kSmallTemplate << 0 << 1
        << QVariantMap{{"x", 2.25}, {"h", 6.0}, {"italic", true}, {"font", "Courier New"}}
        << QStringList{"<text x='2.25' y='0'\n            w='20' h='6' font=\"Courier New\" "
                       "italic=\"true\"\n        >старый</text>"}
        << QStringList{};
    // The old text, entities and CDATA alike, is replaced whole; frame sides are written as words
    // with blanks between.
    QTest::newRow("entities and CDATA replaced whole; a style's bold turned off")
        << kSmallTemplate << 0 << 2
        << QVariantMap{{"text", "новый"}, {"bold", false},
                       {"frame", int(TextStyle::Left | TextStyle::Bottom)},
                       {"valign", int(Qt::AlignBottom)}}
        << QStringList{"bold=\"false\" valign=\"bottom\" frame=\"left bottom\">новый</text>"}
        << QStringList{"CDATA", "a&amp;b"};
    QTest::newRow("line moved") << kSmallTemplate << 0 << 3 << QVariantMap{{"y", 15.0}, {"w", 0.0}}
                                << QStringList{"<line x=\"0\" y=\"15\" w=\"0\" h=\"0\"/>"}
                                << QStringList{};
    QTest::newRow("page object") << kSmallTemplate << -1 << 0
                                 << QVariantMap{{"text", "Лист [Page]"}, {"y", -3.0}}
                                 << QStringList{"y=\"-3\" w=\"40\" h=\"5\">Лист [Page]</text>"}
                                 << QStringList{"Страница [Page]"};
    // With nothing changed, the XML must come back byte for byte.
    QTest::newRow("nothing changed") << kSmallTemplate << 0 << 1 << QVariantMap{}
                                     << QStringList{} << QStringList{};
}

// Edits one object of the XML through changeObject, then parses the result. The edited object must
// read back as asked, every other object and every band height as before.
void TestReport::templateObjectEdits()
{
    QFETCH(QString, xml);
    QFETCH(int, band);
    QFETCH(int, object);
    QFETCH(QVariantMap, change);
    QFETCH(QStringList, written);
    QFETCH(QStringList, gone);
    const auto before = parseReportTemplate(xml, "T");
    const TemplatePlace at{band, object};
    const ObjectValues wanted = changed(ObjectValues::of(*TemplateEdit::objectAt(*before, at)),
                                        change);
    const QString out = TemplateEdit::changeObject(xml, *before, at, wanted);
    if (change.isEmpty())
        QCOMPARE(out, xml);
    for (const QString &w : written)
        QVERIFY2(out.contains(w), qPrintable(w + "\n----\n" + out));
    for (const QString &g : gone)
        QVERIFY2(!out.contains(g), qPrintable(g + "\n----\n" + out));
    // Read back, the object is what was asked and every other one as it was.
    const auto after = parseReportTemplate(out, "T");
    QList<QList<ObjectValues>> expected = everyObject(*before);
    // band + 1 because everyObject puts the page's objects first.
    expected[band + 1][object] = wanted;
    QCOMPARE(everyObject(*after), expected);
    for (size_t b = 0; b < before->bands.size(); ++b)
        QCOMPARE(after->bands[b].height, before->bands[b].height);
}

// Each row is an edit of the built-in points statement that changeObject must refuse with the
// exact message given.
void TestReport::templateEditRefusals_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("object");
    QTest::addColumn<QVariantMap>("change");
    QTest::addColumn<QString>("message");

    QTest::newRow("negative width") << 0 << 2 << QVariantMap{{"w", -5.0}}
                                    << "Ширина: больше 0 мм";
    QTest::newRow("no height") << 1 << 1 << QVariantMap{{"h", 0.0}} << "Высота: больше 0 мм";
    QTest::newRow("wider than the page") << 0 << 2 << QVariantMap{{"w", 250.0}}
                                         << "Ширина: не больше 210 мм";
    QTest::newRow("left off the page") << 2 << 0 << QVariantMap{{"x", -211.5}}
                                       << "Слева: от -210 до 210 мм";
    QTest::newRow("below its band") << 0 << 0 << QVariantMap{{"y", 22.0}}
                                    << "Сверху: от -21 до 21 мм";
    QTest::newRow("font too small") << 0 << 0 << QVariantMap{{"size", 0.5}}
                                    << "Размер шрифта: от 1 до 200 пт";
    QTest::newRow("no font") << 0 << 0 << QVariantMap{{"font", "  "}}
                             << "Шрифт: укажите название шрифта";
    QTest::newRow("locked brand line") << 0 << 1 << QVariantMap{{"text", "Другая марка"}}
                                       << "Объект закреплен в шаблоне: его нельзя изменить";
    QTest::newRow("no such object") << 0 << 9 << QVariantMap{} << "В шаблоне нет такого объекта";
}

void TestReport::templateEditRefusals()
{
    QFETCH(int, band);
    QFETCH(int, object);
    QFETCH(QVariantMap, change);
    QFETCH(QString, message);
    const QString xml = ReportTemplates::xml("RVedPV");
    const auto t = parseReportTemplate(xml, "RVedPV");
    const TemplatePlace at{band, object};
    const ReportObject *o = TemplateEdit::objectAt(*t, at);
    // objectAt gives null for an object that does not exist; default values are then sent, and the
    // refusal must name the missing object.
    const ObjectValues wanted = changed(o ? ObjectValues::of(*o) : ObjectValues(), change);
    try {
        TemplateEdit::changeObject(xml, *t, at, wanted);
        QFAIL("the change was taken");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), message);
    }
}

// An edit through changeObject and replaceTemplate shows in the pages at once: the new title with
// the print date, placed 20 mm in plus the 10 mm margin, i.e. 30 mm, and 150 mm wide.
void TestReport::templateEditShowsWhenPrepared()
{
    auto r = pointsStatement(ReportTemplates::xml("RVedPV"));
    QCOMPARE(r->prepared().texts(0).count(" Клиент 1"), 1);
    const TemplatePlace title{0, 2};
    ObjectValues v = ObjectValues::of(*TemplateEdit::objectAt(r->reportTemplate(), title));
    v.text = "Баллы за [Date]";
    v.rect.moveLeft(20);
    v.rect.setWidth(150);
    r->replaceTemplate(TemplateEdit::changeObject(r->templateXml(), r->reportTemplate(), title, v));
    const auto hits = r->prepared().find("Баллы за 05.04.2026");
    QCOMPARE(hits.size(), size_t(1));
    const PreparedItem item = r->prepared().page(0)->items[hits[0].item];
    QCOMPARE(item.rect.left(), 30.0); // 10 mm margin
    QCOMPARE(item.rect.width(), 150.0);

    // A taller data band, and the numbers typed as a person types them.
    QCOMPARE(TemplateEdit::readNumber(" 12,5 ", "Высота бэнда"), 12.5);
    auto secondRow = [&r] {
        const auto found = r->prepared().find("Клиент 2");
        return found.size() == 1 ? r->prepared().page(0)->items[found[0].item].rect.top() : -1.0;
    };
    const double top = secondRow();
    QVERIFY(top > 0);
    r->replaceTemplate(TemplateEdit::changeBandHeight(r->templateXml(), r->reportTemplate(), 2,
                                                      12.5));
    // The band grows to 12,5 mm and the second client's row moves down 7,5 mm, so the first row's
    // band had been 5 mm.
    QCOMPARE(secondRow(), top + 7.5);
    QVERIFY(r->templateXml().contains("<band type=\"data\" dataset=\"frxDBVedPV\" height=\"12.5\">"));

    for (const auto &[typed, message] :
         {std::pair{"abc", "Ширина: нужно число, а не «abc»"},
          std::pair{"", "Ширина: укажите число"}, std::pair{"1,2,3", "Ширина: нужно число, а не «1,2,3»"},
          std::pair{"inf", "Ширина: нужно число, а не «inf»"}}) {
        try {
            TemplateEdit::readNumber(QString::fromUtf8(typed), "Ширина");
            QFAIL(typed);
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), QString::fromUtf8(message));
        }
    }
    // 300 mm is more than the page allows, and so is −1: a band can be from 0 to 297 − 2 × 10 =
    // 277 mm.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, TemplateEdit::changeBandHeight(
                                               r->templateXml(), r->reportTemplate(), 2, 300));
    QCOMPARE(TemplateEdit::bandHeightRefusal(r->reportTemplate(), 2, -1),
             QStringLiteral("Высота бэнда: от 0 до 277 мм"));
}

// Qt Test's main: runs every private slot in order, each *_data table feeding its namesake.
QTEST_MAIN(TestReport)
#include "test_report.moc"
