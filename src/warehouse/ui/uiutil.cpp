#include "uiutil.h"

#include "clients/ui/menustrip.h"
#include "core/error.h"
#include "core/prompter.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace WarehouseUi {

void reportError(const std::exception &e)
{
    const auto *own = dynamic_cast<const LirvenaError *>(&e);
    Prompter::instance().error(own ? own->message() : QString::fromUtf8(e.what()));
}

void attachMenu(MenuStrip *strip, QAction *command, QMenu *menu)
{
    command->setMenu(menu);
    for (QToolButton *b : strip->findChildren<QToolButton *>())
        if (b->defaultAction() == command)
            b->setPopupMode(QToolButton::InstantPopup);
}

void placeOnce(QWidget *window, bool *placed)
{
    if (*placed)
        return;
    *placed = true;
    // A window restored maximised keeps its state; moving it would make it normal again.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    if (!window->parentWidget() || window->isWindow())
        WindowPlacement::centreOverMainWindow(window);
}

} // namespace WarehouseUi
