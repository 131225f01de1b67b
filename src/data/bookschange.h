#pragma once
// What a committed write changed in the books. The operation that wrote it says so once, after
// its commit, through TDMN::apply: the data module brings its shared lists up to date and tells
// the windows (TDMN::booksChanged), so no window or operation re-reads lists of its own accord.
#include <QList>
#include <QtGlobal>

struct BooksChange {
    // Tables changed beyond the keys named below: their lists are read again whole.
    enum Table : unsigned {
        Clients = 1u << 0,      // SprKlient
        Goods = 1u << 1,        // MatSklad, with the month's sums of its movements
        Receipts = 1u << 2,     // PrihSklad
        Issues = 1u << 3,       // RasxSklad
        Settings = 1u << 4,     // Config
        Firm = 1u << 5,         // Firm
        ClosedMonths = 1u << 6, // a month moved into the closed months
    };
    unsigned tables = 0;
    // Goods whose catalogue row or movements changed: their rows and month's figures.
    QList<qint64> items;
    // Clients whose rows changed.
    QList<qint64> clients;
    // Receipt and issue rows written, corrected or deleted (row ids).
    QList<qint64> receiptRows;
    QList<qint64> issueRows;

    BooksChange &table(Table t) { tables |= t; return *this; }
    BooksChange &item(qint64 id) { items << id; return *this; }
    bool touches(Table t) const { return (tables & t) != 0; }
    bool isEmpty() const
    {
        return !tables && items.isEmpty() && clients.isEmpty() && receiptRows.isEmpty()
            && issueRows.isEmpty();
    }
};
