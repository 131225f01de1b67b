#include "windowplacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

void centreOverMainWindow(QWidget *window)
{
    if (!window)
        return;
    QRect over;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window && w->objectName() == QLatin1String("FZastav") && w->isVisible()) {
            over = w->frameGeometry();
            break;
        }
    }
    if (over.isEmpty()) {
        const QScreen *screen = window->screen() ? window->screen()
                                                 : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        over = screen->availableGeometry();
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(over.center());
    window->move(frame.topLeft());
}

void placeOnFirstShow(QWidget *window)
{
    // A window restored maximised keeps its state; moving it would make it normal again.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    if (window->isWindow())
        centreOverMainWindow(window);
}

void keepAboveMainWindow(QWidget *window, QWidget *mainWindow)
{
    if (!window || !mainWindow || window == mainWindow || window->parentWidget() == mainWindow)
        return;
    // Qt makes a parented window transient for its parent's window; the flags are passed
    // again because setParent would otherwise drop the window type.
    window->setParent(mainWindow, window->windowFlags() | Qt::Window);
}

} // namespace WindowPlacement
