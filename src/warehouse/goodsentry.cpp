/*
 * Validates and writes goods-entry data. checkLength, checkValues and dateValue refuse bad input
 * before any Transaction is opened, so a refusal never starts a write. insertNewItem adds a
 * MatSklad row and, in Receipt mode, a PrihSklad row through insertReceipt. receive adds a
 * PrihSklad row and then recomputes the item's purchase price from its opening balance and every
 * receipt row, the new one included. Money and quantities reach the database as Currency::raw()
 * values.
 */
#include "goodsentry.h"

#include "goodsgroups.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/limits.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace {

// The column sizes of the goods and receipts, checked before anything is written so that
// the refusal names the field the user typed.
void checkLength(const QString &text, int size, const char *what)
{
    if (text.size() > size)
        throw LirvenaError(QStringLiteral("%1 длиннее %2 символов.")
                               .arg(QString::fromUtf8(what))
                               .arg(size));
}

// The size of a MatSklad text column as Schema reports it, for checkLength.
int itemText(const char *column)
{
    return Schema::textSize(QStringLiteral("MatSklad"), QLatin1String(column));
}

int receiptSupplierText()
{
    return Schema::textSize(QStringLiteral("PrihSklad"), QStringLiteral("Postavchik"));
}

// Throws for a null or invalid date and otherwise gives its SQL form. insertNewItem and receive
// also call it only for the check and discard the result, so a bad date is refused before their
// transaction starts.
QVariant dateValue(const QDate &d)
{
    if (!d.isValid())
        throw LirvenaError(QStringLiteral("Дата документа не указана или неверна."));
    return Dates::toSql(d);
}

qint64 insertReceipt(Database &db, qint64 item, Currency qty, Currency price, Currency sum,
                     const QDate &date, const QString &supplier, qint64 noDoc)
{
    db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, "
                           "Postavchik, NoDoc) VALUES (:i, :k, :p, :s, :d, :n, :doc)"),
            {{QStringLiteral("i"), item},
             {QStringLiteral("k"), qty.raw()},
             {QStringLiteral("p"), price.raw()},
             {QStringLiteral("s"), sum.raw()},
             {QStringLiteral("d"), dateValue(date)},
             {QStringLiteral("n"), supplier},
             {QStringLiteral("doc"), noDoc}});
    // The id of the new PrihSklad row. It has to be read here, before anything else is inserted on
    // db.
    return db.lastInsertId();
}

} // namespace

namespace GoodsEntry {

bool itemExists(Database &db, qint64 item)
{
    // scalar gives an invalid QVariant when the query returns no row, so any row found means the
    // item exists.
    return db.scalar(QStringLiteral("SELECT 1 FROM MatSklad WHERE IDMatSklad = :i"),
                     {{QStringLiteral("i"), item}})
        .isValid();
}

void checkValues(const NewItem &item)
{
    using namespace Limits;
    check(QStringLiteral("Кол-во"), item.qty, MaxQuantity);
    check(QStringLiteral("Закупочная цена"), item.purchasePrice, MaxPrice);
    check(QStringLiteral("Цена реализ."), item.price, MaxPrice);
    check(QStringLiteral("Объем(PV)"), item.pv, MaxVolume);
    check(QStringLiteral("Сумма"), item.sum, MaxSum);
    // The sum is checked on its own and again as qty × purchase price, so a small sum with an
    // overflowing product is still refused.
    checkProduct(QStringLiteral("Сумма"), item.qty, item.purchasePrice,
                 QStringLiteral("кол-во × закупочная цена"));
}

void checkValues(const ReceiptEntry &entry)
{
    using namespace Limits;
    check(QStringLiteral("Кол-во"), entry.qty, MaxQuantity);
    check(QStringLiteral("Цена закупки"), entry.price, MaxPrice);
    check(QStringLiteral("Сумма"), entry.sum, MaxSum);
    checkProduct(QStringLiteral("Сумма"), entry.qty, entry.price,
                 QStringLiteral("кол-во × цена закупки"));
}

std::optional<Currency> averagePrice(Currency totalSum, Currency totalQty)
{
    // Example: a sum of 1600 and a quantity of 15 give 106.6667 to four decimals. A quantity of 0
    // gives nullopt instead of a division by zero.
    if (totalQty.isZero())
        return std::nullopt;
    return totalSum / totalQty;
}

qint64 insertNewItem(Database &db, const NewItem &item, qint64 *receiptId)
{
    // Text lengths come first, then the value limits, the date (Receipt mode only) and the group,
    // all before the transaction opens.
    checkLength(item.name, itemText("NameSklad"), "Наименование");
    checkLength(item.unit, itemText("EdIzm"), "Единица измерения");
    checkLength(item.maker, itemText("Proizved"), "Производитель");
    // A receipt keeps its supplier on the receipt line too, which holds fewer characters.
    checkLength(item.supplier,
                item.mode == NewItem::Mode::Receipt ? receiptSupplierText() : itemText("NameKlient"),
                "Поставщик");
    checkValues(item);
    if (item.mode == NewItem::Mode::Receipt)
        dateValue(item.date);
    // Group code 0 means no group was chosen, and it gets NoGroupText rather than the
    // code-not-found line.
    if (!GoodsGroups::exists(db, item.group))
        throw LirvenaError(item.group == 0
                               ? QString::fromUtf8(NoGroupText)
                               : QStringLiteral("Группа товара с кодом %1 не найдена.")
                                     .arg(item.group));
    const bool opening = item.mode == NewItem::Mode::Opening;
    Transaction tx(db);
    db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, PriceZakup, EdIzm, "
                           "NameKlient, Proizved, IDGroup, PV, OstKolVo, OstSum) VALUES "
                           "(:name, :price, :zakup, :ed, :kl, :pr, :g, :pv, :ost, :ostsum)"),
            {{QStringLiteral("name"), item.name},
             {QStringLiteral("price"), item.price.raw()},
             {QStringLiteral("zakup"), item.purchasePrice.raw()},
             {QStringLiteral("ed"), item.unit},
             {QStringLiteral("kl"), item.supplier},
             {QStringLiteral("pr"), item.maker},
             {QStringLiteral("g"), item.group},
             {QStringLiteral("pv"), item.pv.raw()},
             {QStringLiteral("ost"), opening ? item.qty.raw() : 0},
             // A new item on receipt has no opening value at all, as it always had.
             {QStringLiteral("ostsum"), opening ? QVariant(item.sum.raw()) : QVariant()}});
    // Taken straight after the MatSklad insert, because insertReceipt's own insert would replace
    // lastInsertId.
    const qint64 id = db.lastInsertId();
    qint64 receipt = 0;
    // Opening mode writes no receipt row, so receipt stays 0.
    if (!opening)
        receipt = insertReceipt(db, id, item.qty, item.purchasePrice, item.sum, item.date,
                                item.supplier, item.noDoc);
    tx.commit();
    // Set only after commit, so a failure leaves *receiptId untouched.
    if (receiptId)
        *receiptId = receipt;
    return id;
}

