#pragma once
#include <QString>
#include <QTextStream>

// The warehouse at the size of a large month, on a copy of dbPath: opening the stock
// window's data, a receipt with its re-pricing and refreshed figures, a new item, a card
// edit, a journal deletion, the three journal filters over the issues and a sort by sum.
void benchWarehouse(QTextStream &out, const QString &dbPath);
