#pragma once
// Command-line faces of the sale document.
//   sell --client CODE [--doc N] [--date YYYY-MM-DD] ITEM=QTY [ITEM=QTY ...]
//     posts one document exactly as the sale window posts it, at the catalogue's current
//     prices and volumes; --doc defaults to the proposed number, --date to today. Prints
//     the posted document's number.
//   report RCopyCheck|RNaklad --doc N --date YYYY-MM-DD ITEM=QTY [...] --pdf FILE
//     prints such a document without posting it.
// ITEM is the item's code (IDMatSklad); QTY takes '.' or ','. Exit codes: 0 done; 2 bad
// arguments (checked before the database is opened); 1 an unknown client or item or any
// failure, with a one-line message on err and nothing changed. Neither command touches the
// document a running sale window holds.
#include <QStringList>

class TDMN;
class QTextStream;

int checkSellArgs(const QStringList &args, QTextStream &err);
int runSellCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);

// True for the report names the sale printout command serves.
bool isSalePrintout(const QString &reportName);
// args are the words after "report".
int checkSalePrintArgs(const QStringList &args, QTextStream &err);
int runSalePrintCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);
