// The data grid and the message-box prompter, offscreen, over a real temporary database;
// the progress window of long work; the base of the program's windows.
#include "ui/busyprogress.h"
#include "ui/dbgrid.h"
#include "ui/filedialogs.h"
#include "ui/gridheader.h"
#include "ui/lirvenawindow.h"
#include "ui/messageboxprompter.h"
#include "ui/modalrun.h"
#include "ui/numberedit.h"
#include "ui/russiantexts.h"

#include "core/limits.h"
#include "core/longoperation.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/schema.h"
#include "support/scriptedprompter.h"
#include "support/xlsxread.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Column titles of the goods list, two-level where the goods window has them.
std::vector<GridColumn> goodsColumns()
{
    // Each entry gives the field, the title and the designed width. A '|' splits a title into an
    // upper group line and a lower column line, so the two Остатки columns share one upper cell.
    return {
        {QStringLiteral("NameSklad"), QStringLiteral("Наименование"), 150},
        {QStringLiteral("EdIzm"), QStringLiteral("Ед Изм"), 50},
        {QStringLiteral("PriceSklad"), QStringLiteral("Цена реализ."), 80},
        {QStringLiteral("OstKolVo"), QStringLiteral("Остатки на 1-е |Кол."), 70},
        {QStringLiteral("OstSum"), QStringLiteral("Остатки на 1-е |Сумма"), 70},
        {QStringLiteral("PV"), QStringLiteral("Объем"), 60},
        {QStringLiteral("PriceZakup"), QStringLiteral("Цена закуп."), 80},
        {QStringLiteral("Proizved"), QStringLiteral("Производитель"), 120},
    };
}

// Lets queued work run: the delegate commits an editor's text after the key event, and the grid
// shows refusals once the event that caused them is over.
void settle()
{
    // Three passes, so that events posted while earlier ones were handled also get to run before
    // the test checks.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A press, a release and a double-click, as a real double-click arrives.
void doubleClick(QWidget *w, const QPoint &at)
{
    // QMouseEvent takes both local and global positions; the global one comes from the widget so
    // that handlers that map positions see one consistent point.
    const QPointF global = w->mapToGlobal(QPointF(at));
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                           QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // Press and double-click report the left button as held, releases report none, as the
        // button state of a real double-click does.
        const Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton
                                                                       : Qt::LeftButton;
        QMouseEvent e(t, QPointF(at), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // The key code is Key_unknown and the character travels only as the event's text, so the
        // receiver must go by the text; this holds for Cyrillic letters as well.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Visual position v maps to the logical column shown there, so a moved section shows up as a
// change in this order.
QStringList visualTitles(const QHeaderView *h)
{
    QStringList out;
    for (int v = 0; v < h->count(); ++v)
        out << h->model()->headerData(h->logicalIndex(v), Qt::Horizontal).toString();
    return out;
}

// What a layout restore may change, to compare before and after.
struct LayoutSnapshot {
    QStringList order;
    QList<int> widths;
    QList<bool> visible;
    QList<int> dropRows;
    QList<int> dropWidths;
    int marker = -1;
    int rowHeight = 0;
    int rowLines = 0;

    static LayoutSnapshot of(const DBGrid &g)
    {
        LayoutSnapshot s;
        s.order = visualTitles(g.horizontalHeader());
        for (int c = 0; c < g.model()->columnCount(); ++c) {
            // A hidden column records -1 instead of its width, so two snapshots agree on hidden
            // columns whatever width they keep underneath.
            s.widths << (g.isColumnHidden(c) ? -1 : g.columnWidth(c));
            s.visible << g.isColumnVisible(c);
            s.dropRows << g.dropDownRows(c);
            s.dropWidths << g.dropDownWidth(c);
        }
        s.marker = g.gridHeader()->sortMarkerSection();
        s.rowHeight = g.rowHeight();
        s.rowLines = g.rowLines();
        return s;
    }
    // Every field must match; layoutRoundTrip compares fields one by one instead, so a failure
    // there names the field that differs.
    bool operator==(const LayoutSnapshot &o) const
    {
        return order == o.order && widths == o.widths && visible == o.visible
               && dropRows == o.dropRows && dropWidths == o.dropWidths && marker == o.marker
               && rowHeight == o.rowHeight && rowLines == o.rowLines;
    }
};

// What the windows' base asked of a window, counted.
struct WindowCalls {
    int placed = 0;
    int anew = 0;
    int restored = 0;
    int asked = 0;
    // The answer queryClose gives; a test sets it to false to refuse the close.
    bool mayClose = true;
};

// Wraps a window base class and counts each hook the base calls, so a test can check how many
// times each happened.
template <class Base>
class ProbeWindow : public Base
{
public:
    WindowCalls calls;

protected:
    void placeOnFirstShow() override
    {
        ++calls.placed;
        // The base's own placement still runs, so the centring can be checked afterwards.
        Base::placeOnFirstShow();
    }
    void shownAnew() override { ++calls.anew; }
    void restored() override { ++calls.restored; }
    bool queryClose() override
    {
        ++calls.asked;
        return calls.mayClose;
    }
};

} // namespace

class TestUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void headerGrouping_data();
    void headerGrouping();
    void headerDrawsMergedCell();
    void frozenColumnsStay();
    void frozenCellEditsInOverlay();
    void titleClickSorts();
    void incrementalSearch_data();
    void incrementalSearch();
    void searchResetsOnCursorMove();
    void editPostedWhenRowLeft_data();
    void editPostedWhenRowLeft();
    void openingEditorAloneChangesNothing();
    void overlongTextRefused();
    void badNumberRefused();
    void postRowWritesNow();
    void sharedCursor();
    void deleteKeepsNextRowCurrent_data();
    void deleteKeepsNextRowCurrent();
    void lookupDropDown_data();
    void lookupDropDown();
    void layoutRoundTrip();
    void layoutGarbageIgnored_data();
    void layoutGarbageIgnored();
    void layoutMissingEntriesKeepDesign();
    void columnsFitWidestValue();
    void columnsFitWhenOpenedLater();
    void rowHeightAndLines();
    void rowIndicatorFollowsCursor();
    void modelUnderGrid();
    void exportToExcel();
    void modalGivesFocusBack_data();
    void modalGivesFocusBack();
    void messageBoxes_data();
    void messageBoxes();
    void qtTextsInRussian();
    void fileDialogShowsColumnsWhole();
    void numberEditsTakeOnlyDigits();
    void progressOfLongWork();
    void windowBase_data();
    void windowBase();

private:
    std::unique_ptr<DBGrid> makeGrid(int width = 400);
    QString dbText(qint64 id, const QString &column);
    int rowOf(const QString &name) const;

    // Declared in the order they are built; cleanup resets them in reverse, since the dataset was
    // built on the database and the database file sits in the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Dataset> m_ds;
    // A member, so it lives through every test function; init empties its queue and log each time.
    ScriptedPrompter m_prompter;
};

// Each test function gets a new database file in a new temporary directory, six goods rows, an
// open dataset over them and the scripted prompter installed.
void TestUi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = std::make_unique<Database>();
    m_db->open(m_dir->filePath(QString::fromLatin1(Database::FileName)),
               Database::Mode::CreateNew);
    Schema::create(*m_db);
    struct Item {
        const char *name, *unit;
        qint64 price, ost, zakup;
        const char *maker;
    };
    // Money and quantities are raw fixed-point values at 10000 per unit: 1500000 shows as 150 and
    // 30000 as 3, as the export test reads them back.
    const Item items[] = {
        {"Шампунь", "шт", 1500000, 30000, 900000, "Вердина"},
        {"Крем", "шт", 1200000, 50000, 700000, "Альфа"},
        {"Бальзам", "уп", 2050000, 0, 1500000, "Вердина"},
        {"Кремний", "уп", 900000, 120000, 500000, "Бета"},
        {"Гель", "л", 1250000, 10000, 800000, "Альфа"},
        {"Витамины", "уп", 3100000, 70000, 2000000, "Гамма"},
    };
    // OstSum is 0 and PV 10000 in every row; only the fields listed in the items vary.
    for (const Item &i : items)
        m_db->exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, EdIzm, PriceSklad, OstKolVo, "
                                  "OstSum, PV, PriceZakup, Proizved) VALUES "
                                  "(:n, :u, :p, :o, 0, 10000, :z, :m)"),
                   {{QStringLiteral("n"), QString::fromUtf8(i.name)},
                    {QStringLiteral("u"), QString::fromUtf8(i.unit)},
                    {QStringLiteral("p"), i.price},
                    {QStringLiteral("o"), i.ost},
                    {QStringLiteral("z"), i.zakup},
                    {QStringLiteral("m"), QString::fromUtf8(i.maker)}});
    m_ds = std::make_unique<Dataset>(*m_db, QStringLiteral("ADOTMatSklad"));
    m_ds->setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
    m_ds->open();
    // Leaves from the previous test function would otherwise answer or pollute this one.
    m_prompter.answers.clear();
    m_prompter.shown.clear();
    Prompter::install(&m_prompter);
}

void TestUi::cleanup()
{
    // Uninstalled first, so nothing that runs while the dataset is destroyed reaches a prompter.
    Prompter::install(nullptr);
    m_ds.reset();
    m_db.reset();
    m_dir.reset();
}

// The height of 200 keeps only a few rows on screen. Key clicks need the window active, but a
// window that never becomes active only gives a warning here.
std::unique_ptr<DBGrid> TestUi::makeGrid(int width)
{
    auto grid = std::make_unique<DBGrid>();
    grid->setDataset(m_ds.get(), goodsColumns());
    grid->resize(width, 200);
    grid->show();
    grid->activateWindow();
    if (!QTest::qWaitForWindowActive(grid.get()))
        qWarning("grid not active");
    return grid;
}

// Reads the table directly, bypassing the dataset's edit buffer, so it shows what is stored rather
// than what is being typed.
QString TestUi::dbText(qint64 id, const QString &column)
{
    return m_db
        ->scalar(QStringLiteral("SELECT %1 FROM MatSklad WHERE IDMatSklad = :id").arg(column),
                 {{QStringLiteral("id"), id}})
        .toString();
}

