// The warehouse without windows: the re-pricing of a receipt, new goods in both modes, the
// groups' code rule, the journals' filters, sorts and CSV, the per-item refresh of the
// stock figures, writes that fail half-way leaving nothing behind, and the warehouse's
// commands of lirvena-cli.
#include "warehouse/warehousetestdb.h"

#include "core/dates.h"
#include "core/error.h"
#include "db/dataset.h"
#include "warehouse/goodsentry.h"
#include "warehouse/goodsgroups.h"
#include "warehouse/journal.h"
#include "support/testprocess.h"

#include <QTextStream>
#include <QtTest>

namespace {

// Parses the decimal text of a test row into Currency. The rows keep their numbers as text, so the
// exact digits typed, such as "10000000.0001", reach the parser unchanged.
Currency cur(const QString &v) { return Currency::parseOrThrow(v); }

// Builds a receipt with a fixed date of 10 March 2026, document 7 and, unless given, supplier
// "Поставщик Б". repricing reads these exact values back from PrihSklad and MatSklad.
// receiptOfUnknownItemWritesNothing passes a 51-character supplier instead, to cross the
// 50-character limit.
ReceiptEntry entry(qint64 item, const QString &qty, const QString &price, const QString &sum,
                   const QString &supplier = QStringLiteral("Поставщик Б"))
{
    ReceiptEntry e;
    e.item = item;
    e.qty = cur(qty);
    e.price = cur(price);
    e.sum = cur(sum);
    e.date = QDate(2026, 3, 10);
    e.noDoc = 7;
    e.supplier = supplier;
    return e;
}

// Builds a new item whose sum 37.5 is exactly its quantity 3 times its purchase price 12.5, so it
// passes the product check unless a test changes those fields. It names group 1, so each caller
// first creates that group with t.group(1, "Чай").
NewItem sampleItem(NewItem::Mode mode)
{
    NewItem n;
    n.mode = mode;
    n.name = QStringLiteral("Чай зеленый");
    n.group = 1;
    n.unit = QStringLiteral("шт");
    n.supplier = QStringLiteral("ООО Лист");
    n.maker = QStringLiteral("Фабрика");
    n.purchasePrice = cur("12.5");
    n.price = cur("20");
    n.pv = cur("1.5");
    n.qty = cur("3");
    n.sum = cur("37.5");
    n.noDoc = 12;
    n.date = QDate(2026, 3, 2);
    return n;
}

// Makes a statement on a table fail from now on, as a full disk or a refusal would.
void failOn(Database &db, const char *table, const char *event)
{
    // The trigger is named after the table and the event and fires BEFORE the statement, so no row
    // of it is changed. RAISE(ABORT) aborts that statement with the text "отказ записи", which the
    // caught LirvenaError is expected to carry. It is an ordinary trigger, not a TEMP one, so
    // SQLite stores it in the database file itself.
    db.exec(QStringLiteral("CREATE TRIGGER fail_%1_%2 BEFORE %2 ON %1 BEGIN "
                           "SELECT RAISE(ABORT, 'отказ записи'); END")
                .arg(QLatin1String(table), QLatin1String(event)));
}

// Collects NoDoc from every row in the dataset's current order. A comparison with an expected list
// therefore checks both which rows a filter kept and how they are sorted; an empty dataset gives
// an empty list.
QList<qint64> docsOf(Dataset &ds)
{
    QList<qint64> docs;
    for (int r = 0; r < ds.rowCount(); ++r)
        docs << ds.value(r, QStringLiteral("NoDoc")).toLongLong();
    return docs;
}

} // namespace

// Each slot builds its own WarehouseTestDb, so no rows pass from one test to the next. A slot
// ending in _data supplies the rows that QtTest feeds, one run per row, to the slot of the same
// name.
class TestWarehouse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sets Russian as the process's default locale before any test runs. The expected texts are
    // Russian, with digits grouped by spaces as in "1 000 000".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    void repricing_data();
    void repricing();
    void zeroTotalQuantityKeepsPrice();
    void receiptOfUnknownItemWritesNothing();
    void receiptFailureLeavesNothing();
    void newItem_data();
    void newItem();
    void newItemRefusals_data();
    void newItemRefusals();
    void newItemFailureLeavesNothing();
    void valueLimits_data();
    void valueLimits();
    void receiptOverSumsBeyondNumbers();
    void groupCodes();
    void groupCodeIsTheKey_data();
    void groupCodeIsTheKey();
    void journalFilters_data();
    void journalFilters();
    void journalOneFilterAtATime();
    void journalMissingBounds();
    void journalSortAndCsv();
    void refreshStockFigures();
    void filterAndSortOnStoredNumbers_data();
    void filterAndSortOnStoredNumbers();
    void commandLine_data();
    void commandLine();
};

// Each row gives the item's opening stock, its earlier receipts as "kol:sum", and the new receipt.
// expected is the new purchase price: the total sum over the total quantity of the opening stock
// plus every receipt. Row one: (1000 + 1200) / (10 + 10) = 110. Row two: (1000 + 1200 + 650) / (10
// + 10 + 5) = 2850 / 25 = 114.
void TestWarehouse::repricing_data()
{
    QTest::addColumn<QString>("ostKol");
    QTest::addColumn<QString>("ostSum");
    QTest::addColumn<QStringList>("earlier"); // "kol:sum"
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("expected");
    QTest::newRow("opening 10 at 1000, receipt 10 at 120") << "10" << "1000" << QStringList()
                                                            << "10" << "120" << "1200" << "110";
    QTest::newRow("second receipt 5 at 130") << "10" << "1000" << QStringList{"10:1200"} << "5"
                                             << "130" << "650" << "114";
    QTest::newRow("no stock, 3 at 10") << "" << "" << QStringList() << "3" << "10" << "30"
                                       << "10";
    // The typed sum 100 counts, not qty × price = 30: 100 / 3 = 33.3333, kept to four decimals.
    QTest::newRow("overtyped sum 100 for 3") << "" << "" << QStringList() << "3" << "10"
                                             << "100" << "33.3333";
    // 100 / 7 = 14.285714…, rounded to four places, gives 14.2857.
    QTest::newRow("100 / 7 rounds") << "" << "" << QStringList() << "7" << "10" << "100"
                                    << "14.2857";
    // The issue of 3 that repricing makes is not subtracted: (40 + 80) / (4 + 4) = 15. Subtracting
    // it would make the divisor 5 and the price 24.
    QTest::newRow("issues do not weigh") << "4" << "40" << QStringList() << "4" << "20" << "80"
                                         << "15";
}

