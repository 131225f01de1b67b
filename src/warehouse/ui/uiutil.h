#pragma once
// Small pieces the warehouse windows share: the error box of a failed command, the window's
// layout under its command strip, a command strip entry with a drop-down menu, the current
// row of a list, the question before deleting it, and the sum of an entry window.
#include <QString>
#include <exception>

class CalcEdit;
class Dataset;
class MenuStrip;
class QAction;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace WarehouseUi {

// Shows a failed command's message in the error box.
void reportError(const std::exception &e);
// Makes the strip's command open menu at once when clicked.
void attachMenu(MenuStrip *strip, QAction *command, QMenu *menu);
// The window's layout, edge to edge, with strip as its menu bar.
QVBoxLayout *stripLayout(QWidget *window, MenuStrip *strip);
// True when rows is open on a current row.
bool hasCurrentRow(const Dataset *rows);
// The field's text in the current row of rows; empty without one.
QString currentText(const Dataset *rows, const QString &field);
// Asks before deleting the current row of rows: false without a current row, when the user
// says no, or while a long operation runs (the user is told why).
bool confirmDelete(const Dataset *rows);
// Shows quantity times price in sum; empty when that is too large to hold, so the user types
// the sum.
void showProduct(CalcEdit *sum, const CalcEdit *qty, const CalcEdit *price);

} // namespace WarehouseUi