// Rows are searched by name because row numbers depend on the dataset's order; -1 when the name is
// absent.
int TestUi::rowOf(const QString &name) const
{
    for (int r = 0; r < m_ds->rowCount(); ++r)
        if (m_ds->value(r, QStringLiteral("NameSklad")).toString() == name)
            return r;
    return -1;
}

// ---- Header ----------------------------------------------------------------------------------

void TestUi::headerGrouping_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<int>("groupBreak");
    // Per column: first and last visual index of its merged cell, -1 -1 without a group.
    QTest::addColumn<QList<int>>("spans");

    // Three titles and six values: each column has a pair, and -1 -1 means no merged cell.
    QTest::newRow("no groups") << QStringList{"A", "B", "C"} << QList<int>{} << -1
                               << QList<int>{-1, -1, -1, -1, -1, -1};
    // The middle two share "Приход", so both report the span from visual 1 to visual 2.
    QTest::newRow("pair in the middle")
        << QStringList{"A", "Приход|Кол.", "Приход|Сумма", "B"} << QList<int>{} << -1
        << QList<int>{-1, -1, 1, 2, 1, 2, -1, -1};
    QTest::newRow("two groups side by side")
        << QStringList{"Приход|Кол.", "Приход|Сумма", "Расход|Кол.", "Расход|Сумма"}
        << QList<int>{} << -1 << QList<int>{0, 1, 0, 1, 2, 3, 2, 3};
    // Equal group names separated by another column do not merge; each becomes a one-column group
    // with its own merged cell.
    QTest::newRow("same group not adjacent")
        << QStringList{"G|x", "A", "G|y"} << QList<int>{} << -1
        << QList<int>{0, 0, -1, -1, 2, 2};
    // "Остатки на 1-е " with a trailing blank and "Остатки на 1-е" without one count as different
    // groups, since group names are compared as written.
    QTest::newRow("trailing blank makes another group")
        << QStringList{"Остатки на 1-е |Кол.", "Остатки на 1-е|Сумма"} << QList<int>{} << -1
        << QList<int>{0, 0, 1, 1};
    // With A hidden, the two G columns meet on screen, and the span runs from visual 0 to 2 across
    // the hidden position.
    QTest::newRow("merges across a hidden column")
        << QStringList{"G|x", "A", "G|y"} << QList<int>{1} << -1
        << QList<int>{0, 2, -1, -1, 0, 2};
    // A group break at 2 cuts the run: x and y merge over 0..1, and z stands alone at 2.
    QTest::newRow("split at the frozen edge")
        << QStringList{"G|x", "G|y", "G|z"} << QList<int>{} << 2
        << QList<int>{0, 1, 0, 1, 2, 2};
}

void TestUi::headerGrouping()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, hidden);
    QFETCH(int, groupBreak);
    QFETCH(QList<int>, spans);

    // Two rows, so the view has cells under the header.
    QStandardItemModel model(2, int(titles.size()));
    model.setHorizontalHeaderLabels(titles);
    QTableView view;
    auto *header = new GridHeader(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    // Widths of 50, 60, 70 and so on differ, so summing the wrong sections gives a wrong total.
    for (int c = 0; c < titles.size(); ++c)
        view.setColumnWidth(c, 50 + 10 * c);
    for (int c : hidden)
        view.setColumnHidden(c, true);
    // -1 in the data means no break.
    header->setGroupBreak(groupBreak);
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    bool anyGroup = false;
    for (int c = 0; c < titles.size(); ++c) {
        const auto span = header->groupSpan(c);
        QCOMPARE(span.first, spans[2 * c]);
        QCOMPARE(span.second, spans[2 * c + 1]);
        if (span.first < 0) {
            QVERIFY(header->groupRect(c).isEmpty());
            continue;
        }
        anyGroup = true;
        // The merged cell covers exactly the sections of the span, upper half only.
        int width = 0;
        // A hidden section counts as zero width: in the hidden-column row the span 0..2 sums 50 +
        // 0 + 70 = 120.
        for (int v = span.first; v <= span.second; ++v)
            width += header->sectionSize(header->logicalIndex(v));
        const QRect r = header->groupRect(c);
        QCOMPARE(r.left(), header->sectionViewportPosition(header->logicalIndex(span.first)));
        QCOMPARE(r.width(), width);
        // The merged cell fills only the upper half of the header; each section keeps its own
        // title below.
        QCOMPARE(r.height(), header->height() / 2);
    }
    QCOMPARE(header->hasTwoLevels(), anyGroup);

    // Two-level titles take twice the height of single-level ones.
    QStandardItemModel plain(1, 2);
    plain.setHorizontalHeaderLabels({"A", "B"});
    QTableView plainView;
    auto *plainHeader = new GridHeader(&plainView);
    plainView.setHorizontalHeader(plainHeader);
    plainView.setModel(&plain);
    if (anyGroup)
        QVERIFY(header->sizeHint().height() >= 2 * plainHeader->sizeHint().height() - 2);
    else
        QCOMPARE(header->sizeHint().height(), plainHeader->sizeHint().height());
}

void TestUi::headerDrawsMergedCell()
{
    // Group "G" over two sections, then a plain title. At a height inside the upper level
    // but above any text, the boundary between the two grouped sections shows no separator,
    // while the lower level has one there.
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"G|a", "G|b", "C"});
    QTableView view;
    auto *header = new GridHeader(&view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    for (int c = 0; c < 3; ++c)
        view.setColumnWidth(c, 80);
    view.resize(400, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The header is painted into an image so that separator lines can be checked pixel by pixel.
    const QImage img = header->grab().toImage();
    // The last pixel column of section 0, where a separator would be drawn.
    const int boundary = header->sectionViewportPosition(1) - 1; // right edge of section 0
    // Two pixels from the top is inside the upper level but above any title text.
    const int upperY = 2;
    const int lowerY = header->height() / 2 + 2;
    const QColor upperEdge = img.pixelColor(boundary, upperY);
    const QColor upperInside = img.pixelColor(boundary - 10, upperY);
    const QColor lowerEdge = img.pixelColor(boundary, lowerY);
    const QColor lowerInside = img.pixelColor(boundary - 10, lowerY);
    // The same colour at the boundary and 10 px to its left means no separator is drawn in the
    // merged upper cell.
    QCOMPARE(upperEdge, upperInside);
    QVERIFY(lowerEdge != lowerInside);
    // The plain title's section has its separator on both levels.
    const int plainEdge = header->sectionViewportPosition(2) - 1;
    QVERIFY(img.pixelColor(plainEdge, upperY) != img.pixelColor(plainEdge - 10, upperY));
}

// ---- Frozen columns --------------------------------------------------------------------------

void TestUi::frozenColumnsStay()
{
    // At 360 px the columns cannot all fit, so the grid must scroll sideways.
    auto grid = makeGrid(360);
    grid->setFrozenColumns(2);
    QTableView *frozen = grid->frozenView();
    QVERIFY(frozen);
    QVERIFY(frozen->isVisible());
    // The overlay is a second view that shows only the frozen columns and hides the rest.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        QCOMPARE(frozen->isColumnHidden(c), c >= 2);
    const int frozenWidth = grid->columnWidth(0) + grid->columnWidth(1);
    QCOMPARE(frozen->width(), frozenWidth);
    // The overlay sits flush with the left edge of the grid's viewport, covering the first
    // columns.
    QCOMPARE(frozen->geometry().left(), grid->viewport()->geometry().left());

    QScrollBar *h = grid->horizontalScrollBar();
    QVERIFY(h->maximum() > 0);
    h->setValue(h->maximum());
    // The grid itself has scrolled, which is what makes the checks on the overlay meaningful.
    QVERIFY(grid->horizontalHeader()->offset() > 0);
    // The overlay does not scroll sideways: its first column is still at its left edge.
    QCOMPARE(frozen->horizontalHeader()->offset(), 0);
    QCOMPARE(frozen->visualRect(grid->model()->index(0, 0)).left(), 0);
    QCOMPARE(frozen->width(), frozenWidth);

    // It does scroll up and down with the grid.
    grid->setRowHeight(60);
    // Row height changes update the scroll range through queued work.
    settle();
    QVERIFY(grid->verticalScrollBar()->maximum() >= 2);
    grid->verticalScrollBar()->setValue(2);
    QCOMPARE(frozen->verticalScrollBar()->value(), 2);
    QCOMPARE(frozen->rowAt(0), grid->rowAt(0));

    // A cell reached with the keyboard is never left under the overlay.
    h->setValue(0);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    // From column 1, six Right presses reach column 7, the last of eight; each step must leave the
    // current cell scrolled clear of the overlay.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(grid.get(), Qt::Key_Right);
        QVERIFY(grid->visualRect(grid->currentIndex()).left() >= frozenWidth);
    }
    // Columns 0 and 1 are drawn in the overlay, so only columns from 2 on are checked; six presses
    // lead back from 7 to 1.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(grid.get(), Qt::Key_Left);
        if (grid->currentIndex().column() >= 2)
            QVERIFY(grid->visualRect(grid->currentIndex()).left() >= frozenWidth);
    }
    QCOMPARE(grid->currentIndex().column(), 1);

    // A group never spans the frozen edge; "Остатки на 1-е" sits at positions 3 and 4.
    grid->setFrozenColumns(4);
    QCOMPARE(grid->gridHeader()->groupSpan(3), std::make_pair(3, 3));
    QCOMPARE(grid->gridHeader()->groupSpan(4), std::make_pair(4, 4));
    grid->setFrozenColumns(0);
    QVERIFY(!frozen->isVisible());
    QCOMPARE(grid->gridHeader()->groupSpan(3), std::make_pair(3, 4));
}

void TestUi::frozenCellEditsInOverlay()
{
    auto grid = makeGrid(360);
    grid->setFrozenColumns(1);
    grid->setFocus();
    const QModelIndex idx = grid->model()->index(rowOf(QStringLiteral("Гель")), 0);
    grid->setCurrentIndex(idx);
    // Column 0 is frozen, so the editor must open in the overlay, the view where the cell is
    // actually visible.
    grid->edit(idx);
    auto *editor = qobject_cast<QLineEdit *>(grid->frozenView()->indexWidget(idx));
    QVERIFY(editor);
    QVERIFY(!grid->indexWidget(idx));
    editor->setText(QStringLiteral("Гель для душа"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    // Return commits the editor into the row's edit buffer; the row stays in editing until the
    // cursor leaves it.
    QCOMPARE(m_ds->state(), Dataset::State::Edit);
    // Focus returns to the grid, so the arrow key below moves the cursor rather than acting on the
    // overlay.
    QVERIFY(grid->hasFocus());
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM MatSklad WHERE "
                                         "NameSklad = 'Гель для душа'")).toInt(), 1);
}