void TestWarehouse::repricing()
{
    QFETCH(QString, ostKol);
    QFETCH(QString, ostSum);
    QFETCH(QStringList, earlier);
    QFETCH(QString, qty);
    QFETCH(QString, price);
    QFETCH(QString, sum);
    QFETCH(QString, expected);
    WarehouseTestDb t;
    // Empty opening strings give an item with no opening stock. Its old purchase price 99 and
    // supplier "Поставщик А" are what a re-priced receipt must replace.
    const qint64 id = t.item("Товар", ostKol, ostSum, "99", "Поставщик А");
    for (const QString &e : earlier)
        t.receipt(id, e.section(u':', 0, 0), e.section(u':', 1, 1));
    t.issue(id, "3"); // a sale in between changes nothing of the average
    // The result carries the new receipt's id, whether re-pricing happened, and the resulting
    // purchase price; the checks below compare all three with what was stored.
    const ReceiptResult r = GoodsEntry::receive(t.db, entry(id, qty, price, sum));
    QVERIFY(r.repriced);
    QCOMPARE(r.purchasePrice, cur(expected));
    QCOMPARE(t.money(QStringLiteral("SELECT PriceZakup FROM MatSklad")), cur(expected));
    // When the item is re-priced, its NameKlient takes the receipt's supplier.
    // zeroTotalQuantityKeepsPrice shows that the old supplier stays when the price is not changed.
    QCOMPARE(t.scalar("SELECT NameKlient FROM MatSklad").toString(), QStringLiteral("Поставщик Б"));
    Statement st(t.db, QStringLiteral("SELECT Kol, Price, Sum, Date, Postavchik, NoDoc "
                                               "FROM PrihSklad WHERE IDPrih = :r"));
    st.bind(QStringLiteral("r"), r.receiptId);
    QVERIFY(st.step());
    QCOMPARE(st.currency(0), cur(qty));
    QCOMPARE(st.currency(1), cur(price));
    QCOMPARE(st.currency(2), cur(sum));
    // The date is stored as ISO text "yyyy-MM-dd", the same form the journal CSV prints.
    QCOMPARE(st.text(3), QStringLiteral("2026-03-10"));
    QCOMPARE(st.text(4), QStringLiteral("Поставщик Б"));
    QCOMPARE(st.int64(5), 7);
}

// When the opening stock plus all receipts come to a quantity of 0, the average has no divisor.
// receive then keeps the old price, reports repriced as false, and still writes the receipt row.
void TestWarehouse::zeroTotalQuantityKeepsPrice()
{
    WarehouseTestDb t;
    // No stock and a receipt of 0; and an opening of -5 met by a receipt of 5.
    const qint64 a = t.item("А", "", "", "12", "Старый");
    const qint64 b = t.item("Б", "-5", "-50", "10", "Старый");
    for (qint64 id : {a, b}) {
        // Item a receives 0, leaving 0 + 0 = 0. Item b receives 5 against its opening -5, leaving
        // -5 + 5 = 0. Either way, a sum of 150 cannot be divided by a total of 0.
        const ReceiptResult r
            = GoodsEntry::receive(t.db, entry(id, id == a ? "0" : "5", "30", "150"));
        QVERIFY(!r.repriced);
        QCOMPARE(r.purchasePrice, cur(id == a ? "12" : "10"));
    }
    // Both receipt rows are written even though neither item was re-priced.
    QCOMPARE(t.count("PrihSklad"), 2);
    QCOMPARE(t.money("SELECT PriceZakup FROM MatSklad WHERE NameSklad='А'"), cur("12"));
    // Without re-pricing, neither item's NameKlient is replaced by the receipt's supplier
    // "Поставщик Б".
    QCOMPARE(t.scalar("SELECT group_concat(NameKlient) FROM MatSklad").toString(),
             QStringLiteral("Старый,Старый"));
}

// Three invalid receipts: an item code with no goods row, a null date, and a supplier one
// character over 50. Each must throw LirvenaError before anything reaches PrihSklad.
void TestWarehouse::receiptOfUnknownItemWritesNothing()
{
    WarehouseTestDb t;
    t.item("А");
    // Only item 1 was made, so code 42 has no goods row.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, GoodsEntry::receive(t.db, entry(42, "1", "1", "1")));
    ReceiptEntry noDate = entry(1, "1", "1", "1");
    noDate.date = QDate();
    QVERIFY_THROWS_EXCEPTION(LirvenaError, GoodsEntry::receive(t.db, noDate));
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             GoodsEntry::receive(t.db, entry(1, "1", "1", "1", QString(51, u'я'))));
    QCOMPARE(t.count("PrihSklad"), 0);
}

// The receipt writes its PrihSklad row first and then updates MatSklad. Failing the second write
// must also undo the first.
void TestWarehouse::receiptFailureLeavesNothing()
{
    WarehouseTestDb t;
    const qint64 id = t.item("А", "10", "1000", "100", "Старый");
    failOn(t.db, "MatSklad", "UPDATE"); // the re-pricing, after the receipt row
    try {
        GoodsEntry::receive(t.db, entry(id, "10", "120", "1200"));
        QFAIL("the refusal was not reported");
    } catch (const LirvenaError &e) {
        // QVERIFY2 prints the actual message when it lacks the trigger's text.
        QVERIFY2(e.message().contains(QStringLiteral("отказ записи")), qPrintable(e.message()));
    }
    // A fresh connection reads the file itself after the failure. The integrity check passes, no
    // receipt row survived, and the price is unchanged.
    t.db.close();
    Database reopened;
    reopened.open(t.path());
    QCOMPARE(reopened.integrityCheck(), QStringLiteral("ok"));
    QCOMPARE(reopened.scalar("SELECT count(*) FROM PrihSklad").toLongLong(), 0);
    // Compares the stored integer, not a parsed value, with the raw form of 100 that
    // WarehouseTestDb::raw gives.
    QCOMPARE(reopened.scalar("SELECT PriceZakup FROM MatSklad").toLongLong(),
             WarehouseTestDb::raw("100"));
}

void TestWarehouse::newItem_data()
{
    QTest::addColumn<bool>("opening");
    QTest::newRow("На приход") << false;
    QTest::newRow("На остатки") << true;
}

