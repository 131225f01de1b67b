#pragma once
// Command-line faces of the warehouse: new-item, receive, journal and the journal printouts.
// They take values the command line has already parsed and checked. A failure (an unknown
// item or group, a database error) throws LirvenaError with nothing changed; nothing reaches
// out before the command has succeeded.
#include "goodsentry.h"
#include "journal.h"

#include <QDate>
#include <QString>

class TDMN;
class QTextStream;

namespace WarehouseCommands {

// What a journal shows: which journal, its one filter and the field it is sorted by.
struct JournalQuery {
    JournalView::Kind kind = JournalView::Kind::Purchases;
    JournalView::Filter filter = JournalView::Filter::None;
    qint64 from = 0, to = 0, client = 0; // Numbers: from, to; Client: client
    QDate fromDate, toDate;              // Dates
    QString sort;                        // empty: as stored
};

// new-item: writes the item (and its first receipt) and prints its IDMatSklad.
void newItem(TDMN &dmn, const NewItem &item, QTextStream &out);

// receive: writes the receipt and prints the item's purchase price afterwards with four
// decimals. Without a supplier the item keeps its own. A total quantity of 0 leaves the
// price as it was and writes GoodsEntry::ZeroQuantityText as a notice on notice.
void receive(TDMN &dmn, ReceiptEntry entry, bool withSupplier, QTextStream &out,
             QTextStream &notice);

// journal: the journal's rows as CSV.
void journal(TDMN &dmn, const JournalQuery &query, QTextStream &out);

// report RGurPrih|RGurRasx: the journal's printout to PDF, CSV and Excel files (an empty name
// writes none); prints the report's name, its page count and the files.
void journalReport(TDMN &dmn, const JournalQuery &query, const QString &pdf,
                   const QString &csv, const QString &xlsx, QTextStream &out);

} // namespace WarehouseCommands
