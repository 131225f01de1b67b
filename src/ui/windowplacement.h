#pragma once
// Where the program's secondary windows appear: centred over the main window (the top-level
// widget named FZastav) when it is shown, else over the screen; and above it, always.
class QWidget;

namespace WindowPlacement {

void centreOverMainWindow(QWidget *window);

// Where a window goes when it is first shown: over the main window, unless it was restored
// maximised or sits inside another window.
void placeOnFirstShow(QWidget *window);

// Makes window a window of mainWindow's, still a window of its own: the window manager keeps
// it above the main window (a click on the main window no longer hides it) and minimises it
// with the main window. Call before the window is first shown.
void keepAboveMainWindow(QWidget *window, QWidget *mainWindow);

} // namespace WindowPlacement