// ---- Titles ----------------------------------------------------------------------------------

void TestUi::titleClickSorts()
{
    // At 800 px every title is on screen and can be clicked.
    auto grid = makeGrid(800);
    // The sort is cleared so that the first click must give ascending order.
    m_ds->setSort(QString());
    // The grid only reports the click; sorting happens because this connection calls toggleSort,
    // as a window would.
    connect(grid.get(), &DBGrid::titleClicked, grid.get(),
            [g = grid.get()](int column, const QString &) { g->toggleSort(column); });
    QSignalSpy clicks(grid.get(), &DBGrid::titleClicked);
    const int price = grid->columnOfField(QStringLiteral("PriceSklad"));
    const int unit = grid->columnOfField(QStringLiteral("EdIzm"));
    grid->setTitleClickable(unit, false);
    QHeaderView *header = grid->horizontalHeader();
    auto click = [&](int column) {
        // Ten pixels into the section and four above the header's bottom edge, which is inside the
        // column's own title whether or not it has a group line above.
        const QPoint at(header->sectionViewportPosition(column) + 10, header->height() - 4);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    auto prices = [&] {
        QList<qint64> out;
        for (int r = 0; r < m_ds->rowCount(); ++r)
            out << m_ds->value(r, QStringLiteral("PriceSklad")).value<Currency>().raw();
        return out;
    };

    click(price);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.last().at(1).toString(), QStringLiteral("PriceSklad"));
    QCOMPARE(m_ds->sortField(), QStringLiteral("PriceSklad"));
    QVERIFY(m_ds->sortAscending());
    QList<qint64> up = prices();
    QVERIFY(std::is_sorted(up.begin(), up.end()));
    QCOMPARE(grid->gridHeader()->sortMarkerSection(), price);
    QCOMPARE(grid->gridHeader()->sortMarkerOrder(), Qt::AscendingOrder);

    // A second click on the same title reverses the order.
    click(price);
    QVERIFY(!m_ds->sortAscending());
    QList<qint64> down = prices();
    QVERIFY(std::is_sorted(down.rbegin(), down.rend()));
    QCOMPARE(grid->gridHeader()->sortMarkerOrder(), Qt::DescendingOrder);

    // A title that is not clickable says nothing and sorts nothing.
    click(unit);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(m_ds->sortField(), QStringLiteral("PriceSklad"));

    // The marker follows the dataset when someone else sorts it.
    m_ds->setSort(QStringLiteral("NameSklad"));
    QCOMPARE(grid->gridHeader()->sortMarkerSection(), 0);
    m_ds->setSort(QString());
    QCOMPARE(grid->gridHeader()->sortMarkerSection(), -1);
}

// ---- Incremental search ----------------------------------------------------------------------

void TestUi::incrementalSearch_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedSearch");

    // Matching is on the start of the text without regard to case, so "к" finds Крем.
    QTest::newRow("first letter") << "NameSklad" << "к" << 0 << "Крем" << "к";
    QTest::newRow("case ignored") << "NameSklad" << "К" << 0 << "Крем" << "К";
    QTest::newRow("longer prefix") << "NameSklad" << "кремн" << 0 << "Кремний" << "кремн";
    // Backspace removes the last letter, "кремн" becomes "крем", and the search goes back to the
    // first match of the shorter text.
    QTest::newRow("backspace goes back") << "NameSklad" << "кремн" << 1 << "Крем" << "крем";
    // "г" finds Гель; "х" matches nothing, so it is dropped, and both the row and the search text
    // stay at "г".
    QTest::newRow("no match keeps the found row")
        << "NameSklad" << "гх" << 0 << "Гель" << "г";
    // A money column is searched by its shown text: with 125,00 for Гель and 120,00 for Крем, "12"
    // stops at Гель first and "120" narrows to Крем.
    QTest::newRow("number column by shown text") << "PriceSklad" << "12" << 0 << "Гель"
                                                 << "12";
    QTest::newRow("number prefix narrows") << "PriceSklad" << "120" << 0 << "Крем" << "120";
    // Erasing every letter empties the search and leaves the cursor where it was.
    QTest::newRow("all erased stays") << "NameSklad" << "ш" << 1 << "Шампунь" << "";
}

void TestUi::incrementalSearch()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedSearch);

    auto grid = makeGrid(800);
    grid->setFocus();
    // The search runs over the field of the current column, so the cursor is placed in that column
    // first.
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOfField(field)));
    QCOMPARE(m_ds->currentRow(), 0);
    typeText(grid.get(), typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(grid.get(), Qt::Key_Backspace);
    QCOMPARE(m_ds->text(QStringLiteral("NameSklad")), expectedName);
    // The grid's current row must follow the dataset's cursor to the found record.
    QCOMPARE(grid->currentIndex().row(), m_ds->currentRow());
    QCOMPARE(grid->searchText(), expectedSearch);
    QVERIFY(!grid->isEditing()); // typing searched, it did not edit
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
}

void TestUi::searchResetsOnCursorMove()
{
    auto grid = makeGrid(800);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // "в" jumps to Витамины.
    typeText(grid.get(), QStringLiteral("в"));
    QCOMPARE(m_ds->text(QStringLiteral("NameSklad")), QStringLiteral("Витамины"));
    // Escape empties the search text.
    QTest::keyClick(grid.get(), Qt::Key_Escape);
    QVERIFY(grid->searchText().isEmpty());

    typeText(grid.get(), QStringLiteral("ш"));
    QCOMPARE(grid->searchText(), QStringLiteral("ш"));
    // Any cursor move empties the search text too.
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QVERIFY(grid->searchText().isEmpty());
    // A fresh search starts from the top again, not from where the last one ended.
    typeText(grid.get(), QStringLiteral("к"));
    QCOMPARE(m_ds->text(QStringLiteral("NameSklad")), QStringLiteral("Крем"));

    // A pause resets too; with a zero pause the reset comes as soon as events run.
    grid->setSearchResetInterval(0);
    typeText(grid.get(), QStringLiteral("р"));
    // No events ran between the two letters, so "р" extends the search to "кр".
    QCOMPARE(grid->searchText(), QStringLiteral("кр"));
    settle();
    QVERIFY(grid->searchText().isEmpty());
    // After the reset "б" starts a new search, which finds Бальзам.
    typeText(grid.get(), QStringLiteral("б"));
    QCOMPARE(grid->searchText(), QStringLiteral("б"));
    QCOMPARE(m_ds->text(QStringLiteral("NameSklad")), QStringLiteral("Бальзам"));

    // With the search off, typing starts editing the cell.
    grid->setIncrementalSearch(false);
    typeText(grid.get(), QStringLiteral("x"));
    QVERIFY(grid->isEditing());
}

// ---- Editing ---------------------------------------------------------------------------------

void TestUi::editPostedWhenRowLeft_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("text") << "EdIzm" << "кг" << "кг";
    // A comma decimal is accepted: 99,5 is stored raw as 99.5 × 10000 = 995000.
    QTest::newRow("currency with comma") << "PriceSklad" << "99,5" << "995000";
    // An emptied text cell reads back from the table as an empty string.
    QTest::newRow("text emptied") << "Proizved" << "" << "";
}

void TestUi::editPostedWhenRowLeft()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    auto grid = makeGrid(800);
    grid->setFocus();
    const int row = rowOf(QStringLiteral("Крем"));
    const QModelIndex idx = grid->model()->index(row, grid->columnOfField(field));
    grid->setCurrentIndex(idx);
    const qint64 id = m_ds->currentRowId();
    const QString before = dbText(id, field);
    // F2 opens the editor on the current cell; the editor is then found as the cell's index
    // widget.
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(idx));
    QVERIFY(editor);
    editor->setText(typed);
    // Return commits the text into the row's buffer and closes the editor.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    // Still on the row: the change is in the row's edit buffer, not in the database.
    QCOMPARE(m_ds->state(), Dataset::State::Edit);
    QCOMPARE(dbText(id, field), before);
    // Leaving the row posts it; Крем is not the last row, so Down moves to row + 1.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    QCOMPARE(m_ds->currentRow(), row + 1);
    QCOMPARE(dbText(id, field), stored);
    // A plain edit raises no question and no message.
    QVERIFY(m_prompter.shown.empty());
}

void TestUi::openingEditorAloneChangesNothing()
{
    auto grid = makeGrid(800);
    grid->setFocus();
    const QModelIndex idx = grid->model()->index(1, grid->columnOfField("PriceSklad"));
    grid->setCurrentIndex(idx);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(idx));
    QVERIFY(editor);
    // Return on an unchanged editor commits nothing, so the row never enters editing.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    // A text cell's editor takes no more than the column holds.
    const QModelIndex name = grid->model()->index(1, 0);
    grid->setCurrentIndex(name);
    QTest::keyClick(grid.get(), Qt::Key_F2);
    editor = qobject_cast<QLineEdit *>(grid->indexWidget(name));
    QVERIFY(editor);
    // 150 is the name column's limit, the same figure the refusal message names in the next test.
    QCOMPARE(editor->maxLength(), 150);
}

