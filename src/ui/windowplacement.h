#pragma once
// Where the program's secondary windows appear: centred over the main window (the top-level
// widget named FZastav) when it is shown, else over the screen.
class QWidget;

namespace WindowPlacement {

void centreOverMainWindow(QWidget *window);

} // namespace WindowPlacement
