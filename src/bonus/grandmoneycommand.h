#pragma once
// Command-line face of the summary indicators: computes and writes every client's money,
// prints the figures as name=value lines with plain four-digit decimals, and writes the
// summary page as PDF or an Excel book, or its variables as CSV. The files are written before the money is
// committed, so a file that cannot be written leaves the money as it was. Over a data module
// that shows a closed month it writes nothing to the books: the figures are read as they
// stood at that close. Throws LirvenaError.
#include <QString>

class TDMN;
class QTextStream;

void runGrandMoneyCommand(TDMN &dmn, const QString &pdfFile, const QString &csvFile,
                          const QString &xlsxFile, QTextStream &out);
