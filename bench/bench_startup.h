#pragma once
#include <QString>
#include <QTextStream>

// Runs the data module's start-up on dataDir and prints time and peak memory.
int measureStartupInThisProcess(const QString &dataDir, QTextStream &out);
// The same in a child process of lirvena-bench, printed with a heading.
void benchStartup(const QString &dataDir, QTextStream &out);