void TestUi::overlongTextRefused()
{
    auto grid = makeGrid(800);
    grid->setFocus();
    const int row = rowOf(QStringLiteral("Бальзам"));
    const QModelIndex idx = grid->model()->index(row, 0);
    grid->setCurrentIndex(idx);
    const qint64 id = m_ds->currentRowId();
    // Pasted or set by code, past the editor's limit: the database refuses it on posting.
    QVERIFY(grid->model()->setData(idx, QString(151, u'ж')));
    // Leaving the row tries to post it: the error is shown, the cursor stays and the row stays in
    // editing.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    settle();
    QCOMPARE(m_prompter.shown.size(), size_t(1));
    QCOMPARE(m_prompter.shown[0].kind, Prompter::Kind::Error);
    QVERIFY(m_prompter.shown[0].text
                == QStringLiteral("Поле «Наименование» не может быть длиннее 150 символов"));
    QCOMPARE(m_ds->currentRow(), row);
    QCOMPARE(grid->currentIndex().row(), row);
    QCOMPARE(m_ds->state(), Dataset::State::Edit);
    QCOMPARE(dbText(id, QStringLiteral("NameSklad")), QStringLiteral("Бальзам"));

    // A mouse click on another row is refused the same way.
    const QRect other = grid->visualRect(grid->model()->index(row + 2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, other.center());
    settle();
    // The click tries to post as well and is refused with a second message.
    QCOMPARE(m_prompter.shown.size(), size_t(2));
    QCOMPARE(grid->currentIndex().row(), row);
    QCOMPARE(m_ds->currentRow(), row);

    // Escape gives the row up; then the cursor moves freely and nothing was stored.
    QTest::keyClick(grid.get(), Qt::Key_Escape);
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    QCOMPARE(grid->model()->data(idx).toString(), QStringLiteral("Бальзам"));
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QCOMPARE(m_ds->currentRow(), row + 1);
    // The move after Escape posts nothing, so no third message appears.
    QCOMPARE(m_prompter.shown.size(), size_t(2));
    QCOMPARE(dbText(id, QStringLiteral("NameSklad")), QStringLiteral("Бальзам"));
    // No name over 150 characters reached the table by any path.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM MatSklad WHERE "
                                         "length(NameSklad) > 150")).toInt(), 0);
}

void TestUi::badNumberRefused()
{
    auto grid = makeGrid(800);
    grid->setFocus();
    const int row = rowOf(QStringLiteral("Гель"));
    const QModelIndex idx = grid->model()->index(row, grid->columnOfField("PriceSklad"));
    grid->setCurrentIndex(idx);
    const qint64 id = m_ds->currentRowId();
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(idx));
    QVERIFY(editor);
    editor->setText(QStringLiteral("12,5abc"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Called twice: the refusal is shown only after the event that caused it is over, and showing
    // it queues more work.
    settle();
    settle();
    QCOMPARE(m_prompter.shown.size(), size_t(1));
    QCOMPARE(m_prompter.shown[0].kind, Prompter::Kind::Error);
    // The field named by its column title, not by its name in the table.
    QCOMPARE(m_prompter.shown[0].text,
             QStringLiteral("«12,5abc» не является правильным числом для поля «Цена реализ.»"));
    // The old value stays, 1250000 raw shown as 125,00.
    QCOMPARE(grid->model()->data(idx).toString(), QStringLiteral("125,00"));
    QTest::keyClick(grid.get(), Qt::Key_Down);
    // Leaving the row stores the value unchanged.
    QCOMPARE(dbText(id, QStringLiteral("PriceSklad")), QStringLiteral("1250000"));
    QCOMPARE(m_prompter.shown.size(), size_t(1));
}

void TestUi::postRowWritesNow()
{
    auto grid = makeGrid(800);
    grid->setFocus();
    const QModelIndex unit = grid->model()->index(0, grid->columnOfField("EdIzm"));
    grid->setCurrentIndex(unit);
    const qint64 id = m_ds->currentRowId();
    // An open editor's text is part of the row.
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(unit));
    QVERIFY(editor);
    editor->setText(QStringLiteral("компл"));
    // postRow first commits the open editor's text, then writes the row.
    QVERIFY(grid->postRow());
    QVERIFY(!grid->isEditing());
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    QCOMPARE(dbText(id, QStringLiteral("EdIzm")), QStringLiteral("компл"));

    // A refusal is shown at once and the row stays in editing.
    QVERIFY(grid->model()->setData(unit, QString(11, u'ш')));
    QVERIFY(!grid->postRow());
    // postRow shows the refusal itself and returns false.
    QCOMPARE(m_prompter.shown.size(), size_t(1));
    QCOMPARE(m_ds->state(), Dataset::State::Edit);
    QCOMPARE(dbText(id, QStringLiteral("EdIzm")), QStringLiteral("компл"));
    // Nothing pending: nothing to say.
    m_ds->cancel();
    QVERIFY(grid->postRow());
    QCOMPARE(m_prompter.shown.size(), size_t(1));
}

void TestUi::sharedCursor()
{
    // Both grids sit on the one dataset, so they share its cursor.
    auto a = makeGrid(500);
    auto b = makeGrid(500);
    a->setFocus();
    // Moving in one grid moves the dataset's cursor, and the other grid follows.
    a->setCurrentIndex(a->model()->index(3, 1));
    QCOMPARE(m_ds->currentRow(), 3);
    QCOMPARE(b->currentIndex().row(), 3);

    // The other grid keeps its own column.
    b->setCurrentIndex(b->model()->index(3, 2));
    b->setFocus();
    QTest::keyClick(b.get(), Qt::Key_Down);
    QCOMPARE(m_ds->currentRow(), 4);
    QCOMPARE(a->currentIndex().row(), 4);
    QCOMPARE(a->currentIndex().column(), 1);

    // A move made by code reaches both grids.
    m_ds->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам"));
    QCOMPARE(a->currentIndex().row(), m_ds->currentRow());
    QCOMPARE(b->currentIndex().row(), m_ds->currentRow());

    // An edit made in one grid is posted when the other one moves the cursor.
    const qint64 id = m_ds->currentRowId();
    // setData through a's model puts the row in editing; moving with b then posts it.
    QVERIFY(a->model()->setData(a->model()->index(m_ds->currentRow(), 1), QStringLiteral("кг")));
    QTest::keyClick(b.get(), Qt::Key_Down);
    QCOMPARE(dbText(id, QStringLiteral("EdIzm")), QStringLiteral("кг"));
    QCOMPARE(a->currentIndex().row(), m_ds->currentRow());

    // Re-sorting keeps both grids on the same record.
    m_ds->setSort(QStringLiteral("PriceSklad"), false);
    QCOMPARE(a->currentIndex().row(), m_ds->currentRow());
    QCOMPARE(b->currentIndex().row(), m_ds->currentRow());
}

void TestUi::deleteKeepsNextRowCurrent_data()
{
    QTest::addColumn<int>("frozen");
    QTest::addColumn<int>("row");
    QTest::newRow("middle") << 0 << 2;
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 0 << 5;
    QTest::newRow("middle, frozen column") << 1 << 3;
    QTest::newRow("last, frozen column") << 1 << 5;
}

void TestUi::deleteKeepsNextRowCurrent()
{
    QFETCH(int, frozen);
    QFETCH(int, row);
    // Two grids on the dataset, as a window and its picker have.
    auto a = makeGrid(500);
    auto b = makeGrid(500);
    // Only grid a gets the overlay, so the two grids differ in how their rows are drawn.
    a->setFrozenColumns(frozen);
    QStringList names;
    for (int r = 0; r < m_ds->rowCount(); ++r)
        names << m_ds->value(r, QStringLiteral("NameSklad")).toString();
    a->setCurrentIndex(a->model()->index(row, 1));
    QCOMPARE(m_ds->currentRow(), row);
    m_ds->remove();
    names.removeAt(row);
    // The row that moves into the freed place, or the new last row when the last was removed: row
    // 5 of 6 gives min(5, 4) = 4.
    const int expected = std::min(row, int(names.size()) - 1);
    QCOMPARE(m_ds->currentRow(), expected);
    QCOMPARE(m_ds->text(QStringLiteral("NameSklad")), names.at(expected));
    QCOMPARE(a->currentIndex().row(), expected);
    QCOMPARE(b->currentIndex().row(), expected);
}

void TestUi::lookupDropDown_data()
{
    QTest::addColumn<int>("frozen");
    QTest::newRow("plain") << 0;
    QTest::newRow("frozen column") << 1;
}

void TestUi::lookupDropDown()
{
    QFETCH(int, frozen);
    // Three groups for the lookup; only Крем gets a group below.
    for (const auto &[id, name] : {std::pair{1, "Кремы"}, {2, "Шампуни"}, {3, "Витамины"}})
        m_db->exec(QStringLiteral("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (:i, :n)"),
                   {{QStringLiteral("i"), id}, {QStringLiteral("n"), QString::fromUtf8(name)}});
    m_db->exec(QStringLiteral("UPDATE MatSklad SET IDGroup = 1 WHERE NameSklad = 'Крем'"));
    Dataset groups(*m_db, QStringLiteral("ADOTSprGroup"));
    groups.setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    groups.open();
    // The lookup field is added while the dataset is closed and takes effect when it opens again.
    m_ds->close();
    // The field shows NameGroup from the groups dataset for the row whose IDGroup matches this
    // row's IDGroup.
    m_ds->addLookupField(QStringLiteral("NewNameGroup"), FieldType::Text,
                         QStringLiteral("IDGroup"), &groups, QStringLiteral("IDGroup"),
                         QStringLiteral("NameGroup"), 100);
    m_ds->open();
    std::vector<GridColumn> columns = goodsColumns();
    // The lookup column goes first, so one frozen column puts it in the overlay.
    columns.insert(columns.begin(),
                   {QStringLiteral("NewNameGroup"), QStringLiteral("Группа"), 90});
    DBGrid grid;
    grid.setDataset(m_ds.get(), columns);
    grid.setFrozenColumns(frozen);
    grid.resize(500, 200);
    grid.show();
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    QVERIFY(grid.isLookupColumn(0));
    QVERIFY(!grid.isLookupColumn(1));
    // Two rows at most are shown, so with three items the list is shorter than three rows.
    grid.setDropDownRows(0, 2);

    const int row = rowOf(QStringLiteral("Крем"));
    const QModelIndex cell = grid.model()->index(row, 0);
    QCOMPARE(cell.data().toString(), QStringLiteral("Кремы"));
    const qint64 id = m_ds->value(row, QStringLiteral("IDMatSklad")).toLongLong();
    grid.setCurrentIndex(cell);

    // Escape leaves the cell as it was.
    grid.edit(cell);
    auto *list = qobject_cast<QListWidget *>(grid.lookupPopup());
    QVERIFY(list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->count(), 3);
    // The list opens on the cell's current value.
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Кремы"));
    QVERIFY(list->height() < 3 * list->sizeHintForRow(0));
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    QVERIFY(!grid.lookupPopup());
    QCOMPARE(m_ds->state(), Dataset::State::Browse);

    // Choosing sets the key; the row is written when the cursor leaves it. A double-click
    // opens the list wherever the cell is shown.
    QTableView *view = frozen ? grid.frozenView() : &grid;
    doubleClick(view->viewport(), view->visualRect(cell).center());
    list = qobject_cast<QListWidget *>(grid.lookupPopup());
    QVERIFY(list);
    // Down from Кремы selects Шампуни, whose key is 2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    QVERIFY(!grid.lookupPopup());
    QCOMPARE(m_ds->state(), Dataset::State::Edit);
    QCOMPARE(cell.data().toString(), QStringLiteral("Шампуни"));
    // The table still holds 1 until the row is left.
    QCOMPARE(dbText(id, QStringLiteral("IDGroup")), QStringLiteral("1"));
    // The popup had the keyboard, so the grid must get it back before Down reaches it.
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(m_ds->state(), Dataset::State::Browse);
    QCOMPARE(dbText(id, QStringLiteral("IDGroup")), QStringLiteral("2"));
    QVERIFY(m_prompter.shown.empty());
}

