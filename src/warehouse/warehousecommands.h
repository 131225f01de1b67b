#pragma once
// Command-line faces of the warehouse: new-item, receive, journal and the journal printouts.
// args are the words after the command's name. Exit codes: 0 done; 2 bad arguments (checked
// before the database is opened); 1 an unknown item or group, or a failure, with a one-line
// message on err and nothing changed. Nothing reaches out before the command has succeeded.
#include <QStringList>

class TDMN;
class QTextStream;

namespace WarehouseCommands {

// new-item --name TEXT --group CODE [--unit TEXT] [--supplier TEXT] [--maker TEXT]
//          [--purchase-price P] [--price P] [--pv V] [--qty Q] [--sum S]
//          (--opening | [--doc N] [--date YYYY-MM-DD])
// Prints the new item's IDMatSklad.
int checkNewItemArgs(const QStringList &args, QTextStream &err);
int runNewItem(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);

// receive ITEM --qty Q --price P [--sum S] [--doc N] [--date D] [--supplier TEXT]
// Prints the item's purchase price afterwards with four decimals; a total quantity of 0
// gives a notice on err and exit 0.
int checkReceiveArgs(const QStringList &args, QTextStream &err);
int runReceive(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);

// journal purchases|sales [--docs FROM TO | --dates FROM TO | --client CODE] [--sort FIELD]
// The journal's rows as CSV.
int checkJournalArgs(const QStringList &args, QTextStream &err);
int runJournal(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);

// report RGurPrih|RGurRasx [the journal's filter and --sort] --pdf FILE
bool isJournalReport(const QStringList &args);
int checkJournalReportArgs(const QStringList &args, QTextStream &err);
int runJournalReport(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);

} // namespace WarehouseCommands
