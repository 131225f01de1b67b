#pragma once
// Small pieces the warehouse windows share: the error box of a failed command, a command
// strip entry with a drop-down menu, and the caption style of grids.
#include <QString>
#include <exception>

class MenuStrip;
class QAction;
class QMenu;
class QWidget;

namespace WarehouseUi {

// Shows a failed command's message in the error box.
void reportError(const std::exception &e);
// Makes the strip's command open menu at once when clicked.
void attachMenu(MenuStrip *strip, QAction *command, QMenu *menu);
// Centres a window over the main window the first time it is shown.
void placeOnce(QWidget *window, bool *placed);

} // namespace WarehouseUi