// Opening mode puts the quantity and sum into the goods row's OstKolVo and OstSum and writes no
// receipt. Receipt mode leaves those fields empty and instead writes one PrihSklad row with the
// quantity, purchase price, sum, date, supplier and document number.
void TestWarehouse::newItem()
{
    QFETCH(bool, opening);
    WarehouseTestDb t;
    t.group(1, "Чай");
    const qint64 id = GoodsEntry::insertNewItem(
        t.db, sampleItem(opening ? NewItem::Mode::Opening : NewItem::Mode::Receipt));
    Statement st(t.db,
                 QStringLiteral("SELECT NameSklad, PriceSklad, PriceZakup, EdIzm, NameKlient, "
                                "Proizved, IDGroup, PV, OstKolVo, OstSum FROM MatSklad "
                                "WHERE IDMatSklad = :i"));
    st.bind(QStringLiteral("i"), id);
    QVERIFY(st.step());
    QCOMPARE(st.text(0), QStringLiteral("Чай зеленый"));
    QCOMPARE(st.currency(1), cur("20"));
    QCOMPARE(st.currency(2), cur("12.5"));
    QCOMPARE(st.text(3), QStringLiteral("шт"));
    QCOMPARE(st.text(4), QStringLiteral("ООО Лист"));
    QCOMPARE(st.text(5), QStringLiteral("Фабрика"));
    QCOMPARE(st.int64(6), 1);
    QCOMPARE(st.currency(7), cur("1.5"));
    // In receipt mode OstKolVo reads as a default Currency and OstSum is NULL.
    QCOMPARE(st.currency(8), opening ? cur("3") : Currency());
    QCOMPARE(st.isNull(9), !opening);
    if (opening) {
        QCOMPARE(st.currency(9), cur("37.5"));
        QCOMPARE(t.count("PrihSklad"), 0);
        return;
    }
    Statement rc(t.db, QStringLiteral("SELECT IDMatSklad, Kol, Price, Sum, Date, "
                                               "Postavchik, NoDoc FROM PrihSklad"));
    QVERIFY(rc.step());
    QCOMPARE(rc.int64(0), id);
    QCOMPARE(rc.currency(1), cur("3"));
    QCOMPARE(rc.currency(2), cur("12.5"));
    QCOMPARE(rc.currency(3), cur("37.5"));
    QCOMPARE(rc.text(4), QStringLiteral("2026-03-02"));
    QCOMPARE(rc.text(5), QStringLiteral("ООО Лист"));
    QCOMPARE(rc.int64(6), 12);
    // Exactly one receipt row exists.
    QVERIFY(!rc.step());
}

void TestWarehouse::newItemRefusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    // Group 0 means no group was chosen and has its own text, distinct from the message for a code
    // that is not found.
    QTest::newRow("no group") << "group0" << GoodsEntry::NoGroupText;
    QTest::newRow("unknown group") << "group9" << "Группа товара с кодом 9 не найдена.";
    QTest::newRow("long name") << "name" << "Наименование длиннее 150 символов.";
    QTest::newRow("long unit") << "unit" << "Единица измерения длиннее 10 символов.";
    QTest::newRow("long supplier") << "supplier" << "Поставщик длиннее 50 символов.";
    QTest::newRow("no date") << "date" << "Дата документа не указана или неверна.";
}

// Each row breaks one field of an otherwise valid item just past its limit and expects that
// field's message. Neither MatSklad nor PrihSklad may gain a row.
void TestWarehouse::newItemRefusals()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    WarehouseTestDb t;
    t.group(1, "Чай");
    NewItem n = sampleItem(NewItem::Mode::Receipt);
    if (what == "group0")
        n.group = 0;
    else if (what == "group9")
        n.group = 9;
    else if (what == "name")
        n.name = QString(151, u'ж');
    else if (what == "unit")
        n.unit = QString(11, u'ж');
    else if (what == "supplier")
        n.supplier = QString(51, u'ж');
    else if (what == "date")
        n.date = QDate();
    try {
        GoodsEntry::insertNewItem(t.db, n);
        QFAIL("accepted");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(t.count("MatSklad") + t.count("PrihSklad"), 0);
}

// The goods row is inserted before the receipt row. Failing the receipt insert must also remove
// the goods row, so after reopening MatSklad is empty and the file passes its integrity check.
void TestWarehouse::newItemFailureLeavesNothing()
{
    WarehouseTestDb t;
    t.group(1, "Чай");
    failOn(t.db, "PrihSklad", "INSERT"); // the receipt row, after the goods row
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             GoodsEntry::insertNewItem(t.db, sampleItem(NewItem::Mode::Receipt)));
    t.db.close();
    Database reopened;
    reopened.open(t.path());
    QCOMPARE(reopened.integrityCheck(), QStringLiteral("ok"));
    QCOMPARE(reopened.scalar("SELECT count(*) FROM MatSklad").toLongLong(), 0);
}

// The limits are as the messages state: quantity and volume within ±1 000 000, prices and sums
// within ±10 000 000, and quantity times purchase price within 10 000 000 in absolute value. A
// tick is 0.0001, one unit in the fourth decimal place these numbers show.
void TestWarehouse::valueLimits_data()
{
    // kind: new (with its receipt), opening, receive; then the values as typed.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("purchase"); // purchase price of the item or the receipt
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("pv");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("refusal"); // empty: written
    QTest::newRow("new at the limits")
        << "new" << "1000000" << "10" << "10000000" << "1000000" << "10000000" << "";
    QTest::newRow("new negative at the bounds")
        << "new" << "-1000000" << "-10" << "-10000000" << "-1000000" << "-10000000" << "";
    QTest::newRow("new quantity a tick above") << "new" << "1000000.0001" << "1" << "1" << "1"
                                               << "1" << "Кол-во: не больше 1 000 000";
    QTest::newRow("new quantity a tick below") << "new" << "-1000000.0001" << "1" << "1" << "1"
                                               << "1" << "Кол-во: не меньше -1 000 000";
    QTest::newRow("new purchase price") << "new" << "1" << "10000000.0001" << "1" << "1" << "1"
                                        << "Закупочная цена: не больше 10 000 000";
    QTest::newRow("new sale price") << "new" << "1" << "1" << "-10000000.0001" << "1" << "1"
                                    << "Цена реализ.: не меньше -10 000 000";
    QTest::newRow("new volume") << "new" << "1" << "1" << "1" << "1000000.0001" << "1"
                                << "Объем(PV): не больше 1 000 000";
    QTest::newRow("new sum") << "new" << "1" << "1" << "1" << "1" << "10000000.0001"
                             << "Сумма: не больше 10 000 000";
    // 1 000 000 × 10.0001 = 10 000 100, over the limit even though each factor is within its own.
    // At a price of 10 the product is exactly 10 000 000 and is accepted.
    QTest::newRow("new product") << "new" << "1000000" << "10.0001" << "1" << "1" << "1"
                                 << "Сумма: кол-во × закупочная цена не больше 10 000 000";
    // -1 000 000 × 10.0001 = -10 000 100, yet the message still says "не больше", so the bound
    // holds on the product's size.
    QTest::newRow("new negative product") << "new" << "-1000000" << "10.0001" << "1" << "1"
                                          << "1"
                                          << "Сумма: кол-во × закупочная цена не больше "
                                             "10 000 000";
    QTest::newRow("opening at the limits")
        << "opening" << "1000000" << "10" << "1" << "1" << "10000000" << "";
    QTest::newRow("opening quantity") << "opening" << "1000000.0001" << "1" << "1" << "1" << "1"
                                      << "Кол-во: не больше 1 000 000";
    QTest::newRow("opening sum") << "opening" << "1" << "1" << "1" << "1" << "-10000000.0001"
                                 << "Сумма: не меньше -10 000 000";
    QTest::newRow("receipt at the limits")
        << "receive" << "1000000" << "10" << "" << "" << "10000000" << "";
    QTest::newRow("receipt quantity") << "receive" << "1000000.0001" << "0" << "" << "" << "0"
                                      << "Кол-во: не больше 1 000 000";
    QTest::newRow("receipt price") << "receive" << "1" << "10000000.0001" << "" << "" << "1"
                                   << "Цена закупки: не больше 10 000 000";
    QTest::newRow("receipt sum") << "receive" << "1" << "1" << "" << "" << "-10000000.0001"
                                 << "Сумма: не меньше -10 000 000";
    // The typed sum is only 1, yet 1 000 000 × 10.0001 is still refused: the check is on quantity
    // times price, not on the sum given.
    QTest::newRow("receipt product")
        << "receive" << "1000000" << "10.0001" << "" << "" << "1"
        << "Сумма: кол-во × цена закупки не больше 10 000 000";
}

