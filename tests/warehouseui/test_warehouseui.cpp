// The warehouse windows through the program's own windows, offscreen, with scripted answers:
// the stock window and its commands, the groups directory, the new-goods window with the
// fields it keeps and clears, and the receipt window with its re-pricing.
#include "app/appwindows.h"
#include "app/tfzastav.h"
#include "report/freport.h"
#include "support/scriptedprompter.h"
#include "warehouse/ui/tfgur.h"
#include "warehouse/ui/tfmatskladcard.h"
#include "data/dmn.h"
#include "ui/dateedit.h"
#include "ui/dbgrid.h"
#include "ui/numberedit.h"
#include "maint/monthclose.h"
#include "warehouse/goodsentry.h"
#include "support/whenmodal.h"
#include "warehouse/warehousetestdb.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Shorthand for building expected Currency values in comparisons.
Currency cur(const QString &v) { return Currency::parseOrThrow(v); }

// Selects the whole text and then types key by key, replacing the old value the way a user would,
// so the edit's reactions to key input run, such as recomputing a sum.
void typeInto(CalcEdit *edit, const QString &text)
{
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), text);
}

// Types a new item into the new-goods window: its group, name, quantity and purchase price.
void typeNewItem(const char *group, const QString &name, const QString &qty, const QString &price)
{
    // If no group has that name, `findText` gives -1, which leaves no group selected.
    FInsertMatSklad->Group->setCurrentIndex(FInsertMatSklad->Group->findText(group));
    FInsertMatSklad->Name->setEditText(name);
    typeInto(FInsertMatSklad->KolVo, qty);
    typeInto(FInsertMatSklad->PriceZakup, price);
}

// Linear scan of the data module's goods dataset, returning the field of the first row with that
// name. An invalid QVariant means no such row, and it is also what an empty field compares equal
// to.
QVariant goodsValue(const QString &name, const QString &field)
{
    Dataset *goods = DMN->ADOTMatSklad;
    for (int r = 0; r < goods->rowCount(); ++r)
        if (goods->value(r, QStringLiteral("NameSklad")).toString() == name)
            return goods->value(r, field);
    return {};
}

} // namespace

// Each test function calls `start()`, so every test runs against a new database and a new set of
// windows.
class TestWarehouseUi : public QObject
{
    Q_OBJECT
private:
    // The order matters. Groups 1 and 2 exist before `prepare` adds goods into group 1, and
    // `AppWindows` is built after `prepare`, so the windows and the data module read the prepared
    // rows when they open.
    void start(const std::function<void(WarehouseTestDb &)> &prepare = {})
    {
        m_db = std::make_unique<WarehouseTestDb>();
        m_db->group(1, QStringLiteral("Чай"));
        m_db->group(2, QStringLiteral("Кофе"));
        if (prepare)
            prepare(*m_db);
        m_windows = std::make_unique<AppWindows>(m_db->dataDir());
        QVERIFY(DMN && DMN->isConnected());
    }

    // The prompter answers questions from its queued `answers` and records every text it shows, so
    // tests can assert the exact messages.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<WarehouseTestDb> m_db;
    std::unique_ptr<AppWindows> m_windows;

private Q_SLOTS:
    // Runs before each test function; a new prompter keeps answers and shown texts from carrying
    // over between tests.
    void init()
    {
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
    }
    // The windows go before the database object, whose destructor clears `DMN` if it still points
    // at that object's module. The prompter is uninstalled, and the next `init()` replaces it.
    void cleanup()
    {
        m_windows.reset();
        m_db.reset();
        Prompter::install(nullptr);
    }