// ---- Layout ----------------------------------------------------------------------------------

void TestUi::layoutRoundTrip()
{
    const QString ini = m_dir->filePath(QStringLiteral("BazaGrid.ini"));
    {
        // Keys left from before: the ones in BazaGrid must disappear on save, and the Grid group
        // must stay as it is.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("BazaGrid/Stale"), 1);
        s.setValue(QStringLiteral("BazaGrid/Gone/Width"), 33);
        s.setValue(QStringLiteral("Grid/Row"), QStringLiteral("18"));
    }
    LayoutSnapshot saved;
    {
        auto a = makeGrid();
        // PriceZakup, logical column 6, is moved to visual position 1.
        a->horizontalHeader()->moveSection(a->horizontalHeader()->visualIndex(6), 1);
        a->setColumnWidth(0, 210);
        a->setColumnWidth(2, 95);
        // Proizved is hidden.
        a->setColumnVisible(7, false);
        a->setDropDownRows(1, 12);
        a->setDropDownWidth(1, 240);
        // Column 2 is PriceSklad, sorted descending.
        a->sortByColumn(2, false);
        a->setRowHeight(22);
        a->setRowLines(2);
        saved = LayoutSnapshot::of(*a);
        QSettings s(ini, QSettings::IniFormat);
        a->saveLayout(s, QStringLiteral("BazaGrid"));
    }
    {
        QSettings s(ini, QSettings::IniFormat);
        QVERIFY(!s.contains(QStringLiteral("BazaGrid/Stale")));
        QVERIFY(!s.childGroups().isEmpty());
        s.beginGroup(QStringLiteral("BazaGrid"));
        QVERIFY(!s.childGroups().contains(QStringLiteral("Gone")));
        // One group per column, eight in all, with Gone removed.
        QCOMPARE(s.childGroups().size(), 8);
        s.endGroup();
        QCOMPARE(s.value(QStringLiteral("Grid/Row")).toString(), QStringLiteral("18"));
        // Values are written as text: the marker as "Desc" and visibility as "0".
        QCOMPARE(s.value(QStringLiteral("BazaGrid/PriceSklad/SortMarker")).toString(),
                 QStringLiteral("Desc"));
        QCOMPARE(s.value(QStringLiteral("BazaGrid/Proizved/Visible")).toString(),
                 QStringLiteral("0"));
    }
    // The sort is cleared, so the restore has to bring it back.
    m_ds->setSort(QString());
    auto b = makeGrid();
    // The fresh grid must differ from the saved state, or the restore below would prove nothing.
    QVERIFY(!(LayoutSnapshot::of(*b) == saved));
    QSettings s(ini, QSettings::IniFormat);
    b->restoreLayout(s, QStringLiteral("BazaGrid"));
    const LayoutSnapshot restored = LayoutSnapshot::of(*b);
    QCOMPARE(restored.order, saved.order);
    QCOMPARE(restored.widths, saved.widths);
    QCOMPARE(restored.visible, saved.visible);
    QCOMPARE(restored.dropRows, saved.dropRows);
    QCOMPARE(restored.dropWidths, saved.dropWidths);
    QCOMPARE(restored.marker, 2);
    QCOMPARE(restored.rowHeight, 22);
    QCOMPARE(restored.rowLines, 2);
    QCOMPARE(m_ds->sortField(), QStringLiteral("PriceSklad"));
    QVERIFY(!m_ds->sortAscending());
    // The hidden column's width came back too.
    b->setColumnVisible(7, true);
    QCOMPARE(b->columnWidth(7), b->fittedWidth(7)); // its default, as it was saved

    // Restoring without row metrics leaves them to the caller.
    auto c = makeGrid();
    // LayoutColumns restores the columns only; row height and lines keep their defaults of 15 and
    // 1.
    c->restoreLayout(s, QStringLiteral("BazaGrid"), DBGrid::LayoutColumns);
    QCOMPARE(c->rowHeight(), 15);
    QCOMPARE(c->rowLines(), 1);
    QCOMPARE(visualTitles(c->horizontalHeader()), saved.order);
}

void TestUi::layoutGarbageIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("width not a number") << "NameSklad/Width" << "wide";
    QTest::newRow("width zero") << "NameSklad/Width" << "0";
    QTest::newRow("width with unit") << "NameSklad/Width" << "120px";
    QTest::newRow("width list") << "NameSklad/Width" << "1,2";
    // Positions run from 0 to 7, so 8 is past the end.
    QTest::newRow("position past the end") << "EdIzm/Position" << "8";
    QTest::newRow("position negative") << "EdIzm/Position" << "-1";
    QTest::newRow("visible 2") << "Proizved/Visible" << "2";
    QTest::newRow("visible word") << "Proizved/Visible" << "no";
    QTest::newRow("marker unknown") << "PriceSklad/SortMarker" << "Sideways";
    QTest::newRow("drop-down rows zero") << "EdIzm/DropDownRows" << "0";
    QTest::newRow("drop-down width negative") << "EdIzm/DropDownWidth" << "-4";
    QTest::newRow("row height negative") << "RowHeight" << "-5";
    QTest::newRow("row height fraction") << "RowHeight" << "15.5";
    // Each row is a single bad entry; restoring it must change nothing at all.
    QTest::newRow("row height huge") << "RowHeight" << "100000";
    QTest::newRow("row lines zero") << "RowLines" << "0";
    QTest::newRow("empty") << "RowLines" << "";
}

void TestUi::layoutGarbageIgnored()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    m_ds->setSort(QString());
    auto grid = makeGrid();
    // A non-default width, so a fallback to defaults would show up in the snapshot.
    grid->setColumnWidth(0, 170);
    const LayoutSnapshot before = LayoutSnapshot::of(*grid);
    const QString ini = m_dir->filePath(QStringLiteral("garbage.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QString k = key;
        // QSettings stores a key's '/' in an INI file as '\', so the hand-written file has to use
        // the same form.
        k.replace(u'/', u'\\');
        f.write(QStringLiteral("[BazaGrid]\n%1=%2\n").arg(k, value).toUtf8());
    }
    QSettings s(ini, QSettings::IniFormat);
    grid->restoreLayout(s, QStringLiteral("BazaGrid"));
    QVERIFY(LayoutSnapshot::of(*grid) == before);
    QVERIFY(m_ds->sortField().isEmpty());
}

void TestUi::layoutMissingEntriesKeepDesign()
{
    const QString ini = m_dir->filePath(QStringLiteral("BazaGrid.ini"));
    {
        auto a = makeGrid();
        // Every width set to 44, which differs from each designed width.
        for (int c = 0; c < a->model()->columnCount(); ++c)
            a->setColumnWidth(c, 44);
        // NameSklad moves to the right end, so every other column shifts one place left.
        a->horizontalHeader()->moveSection(0, 7); // NameSklad to the right end
        QSettings s(ini, QSettings::IniFormat);
        a->saveLayout(s, QStringLiteral("BazaGrid"));
        // Two columns lose their entries; the restore must give them their default widths.
        s.remove(QStringLiteral("BazaGrid/PriceSklad"));
        s.remove(QStringLiteral("BazaGrid/Proizved"));
    }
    auto b = makeGrid();
    QSettings s(ini, QSettings::IniFormat);
    b->restoreLayout(s, QStringLiteral("BazaGrid"));
    QCOMPARE(b->columnWidth(2), b->fittedWidth(2)); // PriceSklad: its default width
    QCOMPARE(b->columnWidth(7), b->fittedWidth(7)); // Proizved: its default width
    // 120 is Proizved's designed width.
    QVERIFY(b->fittedWidth(7) >= 120);              // no narrower than designed
    QCOMPARE(b->columnWidth(0), 44);
    QCOMPARE(b->columnWidth(1), 44);
    // The saved order still applies to the columns with entries: NameSklad at 7 and EdIzm at 0.
    QCOMPARE(b->horizontalHeader()->visualIndex(0), 7);
    QCOMPARE(b->horizontalHeader()->visualIndex(1), 0);
    // An empty or absent section changes nothing at all.
    auto c = makeGrid();
    const LayoutSnapshot before = LayoutSnapshot::of(*c);
    // A section that does not exist changes nothing.
    c->restoreLayout(s, QStringLiteral("NoSuchSection"));
    QVERIFY(LayoutSnapshot::of(*c) == before);
}

// Without a saved layout a number column is as wide as the widest value it can hold: a sum as
// a month's total, a quantity by its own limit; every title whole.
void TestUi::columnsFitWidestValue()
{
    std::vector<GridColumn> columns = goodsColumns();
    // Column 3 is OstKolVo; widest tells the grid the largest value to allow room for.
    columns[3].widest = Limits::MaxQuantity; // OstKolVo
    DBGrid grid;
    grid.setDataset(m_ds.get(), columns);
    // The pixel width of a value in the same text the dataset shows for the field.
    const auto widthFor = [&](const QString &field, Currency value) {
        return grid.cellWidthFor(
            m_ds->displayTextOf(m_ds->fieldIndex(field), QVariant::fromValue(value)));
    };
    const int sum = grid.columnOfField(QStringLiteral("OstSum"));
    const Currency total = Currency::fromRaw(-(Limits::MaxSumWhole * Limits::MaxSumWhole
                                               * Currency::Scale - 1));
    QVERIFY(grid.columnWidth(sum) >= widthFor(QStringLiteral("OstSum"), total));
    QVERIFY(grid.columnWidth(sum) >= widthFor(QStringLiteral("OstSum"),
                                              Currency::fromRaw(123456789012345678)));
    const int qty = grid.columnOfField(QStringLiteral("OstKolVo"));
    QVERIFY(grid.columnWidth(qty) >= widthFor(QStringLiteral("OstKolVo"), -Limits::MaxQuantity));
    // Not wider than its widest value or its title needs.
    QCOMPARE(grid.columnWidth(qty),
             std::max(grid.titleWidthFor(qty),
                      widthFor(QStringLiteral("OstKolVo"),
                               Currency::fromRaw(-(Limits::MaxQuantity.raw() - 1)))));
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        QVERIFY2(grid.columnWidth(c) >= grid.titleWidthFor(c), qPrintable(QString::number(c)));

    // A group title over one column alone is whole too.
    columns[4].title = QStringLiteral("Приход|Сумма");
    DBGrid alone;
    alone.setDataset(m_ds.get(), columns);
    QVERIFY(alone.columnWidth(qty) > alone.horizontalHeader()->fontMetrics().horizontalAdvance(
                                         QStringLiteral("Остатки на 1-е ")));
}