void TestWarehouse::valueLimits()
{
    QFETCH(QString, kind);
    QFETCH(QString, qty);
    QFETCH(QString, purchase);
    QFETCH(QString, price);
    QFETCH(QString, pv);
    QFETCH(QString, sum);
    QFETCH(QString, refusal);
    WarehouseTestDb t;
    t.group(1, "Чай");
    // This item, with purchase price 100, is the target of the receive rows. It also shows that a
    // refused write left its price alone.
    const qint64 item = t.item("Бальзам", "10", "1000", "100");
    const qint64 before = t.count("MatSklad") + t.count("PrihSklad");
    try {
        if (kind == "receive") {
            GoodsEntry::receive(t.db, entry(item, qty, purchase, sum));
        } else {
            NewItem n = sampleItem(kind == "new" ? NewItem::Mode::Receipt
                                                 : NewItem::Mode::Opening);
            n.qty = cur(qty);
            n.purchasePrice = cur(purchase);
            n.price = cur(price);
            n.pv = cur(pv);
            n.sum = cur(sum);
            GoodsEntry::insertNewItem(t.db, n);
        }
        QVERIFY2(refusal.isEmpty(), "accepted");
        // A new item in receipt mode writes a goods row and a receipt row; an opening item or a
        // receipt writes one row.
        QCOMPARE(t.count("MatSklad") + t.count("PrihSklad") - before, kind == "new" ? 2 : 1);
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), refusal);
        QCOMPARE(t.count("MatSklad") + t.count("PrihSklad"), before);
        // IDMatSklad 1 is the item made above, the first in an empty table.
        QCOMPARE(t.money("SELECT PriceZakup FROM MatSklad WHERE IDMatSklad = 1"), cur("100"));
    }
}

void TestWarehouse::receiptOverSumsBeyondNumbers()
{
    // Receipts written before the limits whose sum no longer fits: the new receipt is
    // refused with a Russian line and the item and its receipts stay as they were.
    WarehouseTestDb t;
    t.group(1, "Чай");
    const qint64 item = t.item("Бальзам", "10", "1000", "100");
    // Sum is stored as a raw integer. Two rows of 5 000 000 000 000 000 000 add up past the
    // largest qint64, about 9.22 × 10^18, so the item's receipts cannot be totalled.
    for (int i = 0; i < 2; ++i)
        t.db.exec("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc) "
                  "VALUES (1, 10000, 0, 5000000000000000000, '2026-03-01', 1)");
    try {
        GoodsEntry::receive(t.db, entry(item, "1", "1", "1"));
        QFAIL("accepted");
    } catch (const LirvenaError &e) {
        // Code 1 in the message is the item just made, the first row of an empty MatSklad.
        QCOMPARE(e.message(), QStringLiteral("Сумма приходов товара с кодом 1 не помещается в "
                                             "число: проверьте его остаток на 1-е число и "
                                             "приходы в журнале прихода"));
    }
    // The two rows inserted directly remain, no third was added, and the price is untouched.
    QCOMPARE(t.count("PrihSklad"), 2);
    QCOMPARE(t.money("SELECT PriceZakup FROM MatSklad"), cur("100"));
    QCOMPARE(t.db.integrityCheck(), QStringLiteral("ok"));
}

// Group codes come from the largest code present plus one. add refuses a name that already exists
// by returning false, and adds no row.
void TestWarehouse::groupCodes()
{
    WarehouseTestDb t;
    // The dataset is opened on SprGroup with IDGroup as its key, the same setup that
    // groupCodeIsTheKey uses. add leaves the dataset on the new row, whose IDGroup is read next.
    Dataset groups(t.db, QStringLiteral("ADOTSprGroup"));
    groups.setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    groups.open();
    // On an empty table the proposed code is 1.
    QCOMPARE(GoodsGroups::proposedCode(t.db), 1);
    QVERIFY(GoodsGroups::add(groups, QStringLiteral("Чай")));
    QCOMPARE(groups.integer(QStringLiteral("IDGroup")), 1);
    QVERIFY(!GoodsGroups::add(groups, QStringLiteral("Чай")));
    QVERIFY(GoodsGroups::add(groups, QStringLiteral("")));  // an empty name is a name
    QVERIFY(!GoodsGroups::add(groups, QStringLiteral("")));
    t.group(10, "Кофе");
    // requery reloads the dataset so that add takes group 10, inserted directly through the
    // database, into account.
    groups.requery();
    QVERIFY(GoodsGroups::add(groups, QStringLiteral("Травы")));
    QCOMPARE(groups.integer(QStringLiteral("IDGroup")), 11); // the gap 3..9 stays
    groups.remove();                                          // the highest goes...
    QVERIFY(GoodsGroups::add(groups, QStringLiteral("Сборы")));
    QCOMPARE(groups.integer(QStringLiteral("IDGroup")), 11); // ...and its code comes back
    // The four codes are 1, 2 (the empty name), 10 and 11.
    QCOMPARE(t.count("SprGroup"), 4);
}

// Codes must be unique and lie in 0..999 999 999. A taken code is refused with the name of the
// group that holds it.
void TestWarehouse::groupCodeIsTheKey_data()
{
    QTest::addColumn<QString>("edit");   // "code C of G", "new C", "name of G"
    QTest::addColumn<QString>("refusal"); // empty: stored
    const QString taken = QStringLiteral("Поле «Код»: код 1 уже есть у группы «Чай».");
    const QString range = QStringLiteral("Поле «Код»: введите целое число от 0 до 999 999 999.");
    QTest::newRow("another group's code") << "code 1 of 2" << taken;
    QTest::newRow("a new group with a used code") << "new 1" << taken;
    QTest::newRow("a free code") << "code 5 of 2" << "";
    QTest::newRow("a new group, free code") << "new 0" << "";
    QTest::newRow("its own code again") << "code 2 of 2" << "";
    QTest::newRow("negative") << "code -1 of 2" << range;
    QTest::newRow("ten digits") << "new 1000000000" << range;
    // An absent code on a new group is reported with the range message.
    QTest::newRow("a new group without a code") << "new null" << range;
    // Codes shared before the rule are left alone while the code is not edited.
    QTest::newRow("name of a group sharing its code") << "name of 3" << "";
}