    // Opening balance 10, a receipt of 4 and an issue of 16 give the balsam a closing quantity of
    // 10 + 4 - 16 = -2. The watermelon has no movements at all.
    void stockWindow()
    {
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("10"),
                                    QStringLiteral("100"), QStringLiteral("10"),
                                    QStringLiteral("ООО Лес"));
            t.item(QStringLiteral("Арбуз"));
            t.receipt(a, QStringLiteral("4"), QStringLiteral("40"));
            t.issue(a, QStringLiteral("16"));
        });
        // The stock window is opened through the main window's button, the way a user opens it.
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(FMatSklad->isVisible());
        DBGrid *grid = FMatSklad->grid();
        QAbstractItemModel *model = grid->model();
        // Columns 7 to 12 are the opening quantity, receipt quantity and sum, issue quantity and
        // sum, and closing quantity. Their titles are two-level headers split at '|'.
        QCOMPARE(model->columnCount(), 13);
        QStringList titles;
        for (int c = 0; c < 13; ++c)
            titles << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles.mid(7), (QStringList{"Остатки на 1-е |Кол.", "Приход|Кол.",
                                             "Приход|Сумма", "Расход|Кол.", "Расход|Сумма",
                                             "Итого в наличии|Кол."}));
        // Only the name column, column 2, sorts on a title click.
        for (int c = 0; c < 13; ++c)
            QCOMPARE(grid->isTitleClickable(c), c == 2);
        // Arbuz first by name; the balsam's closing quantity goes negative and stands.
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("Арбуз"));
        // Column 8 is the receipt quantity; with no receipt it stays blank rather than showing 0.
        QCOMPARE(model->index(0, 8).data().toString(), QString());
        // Shown with a comma decimal separator and two places.
        QCOMPARE(model->index(1, 12).data().toString(), QStringLiteral("-2,00"));
        // Row 1 is the balsam, the only item with a supplier, so the supplier line follows the
        // current row.
        DMN->ADOTMatSklad->setCurrentRow(1);
        QCOMPARE(FMatSklad->supplierText(), QStringLiteral("Поставщик: ООО Лес"));

        // A double-click on a sum column opens nothing.
        grid->setCurrentIndex(model->index(1, 9));
        // Column 9 is the receipt sum; only quantity columns open a card.
        FMatSklad->DBGridEh1DblClick();
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Deleting: No changes nothing, Yes removes the item and keeps its movements.
        m_prompter->answers = {false, true};
        FMatSklad->N2Click();
        QCOMPARE(m_db->count("MatSklad"), 2);
        FMatSklad->N2Click();
        QCOMPARE(m_db->count("MatSklad"), 1);
        // The balsam's receipt row outlives the item.
        QCOMPARE(m_db->count("PrihSklad"), 1);
        // Both attempts ask the same question, and no other message appears.
        QCOMPARE(m_prompter->texts(), (QStringList{"Удалить?", "Удалить?"}));
    }

    // Each issue sum of 400 000 000 000 000 is stored as 4e18, which still fits in 64 bits. Three
    // of them add up to 1.2e19, past the qint64 maximum of about 9.22e18. The quantities, about
    // 3e16 in total, fit.
    void stockWindowWithSumsBeyondNumbers()
    {
        // Issues written before the limits whose sum passes 64 bits: the program starts, and
        // the stock window lists the goods without a figure left short by the lost sum.
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("10"),
                                    QStringLiteral("100"), QStringLiteral("10"));
            t.item(QStringLiteral("Арбуз"), QStringLiteral("3"), QStringLiteral("30"));
            t.receipt(a, QStringLiteral("4"), QStringLiteral("40"));
            for (int i = 0; i < 3; ++i)
                t.issue(a, QStringLiteral("999999999999"), 5, QStringLiteral("2026-03-05"), 1,
                        QStringLiteral("400000000000000"));
        });
        // Starting the program raises no message; the overflow shows only when the month's sums
        // are needed.
        QVERIFY(m_prompter->shown.empty());
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(FMatSklad->isVisible());
        // One warning when the stock window opens, worded for the issue journal.
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Сумма расхода товаров за месяц не помещается в число: проверьте "
                             "количества и суммы в журнале расхода"});
        QCOMPARE(m_prompter->shown.front().kind, Prompter::Kind::Warning);
        QAbstractItemModel *model = FMatSklad->grid()->model();
        QCOMPARE(model->rowCount(), 2);
        for (int r = 0; r < 2; ++r) {
            // The opening balance comes from the goods table and is still shown. The issue
            // quantity and sum and the closing quantity stay blank for both items, including the
            // watermelon, which has no issues.
            QVERIFY(!model->index(r, 7).data().toString().isEmpty()); // the opening balance
            for (int c : {10, 11, 12})
                QCOMPARE(model->index(r, c).data().toString(), QString());
        }
        // The turnover statement is refused with the same line.
        m_prompter->shown.clear();
        // Asked again, the turnover statement shows the same single line instead of producing
        // figures.
        FMatSklad->N7Click();
        QCOMPARE(m_prompter->texts().size(), 1);
        QVERIFY(m_prompter->texts().front().startsWith(QStringLiteral("Сумма расхода")));
    }

    // The new-goods and receipt windows, the goods grid and the receipt card each refuse values
    // past their limits without writing.
    void entryBeyondTheLimits()
    {
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("10"),
                                    QStringLiteral("1000"), QStringLiteral("100"));
            t.receipt(a, QStringLiteral("4"), QStringLiteral("40"));
        });
        FZastav->button(QStringLiteral("Склад"))->click();
        // The combined row count serves as a baseline: every refused attempt below must leave it
        // unchanged.
        const qint64 rows = m_db->count("MatSklad") + m_db->count("PrihSklad");
        // New goods whose sum does not fit: the sum field empties, and "Ввести" is refused
        // with one line instead of writing the receipt with a sum of 0.
        bool seen = false;
        // The handler is set up before `N6Click` opens the window. `seen` is checked afterwards to
        // prove the handler ran at all.
        whenModal([&](QWidget *) {
            // 999 999 999 999 is past the quantity limit of 1 000 000, and its product with the
            // price is far past 10 000 000, so the computed sum is left empty.
            typeNewItem("Чай", QStringLiteral("Чай черный"), QStringLiteral("999999999999"),
                        QStringLiteral("10000000"));
            QVERIFY(!FInsertMatSklad->Sum->value());
            FInsertMatSklad->BitBtn1->click();
            // The window stays open after the refusal so the user can correct the entry.
            QVERIFY(FInsertMatSklad->isVisible());
            // Within the fields' limits, the line's sum a tick above the largest.
            typeInto(FInsertMatSklad->KolVo, QStringLiteral("1000000"));
            // 1 000 000 × 10.0001 = 10 000 100, which is past 10 000 000.
            typeInto(FInsertMatSklad->PriceZakup, QStringLiteral("10,0001"));
            // The typed sum of 1 does not help: the refusal is for quantity × purchase price, as
            // the second expected message says.
            typeInto(FInsertMatSklad->Sum, QStringLiteral("1"));
            FInsertMatSklad->BitBtn1->click();
            QVERIFY(FInsertMatSklad->isVisible());
            seen = true;
            FInsertMatSklad->reject();
        });
        FMatSklad->N6Click();
        QVERIFY(seen);
        QCOMPARE(m_prompter->texts(),
                 (QStringList{"Кол-во: не больше 1 000 000",
                              "Сумма: кол-во × закупочная цена не больше 10 000 000"}));
        // Neither a goods row nor a receipt row was written by either attempt.
        QCOMPARE(m_db->count("MatSklad") + m_db->count("PrihSklad"), rows);

        // The receipt window likewise.
        m_prompter->shown.clear();
        // The receipt window works on the current goods row, so the balsam is made current first.
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        seen = false;
        whenModal([&](QWidget *) {
            // One tick of 0.0001 below the lower limit of -1 000 000.
            typeInto(FPrihInMatSklad->Kol, QStringLiteral("-1000000,0001"));
            typeInto(FPrihInMatSklad->Price, QStringLiteral("1"));
            FPrihInMatSklad->BitBtn1->click();
            QVERIFY(FPrihInMatSklad->isVisible());
            seen = true;
            FPrihInMatSklad->reject();
        });
        FMatSklad->N3Click();
        QVERIFY(seen);
        QCOMPARE(m_prompter->texts(), QStringList{"Кол-во: не меньше -1 000 000"});
        QCOMPARE(m_db->count("MatSklad") + m_db->count("PrihSklad"), rows);

        // The goods grid's prices and the cards' corrections are refused in their cells.
        DBGrid *grid = FMatSklad->grid();
        const int row = DMN->ADOTMatSklad->currentRow();
        // Column 4 is the purchase price; 10 000 000.0001 is one tick above its limit.
        QVERIFY(!grid->model()->setData(grid->model()->index(row, 4), "10000000,0001"));
        QCOMPARE(grid->datasetModel()->lastError(),
                 QStringLiteral("Цена закуп.: не больше 10 000 000"));
        // Exactly the limit is accepted and written, as the next two checks show.
        QVERIFY(grid->model()->setData(grid->model()->index(row, 4), "10000000"));
        QVERIFY(grid->postRow());
        QCOMPARE(m_db->money("SELECT PriceZakup FROM MatSklad"), cur("10000000"));
        // Column 8 is the receipt quantity, so the double-click below opens the receipt card.
        grid->setCurrentIndex(grid->model()->index(row, 8));
        seen = false;
        whenModal([&](QWidget *) {
            QAbstractItemModel *cells = FMatSkladPrihCard->grid()->model();
            // The card's receipt has quantity 4, and 4 × 2 500 000.0001 = 10 000 000.0004, which
            // is past 10 000 000.
            QVERIFY(!cells->setData(cells->index(0, 3), "2500000,0001"));
            QCOMPARE(FMatSkladPrihCard->grid()->datasetModel()->lastError(),
                     QStringLiteral("Цена: кол-во × цена не больше 10 000 000"));
            seen = true;
            // `N4Click` closes the card.
            FMatSkladPrihCard->N4Click();
        });
        FMatSklad->DBGridEh1DblClick();
        QVERIFY(seen);
        // The helper stored the receipt's price as 0, and the refused cell left it there.
        QCOMPARE(m_db->money("SELECT Price FROM PrihSklad"), cur("0"));
    }

    // Shown again, the stock window shows what lirvena-cli wrote meanwhile: a receipt with
    // its re-pricing, a sale, a new group. What was not written from outside is not read
    // again: nothing at all, or only the goods when just a catalogue row changed.
    void stockWindowShowsOutsideChanges()
    {
        qint64 tea = 0;
        qint64 coffee = 0;
        // Captured by reference so the ids are set by the time the outside writes below need them.
        start([&](WarehouseTestDb &t) {
            tea = t.item(QStringLiteral("Чай"), QStringLiteral("10"), QStringLiteral("100"),
                         QStringLiteral("10"));
            coffee = t.item(QStringLiteral("Кофе"), QStringLiteral("3"), QStringLiteral("30"));
            t.receipt(tea, QStringLiteral("5"), QStringLiteral("50"));
            t.issue(tea, QStringLiteral("2"));
        });
        // Reads a money field of a named item from the stock window's dataset.
        const auto money = [](const char *name, const char *field) {
            return goodsValue(QString::fromUtf8(name), QString::fromLatin1(field))
                .value<Currency>();
        };
        QMap<QString, int> reads;
        // Counts `reset` per dataset name; a reset means that dataset was read again as a whole.
        for (Dataset *ds : {DMN->ADOQSumPrih, DMN->ADOQSumRasx, DMN->ADOTMatSklad,
                            DMN->ADOTSprGroup, DMN->ADOTRasxSklad})
            connect(ds, &Dataset::reset, this, [&reads, ds] { ++reads[ds->name()]; });
        FZastav->button(QStringLiteral("Склад"))->click();
        // 10 opening + 5 received - 2 issued = 13.
        QCOMPARE(money("Чай", "NewKolOstEnd"), cur(QStringLiteral("13")));
        // Hiding the window lets the next click show it again, which is when outside changes are
        // picked up.
        FMatSklad->hide();

        // The program's own connection is the data module's; m_db->db is another program's.
        GoodsEntry::receive(m_db->db, {tea, cur(QStringLiteral("5")), cur(QStringLiteral("30")),
                                       cur(QStringLiteral("150")), 2, QDate(2026, 3, 6),
                                       QStringLiteral("ООО Чайная")});
        m_db->issue(coffee, QStringLiteral("1"));
        m_db->group(3, QStringLiteral("Сладости"));
        reads.clear();
        FZastav->button(QStringLiteral("Склад"))->click();
        // The outside receipt raises the closing quantity from 13 to 18 and changes the purchase
        // price.
        QCOMPARE(money("Чай", "NewKolOstEnd"), cur(QStringLiteral("18")));
        QCOMPARE(money("Чай", "PriceZakup"), cur(QStringLiteral("15")));
        // 3 opening - 1 issued from outside = 2.
        QCOMPARE(money("Кофе", "NewKolOstEnd"), cur(QStringLiteral("2")));
        QCOMPARE(DMN->ADOTSprGroup->rowCount(), 3);
        // Rows added at the end of the movements: only their items' sums are read again.
        QCOMPARE(reads.value(QStringLiteral("ADOQSumPrih")), 0);
        QCOMPARE(reads.value(QStringLiteral("ADOQSumRasx")), 0);
        QCOMPARE(reads.value(QStringLiteral("ADOTRasxSklad")), 0);

        // Nothing written from outside: nothing read again.
        FMatSklad->hide();
        reads.clear();
        FZastav->button(QStringLiteral("Склад"))->click();
        // On failure, the message lists the names of the datasets that were read again.
        QVERIFY2(reads.isEmpty(), qPrintable(reads.keys().join(u' ')));

        // Only a catalogue row: the goods are read again, the month's sums are not.
        FMatSklad->hide();
        // 990 000 is the raw form of 99.
        m_db->db.exec(QStringLiteral("UPDATE MatSklad SET PriceSklad = 990000 WHERE "
                                     "IDMatSklad = :i"),
                      {{QStringLiteral("i"), coffee}});
        FZastav->button(QStringLiteral("Склад"))->click();
        QCOMPARE(money("Кофе", "PriceSklad"), cur(QStringLiteral("99")));
        // `reads` was last cleared before the previous showing, which read nothing, so these
        // counts belong to this showing alone.
        QCOMPARE(reads.value(QStringLiteral("ADOTMatSklad")), 1);
        QCOMPARE(reads.value(QStringLiteral("ADOQSumPrih")), 0);
        QCOMPARE(reads.value(QStringLiteral("ADOQSumRasx")), 0);

        // The month closed by lirvena-cli: the balances carried forward, no movements left.
        FMatSklad->hide();
        // The backup is turned off so the month close writes only to the database.
        MonthClose close(m_db->db, m_db->dataDir());
        close.setWriteBackup(false);
        QVERIFY(close.run().complete);
        FZastav->button(QStringLiteral("Склад"))->click();
        // The closing 18 becomes the new opening balance; with no movements left, the issue
        // quantity is empty and the closing quantity equals the opening.
        QCOMPARE(money("Чай", "OstKolVo"), cur(QStringLiteral("18")));
        QCOMPARE(goodsValue(QStringLiteral("Чай"), QStringLiteral("NewKolRasx")), QVariant());
        QCOMPARE(money("Чай", "NewKolOstEnd"), cur(QStringLiteral("18")));
        QCOMPARE(DMN->ADOQSumRasx->rowCount(), 0);
        QCOMPARE(DMN->ADOQSumPrih->rowCount(), 0);
    }

    void groupsDirectory()
    {
        start();
        QStringList names = {QStringLiteral("Травы"), QStringLiteral("Чай")};
        // Hands out the names in turn, then nullopt, which the directory takes as a cancelled
        // prompt.
        FSprGroup->setNameAsker([&names](QWidget *) -> std::optional<QString> {
            if (names.isEmpty())
                return std::nullopt;
            return names.takeFirst();
        });
        FSprGroup->show();
        // Three adds: a new name, the name of group 1, which already exists, and a cancel.
        FSprGroup->N6Click();
        FSprGroup->N6Click(); // exists: nothing, no message
        FSprGroup->N6Click(); // cancelled
        QCOMPARE(m_db->count("SprGroup"), 3);
        // The new group gets code 3, following the existing codes 1 and 2.
        QCOMPARE(m_db->scalar("SELECT IDGroup FROM SprGroup WHERE NameGroup='Травы'").toInt(), 3);
        // Neither the duplicate name nor the cancel raised a message.
        QVERIFY(m_prompter->shown.empty());
        // The new-goods window lists the new group at once.
        QCOMPARE(FInsertMatSklad->Group->findText(QStringLiteral("Травы")) >= 0, true);
    }

    // A group's code is its key: the grid refuses another group's code, and a code out of
    // the range, each with one line naming "Код", and writes nothing.
    void groupsDirectoryKeepsCodesUnique_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("another group's code")
            << "1" << "Поле «Код»: код 1 уже есть у группы «Чай».";
        const QString range =
            QStringLiteral("Поле «Код»: введите целое число от 0 до 999 999 999.");
        QTest::newRow("negative") << "-3" << range;
        QTest::newRow("ten digits") << "1000000000" << range;
        // A digit outside 0-9 is refused with the same range message as a number out of range.
        QTest::newRow("Bengali digits") << "৩" << range;
    }
    void groupsDirectoryKeepsCodesUnique()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        start();
        FSprGroup->show();
        DBGrid *grid = FSprGroup->grid();
        // Rows follow the grid's order; row 1 is the second group created in `start()`.
        const QModelIndex cell = grid->model()->index(1, 0); // "Кофе", code 2
        grid->setFocus();
        grid->setCurrentIndex(cell);
        // `indexWidget` is expected to give back the open editor as a QLineEdit; without one the
        // test stops at the next check.
        grid->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
        QVERIFY(editor);
        editor->setText(typed);
        // Return commits the editor. The event processing that follows lets deferred handling run
        // before and after `postRow` tries to write.
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        grid->postRow();
        QApplication::processEvents();
        QCOMPARE(m_prompter->texts(), QStringList{refusal});
        // Concatenating in rowid order shows in one value that both rows kept their codes and
        // names and that no row was added.
        QCOMPARE(m_db->scalar("SELECT group_concat(IDGroup || NameGroup, ' ') FROM "
                              "(SELECT * FROM SprGroup ORDER BY rowid)").toString(),
                 QStringLiteral("1Чай 2Кофе"));
        // A free code is taken.
        m_prompter->shown.clear();
        // The refused edit is cancelled first, then a free code is set directly on the dataset and
        // written.
        DMN->ADOTSprGroup->cancel();
        DMN->ADOTSprGroup->setCurrentRow(1);
        DMN->ADOTSprGroup->setValue(QStringLiteral("IDGroup"), 5);
        QVERIFY(grid->postRow());
        QCOMPARE(m_db->scalar("SELECT IDGroup FROM SprGroup WHERE NameGroup = 'Кофе'").toInt(), 5);
        QVERIFY(m_prompter->shown.empty());
    }

    // The document number of the new goods and of the receipt shows its thousands grouped
    // while it is not edited and the plain digits while it is; the range check holds.
    void documentNumberShowsGrouped_data()
    {
        QTest::addColumn<bool>("newGoods");
        QTest::newRow("new goods") << true;
        QTest::newRow("receipt") << false;
    }
    void documentNumberShowsGrouped()
    {
        QFETCH(bool, newGoods);
        start([](WarehouseTestDb &t) { t.item(QStringLiteral("Бальзам")); });
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        bool seen = false;
        whenModal([&](QWidget *w) {
            // Hides the window on every way out of the handler, including a failed check that
            // returns early, so the window does not stay open with the test waiting on it.
            const auto leave = qScopeGuard([w] { w->hide(); });
            w->activateWindow();
            // The window must be active for the focus moves below to take effect.
            QVERIFY(QTest::qWaitForWindowActive(w));
            WholeNumberEdit *no = newGoods ? FInsertMatSklad->NoDoc : FPrihInMatSklad->NoDoc;
            CalcEdit *qty = newGoods ? FInsertMatSklad->KolVo : FPrihInMatSklad->Kol;
            QPushButton *save = newGoods ? FInsertMatSklad->BitBtn1 : FPrihInMatSklad->BitBtn1;
            if (newGoods) {
                FInsertMatSklad->Group->setCurrentIndex(0);
                FInsertMatSklad->Name->setEditText(QStringLiteral("Чай зеленый"));
            } else {
                typeInto(FPrihInMatSklad->Price, QStringLiteral("100"));
            }
            typeInto(qty, QStringLiteral("1"));
            // Focuses the field, replaces its text and checks the plain digits, then moves focus
            // to the quantity field, which switches the number to its grouped display.
            const auto typeNumber = [&](const char *digits) {
                no->setFocus();
                QVERIFY(no->hasFocus());
                no->selectAll();
                QTest::keyClicks(no, QString::fromLatin1(digits));
                QCOMPARE(no->text(), QString::fromLatin1(digits)); // plain while edited
                qty->lineEdit()->setFocus();
                QVERIFY(!no->hasFocus());
            };
            typeNumber("12345");
            // 12345 shows as "12 345" while the field is not edited, and its value stays 12345.
            QCOMPARE(no->text(), QStringLiteral("12 345"));
            QCOMPARE(no->value(), std::optional<qint64>(12345));
            no->setFocus();
            // Focus back on the field brings the plain digits back.
            QCOMPARE(no->text(), QStringLiteral("12345"));
            // Beyond the range: grouped too, and refused by the field's title.
            typeNumber("1000000000");
            QCOMPARE(no->text(), QStringLiteral("1 000 000 000"));
            save->click();
            // 1 000 000 000 is one past the maximum, so saving is refused and the window stays
            // open.
            QVERIFY(w->isVisible());
            QCOMPARE(m_prompter->texts(),
                     QStringList{"Поле «№ документа»: введите целое число от 0 до "
                                 "999 999 999."});
            // After the refusal the field has focus again and shows the plain digits for
            // correction.
            QVERIFY(no->hasFocus());
            QCOMPARE(no->text(), QStringLiteral("1000000000"));
            typeNumber("999999999");
            QCOMPARE(no->text(), QStringLiteral("999 999 999"));
            seen = true;
            // 999 999 999 is the largest number accepted, so this save closes the window.
            save->click();
        });
        if (newGoods)
            FMatSklad->N6Click();
        else
            FMatSklad->N3Click();
        QVERIFY(seen);
        // The only message is the one refused save.
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        // The receipt from either window carries the number typed last.
        QCOMPARE(m_db->scalar("SELECT NoDoc FROM PrihSklad").toLongLong(), 999999999);
    }

    // Document numbers of the new goods, the receipt and the journal's bounds take
    // 0..999 999 999 written in the digits 0-9.
    void documentNumbersOutOfRangeRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("negative") << "-1";
        QTest::newRow("ten digits") << "1000000000";
        QTest::newRow("eighteen digits") << "999999999999999999";
        QTest::newRow("Arabic-Indic digits") << "١٥";
    }
    void documentNumbersOutOfRangeRefused()
    {
        QFETCH(QString, typed);
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("10"),
                                    QStringLiteral("1000"), QStringLiteral("100"));
            // An issue with document 5 and client 7 gives the issue journal one row for its
            // filters to act on.
            t.issue(a, QStringLiteral("1"), 5, "2026-03-01", 7, QStringLiteral("10"));
        });
        FZastav->button(QStringLiteral("Склад"))->click();
        const QString refusal =
            QStringLiteral("Поле «№ документа»: введите целое число от 0 до 999 999 999.");
        bool stayed = false;
        whenModal([&](QWidget *) {
            // `setText` puts the text in as it is, without typing it key by key.
            FInsertMatSklad->NoDoc->setText(typed);
            FInsertMatSklad->Group->setCurrentIndex(0);
            FInsertMatSklad->Name->setEditText(QStringLiteral("Чай зеленый"));
            typeInto(FInsertMatSklad->KolVo, QStringLiteral("1"));
            FInsertMatSklad->BitBtn1->click();
            stayed = FInsertMatSklad->isVisible();
            FInsertMatSklad->reject();
        });
        FMatSklad->N6Click();
        QVERIFY(stayed);
        QCOMPARE(m_prompter->texts(), QStringList{refusal});
        // The window stayed open and wrote nothing; the one goods row is the one from setup.
        QCOMPARE(m_db->count("MatSklad"), 1);

        m_prompter->shown.clear();
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        stayed = false;
        whenModal([&](QWidget *) {
            FPrihInMatSklad->NoDoc->setText(typed);
            typeInto(FPrihInMatSklad->Kol, QStringLiteral("1"));
            typeInto(FPrihInMatSklad->Price, QStringLiteral("100"));
            FPrihInMatSklad->BitBtn1->click();
            stayed = FPrihInMatSklad->isVisible();
            FPrihInMatSklad->reject();
        });
        FMatSklad->N3Click();
        QVERIFY(stayed);
        QCOMPARE(m_prompter->texts(), QStringList{refusal});
        // No receipt row exists even though the balsam is current.
        QCOMPARE(m_db->count("PrihSklad"), 0);

        m_prompter->shown.clear();
        // The issue journal checks the same range on its document number bounds and its client
        // field.
        TFGur *j = FGurRasx;
        j->show();
        j->SND->setText(typed);
        j->POND->setText(QStringLiteral("9"));
        j->FilterNoDoc->click();
        QVERIFY(!j->FilterNoDoc->isChecked());
        // The filter was not applied, so the single issue row is still listed.
        QCOMPARE(DMN->ADOTRasxSklad->rowCount(), 1);
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Поле «№ документов С»: введите целое число от 0 до 999 999 999."});
        m_prompter->shown.clear();
        // The client code field is checked with the same range and named by its title.
        j->IDKlient->setText(typed);
        j->FilterKlient->click();
        QVERIFY(!j->FilterKlient->isChecked());
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Поле «Клиент»: введите целое число от 0 до 999 999 999."});
    }

    void newGoodsKeepsAndClears()
    {
        start();
        FZastav->button(QStringLiteral("Склад"))->click();
        // The purchases journal was looked at before: the receipt joins its list.
        FGurPrih->show();
        FGurPrih->hide();
        bool seen = false;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(FInsertMatSklad));
            // The window opens with the receipt choice ticked and today's date.
            QVERIFY(FInsertMatSklad->Prih->isChecked());
            QCOMPARE(FInsertMatSklad->DateInsert->date(), QDate::currentDate());
            FInsertMatSklad->NoDoc->setText(QStringLiteral("15"));
            FInsertMatSklad->Klient->setText(QStringLiteral("ООО Лист"));
            FInsertMatSklad->Proizved->setText(QStringLiteral("Фабрика"));
            FInsertMatSklad->Group->setCurrentIndex(FInsertMatSklad->Group->findText("Кофе"));
            FInsertMatSklad->Name->setEditText(QStringLiteral("Кофе молотый"));
            FInsertMatSklad->EdIzm->setEditText(QStringLiteral("уп"));
            typeInto(FInsertMatSklad->KolVo, QStringLiteral("3"));
            typeInto(FInsertMatSklad->PriceZakup, QStringLiteral("12,5"));
            // 3 × 12.5 = 37.5.
            QCOMPARE(FInsertMatSklad->Sum->value(), cur("37.5"));
            typeInto(FInsertMatSklad->PV, QStringLiteral("2"));
            typeInto(FInsertMatSklad->Price, QStringLiteral("20"));
            // Typing a selling price and PV leaves the sum at quantity × purchase price.
            QCOMPARE(FInsertMatSklad->Sum->value(), cur("37.5")); // recomputed, the same
            // Overtyping the sum wins: 36 is stored, not 37.5.
            typeInto(FInsertMatSklad->Sum, QStringLiteral("36"));  // overtyped
            seen = true;
            FInsertMatSklad->BitBtn1->click();
        });
        FMatSklad->N6Click();
        QVERIFY(seen);
        QVERIFY(!FInsertMatSklad->isVisible());
        QCOMPARE(m_db->money("SELECT Sum FROM PrihSklad"), cur("36"));
        QCOMPARE(m_db->scalar("SELECT NoDoc FROM PrihSklad").toInt(), 15);
        // Group 2 is the second group created in `start()`, the one picked by name here.
        QCOMPARE(m_db->scalar("SELECT IDGroup FROM MatSklad").toInt(), 2);
        // The stock window shows the new item, current, with its receipt.
        QCOMPARE(DMN->ADOTMatSklad->text(QStringLiteral("NameSklad")),
                 QStringLiteral("Кофе молотый"));
        QCOMPARE(goodsValue("Кофе молотый", "NewKolPrih").value<Currency>(), cur("3"));
        // The purchases journal, opened before, lists the new receipt.
        QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 1);

        // Shown again: the supplier, purchase price, volume and number stay; the rest goes.
        seen = false;
        whenModal([&](QWidget *) {
            // The document number, supplier, purchase price and PV keep their last values.
            QCOMPARE(FInsertMatSklad->NoDoc->value(), std::optional<qint64>(15));
            QCOMPARE(FInsertMatSklad->Klient->text(), QStringLiteral("ООО Лист"));
            QCOMPARE(FInsertMatSklad->PriceZakup->value(), std::optional(cur("12.5")));
            QCOMPARE(FInsertMatSklad->PV->value(), std::optional(cur("2")));
            QCOMPARE(FInsertMatSklad->Name->currentText(), QString());
            // The name field is cleared, but its list now holds the new name at index 0.
            QCOMPARE(FInsertMatSklad->Name->findText(QStringLiteral("Кофе молотый")), 0);
            QCOMPARE(FInsertMatSklad->EdIzm->currentText(), QString());
            QVERIFY(!FInsertMatSklad->KolVo->value());
            QVERIFY(!FInsertMatSklad->Price->value());
            QVERIFY(!FInsertMatSklad->Sum->value());
            QCOMPARE(FInsertMatSklad->Proizved->text(), QString());
            // No group is selected, so saving now has to refuse.
            QCOMPARE(FInsertMatSklad->Group->currentIndex(), -1);
            // No group: the warning, nothing written, the window stays.
            FInsertMatSklad->Ost->click();
            FInsertMatSklad->BitBtn1->click();
            QVERIFY(FInsertMatSklad->isVisible());
            QCOMPARE(m_prompter->texts(), QStringList{GoodsEntry::NoGroupText});
            seen = true;
            FInsertMatSklad->reject(); // closing writes nothing
        });
        FMatSklad->N6Click();
        QVERIFY(seen);
        // Closing without saving added no row.
        QCOMPARE(m_db->count("MatSklad"), 1);
    }

    // A new item goes into its place by name in the stock window, current, with its receipt;
    // the rest of the list is not read again.
    void newItemTakesItsPlaceInTheStockWindow()
    {
        start([](WarehouseTestDb &t) {
            for (const char *name : {"Яблоко", "Арбуз", "Чай"})
                t.item(QString::fromUtf8(name), QStringLiteral("1"), QStringLiteral("10"));
        });
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Яблоко")));
        // Counts resets of the goods dataset; a reset would mean the whole list was read again.
        QSignalSpy reset(DMN->ADOTMatSklad, &Dataset::reset);
        whenModal([&](QWidget *) {
            typeNewItem("Кофе", QStringLiteral("Кофе молотый"), QStringLiteral("3"),
                        QStringLiteral("12,5"));
            FInsertMatSklad->BitBtn1->click();
        });
        FMatSklad->N6Click();
        QVERIFY(!FInsertMatSklad->isVisible());
        // The new row was put in place without a reset.
        QCOMPARE(reset.count(), 0);
        QAbstractItemModel *model = FMatSklad->grid()->model();
        QStringList names;
        for (int r = 0; r < model->rowCount(); ++r)
            names << model->index(r, 2).data().toString();
        // Sorted by name, the new item falls between the watermelon and the tea.
        QCOMPARE(names, (QStringList{"Арбуз", "Кофе молотый", "Чай", "Яблоко"}));
        // The dataset and the grid both point at the new row.
        QCOMPARE(DMN->ADOTMatSklad->currentRow(), 1);
        QCOMPARE(FMatSklad->grid()->currentIndex().row(), 1);
        // Column 0 shows the group's name.
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Кофе"));
        // Column 8, the receipt quantity, is 3; with no opening balance the closing quantity in
        // column 12 is also 3.
        QCOMPARE(model->index(1, 8).data().toString(), QStringLiteral("3,00"));
        QCOMPARE(model->index(1, 12).data().toString(), QStringLiteral("3,00"));
    }

    void newItemStoredOnceWhenTheListsCannotFollow()
    {
        // The month's issues do not fit a number, so the stock list cannot take the new item's
        // figures: that is said, and the window closes on the stored item, so a second OK
        // cannot store it again.
        start([](WarehouseTestDb &t) {
            // Three issues whose sums overflow 64 bits, as in the stock window test, so the
            // month's issue sums cannot be added up.
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("10"),
                                    QStringLiteral("100"), QStringLiteral("10"));
            for (int i = 0; i < 3; ++i)
                t.issue(a, QStringLiteral("999999999999"), 5, QStringLiteral("2026-03-05"), 1,
                        QStringLiteral("400000000000000"));
        });
        FZastav->button(QStringLiteral("Склад"))->click();
        // Drops the warning shown when the stock window opened, so only messages from saving are
        // counted.
        m_prompter->shown.clear();
        bool closed = false;
        whenModal([&](QWidget *) {
            typeNewItem("Кофе", QStringLiteral("Кофе молотый"), QStringLiteral("3"),
                        QStringLiteral("12,5"));
            FInsertMatSklad->BitBtn1->click();
            // The window has to close after saving, because a second OK would store the item
            // again.
            closed = !FInsertMatSklad->isVisible();
            if (!closed)
                FInsertMatSklad->reject();
        });
        FMatSklad->N6Click();
        QVERIFY(closed);
        // Two goods rows: the balsam and the new item, stored once.
        QCOMPARE(m_db->count("MatSklad"), 2);
        // The single message is the same overflow warning, raised when the lists try to take the
        // new item.
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Сумма расхода товаров за месяц не помещается в число: проверьте "
                             "количества и суммы в журнале расхода"});
    }

    void receiptWindow()
    {
        start([](WarehouseTestDb &t) {
            t.item(QStringLiteral("Бальзам"), QStringLiteral("10"), QStringLiteral("1000"),
                   QStringLiteral("100"), QStringLiteral("ООО Лес"));
            // This item has no opening quantity or sum, a purchase price of 7 and its own
            // supplier.
            t.item(QStringLiteral("Вода"), {}, {}, QStringLiteral("7"), QStringLiteral("Ключ"));
        });
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        bool seen = false;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(FPrihInMatSklad));
            // The supplier field is filled from the current item.
            QCOMPARE(FPrihInMatSklad->Klient->text(), QStringLiteral("ООО Лес"));
            QCOMPARE(FPrihInMatSklad->DateInsert->date(), QDate::currentDate());
            FPrihInMatSklad->NoDoc->setText(QStringLiteral("4"));
            typeInto(FPrihInMatSklad->Kol, QStringLiteral("10"));
            typeInto(FPrihInMatSklad->Price, QStringLiteral("120"));
            // 10 × 120 = 1200.
            QCOMPARE(FPrihInMatSklad->Sum->value(), std::optional(cur("1200")));
            // A supplier changed here becomes the item's supplier, as the supplier line below
            // shows.
            FPrihInMatSklad->Klient->setText(QStringLiteral("ООО Поле"));
            seen = true;
            FPrihInMatSklad->BitBtn1->click();
        });
        FMatSklad->N3Click();
        QVERIFY(seen);
        // Re-pricing: 10 in stock at 100 and 10 received at 120 give 110.
        QCOMPARE(goodsValue("Бальзам", "PriceZakup").value<Currency>(), cur("110"));
        QCOMPARE(goodsValue("Бальзам", "NewKolPrih").value<Currency>(), cur("10"));
        // 10 opening + 10 received = 20.
        QCOMPARE(goodsValue("Бальзам", "NewKolOstEnd").value<Currency>(), cur("20"));
        QCOMPARE(FMatSklad->supplierText(), QStringLiteral("Поставщик: ООО Поле"));
        // A normal receipt raises no message.
        QVERIFY(m_prompter->shown.empty());

        // A first receipt of 0 of an item with no stock: stored, the price kept, and said why.
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Вода")));
        seen = false;
        whenModal([&](QWidget *) {
            // The document number is kept from the last receipt; the quantity is cleared, and the
            // supplier now comes from the second item.
            QCOMPARE(FPrihInMatSklad->NoDoc->value(), std::optional<qint64>(4)); // kept
            QVERIFY(!FPrihInMatSklad->Kol->value());
            QCOMPARE(FPrihInMatSklad->Klient->text(), QStringLiteral("Ключ"));
            typeInto(FPrihInMatSklad->Price, QStringLiteral("9"));
            seen = true;
            FPrihInMatSklad->BitBtn1->click();
        });
        FMatSklad->N3Click();
        QVERIFY(seen);
        // The zero-quantity receipt is written with a message; the item had no stock, and its
        // purchase price stays 7.
        QCOMPARE(m_prompter->texts(), QStringList{GoodsEntry::ZeroQuantityText});
        QCOMPARE(m_db->count("PrihSklad"), 2);
        QCOMPARE(goodsValue("Вода", "PriceZakup").value<Currency>(), cur("7"));
    }

    void cardsKeepTheirOwnView()
    {
        qint64 a = 0;
        start([&a](WarehouseTestDb &t) {
            a = t.item(QStringLiteral("Бальзам"), QStringLiteral("5"));
            const qint64 b = t.item(QStringLiteral("Вода"));
            // The receipts fall on March 1, 2, 3 and 20, so the journal filter on March 1 to 3
            // keeps three of them.
            t.receipt(a, QStringLiteral("10"), QStringLiteral("100"), 1, "2026-03-01");
            t.receipt(b, QStringLiteral("3"), QStringLiteral("30"), 2, "2026-03-02");
            t.receipt(a, QStringLiteral("4"), QStringLiteral("40"), 3, "2026-03-03");
            t.receipt(b, QStringLiteral("1"), QStringLiteral("10"), 4, "2026-03-20");
        });
        FZastav->show();
        FZastav->button(QStringLiteral("Склад"))->click();
        // The purchase journal narrowed to the first days of March.
        FMatSklad->N5Click();
        QVERIFY(FGurPrih->isVisible());
        FGurPrih->SDDoc->setDate(QDate(2026, 3, 1));
        FGurPrih->PODDoc->setDate(QDate(2026, 3, 3));
        FGurPrih->FilterDateDoc->click();
        QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 3);
        const QString filter = DMN->ADOTPrihSklad->filter();

        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        DBGrid *grid = FMatSklad->grid();
        // Column 8 of the balsam row is its receipt quantity, so the double-click opens the
        // receipt card.
        grid->setCurrentIndex(grid->model()->index(DMN->ADOTMatSklad->currentRow(), 8));
        bool seen = false;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(FMatSkladPrihCard));
            Dataset *rows = FMatSkladPrihCard->rows();
            // The card lists the balsam's two receipts, apart from the journal's filter and its
            // rows of the other item.
            QCOMPARE(rows->rowCount(), 2);
            QCOMPARE(FMatSkladPrihCard->headingText(), QStringLiteral("Бальзам\nПРИХОД"));
            // The supplier line shows the 'П' that the helper writes with every receipt.
            QCOMPARE(FMatSkladPrihCard->footerText(), QStringLiteral("Поставщик: П"));
            // The journal is as it was while the card is open.
            QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 3);
            rows->first();
            // The first receipt's quantity goes from 10 to 8.
            rows->setValue(QStringLiteral("Kol"), QVariant::fromValue(cur("8")));
            rows->next(); // leaving the row writes it
            rows->post();
            // The first delete question gets No, the second Yes.
            m_prompter->answers = {false, true};
            FMatSkladPrihCard->N2Click(); // No: nothing
            QCOMPARE(rows->rowCount(), 2);
            FMatSkladPrihCard->N2Click(); // Yes: the receipt of 4 goes
            QCOMPARE(rows->rowCount(), 1);
            seen = true;
            FMatSkladPrihCard->N4Click();
        });
        FMatSklad->DBGridEh1DblClick();
        QVERIFY(seen);
        // Receipts are now 8 alone, so the closing quantity is 5 opening + 8 = 13.
        QCOMPARE(goodsValue("Бальзам", "NewKolPrih").value<Currency>(), cur("8"));
        QCOMPARE(goodsValue("Бальзам", "NewKolOstEnd").value<Currency>(), cur("13"));
        // The journal keeps its filter and shows the corrected and the deleted row.
        QCOMPARE(DMN->ADOTPrihSklad->filter(), filter);
        QVERIFY(FGurPrih->FilterDateDoc->isChecked());
        // Under the same date filter, the journal now has the corrected balsam receipt and the
        // other item's March 2 receipt; the March 3 row is gone.
        QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 2);
        QCOMPARE(DMN->ADOTPrihSklad->value(0, QStringLiteral("Kol")).value<Currency>(), cur("8"));

        // An item without issues opens an empty issue card. The user was in the stock
        // window: the keyboard is back on its grid when the card closes.
        FMatSklad->activateWindow();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        grid->setFocus();
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(FMatSklad));
        // Column 10 is the issue quantity; the balsam has no issues, so its card is empty.
        grid->setCurrentIndex(grid->model()->index(DMN->ADOTMatSklad->currentRow(), 10));
        seen = false;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(FMatSkladRasxCard));
            QCOMPARE(FMatSkladRasxCard->rows()->rowCount(), 0);
            seen = true;
            FMatSkladRasxCard->N4Click();
            // Activates the main window, as the window manager does when the card goes, to check
            // that the program brings the stock window back itself.
            FZastav->activateWindow(); // as the window manager does when the card goes
        });
        FMatSklad->DBGridEh1DblClick();
        QVERIFY(seen);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Activation and keyboard focus return to the stock window and its grid.
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(FMatSklad));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
    }

    void journalDatesTypedAndPicked()
    {
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"));
            t.receipt(a, QStringLiteral("1"), QStringLiteral("10"), 1, "2026-12-03");
            t.receipt(a, QStringLiteral("2"), QStringLiteral("20"), 2, "2026-12-04");
        });
        TFGur *j = FGurPrih;
        j->show();
        // Typed into the empty field: the digits fill it, Enter keeps it.
        j->SDDoc->lineEdit()->setFocus();
        QCoreApplication::processEvents();
        // Eight digits typed into the empty field fill in the day, month and year with the dots.
        QTest::keyClicks(j->SDDoc->lineEdit(), QStringLiteral("04122026"));
        QCOMPARE(j->SDDoc->text(), QStringLiteral("04.12.2026"));
        j->PODDoc->setDate(QDate(2026, 12, 31));
        // The end date is set before Return, so the filter below has both bounds.
        QTest::keyClick(j->SDDoc->lineEdit(), Qt::Key_Return);
        QCOMPARE(j->SDDoc->text(), QStringLiteral("04.12.2026"));
        QCOMPARE(j->SDDoc->date(), QDate(2026, 12, 4));
        j->FilterDateDoc->click();
        QVERIFY2(j->FilterDateDoc->isChecked(), qPrintable(m_prompter->texts().join(u'|')));
        // From December 4 to 31, only the second receipt qualifies.
        QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 1);
        // Typing again unticks the filter.
        QTest::keyClick(j->SDDoc->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!j->FilterDateDoc->isChecked());
        QCOMPARE(DMN->ADOTPrihSklad->rowCount(), 2);

        // The calendar opens at the date typed, or at today for an empty field.
        for (DateEdit *e : {j->SDDoc, j->PODDoc}) {
            // The start field gets a date and the end field is cleared, covering both ways the
            // calendar can open.
            e->setDate(e == j->SDDoc ? QDate(2026, 12, 4) : QDate());
            e->showCalendar();
            auto *calendar = e->findChild<QCalendarWidget *>();
            QVERIFY(calendar);
            QCOMPARE(calendar->selectedDate(),
                     e == j->SDDoc ? QDate(2026, 12, 4) : QDate::currentDate());
            calendar->window()->close();
            // The popup deletes itself later, so events are processed before the next field opens
            // its own calendar.
            QCoreApplication::processEvents(); // the popup deletes itself
        }

        // A text that is no date: one line naming the field by its title.
        j->SDDoc->lineEdit()->setText(QStringLiteral("31.02.2026"));
        j->FilterDateDoc->click();
        QVERIFY(!j->FilterDateDoc->isChecked());
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Неверная дата «31.02.2026» в поле «Дата документов С»: укажите её "
                             "в виде ДД.ММ.ГГГГ."});
    }

    // A correction the limits refuse, or one the database refuses because another program
    // deleted the row, is shown once and kept in the card, which stays open; nothing is
    // written. Corrected, it is written and the card closes.
    void cardKeepsARefusedCorrection_data()
    {
        QTest::addColumn<bool>("receipts");
        QTest::addColumn<bool>("deletedElsewhere");
        QTest::newRow("receipt, above the limit") << true << false;
        QTest::newRow("issue, above the limit") << false << false;
        QTest::newRow("receipt, deleted elsewhere") << true << true;
        QTest::newRow("issue, deleted elsewhere") << false << true;
    }
    void cardKeepsARefusedCorrection()
    {
        QFETCH(bool, receipts);
        QFETCH(bool, deletedElsewhere);
        start([](WarehouseTestDb &t) {
            const qint64 a = t.item(QStringLiteral("Бальзам"), QStringLiteral("5"));
            t.receipt(a, QStringLiteral("10"), QStringLiteral("100"));
            t.issue(a, QStringLiteral("3"));
        });
        const QString table = receipts ? QStringLiteral("PrihSklad") : QStringLiteral("RasxSklad");
        // `group_concat` of the raw quantities gives one string to compare before and after.
        const QString kol = QStringLiteral("SELECT group_concat(Kol) FROM ") + table;
        const QString before = m_db->scalar(kol).toString();
        FZastav->button(QStringLiteral("Склад"))->click();
        QVERIFY(DMN->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Бальзам")));
        DBGrid *goods = FMatSklad->grid();
        goods->setCurrentIndex(
            goods->model()->index(DMN->ADOTMatSklad->currentRow(), receipts ? 8 : 10));
        TFMatSkladCard *card = receipts ? static_cast<TFMatSkladCard *>(FMatSkladPrihCard)
                                        : static_cast<TFMatSkladCard *>(FMatSkladRasxCard);
        bool seen = false;
        whenModal([&](QWidget *w) {
            // A failed check must not leave the test waiting on the open card.
            const auto leave = qScopeGuard([card] { card->hide(); });
            QCOMPARE(w, static_cast<QWidget *>(card));
            DBGrid *grid = card->grid();
            // The Kol column is found by field name, so the same code works for both cards.
            const QModelIndex cell = grid->model()->index(0, grid->columnOfField("Kol"));
            grid->setFocus();
            grid->setCurrentIndex(cell);
            // F2 opens the cell's editor as a user would.
            QTest::keyClick(grid, Qt::Key_F2);
            auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
            QVERIFY(editor);
            // 1 000 001 is one past the quantity limit; 7 is valid but will meet a row deleted
            // through the other connection.
            editor->setText(deletedElsewhere ? QStringLiteral("7") : QStringLiteral("1000001"));
            if (deletedElsewhere) {
                // Return puts 7 into the row before the delete, so the write on closing fails in
                // the database.
                QTest::keyClick(editor, Qt::Key_Return);
                m_db->db.exec(QStringLiteral("DELETE FROM ") + table);
            }
            // The first close attempt is refused, and the card stays open with a single error.
            card->N4Click();
            QApplication::processEvents();
            QVERIFY(card->isVisible());
            QCOMPARE(m_prompter->shown.size(), size_t(1));
            QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Error);
            if (deletedElsewhere) {
                // The row keeps the correction in editing; Esc drops it, then closes.
                QCOMPARE(card->rows()->state(), Dataset::State::Edit);
                QCOMPARE(card->rows()->currency(QStringLiteral("Kol")), cur("7"));
                // Escape drops the correction and returns the row to browsing; the card stays
                // open.
                QTest::keyClick(grid, Qt::Key_Escape);
                QVERIFY(card->isVisible());
                QCOMPARE(card->rows()->state(), Dataset::State::Browse);
            } else {
                QCOMPARE(m_prompter->texts(), QStringList{"Кол-во: не больше 1 000 000"});
                // The editor stays open with the refused text, and the table is unchanged.
                QVERIFY(grid->isEditing());
                auto *again = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
                QVERIFY(again);
                QCOMPARE(again->text(), QStringLiteral("1000001"));
                QCOMPARE(m_db->scalar(kol).toString(), before);
                // 12 is within the limit, so the second close writes it.
                again->setText(QStringLiteral("12"));
            }
            seen = true;
            card->N4Click();
            QApplication::processEvents();
            QVERIFY(!card->isVisible());
        });
        FMatSklad->DBGridEh1DblClick();
        QVERIFY(seen);
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        // 12 is stored as 120000. After the delete the table is empty, and `group_concat` over no
        // rows gives null, read as an empty string.
        QCOMPARE(m_db->scalar(kol).toString(), deletedElsewhere ? QString() : QString("120000"));
    }

    void journalFilters()
    {
        qint64 a = 0;
        start([&a](WarehouseTestDb &t) {
            a = t.item(QStringLiteral("Бальзам"));
            // Client 7 exists and client 8 does not, so both lookups below can be checked.
            t.db.exec("INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (7, 'Иванов')");
            // Documents 5, 6 and 7 have sums 10, 30 and 20; the first two fall in March and the
            // third on April 1.
            t.issue(a, QStringLiteral("1"), 5, "2026-03-01", 7, QStringLiteral("10"));
            t.issue(a, QStringLiteral("2"), 6, "2026-03-31", 8, QStringLiteral("30"));
            t.issue(a, QStringLiteral("3"), 7, "2026-04-01", 7, QStringLiteral("20"));
        });
        // An empty show hook keeps the printout from being displayed; it is read from `lastReport`
        // instead.
        FReport->setShowHook([](Report &) {});
        TFGur *j = FGurRasx;
        Dataset *rows = DMN->ADOTRasxSklad;
        j->show();
        // Empty dates: the message, the box unticked, every row listed.
        j->FilterDateDoc->click();
        QVERIFY(!j->FilterDateDoc->isChecked());
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(m_prompter->texts(), QStringList{JournalView::DatesMissingText});
        j->SDDoc->setDate(QDate(2026, 3, 1));
        j->PODDoc->setDate(QDate(2026, 3, 31));
        j->FilterDateDoc->click();
        // The bounds include both ends: March 1 and March 31 are kept, April 1 is not.
        QCOMPARE(rows->rowCount(), 2); // the 31st is kept
        // The number box takes over in one click.
        j->SND->setText(QStringLiteral("7"));
        j->POND->setText(QStringLiteral("9"));
        // Numbers 7 to 9 match only document 7; ticking this filter unticks the date filter, so
        // only one applies at a time.
        j->FilterNoDoc->click();
        QVERIFY(!j->FilterDateDoc->isChecked());
        QCOMPARE(rows->rowCount(), 1);
        // Editing a bound removes the filter and unticks the box.
        QTest::keyClicks(j->SND, QStringLiteral("5"));
        QVERIFY(!j->FilterNoDoc->isChecked());
        QCOMPARE(rows->rowCount(), 3);
        // The client: looked up on Enter; the filter applied when ticked.
        j->IDKlient->setText(QStringLiteral("8"));
        QTest::keyClick(j->IDKlient, Qt::Key_Return);
        // An unknown client shows the not-found text in red.
        QCOMPARE(j->NameKlient->text(), QStringLiteral("Клиент не найден ->..."));
        QCOMPARE(j->NameKlient->palette().color(QPalette::Text), QColor(Qt::red));
        j->IDKlient->setText(QStringLiteral("7"));
        QTest::keyClick(j->IDKlient, Qt::Key_Return);
        QCOMPARE(j->NameKlient->text(), QStringLiteral("Иванов"));
        j->FilterKlient->click();
        // Client 7 has documents 5 and 7.
        QCOMPARE(rows->rowCount(), 2);
        // Sorting by the name does nothing; by the sum it orders the rows.
        j->DBGridEh1TitleBtnClick(2, QStringLiteral("NewNameMatSklad"));
        QCOMPARE(rows->value(0, QStringLiteral("NoDoc")).toInt(), 5);
        // Sorting by sum orders the rows ascending: document 5 with 10, then document 7 with 20.
        j->DBGridEh1TitleBtnClick(5, QStringLiteral("Sum"));
        QCOMPARE(rows->value(0, QStringLiteral("NoDoc")).toInt(), 5);
        QCOMPARE(rows->value(1, QStringLiteral("NoDoc")).toInt(), 7);
        // The printout lists what is shown, with the organisation's name.
        j->N1Click();
        const PreparedReport &printed = FReport->lastReport()->prepared();
        const QStringList texts = printed.texts(0);
        QVERIFY(texts.contains(QStringLiteral("Журнал расхода (продаж)")));
        QVERIFY(texts.contains(DMN->firmName()));
        // The totals cover the two rows shown: 10 + 20 = 30.
        QVERIFY(texts.contains(QStringLiteral("Всего наименований 2 на сумму:")));
        QVERIFY(texts.contains(QStringLiteral("30,00 ")));
        // Deleting a row changes the item's figures at once.
        m_prompter->answers = {true};
        // Row 0 is document 5, quantity 1, after the sort by sum; deleting it leaves issues of 2
        // and 3, that is 5.
        rows->setCurrentRow(0);
        j->N2Click();
        QCOMPARE(m_db->count("RasxSklad"), 2);
        QCOMPARE(goodsValue("Бальзам", "NewKolRasx").value<Currency>(), cur("5"));
    }
};

QTEST_MAIN(TestWarehouseUi)
#include "test_warehouseui.moc"
