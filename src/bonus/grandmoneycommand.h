#pragma once
// Command-line face of the summary indicators: grand-money [--pdf FILE] [--csv FILE].
// Computes and writes every client's money, prints the figures as name=value lines with
// plain four-digit decimals and writes the summary page as PDF or its variables as CSV.
// Exit codes: 0 done; 2 bad arguments (checked before the database is opened); 1 a failure,
// with a one-line message on err and the money as it was.
#include <QStringList>

class TDMN;
class QTextStream;

int checkGrandMoneyArgs(const QStringList &args, QTextStream &err);
int runGrandMoneyCommand(const QStringList &args, TDMN &dmn, QTextStream &out,
                         QTextStream &err);