void TestWarehouse::groupCodeIsTheKey()
{
    QFETCH(QString, edit);
    QFETCH(QString, refusal);
    WarehouseTestDb t;
    t.group(1, "Чай");
    t.group(2, "Кофе");
    t.group(7, "Травы");
    // Two groups share code 7, inserted directly before guardCodes is attached to the dataset.
    t.group(7, "Сборы");
    Dataset groups(t.db, QStringLiteral("ADOTSprGroup"));
    groups.setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    groups.open();
    // From here on, post checks the edited code against the other groups' codes and the allowed
    // range.
    GoodsGroups::guardCodes(groups);
    const QStringList w = edit.split(u' ');
    // "null" becomes a null QVariant, so a new row can be posted without a code.
    const auto codeOf = [](const QString &c) {
        return c == QLatin1String("null") ? QVariant() : QVariant(c.toLongLong());
    };
    if (w[0] == QLatin1String("new")) {
        groups.append();
        groups.setValue(QStringLiteral("IDGroup"), codeOf(w[1]));
        groups.setValue(QStringLiteral("NameGroup"), QStringLiteral("Новая"));
    } else if (w[0] == QLatin1String("code")) {
        // Row numbers in edit are 1-based in the order of insertion: 1 Чай, 2 Кофе, 3 Травы, 4
        // Сборы.
        groups.setCurrentRow(w[3].toInt() - 1);
        groups.setValue(QStringLiteral("IDGroup"), codeOf(w[1]));
    } else {
        groups.setCurrentRow(w[2].toInt() - 1);
        groups.setValue(QStringLiteral("NameGroup"), QStringLiteral("Смеси"));
    }
    const qint64 before = t.count("SprGroup");
    // A snapshot of every code and name, used to prove that a refused post changed nothing.
    const QString layoutBefore =
        t.db.scalar("SELECT group_concat(IDGroup || NameGroup, ' ') FROM SprGroup").toString();
    try {
        groups.post();
        QVERIFY2(refusal.isEmpty(), "stored");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), refusal);
        // A refused post leaves the dataset out of Browse with the edit pending. cancel discards
        // it, after which the table matches the snapshot.
        QVERIFY(groups.state() != Dataset::State::Browse); // still being edited
        groups.cancel();
        QCOMPARE(t.db.scalar("SELECT group_concat(IDGroup || NameGroup, ' ') FROM SprGroup")
                     .toString(),
                 layoutBefore);
        return;
    }
    QCOMPARE(t.count("SprGroup"), before + (w[0] == QLatin1String("new") ? 1 : 0));
    // A new group through the directory's command still takes the largest code plus one.
    QVERIFY(GoodsGroups::add(groups, QStringLiteral("Пряности")));
    QCOMPARE(t.db.scalar("SELECT IDGroup FROM SprGroup WHERE NameGroup = 'Пряности'").toInt(),
             8);
}

// Bounds are inclusive at both ends. A reversed range is not swapped and selects nothing.
void TestWarehouse::journalFilters_data()
{
    QTest::addColumn<QString>("filter"); // numbers FROM TO | dates FROM TO | client CODE
    QTest::addColumn<QList<qint64>>("docs");
    QTest::newRow("numbers 5-7") << "numbers 5 7" << QList<qint64>{5, 6, 7};
    QTest::newRow("numbers 7-5") << "numbers 7 5" << QList<qint64>{};
    QTest::newRow("numbers 6-6") << "numbers 6 6" << QList<qint64>{6};
    QTest::newRow("March, last day kept") << "dates 2026-03-01 2026-03-31"
                                          << QList<qint64>{5, 6, 7, 8};
    QTest::newRow("one day") << "dates 2026-03-31 2026-03-31" << QList<qint64>{8};
    QTest::newRow("dates reversed") << "dates 2026-03-31 2026-03-01" << QList<qint64>{};
    QTest::newRow("client 2") << "client 2" << QList<qint64>{6, 9};
    QTest::newRow("unknown client") << "client 77" << QList<qint64>{};
}

void TestWarehouse::journalFilters()
{
    QFETCH(QString, filter);
    QFETCH(QList<qint64>, docs);
    WarehouseTestDb t;
    const qint64 id = t.item("А");
    // Documents 4 to 9: document 4 lies before March and document 9 after it. Their clients are 1,
    // 1, 2, 1, 3, 2.
    t.issue(id, "1", 4, "2026-02-28", 1);
    t.issue(id, "1", 5, "2026-03-01", 1);
    t.issue(id, "1", 6, "2026-03-10", 2);
    t.issue(id, "1", 7, "2026-03-20", 1);
    t.issue(id, "1", 8, "2026-03-31", 3);
    t.issue(id, "1", 9, "2026-04-01", 2);
    // The view filters the TDMN's issue dataset itself, so the rows are read back from that
    // dataset.
    TDMN &dmn = t.openDmn();
    JournalView view(JournalView::Kind::Sales, *dmn.ADOTRasxSklad);
    const QStringList p = filter.split(u' ');
    if (p[0] == "numbers")
        view.applyNumbers(p[1].toLongLong(), p[2].toLongLong());
    else if (p[0] == "dates")
        view.applyDates(Dates::fromSql(p[1]), Dates::fromSql(p[2]));
    else
        view.applyClient(p[1].toLongLong());
    QCOMPARE(docsOf(*dmn.ADOTRasxSklad), docs);
    // Clearing the filter brings back all six rows.
    view.clearFilter();
    QCOMPARE(dmn.ADOTRasxSklad->rowCount(), 6);
}

// A journal holds one filter at a time. Applying another replaces the previous one, and active
// reports which filter is in force.
void TestWarehouse::journalOneFilterAtATime()
{
    WarehouseTestDb t;
    const qint64 id = t.item("А");
    t.receipt(id, "1", "1", 5, "2026-03-01");
    t.receipt(id, "1", "1", 9, "2026-03-02");
    TDMN &dmn = t.openDmn();
    JournalView view(JournalView::Kind::Purchases, *dmn.ADOTPrihSklad);
    view.applyDates(QDate(2026, 3, 2), QDate(2026, 3, 2));
    QCOMPARE(view.active(), JournalView::Filter::Dates);
    QCOMPARE(docsOf(*dmn.ADOTPrihSklad), QList<qint64>{9});
    view.applyNumbers(1, 5); // the date filter goes in the same step
    QCOMPARE(view.active(), JournalView::Filter::Numbers);
    QCOMPARE(docsOf(*dmn.ADOTPrihSklad), QList<qint64>{5});
    QVERIFY_THROWS_EXCEPTION(LirvenaError, view.applyClient(1)); // purchases have no clients
}