// A grid set up over a closed dataset takes its number columns' widths from its known fields;
// a width restored from the layout file meanwhile stays when the dataset opens.
void TestUi::columnsFitWhenOpenedLater()
{
    const std::vector<GridColumn> columns = goodsColumns();
    DBGrid open;
    open.setDataset(m_ds.get(), columns);
    const int sum = open.columnOfField(QStringLiteral("OstSum"));
    const int price = open.columnOfField(QStringLiteral("PriceSklad"));
    const int opened = open.columnWidth(sum);
    // The widest sum needs more room than the designed width.
    QVERIFY(opened > columns[sum].width); // the widest sum needs more than was designed

    // Closed, the dataset still knows its fields, so the new grid can size its columns from them.
    m_ds->close();
    DBGrid later;
    later.setDataset(m_ds.get(), columns);
    // Its fields are known while it waits to be read, so the widths fit already.
    QCOMPARE(later.columnWidth(sum), opened);
    const QString ini = m_dir->filePath(QStringLiteral("later.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        // A width saved for PriceSklad, restored before the dataset opens.
        s.setValue(QStringLiteral("Grid/PriceSklad/Width"), 61);
    }
    QSettings s(ini, QSettings::IniFormat);
    later.restoreLayout(s, QStringLiteral("Grid"));
    m_ds->open();
    // Opening the dataset keeps the fitted width and the restored one alike.
    QCOMPARE(later.columnWidth(sum), opened);
    QCOMPARE(later.columnWidth(price), 61);
    // Later re-reads leave a width the user set alone.
    later.setColumnWidth(sum, opened + 7);
    // A re-read leaves a width the user set alone.
    m_ds->requery();
    QCOMPARE(later.columnWidth(sum), opened + 7);
}

void TestUi::rowHeightAndLines()
{
    auto grid = makeGrid();
    // A new grid starts at 15 px per row and one line per row.
    QCOMPARE(grid->rowHeight(), 15);
    QCOMPARE(grid->rowLines(), 1);
    QCOMPARE(grid->rowHeight(0), 15);
    grid->setRowHeight(24);
    for (int r = 0; r < m_ds->rowCount(); ++r)
        QCOMPARE(grid->rowHeight(r), 24);
    // Dragging one row's edge sizes them all.
    grid->verticalHeader()->resizeSection(2, 30);
    QCOMPARE(grid->rowHeight(), 30);
    QCOMPARE(grid->rowHeight(5), 30);
    grid->setRowHeight(15);
    grid->setRowLines(3);
    // Three lines need at least three times the font's line spacing, and word wrap turns on.
    QVERIFY(grid->rowHeight(0) >= 3 * grid->fontMetrics().lineSpacing());
    QVERIFY(grid->wordWrap());
    // Rows read after a re-query get the same height.
    m_ds->requery();
    // Rows read after a re-query get the same height as the rest.
    QCOMPARE(grid->rowHeight(m_ds->rowCount() - 1), grid->effectiveRowHeight());
}

void TestUi::rowIndicatorFollowsCursor()
{
    auto grid = makeGrid();
    QHeaderView *rows = grid->verticalHeader();
    // Dark pixels (the marker) inside a row's section of the indicator column.
    auto marks = [&](int row) {
        // The row header is painted into an image and its dark pixels are counted.
        const QImage img = rows->grab().toImage();
        const QRect r(0, rows->sectionViewportPosition(row), rows->width(),
                      rows->sectionSize(row));
        int dark = 0;
        // Two pixels in from every edge, so the section's border lines are not counted.
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 2; x < r.right() - 1; ++x)
                dark += qGray(img.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    };
    m_ds->setCurrentRow(2);
    QVERIFY(marks(2) > 0);
    QCOMPARE(marks(0), 0);
    // Putting the row in editing still leaves a marker on it.
    m_ds->setValue(QStringLiteral("EdIzm"), QStringLiteral("кг"));
    QVERIFY(marks(2) > 0);
    m_ds->cancel();
    m_ds->setCurrentRow(0);
    QVERIFY(marks(0) > 0);
    QCOMPARE(marks(2), 0);
}

// ---- Model -----------------------------------------------------------------------------------

void TestUi::exportToExcel()
{
    auto grid = makeGrid(800);
    grid->setWindowTitle(QStringLiteral("Склад"));
    QCOMPARE(grid->exportXlsxAction()->text(), QStringLiteral("Экспорт в Excel"));
    // Display formats the export must carry over as number formats.
    m_ds->setDisplayFormat(QStringLiteral("PriceSklad"), QStringLiteral(",0.00"));
    m_ds->setDisplayFormat(QStringLiteral("OstKolVo"), QStringLiteral("0.00"));
    // What the grid shows: its column order, its hidden columns, its filter and its sort.
    QHeaderView *header = grid->horizontalHeader();
    // PriceSklad moves to the first position.
    header->moveSection(header->visualIndex(grid->columnOfField(QStringLiteral("PriceSklad"))),
                        0);
    // Four columns hidden, so the export has four: price, name, unit and quantity.
    for (const char *field : {"PV", "PriceZakup", "Proizved", "OstSum"})
        grid->setColumnVisible(grid->columnOfField(QLatin1String(field)), false);
    // The filter leaves three goods: Витамины, Крем and Кремний.
    m_ds->setFilter(QStringLiteral("OstKolVo>=5"));
    // Descending by price gives 310, 120 and 90.
    m_ds->setSort(QStringLiteral("PriceSklad"), false);
    const QString path = m_dir->filePath(QStringLiteral("goods.xlsx"));
    QVERIFY(grid->exportXlsx(path));
    QVERIFY(m_prompter.shown.empty());
    XlsxSheet x;
    QVERIFY(x.read(path));
    // The window title heads the sheet in row 1; row 2 is blank and the column titles are in row
    // 3.
    QCOMPARE(x.row(1), QStringList{"Склад"});
    QCOMPARE(x.row(3), (QStringList{"Цена реализ.", "Наименование", "Ед Изм",
                                    "Остатки на 1-е, Кол."}));
    // Numbers are written as values ("310"), not as their shown text ("310,00").
    QCOMPARE(x.row(4), (QStringList{"310", "Витамины", "уп", "7"}));
    QCOMPARE(x.row(5), (QStringList{"120", "Крем", "шт", "5"}));
    QCOMPARE(x.row(6), (QStringList{"90", "Кремний", "уп", "12"}));
    QCOMPARE(x.rowCount(), 6);
    QCOMPARE(x.cell("A4").kind, XlsxCell::Kind::Number);
    // The display format ",0.00" becomes the number format "#,##0.00".
    QCOMPARE(x.cell("A4").format, QStringLiteral("#,##0.00"));
    QCOMPARE(x.cell("D6").kind, XlsxCell::Kind::Number);
    QCOMPARE(x.cell("D6").format, QStringLiteral("0.00"));
    QCOMPARE(x.cell("B4").kind, XlsxCell::Kind::Text);

    // The books themselves are refused with one line, and the file stays as it was.
    const QString books = m_dir->filePath(QString::fromLatin1(Database::FileName));
    const QByteArray before = [&] {
        QFile f(books);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!grid->exportXlsx(books));
    QCOMPARE(m_prompter.shown.size(), size_t(1));
    QCOMPARE(m_prompter.shown[0].kind, Prompter::Kind::Error);
    // The refusal is one line with no line break.
    QVERIFY(!m_prompter.shown[0].text.contains(u'\n'));
    QFile f(books);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestUi::modelUnderGrid()
{
    auto grid = makeGrid();
    grid->setFrozenColumns(1);
    // The tester checks the model's rules after every change below and fails the running test on a
    // breach.
    QAbstractItemModelTester tester(grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Two toggles on the same column: ascending, then descending.
    grid->toggleSort(2);
    grid->toggleSort(2);
    m_ds->setFilter(QStringLiteral("PriceSklad>=125"));
    // Four prices reach 125: 150, 205, 125 and 310.
    QCOMPARE(grid->model()->rowCount(), 4);
    m_ds->setFilter(QString());
    grid->model()->setData(grid->model()->index(1, 1), QStringLiteral("м"));
    m_ds->post();
    // The appended row becomes the grid's current row.
    m_ds->append();
    QCOMPARE(grid->currentIndex().row(), m_ds->rowCount() - 1);
    m_ds->setValue(QStringLiteral("NameSklad"), QStringLiteral("Новый"));
    m_ds->post();
    // The new row gets its key when it is posted.
    QVERIFY(m_ds->integer(QStringLiteral("IDMatSklad")) > 0);
    // An append followed by cancel leaves no row behind.
    m_ds->append();
    m_ds->cancel();
    m_ds->requery();
    m_ds->last();
    m_ds->remove();
    // Seven rows after the insert; removing the last one leaves six.
    QCOMPARE(grid->model()->rowCount(), 6);

    QCOMPARE(grid->currentIndex().row(), m_ds->currentRow());
    m_ds->close();
    // A closed dataset shows no rows; reopened, it shows them all with the cursor on row 0.
    QCOMPARE(grid->model()->rowCount(), 0);
    m_ds->open();
    QCOMPARE(grid->model()->rowCount(), 6);
    QCOMPARE(grid->currentIndex().row(), 0);
}

// ---- Message boxes ---------------------------------------------------------------------------

// ---- Modal windows ---------------------------------------------------------------------------

void TestUi::modalGivesFocusBack_data()
{
    QTest::addColumn<bool>("prompter");
    QTest::newRow("dialog") << false;
    QTest::newRow("message box") << true;
}

// The user works in a window above the main one; a modal window opens and closes: the keyboard
// is back in that window, on the widget that had it, not in the main window behind.
void TestUi::modalGivesFocusBack()
{
    QFETCH(bool, prompter);
    QWidget main;
    main.setObjectName(QStringLiteral("FZastav"));
    auto *mainEdit = new QLineEdit(&main);
    main.resize(500, 400);
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    mainEdit->setFocus();

    auto *work = new QWidget(&main, Qt::Window);
    auto *first = new QLineEdit(work);
    auto *second = new QLineEdit(work);
    second->move(0, 40);
    work->resize(200, 100);
    second->setFocus();
    work->show();
    work->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(work));
    settle();
    QCOMPARE(QApplication::focusWidget(), second);

    bool closed = false;
    // Queued before the modal window starts, so it runs inside that window's own event loop.
    QTimer::singleShot(0, [&] {
        // Re-queues itself at zero delay until a modal window is up, so the test never waits on a
        // clock.
        std::function<void()> close = [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                QTimer::singleShot(0, close);
                return;
            }
            closed = true;
            modal->close();
            // The window manager hands the keyboard to the main window as the modal one goes.
            main.activateWindow();
        };
        close();
    });
    if (prompter) {
        // inform blocks until the box is closed by the timer above.
        MessageBoxPrompter(nullptr).inform(QStringLiteral("Готово."));
    } else {
        QDialog dialog(&main);
        ModalRun::exec(&dialog);
    }
    QVERIFY(closed);
    settle();
    // The window that was in use, not the main one behind it, must have the keyboard again, on the
    // same widget.
    QCOMPARE(QApplication::activeWindow(), work);
    QCOMPARE(QApplication::focusWidget(), second);
    Q_UNUSED(first);
}

void TestUi::messageBoxes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("result");

    // Icons are kept as ints, so that they can be compared with QMessageBox::icon().
    const int q = QMessageBox::Question, w = QMessageBox::Warning;
    const int i = QMessageBox::Information, e = QMessageBox::Critical;
    // The OK caption comes from RussianTexts, the same source the prompter uses.
    const QString ok = RussianTexts::ok();
    const QStringList yesNo{"Да", "Нет"}, okCancel{ok, "Отмена"};
    QTest::newRow("confirm yes") << int(Prompter::Kind::Confirm) << "ask" << "Да" << yesNo << q
                                 << true;
    QTest::newRow("confirm no") << int(Prompter::Kind::Confirm) << "ask" << "Нет" << yesNo << q
                                << false;
    // An empty press means Escape, which answers No.
    QTest::newRow("confirm escape") << int(Prompter::Kind::Confirm) << "ask" << "" << yesNo << q
                                    << false;
    QTest::newRow("warning yes") << int(Prompter::Kind::Warning) << "ask" << "Да" << yesNo << w
                                 << true;
    QTest::newRow("restore ok") << int(Prompter::Kind::Warning) << "okcancel" << ok
                                << okCancel << w << true;
    QTest::newRow("restore cancel") << int(Prompter::Kind::Warning) << "okcancel" << "Отмена"
                                    << okCancel << w << false;
    // Enter takes the default button: a warning before replacing data defaults to Cancel.
    QTest::newRow("restore enter") << int(Prompter::Kind::Warning) << "okcancel" << "\n"
                                   << okCancel << w << false;
    // The month close and the removal of a consultant: a reflex Enter answers No.
    QTest::newRow("warning enter") << int(Prompter::Kind::Warning) << "ask" << "\n" << yesNo
                                   << w << false;
    // A plain confirmation defaults to Да, so Return answers yes.
    QTest::newRow("confirm enter") << int(Prompter::Kind::Confirm) << "ask" << "\n" << yesNo
                                   << q << true;
    QTest::newRow("information") << int(Prompter::Kind::Information) << "tell" << "Да"
                                 << QStringList{"Да"} << i << true;
    QTest::newRow("error") << int(Prompter::Kind::Error) << "tell" << ok << QStringList{ok}
                           << e << true;
    // OwnError shows the critical icon with a Да button.
    QTest::newRow("own error") << int(Prompter::Kind::OwnError) << "tell" << "Да"
                               << QStringList{"Да"} << e << true;
}

