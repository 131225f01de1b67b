#pragma once
// A sale document read from the command line, shared by the sell command and the sale
// printouts of the report command.
#include "sales/salecommands.h"

#include <QList>

class CliCall;
struct CliOption;

struct SaleArgs {
    std::optional<qint64> client;
    std::optional<qint64> doc;
    QDate date; // invalid when not given
    SaleLines lines;
    QString pdf;
};

// Reads the ITEM=QTY words (after the report's name when printing) and the given options in
// the order options declares them; --client, --doc, --date and, when printing, --pdf are
// the document's, any other is refused. Throws CliUsageError for a bad or missing value.
// Printing takes any quantity (only positive ones are printed) and needs --doc, --date and
// --pdf; sell needs --client and a positive quantity on every line.
SaleArgs saleArgsOf(const CliCall &call, const QList<CliOption> &options, bool printing);
