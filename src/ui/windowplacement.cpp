#include "windowplacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

namespace {

void centreOver(QWidget *window, const QRect &over)
{
    QRect frame = window->frameGeometry();
    frame.moveCenter(over.center());
    window->move(frame.topLeft());
}

} // namespace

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
    centreOver(window, over);
}

void placeOnFirstShow(QWidget *window)
{
    if (!window->isWindow())
        return;
    // A window restored maximised keeps its state; moving it would make it normal again.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // A window opened from another one (a picker over a card) appears over that one.
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent && parent->isVisible())
        centreOver(window, parent->frameGeometry());
    else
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
