#pragma once
#include <QTextStream>

// Prepares the turnover statement and writes it as PDF for 1 000 and 10 000 goods, each
// with receipts and issues, in a temporary database; prints the times. Needs a
// QGuiApplication (fonts).
void benchReport(QTextStream &out);