ReceiptResult receive(Database &db, const ReceiptEntry &entry)
{
    checkLength(entry.supplier, receiptSupplierText(), "Поставщик");
    checkValues(entry);
    dateValue(entry.date);
    Transaction tx(db);
    Currency ostKol, ostSum;
    ReceiptResult result;
    {
        // The statement lives only in this block and is gone before the receipt is inserted. The
        // PriceZakup read here is what the result reports when no re-pricing happens.
        Statement item(db, QStringLiteral("SELECT OstKolVo, OstSum, PriceZakup "
                                                   "FROM MatSklad WHERE IDMatSklad = :i"));
        item.bind(QStringLiteral("i"), entry.item);
        // No row means the item does not exist, and nothing has been written yet.
        if (!item.step())
            throw LirvenaError(QStringLiteral("Товар с кодом %1 не найден.").arg(entry.item));
        ostKol = item.currency(0);
        ostSum = item.currency(1);
        result.purchasePrice = item.currency(2);
    }

    result.receiptId = insertReceipt(db, entry.item, entry.qty, entry.price, entry.sum,
                                     entry.date, entry.supplier, entry.noDoc);
    // The opening balance and every receipt of the period, this one included, once each.
    Currency q = ostKol, s = ostSum;
    std::optional<Currency> avg;
    // An overflow in the additions or the division becomes a message naming the item. The
    // transaction is then not committed, so the new receipt is not kept either.
    try {
        // Summed over this item's PrihSklad rows, with columns 1 and 2 taken as quantity and sum.
        // Example: OstKolVo 10 and OstSum 1000, with receipts totalling 5 and 600, give q 15 and s
        // 1600.
        Statement sums(db, Schema::itemSumsSql(QStringLiteral("PrihSklad"), QStringLiteral("K"),
                                               QStringLiteral("S"), QStringLiteral("IDMatSklad = :i")));
        sums.bind(QStringLiteral("i"), entry.item);
        // No receipt yet: no row, and nothing to add.
        if (sums.step()) {
            q += sums.currency(1);
            s += sums.currency(2);
        }
        avg = averagePrice(s, q);
    } catch (const NumberOverflow &) {
        throw LirvenaError(QStringLiteral("Сумма приходов товара с кодом %1 не помещается в "
                                          "число: проверьте его остаток на 1-е число и приходы "
                                          "в журнале прихода")
                               .arg(entry.item));
    }
    // With nullopt, the stored price stays in the result, repriced stays false and the supplier is
    // not updated.
    if (avg) {
        db.exec(QStringLiteral("UPDATE MatSklad SET PriceZakup = :p, NameKlient = :k "
                               "WHERE IDMatSklad = :i"),
                {{QStringLiteral("p"), avg->raw()},
                 {QStringLiteral("k"), entry.supplier},
                 {QStringLiteral("i"), entry.item}});
        result.purchasePrice = *avg;
        result.repriced = true;
    }
    tx.commit();
    return result;
}

} // namespace GoodsEntry
