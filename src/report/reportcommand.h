#pragma once
// The command line's report command: report NAME [--from YYYY-MM-DD --to YYYY-MM-DD]
// (--pdf FILE | --csv FILE). Prepares the named report from the current tables and writes it
// as PDF, or its rows as CSV. A period is required or refused as the report says.
#include <QStringList>

class TDMN;
class QTextStream;

// args are the words after "report". The data module must be open. Returns 0 on success;
// on bad input prints one line to err, writes nothing and returns non-zero. An unknown
// name lists the known ones. Needs a QGuiApplication (fonts) to exist.
int runReportCommand(const QStringList &args, TDMN &dmn);
int runReportCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err);
