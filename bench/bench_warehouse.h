#pragma once
#include <QString>
#include <QTextStream>

// The warehouse at the size of a large month, on a copy of dbPath: opening the stock
// window's data, a receipt with its re-pricing and refreshed figures, a new item, a card
// edit, a journal deletion, the three journal filters over the issues, a sort by sum, and
// the new-goods window over the stock window (its name drop-down, a new item written); the
// windows need a QApplication.
void benchWarehouse(QTextStream &out, const QString &dbPath);