// A filter with a missing bound is refused, and the refusal also clears the filter already in
// place, leaving the journal unfiltered.
void TestWarehouse::journalMissingBounds()
{
    WarehouseTestDb t;
    const qint64 id = t.item("А");
    t.receipt(id, "1", "1", 5);
    t.receipt(id, "1", "1", 9);
    TDMN &dmn = t.openDmn();
    JournalView view(JournalView::Kind::Purchases, *dmn.ADOTPrihSklad);
    view.applyNumbers(9, 9);
    QCOMPARE(dmn.ADOTPrihSklad->rowCount(), 1);
    // Checks the refusal's text, that no filter is active and that both receipts show. It then
    // restores the 9..9 filter, so the next call again starts from a filtered journal.
    const auto refused = [&](const std::function<void()> &f, const char *text) {
        try {
            f();
            QFAIL("accepted");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), QString::fromUtf8(text));
        }
        QCOMPARE(view.active(), JournalView::Filter::None);
        QCOMPARE(dmn.ADOTPrihSklad->rowCount(), 2); // unfiltered
        view.applyNumbers(9, 9);
    };
    refused([&] { view.applyNumbers(std::nullopt, 7); }, JournalView::NumbersMissingText);
    refused([&] { view.applyNumbers(5, std::nullopt); }, JournalView::NumbersMissingText);
    refused([&] { view.applyDates(QDate(), QDate(2026, 3, 1)); }, JournalView::DatesMissingText);
    refused([&] { view.applyDates(QDate(2026, 3, 1), QDate()); }, JournalView::DatesMissingText);
}

void TestWarehouse::journalSortAndCsv()
{
    WarehouseTestDb t;
    // The name holds a quote and a comma, so the CSV must enclose it in quotes.
    const qint64 a = t.item("Мыло \"Лесное\", 100 г");
    const qint64 b = t.item("Крем");
    t.issue(a, "2", 3, "2026-03-05", 1, "30.5");
    t.issue(b, "1.25", 1, "2026-03-04", 2, "7");
    // The NewNameKlient column takes its client names from SprKlient by IDKlient.
    t.db.exec("INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (1, 'Иванов'), (2, 'Петров')");
    TDMN &dmn = t.openDmn();
    JournalView view(JournalView::Kind::Sales, *dmn.ADOTRasxSklad);
    // The refused sort leaves the order as it was: documents in the order they were written, 3
    // before 1.
    QVERIFY(!view.sortBy(QStringLiteral("NewNameMatSklad"))); // the name title does not sort
    QCOMPARE(docsOf(*dmn.ADOTRasxSklad), (QList<qint64>{3, 1}));
    // The field name is matched regardless of case. Sorted by sum, 7 comes before 30.5.
    QVERIFY(view.sortBy(QStringLiteral("sum")));
    QCOMPARE(docsOf(*dmn.ADOTRasxSklad), (QList<qint64>{1, 3}));
    QString text;
    QTextStream out(&text);
    view.writeCsv(out);
    out.flush();
    // Comma-separated, with CRLF line ends and a header of field names, and quantities, prices and
    // sums to four decimals. A field with a quote or a comma is enclosed in quotes, with inner
    // quotes doubled. The rows follow the current sort.
    QCOMPARE(text, QStringLiteral(
                       "NoDoc,Date,NewNameMatSklad,Kol,Price,Sum,IDKlient,NewNameKlient,PV\r\n"
                       "1,2026-03-04,Крем,1.2500,0.0000,7.0000,2,Петров,0.0000\r\n"
                       "3,2026-03-05,\"Мыло \"\"Лесное\"\", 100 г\",2.0000,0.0000,30.5000,1,"
                       "Иванов,0.0000\r\n"));
    JournalView purchases(JournalView::Kind::Purchases, *dmn.ADOTPrihSklad);
    // The purchases journal refuses the sort by Sum that the sales journal allowed, but accepts a
    // sort by Date.
    QVERIFY(!purchases.sortBy(QStringLiteral("Sum")));
    QVERIFY(purchases.sortBy(QStringLiteral("Date")));
}

// refreshItems recomputes the month's figures in the goods dataset for the listed items only.
// Fields with no movement read as invalid QVariants.
void TestWarehouse::refreshStockFigures()
{
    WarehouseTestDb t;
    // Item a opens at 5 for 50 with price 10, receives 10 for a sum of 100 and issues 12, so its
    // end stock is 5 + 10 - 12 = 3.
    const qint64 a = t.item("А", "5", "50", "10");
    const qint64 b = t.item("Б");
    t.receipt(a, "10", "100");
    t.issue(a, "12");
    TDMN &dmn = t.openDmn();
    Dataset &goods = *dmn.ADOTMatSklad;
    // Finds the row by IDMatSklad; an id not in the dataset gives an invalid QVariant.
    const auto figure = [&](qint64 id, const char *field) {
        for (int r = 0; r < goods.rowCount(); ++r)
            if (goods.value(r, QStringLiteral("IDMatSklad")).toLongLong() == id)
                return goods.value(r, QString::fromLatin1(field));
        return QVariant();
    };
    QCOMPARE(figure(a, "NewKolOstEnd").value<Currency>(), cur("3"));
    QVERIFY(!figure(b, "NewKolPrih").isValid());

    // Item b has no stock, so 4 for 20 gives a price of 20 / 4 = 5. Item a receives 10 + 5 = 15 in
    // all, ends at 5 + 15 - 12 = 8, and its price becomes (50 + 100 + 50) / (5 + 10 + 5) = 10.
    GoodsEntry::receive(dmn.db(), entry(b, "4", "5", "20"));
    GoodsEntry::receive(dmn.db(), entry(a, "5", "10", "50"));
    dmn.refreshItems({a, b});
    QCOMPARE(figure(b, "NewKolPrih").value<Currency>(), cur("4"));
    QCOMPARE(figure(b, "PriceZakup").value<Currency>(), cur("5"));
    QCOMPARE(figure(a, "NewKolPrih").value<Currency>(), cur("15"));
    QCOMPARE(figure(a, "NewKolOstEnd").value<Currency>(), cur("8"));
    QCOMPARE(figure(a, "PriceZakup").value<Currency>(), cur("10"));

    // The receipt card's edit of 10 to 8, through a view of the item's rows only.
    Dataset card(dmn.db(), QStringLiteral("card"));
    card.setTable(QStringLiteral("PrihSklad"));
    card.setTableWhere(QStringLiteral("IDMatSklad = :item"));
    card.setParam(QStringLiteral("item"), a);
    card.open();
    QCOMPARE(card.rowCount(), 2);
    card.first();
    QCOMPARE(card.value(QStringLiteral("Kol")).value<Currency>(), cur("10")); // table order
    card.setValue(QStringLiteral("Kol"), QVariant::fromValue(cur("8")));
    card.post();
    dmn.refreshItems({a});
    // After the edit the month's receipts are 8 + 5 = 13.
    QCOMPARE(figure(a, "NewKolPrih").value<Currency>(), cur("13"));

    // Deleting every receipt and issue empties the month's fields again.
    dmn.db().exec(QStringLiteral("DELETE FROM PrihSklad WHERE IDMatSklad = :a"), {{"a", a}});
    dmn.db().exec(QStringLiteral("DELETE FROM RasxSklad"));
    dmn.refreshItems({a});
    QVERIFY(!figure(a, "NewKolPrih").isValid());
    QVERIFY(!figure(a, "NewKolRasx").isValid());
    // With no movements left, the end stock falls back to the opening 5.
    QCOMPARE(figure(a, "NewKolOstEnd").value<Currency>(), cur("5"));
    QCOMPARE(figure(b, "NewKolPrih").value<Currency>(), cur("4")); // others untouched
}

