#pragma once
// The pictures of the main window, drawn by the program itself so that nothing has to be
// shipped beside the executable.
#include <QPixmap>

namespace Pictures {

enum Kind { Clients, Warehouse, Sale, Operations, Settings, Exit };

QPixmap button(Kind kind, int size = 40);
// The decorative picture of the right-hand area.
QPixmap decoration(const QSize &size);

} // namespace Pictures