void TestUi::messageBoxes()
{
    QFETCH(int, kind);
    QFETCH(QString, call);
    QFETCH(QString, press);
    QFETCH(QStringList, buttons);
    QFETCH(int, icon);
    QFETCH(bool, result);

    MessageBoxPrompter prompter;
    QStringList seenButtons;
    QString seenText, seenTitle;
    int seenWidth = 0;
    int seenIcon = -1;
    bool answered = false;
    // Answers the box once it is up; it never waits for time to pass.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, answer);
            return;
        }
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenWidth = box->width();
        seenIcon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seenButtons << b->text();
        answered = true;
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (press == QLatin1String("\n")) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        // The button is clicked by its caption.
        for (QAbstractButton *b : box->buttons())
            if (b->text() == press)
                b->click();
    };
    QTimer::singleShot(0, answer);
    const auto k = Prompter::Kind(kind);
    const QString text = QStringLiteral("Удалить?");
    bool got = true;
    if (call == QLatin1String("ask"))
        got = prompter.ask(k, text);
    else if (call == QLatin1String("okcancel"))
        got = prompter.askOkCancel(k, text);
    else
        prompter.tell(k, text);
    QVERIFY(answered);
    QCOMPARE(got, result);
    QCOMPARE(seenText, text);
    QCOMPARE(seenIcon, icon);
    // Both lists are sorted, so only the set of captions is checked, not their order.
    std::sort(seenButtons.begin(), seenButtons.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(seenButtons, buttons);
    // The caption whole: the box is as wide as the title bar needs.
    QCOMPARE(seenTitle, MessageBoxPrompter::titleOf(k));
    // The box must be at least as wide as its title needs, so the caption is shown whole.
    QVERIFY2(seenWidth >= MessageBoxPrompter::widthForTitle(seenTitle), qPrintable(seenTitle));
    // Every button in one language: no "OK" in Latin letters beside "Да".
    for (const QString &b : seenButtons)
        QVERIFY2(!b.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(b));
}

// ---- Qt's own texts -------------------------------------------------------------------------

namespace {

QString plain(QString text)
{
    // '&' marks a shortcut letter in Qt captions, so "&Сохранить" becomes "Сохранить".
    return text.remove(u'&');
}

} // namespace

void TestUi::qtTextsInRussian()
{
    // The message names the translation package that contains qtbase_ru.
    QVERIFY2(RussianTexts::install(), "qtbase_ru not found: install qt6-translations-l10n");
    QVERIFY(RussianTexts::install()); // a second call changes nothing
    const QList<std::pair<QDialogButtonBox::StandardButton, QString>> expected = {
        {QDialogButtonBox::Ok, RussianTexts::ok()}, {QDialogButtonBox::Cancel, "Отмена"},
        {QDialogButtonBox::Yes, "Да"},             {QDialogButtonBox::No, "Нет"},
        {QDialogButtonBox::Save, "Сохранить"},     {QDialogButtonBox::Close, "Закрыть"},
        {QDialogButtonBox::Open, "Открыть"},
    };
    QDialogButtonBox buttons;
    QMessageBox box;
    for (const auto &[which, text] : expected) {
        QCOMPARE(plain(buttons.addButton(which)->text()), text);
        // QMessageBox and QDialogButtonBox use the same values for standard buttons, so the value
        // casts straight across.
        box.addButton(QMessageBox::StandardButton(int(which)));
        QCOMPARE(plain(box.button(QMessageBox::StandardButton(int(which)))->text()), text);
    }
    // The standard box of a message with no buttons of its own: its single OK.
    QMessageBox about(QMessageBox::Information, QStringLiteral("О программе"), QStringLiteral("x"));
    about.show();
    QCOMPARE(about.buttons().size(), 1);
    QCOMPARE(about.buttons().constFirst()->text(), RussianTexts::ok());

    // Qt's own save dialog, as the tree window and the report preview open it.
    QFileDialog dialog(nullptr, QStringLiteral("Сохранение"), QDir::tempPath(),
                       QStringLiteral("текстовый файл (*.txt)"));
    // Qt's own widget dialog, whose labels and buttons come from the installed translation.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    QStringList labels;
    for (const QLabel *l : dialog.findChildren<QLabel *>())
        labels << plain(l->text());
    for (const char *label : {"Перейти к:", "Имя файла:", "Типы файлов:"})
        QVERIFY2(labels.contains(QString::fromUtf8(label)), qPrintable(labels.join(" | ")));
    QStringList pushButtons;
    for (const QPushButton *b : dialog.findChildren<QPushButton *>())
        pushButtons << plain(b->text());
    pushButtons.sort();
    QCOMPARE(pushButtons, (QStringList{"Отмена", "Сохранить"}));
    QStringList tips;
    for (const QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
        if (!b->toolTip().isEmpty())
            tips << b->toolTip();
    QVERIFY(tips.contains(QStringLiteral("Назад")));
    QVERIFY(tips.contains(QStringLiteral("Создать папку")));
    // The icon provider's type text for a folder must be translated too.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Папка"));
}

void TestUi::fileDialogShowsColumnsWhole()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A 123456-byte file, so the size column has text to show.
    QFile archive(folder.filePath(QStringLiteral("Lirvena-20261212.zip")));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray(123456, 'x'));
    archive.close();

    QFileDialog dialog(nullptr, QStringLiteral("Сохранение"), folder.path(),
                       QStringLiteral("архив данных zip (*.zip)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setViewMode(QFileDialog::Detail);
    auto *view = dialog.findChild<QTreeView *>();
    QVERIFY(view);
    // Widths a user left narrow in an earlier dialog, which Qt brings back in the next one.
    for (int column = 1; column < view->header()->count(); ++column)
        view->header()->resizeSection(column, 30);

    // Fitted before it is shown, over the narrow widths set just above.
    FileDialogs::fit(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QAbstractItemModel *model = view->model();
    const QModelIndex root = view->rootIndex();
    // The file system model fills in the background, so these checks retry until the row and its
    // date column appear.
    QTRY_COMPARE(model->rowCount(root), 1);
    const QModelIndex row = model->index(0, 0, root);
    QTRY_VERIFY(!model->index(0, 3, root).data().toString().isEmpty());
    // A short pause lets the view finish laying out its columns.
    QTest::qWait(50);

    const QFontMetrics metrics(view->font());
    int columns = 0;
    for (int column = 1; column < view->header()->count(); ++column) {
        if (view->header()->isSectionHidden(column))
            continue;
        const QString text = model->index(row.row(), column, root).data().toString();
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(column)));
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        const int needed = qMax(metrics.horizontalAdvance(text), metrics.horizontalAdvance(title));
        // Strictly wider than the longer of the cell text and the column title.
        QVERIFY2(view->header()->sectionSize(column) > needed,
                 qPrintable(QStringLiteral("%1: %2 px for \"%3\"")
                                .arg(column)
                                .arg(view->header()->sectionSize(column))
                                .arg(text)));
        columns += view->header()->sectionSize(column);
    }
    // The name keeps room beside them.
    QVERIFY2(view->viewport()->width() - columns
                 >= metrics.horizontalAdvance(row.data().toString()),
             qPrintable(QStringLiteral("%1 of %2").arg(columns).arg(view->viewport()->width())));
}

