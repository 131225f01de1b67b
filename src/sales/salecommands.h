#pragma once
// Command-line faces of the sale document, over values the command line has already parsed
// and checked:
//   sell posts one document exactly as the sale window posts it, at the catalogue's current
//     prices and volumes;
//   report RCopyCheck|RNaklad prints such a document without posting it.
// An unknown client or item, or any failure, throws LirvenaError with nothing changed;
// nothing reaches out before the command has succeeded. Neither touches the document a
// running sale window holds.
#include "core/currency.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>

class TDMN;
class QTextStream;

// The document's lines: item code (IDMatSklad) -> quantity, in code order.
using SaleLines = std::map<qint64, Currency>;

// Posts the document of client; an invalid date means today. Without doc the document
// takes the next free number, settled inside the posting; a doc given is kept even when
// used already (the lines join that document). Prints the posted document's number.
void sellCommand(TDMN &dmn, qint64 client, std::optional<qint64> doc, const QDate &date,
                 const SaleLines &lines, QTextStream &out);

// True for the report names the sale printout command serves.
bool isSalePrintout(const QString &reportName);
// Prints the document as reportName into the PDF file pdf (only positive quantities are
// printed); prints the report's name, its page count and the file.
void salePrintCommand(TDMN &dmn, const QString &reportName, qint64 doc, const QDate &date,
                      const SaleLines &lines, const QString &pdf, QTextStream &out);
