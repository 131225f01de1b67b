#pragma once
#include <QString>
#include <QTextStream>

// The data module reading every shared list at once, with time and peak memory: the
// reference of the start-up figures.
int measureStartupInThisProcess(const QString &dataDir, QTextStream &out);
// The program's start on dataDir until the main window answers, then the windows that read
// large lists at their first use. Needs a QApplication.
// everyListFirst reads every shared list before the main window shows.
int measureWindowStartupInThisProcess(const QString &dataDir, QTextStream &out,
                                      bool everyListFirst = false);
// Both, runs times, each in a child process of lirvena-bench, printed with headings.
void benchStartup(const QString &dataDir, QTextStream &out, int runs = 3);