void TestUi::numberEditsTakeOnlyDigits()
{
    // Digits of other scripts are no keys of the calculator.
    CalcEdit edit;
    CalculatorPopup *calc = edit.calculator();
    calc->start(std::nullopt);
    // Only the ASCII 4 is taken; the digits of the other script are ignored, so the result is 4.
    for (QChar c : QString::fromUtf8("٣4١"))
        calc->press(c);
    QCOMPARE(calc->result(), std::optional<Currency>(Currency::fromInt(4)));
}

// QTEST_MAIN builds a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestUi)
#include "test_ui.moc"

// The progress window appears once the work has taken a while, shows the stage in Russian,
// stops the work only where the stage allows it, keeps the user's input from other windows
// and lets their events through with writes refused.
void TestUi::progressOfLongWork()
{
    QWidget main;
    auto *edit = new QLineEdit(&main);
    int shortcuts = 0;
    auto *print = new QAction(&main);
    // An application-wide Ctrl+P, which Qt hands to the action, not to the focused widget.
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    print->setShortcutContext(Qt::ApplicationShortcut);
    main.addAction(print);
    connect(print, &QAction::triggered, &main, [&] { ++shortcuts; });
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    {
        BusyProgress progress(QStringLiteral("Журнал расхода"), &main);
        // Three billion units, more than an int can hold, in a stage that may be stopped.
        progress.stage(QStringLiteral("Подготовка отчета"), 3'000'000'000LL, true);
        // true means go on.
        QVERIFY(progress.advance(10));
        QVERIFY(!progress.window()->isVisible()); // quick work shows nothing
        // Until it shows, the keys are held all the same, a menu shortcut too (which Qt hands
        // to an action rather than to a widget).
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(edit, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(shortcuts, 0);
        // Waiting past ShowAfterMs lets the next advance show the window.
        QTest::qWait(BusyProgress::ShowAfterMs + 20);
        // The other windows' events go on, with every write refused while they run.
        bool fired = false;
        bool writesRefused = false;
        // Queued now, it fires while advance processes events, so it sees the state during the
        // long work.
        QTimer::singleShot(0, &main, [&] {
            fired = true;
            writesRefused = LongOperation::writesRefused();
        });
        QVERIFY(progress.advance(1'500'000'000LL));
        QVERIFY(progress.window()->isVisible());
        QVERIFY(fired);
        QVERIFY(writesRefused);
        QCOMPARE(progress.window()->windowTitle(), QStringLiteral("Журнал расхода"));
        QCOMPARE(progress.label()->text(), QStringLiteral("Подготовка отчета…"));
        QCOMPARE(progress.stopButton()->text(), QStringLiteral("Прервать"));
        QVERIFY(progress.stopButton()->isEnabled());
        // Three billion units on a bar of int steps: halfway is halfway.
        QCOMPARE(double(progress.bar()->value()) / progress.bar()->maximum(), 0.5);

        // The user's keys reach no other window meanwhile.
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QCOMPARE(edit->text(), QString());

        // A stage that must not be stopped: a busy line, the button off, a stop ignored.
        progress.stage(QStringLiteral("Запись сумм клиентам"), 0, false);
        QCOMPARE(progress.bar()->maximum(), 0);
        QVERIFY(!progress.stopButton()->isEnabled());
        // Neither Escape nor a close request stops or hides the window in this stage.
        QTest::keyClick(progress.window(), Qt::Key_Escape);
        progress.window()->close();
        QVERIFY(progress.window()->isVisible());
        QVERIFY(progress.advance(0));
        QVERIFY(!progress.stopRequested());

        progress.stage(QStringLiteral("Подготовка отчета"), 10, true);
        QVERIFY(progress.stopButton()->isEnabled());
        QVERIFY(progress.advance(1));
        // The click asks to stop; the next advance returns false, turns the button off and changes
        // the label.
        QTest::mouseClick(progress.stopButton(), Qt::LeftButton);
        QVERIFY(!progress.advance(2));
        QVERIFY(!progress.stopButton()->isEnabled());
        QCOMPARE(progress.label()->text(), QStringLiteral("Прерывание…"));
    }
    // With the progress gone, keys and the shortcut reach the main window again.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(shortcuts, 1);

    // Esc in the window is the stop button too.
    BusyProgress progress(QStringLiteral("Поиск"), &main);
    // A fresh progress; after the wait it shows on the next advance, where Escape acts as the stop
    // button.
    progress.stage(QStringLiteral("Поиск «abc»"), 5, true);
    QTest::qWait(BusyProgress::ShowAfterMs + 20);
    QVERIFY(progress.advance(1));
    QTest::keyClick(progress.window(), Qt::Key_Escape);
    QVERIFY(!progress.advance(2));
}

void TestUi::windowBase_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("anew");
    QTest::addColumn<int>("restored");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("centred");
    // Columns: dialog or plain widget, the steps in order, expected counts of anew, restored and
    // asked, then whether it ends visible and centred on main.
    QTest::newRow("first show places") << true << "show" << 1 << 0 << 0 << true << true;
    // After a move, hide and show do not place it again, so it ends off centre.
    QTest::newRow("placed only once")
        << true << "show move hide show" << 2 << 0 << 0 << true << false;
    QTest::newRow("minimised and restored")
        << true << "show minimise restore" << 1 << 1 << 0 << true << true;
    QTest::newRow("hidden and shown") << true << "show hide show" << 2 << 0 << 0 << true << true;
    QTest::newRow("closed and shown")
        << true << "show close show" << 2 << 0 << 1 << true << true;
    // A refused close asks once and leaves the window open.
    QTest::newRow("close box refused")
        << true << "show refuse close" << 1 << 0 << 1 << true << true;
    QTest::newRow("Esc refused") << true << "show refuse esc" << 1 << 0 << 1 << true << true;
    QTest::newRow("accept refused") << true << "show refuse accept" << 1 << 0 << 1 << true << true;
    QTest::newRow("Esc closes") << true << "show esc" << 1 << 0 << 1 << false << true;
    QTest::newRow("accept closes") << true << "show accept" << 1 << 0 << 1 << false << true;
    QTest::newRow("widget minimised and restored")
        << false << "show minimise restore" << 1 << 1 << 0 << true << true;
    QTest::newRow("widget hidden and shown")
        << false << "show hide show" << 2 << 0 << 0 << true << true;
    QTest::newRow("widget close refused")
        << false << "show refuse close" << 1 << 0 << 1 << true << true;
    // A plain widget has no Esc or accept rows, since those rows cast it to QDialog.
    QTest::newRow("widget closes") << false << "show close" << 1 << 0 << 1 << false << true;
}

// A window is placed over the main window when first shown, and only then; it starts its
// work anew when shown after being hidden or closed, not when restored from minimised; every
// way of closing it asks it once, and a refusal keeps it open.
void TestUi::windowBase()
{
    QFETCH(bool, dialog);
    QFETCH(QString, steps);
    QWidget main;
    main.setObjectName(QStringLiteral("FZastav"));
    // main's geometry is fixed so that its centre can be compared at the end.
    main.setGeometry(200, 150, 500, 360);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    std::unique_ptr<QWidget> window;
    WindowCalls *calls = nullptr;
    if (dialog) {
        // The base class under test is wrapped so that its hooks are counted.
        auto *w = new ProbeWindow<LirvenaDialog>;
        calls = &w->calls;
        window.reset(w);
    } else {
        auto *w = new ProbeWindow<LirvenaWidget>;
        calls = &w->calls;
        window.reset(w);
    }
    QWidget &w = *window;
    w.resize(180, 90);
    for (const QString &step : steps.split(u' ')) {
        if (step == QLatin1String("show")) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        } else if (step == QLatin1String("move")) {
            w.move(main.pos());
        } else if (step == QLatin1String("hide")) {
            w.hide();
        } else if (step == QLatin1String("minimise")) {
            w.showMinimized();
            QApplication::processEvents();
            QVERIFY(w.isMinimized());
        } else if (step == QLatin1String("restore")) {
            w.showNormal();
            QApplication::processEvents();
            QVERIFY(!w.isMinimized());
        } else if (step == QLatin1String("refuse")) {
            // From here on queryClose refuses.
            calls->mayClose = false;
        } else if (step == QLatin1String("close")) {
            w.close();
        } else if (step == QLatin1String("esc")) {
            QTest::keyClick(&w, Qt::Key_Escape);
        } else if (step == QLatin1String("accept")) {
            // Only dialog rows reach this step, so the cast holds.
            static_cast<QDialog &>(w).accept();
        } else {
            QFAIL(qPrintable(step));
        }
    }
    // Placement happens on the first show only, in every row.
    QCOMPARE(calls->placed, 1);
    QTEST(calls->anew, "anew");
    QTEST(calls->restored, "restored");
    QTEST(calls->asked, "asked");
    QTEST(w.isVisible(), "visible");
    // Placement centres the window's frame on the main window's frame.
    QTEST(w.frameGeometry().center() == main.frameGeometry().center(), "centred");
}
