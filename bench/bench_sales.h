#pragma once
#include <QString>
#include <QTextStream>

// The sale window's work on the large month in dataDir: a new document (the catalogue
// snapshot), the recount and the posting of 50 lines with the stock refresh. The posted
// rows are removed again afterwards, so the month stays as it was.
void benchSales(QTextStream &out, const QString &dataDir);