// A sort puts NULL sums first when ascending and last when descending, and equal sums keep their
// written order in both directions. A <> comparison keeps NULL rows, while < drops them.
void TestWarehouse::filterAndSortOnStoredNumbers_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("sort"); // field, "-" before it for descending
    QTest::addColumn<QList<qint64>>("docs");
    // Rows (NoDoc: Sum): 1: 5, 2: null, 3: 2, 4: 5, 5: null, 6: 1.5; dates 1st..6th of March.
    QTest::newRow("sum ascending, nulls first, ties kept") << "" << "Sum"
                                                          << QList<qint64>{2, 5, 6, 3, 1, 4};
    QTest::newRow("sum descending, nulls last") << "" << "-Sum"
                                               << QList<qint64>{1, 4, 3, 6, 2, 5};
    QTest::newRow("not equal keeps the empty sums") << "Sum<>5" << ""
                                                   << QList<qint64>{2, 3, 5, 6};
    QTest::newRow("comparison drops the empty sums") << "Sum<2.5" << ""
                                                    << QList<qint64>{3, 6};
    QTest::newRow("a whole number against a fraction") << "NoDoc>2.5 and NoDoc<=4" << ""
                                                      << QList<qint64>{3, 4};
    // Dates in a filter are written day.month.year. NOT of 2..5 March keeps 1 and 6, OR adds 3,
    // and -NoDoc orders them 6, 3, 1.
    QTest::newRow("dates, or, not") << "not (Date>=02.03.2026 and Date<=05.03.2026) or NoDoc=3"
                                    << "-NoDoc" << QList<qint64>{6, 3, 1};
    QTest::newRow("a text field goes the general way") << "Postavchik='П' and NoDoc<3" << ""
                                                      << QList<qint64>{1, 2};
}

// Exercises the dataset's own setFilter and setSort on numbers stored as integers. A whole NoDoc
// compared with 2.5 shows that comparisons go by numeric value.
void TestWarehouse::filterAndSortOnStoredNumbers()
{
    QFETCH(QString, filter);
    QFETCH(QString, sort);
    QFETCH(QList<qint64>, docs);
    WarehouseTestDb t;
    const qint64 a = t.item("А");
    // nullptr marks a receipt whose Sum is set to NULL after it is written.
    const char *sums[] = {"5", nullptr, "2", "5", nullptr, "1.5"};
    for (int i = 0; i < 6; ++i) {
        t.receipt(a, "1", "0", i + 1, QStringLiteral("2026-03-0%1").arg(i + 1));
        if (sums[i])
            t.db.exec(QStringLiteral("UPDATE PrihSklad SET Sum = :s WHERE NoDoc = :d"),
                      {{"s", WarehouseTestDb::raw(QString::fromLatin1(sums[i]))}, {"d", i + 1}});
        else
            t.db.exec(QStringLiteral("UPDATE PrihSklad SET Sum = NULL WHERE NoDoc = :d"),
                      {{"d", i + 1}});
    }
    TDMN &dmn = t.openDmn();
    Dataset &rows = *dmn.ADOTPrihSklad;
    rows.setFilter(filter);
    if (!sort.isEmpty())
        rows.setSort(sort.startsWith(u'-') ? sort.mid(1) : sort, !sort.startsWith(u'-'));
    QCOMPARE(docsOf(rows), docs);
}

