#pragma once
// Entering goods without the windows: a new item (with its first receipt, or onto the
// opening balance) and a receipt of an existing item with the weighted-average re-pricing.
// Each is one transaction: a failure leaves nothing written. Inputs are checked first and
// refused with a Russian message (LirvenaError).
#include "core/currency.h"

#include <QDate>
#include <QString>

class Database;

struct NewItem {
    enum class Mode { Receipt, Opening }; // "На приход", "На остатки"
    Mode mode = Mode::Receipt;
    QString name;
    qint64 group = 0;
    QString unit;
    QString supplier;
    QString maker;
    Currency purchasePrice;
    Currency price;
    Currency pv;
    Currency qty;
    Currency sum;
    qint64 noDoc = 0;
    QDate date;
};

struct ReceiptEntry {
    qint64 item = 0;
    Currency qty;
    Currency price;
    Currency sum;
    qint64 noDoc = 0;
    QDate date;
    QString supplier;
};

struct ReceiptResult {
    qint64 receiptId = 0;
    Currency purchasePrice;  // the item's purchase price afterwards
    bool repriced = false;   // false: the total quantity is 0 and the price stayed
};

namespace GoodsEntry {

constexpr const char *NoGroupText = "Введите  поставщика и группу товара";
constexpr const char *ZeroQuantityText =
    "Приход записан, но общее количество товара (остаток на начало месяца и все приходы) "
    "равно нулю, поэтому закупочная цена и поставщик товара не изменились.";

// Writes the item (and in Receipt mode its receipt row) in one transaction and returns the
// new IDMatSklad (and the receipt's IDPrih in receiptId, 0 without one). A group that does
// not exist is refused.
qint64 insertNewItem(Database &db, const NewItem &item, qint64 *receiptId = nullptr);

// Writes the receipt and re-prices the item: PriceZakup = (OstSum + all receipt sums) /
// (OstKolVo + all receipt quantities), rounded to four digits; NameKlient = the supplier.
// With a total quantity of 0 the receipt is still written and the item left as it was.
// An item that does not exist is refused.
ReceiptResult receive(Database &db, const ReceiptEntry &entry);

// The limits of a new item's and a receipt's values (core/limits.h), each refused with one
// Russian line naming the field as the entry windows title it, and the line's quantity times
// its price kept within the largest sum. Both writes check them first.
void checkValues(const NewItem &item);
void checkValues(const ReceiptEntry &entry);

// The weighted average itself; nullopt when the quantity is 0.
std::optional<Currency> averagePrice(Currency totalSum, Currency totalQty);

// True when the item exists.
bool itemExists(Database &db, qint64 item);

} // namespace GoodsEntry
