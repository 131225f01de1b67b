#pragma once
// The structure window at the size of a large month: its data ready and the memory they
// take, expanding a client, search with reveal, and `lirvena-cli downline` of the largest
// root, each against the bare read of the issue lines made in the same run.
#include <QString>
#include <QTextStream>

// The reading and the model in this process (a child of lirvena-bench, so that its memory
// is its own); prints one line of figures.
int measureStructureDataInThisProcess(const QString &dbPath, QTextStream &out);
// Everything, on dbPath.
void benchStructure(QTextStream &out, const QString &dbPath);