// Exit code 0 is success, 2 is an error in the arguments, and 1 is a refusal by the warehouse's
// checks. Standard output must match exactly, and an error is a single line on stderr. addedRows
// counts new goods rows plus new receipt rows.
void TestWarehouse::commandLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("out");      // expected standard output, exactly
    QTest::addColumn<QString>("errStart"); // the start of the one line on err
    QTest::addColumn<qint64>("addedRows"); // goods + receipts written
    QTest::newRow("new item on receipt")
        << "new-item --name Чай --group 1 --qty 3 --purchase-price 12,5 --doc 5 --date 2026-03-02"
        << 0 << "3\n" << "" << qint64(2);
    QTest::newRow("new item opening")
        << "new-item --name Чай --group 1 --qty 3 --sum 40 --opening" << 0 << "3\n" << ""
        << qint64(1);
    QTest::newRow("opening with a date")
        << "new-item --name Чай --group 1 --opening --date 2026-03-01" << 2 << ""
        << "new-item: --opening" << qint64(0);
    QTest::newRow("no group") << "new-item --name Чай" << 2 << "" << "new-item: нужны"
                              << qint64(0);
    QTest::newRow("unknown group") << "new-item --name Чай --group 9" << 1 << ""
                                   << "new-item: Группа товара с кодом 9" << qint64(0);
    QTest::newRow("bad number") << "new-item --name Чай --group 1 --qty 1.2.3" << 2 << ""
                                << "new-item: --qty" << qint64(0);
    QTest::newRow("out of range") << "new-item --name Чай --group 1 --price 99999999999999999"
                                  << 2 << "" << "new-item: --price" << qint64(0);
    QTest::newRow("bad date") << "new-item --name Чай --group 1 --date 2026-02-30" << 2 << ""
                              << "new-item: --date" << qint64(0);
    QTest::newRow("long name") << QStringLiteral("new-item --group 1 --name ") + QString(151, u'ж')
                               << 1 << "" << "new-item: Наименование длиннее" << qint64(0);
    // The limits, named by the fields' titles; the command fails and writes nothing.
    QTest::newRow("new item at the limits")
        << "new-item --name Чай --group 1 --qty 1000000 --purchase-price 10 --price 10000000 "
           "--pv 1000000"
        << 0 << "3\n" << "" << qint64(2);
    QTest::newRow("new item quantity a tick above")
        << "new-item --name Чай --group 1 --qty 1000000,0001 --purchase-price 1" << 1 << ""
        << "new-item: Кол-во: не больше 1 000 000" << qint64(0);
    QTest::newRow("new item whose sum does not fit")
        << "new-item --name Чай --group 1 --qty 999999999999 --purchase-price 10000000" << 1
        << "" << "new-item: Кол-во: не больше 1 000 000" << qint64(0);
    QTest::newRow("new item product a tick above")
        << "new-item --name Чай --group 1 --qty 1000000 --purchase-price 10,0001 --sum 1 "
           "--opening"
        << 1 << "" << "new-item: Сумма: кол-во × закупочная цена не больше 10 000 000"
        << qint64(0);
    QTest::newRow("receive negative quantity a tick below")
        << "receive 1 --qty -1000000,0001 --price 1" << 1 << ""
        << "receive: Кол-во: не меньше -1 000 000" << qint64(0);
    QTest::newRow("receive price a tick above") << "receive 1 --qty 1 --price 10000000.0001"
                                                << 1 << ""
                                                << "receive: Цена закупки: не больше 10 000 000"
                                                << qint64(0);
    // The sum defaults to 10 × 120 = 1200. The price becomes (1000 + 1000 + 1200) / (10 + 10 + 10)
    // = 3200 / 30 = 106.6667.
    QTest::newRow("receive") << "receive 1 --qty 10 --price 120 --date 2026-03-05" << 0
                             << "106.6667\n" << "" << qint64(1);
    // (1000 + 1000 + 1000) / (10 + 10 + 10) = 100.
    QTest::newRow("receive overtyped sum") << "receive 1 --qty 10 --price 120 --sum 1000" << 0
                                           << "100.0000\n" << "" << qint64(1);
    // Вода has no stock, so a quantity of 0 keeps its price 7. The command exits 0, but still
    // prints a note on stderr.
    QTest::newRow("receive zero total") << "receive 2 --qty 0 --price 5" << 0 << "7.0000\n"
                                        << "receive: Приход записан" << qint64(1);
    QTest::newRow("receive unknown item") << "receive 9 --qty 1 --price 1" << 1 << ""
                                          << "receive: Товар с кодом 9" << qint64(0);
    QTest::newRow("receive no price") << "receive 1 --qty 1" << 2 << "" << "receive: нужны"
                                      << qint64(0);
    QTest::newRow("receive unknown option") << "receive 1 --qty 1 --price 1 --colour red" << 2
                                            << "" << "receive: неизвестный параметр" << qint64(0);
    // The purchases CSV ends with Postavchik. The setup receipt has price 0 and sum 1000.
    QTest::newRow("journal") << "journal purchases --docs 1 1" << 0
                             << "NoDoc,Date,NewNameMatSklad,Kol,Price,Sum,Postavchik\r\n"
                                "1,2026-03-01,Бальзам,10.0000,0.0000,1000.0000,П\r\n"
                             << "" << qint64(0);
    QTest::newRow("journal reversed") << "journal purchases --docs 7 5" << 0
                                      << "NoDoc,Date,NewNameMatSklad,Kol,Price,Sum,Postavchik\r\n"
                                      << "" << qint64(0);
    // Two filters at once is an error in the arguments.
    QTest::newRow("journal two filters") << "journal sales --docs 1 2 --client 3" << 2 << ""
                                         << "journal: отбор только один" << qint64(0);
    QTest::newRow("journal bad sort") << "journal purchases --sort Sum" << 2 << ""
                                      << "journal: по полю «Sum»" << qint64(0);
    QTest::newRow("journal unknown") << "journal stock" << 2 << "" << "journal: неизвестный"
                                     << qint64(0);
    // Codes and document numbers are 0..999 999 999 in the digits 0-9.
    QTest::newRow("document number beyond nine digits")
        << "new-item --name Чай --group 1 --doc 1000000000" << 2 << ""
        << "new-item: --doc: нужно целое число от 0 до 999 999 999" << qint64(0);
    QTest::newRow("negative group") << "new-item --name Чай --group -1" << 2 << ""
                                    << "new-item: --group" << qint64(0);
    QTest::newRow("receipt number in other digits") << "receive 1 --qty 1 --price 1 --doc ٥"
                                                    << 2 << "" << "receive: --doc" << qint64(0);
    QTest::newRow("receive item beyond nine digits") << "receive 4294967297 --qty 1 --price 1"
                                                     << 2 << "" << "receive: ITEM" << qint64(0);
    // Document 0 is allowed. (1000 + 1000 + 1000) / (10 + 10 + 1) = 3000 / 21 = 142.8571.
    QTest::newRow("receipt number zero") << "receive 1 --qty 1 --price 1000 --doc 0" << 0
                                         << "142.8571\n" << "" << qint64(1);
    QTest::newRow("journal negative bound") << "journal purchases --docs -1 5" << 2 << ""
                                            << "journal: --docs" << qint64(0);
    QTest::newRow("journal client beyond nine digits")
        << "journal sales --client 1000000000" << 2 << "" << "journal: --client" << qint64(0);
    // The journals' printouts take the journal's filter and sort, and refuse a period.
    QTest::newRow("printout with a period")
        << "report RGurPrih --from 2026-03-01 --pdf j.pdf" << 2 << ""
        << "report: неизвестный параметр --from" << qint64(0);
    QTest::newRow("printout without a file") << "report RGurRasx --docs 1 2" << 2 << ""
                                             << "report: не указан файл" << qint64(0);
    QTest::newRow("printout client of purchases")
        << "report RGurPrih --client 1 --pdf j.pdf" << 2 << ""
        << "report: --client только для журнала продаж" << qint64(0);
    QTest::newRow("printout bad sort") << "report RGurPrih --sort Kol --pdf j.pdf" << 2 << ""
                                       << "report: по полю «Kol»" << qint64(0);
}

void TestWarehouse::commandLine()
{
    QFETCH(QString, command);
    QFETCH(int, rc);
    QFETCH(QString, out);
    QFETCH(QString, errStart);
    QFETCH(qint64, addedRows);
    WarehouseTestDb t;
    t.group(1, "Чай");
    // Item 1 Бальзам opens at 10 for 1000 with price 100; item 2 Вода has no stock and price 7.
    // One receipt of 10 for 1000 is document 1, dated 1 March. The command rows rely on these
    // codes and figures.
    const qint64 a = t.item("Бальзам", "10", "1000", "100");
    t.item("Вода", "", "", "7");
    t.receipt(a, "10", "1000", 1, "2026-03-01");
    const qint64 before = t.count("MatSklad") + t.count("PrihSklad");
    // The binary is found through LIRVENA_BIN_DIR and run against this test's data directory. The
    // command is split on single spaces, so no argument can itself contain a space.
    const ProcessRun run = runProcess(qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli",
                                      QStringList{"--data-dir", t.dataDir()}
                                          + command.split(u' '));
    const QString outText = QString::fromUtf8(run.out);
    const QString errText = QString::fromUtf8(run.err);
    QCOMPARE(run.code, rc);
    QCOMPARE(outText, out);
    if (errStart.isEmpty())
        QCOMPARE(errText, QString());
    else
        QVERIFY2(errText.startsWith(errStart) && errText.count(u'\n') == 1, qPrintable(errText));
    QCOMPARE(t.count("MatSklad") + t.count("PrihSklad") - before, addedRows);
}

// Creates a QCoreApplication rather than a GUI application, then runs every slot.
QTEST_GUILESS_MAIN(TestWarehouse)
#include "test_warehouse.moc"
