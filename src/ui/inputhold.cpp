/*
 * Watches the events sent to every object of the application from construction to destruction, so
 * the hold lasts exactly as long as this object. Input aimed outside the allowed widget and its
 * children is swallowed, and close requests to other widgets are refused. The top-level platform
 * window of the allowed widget still gets input.
 */
#include "inputhold.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

InputHold::InputHold(QWidget *allowed) : m_allowed(allowed)
{
    qApp->installEventFilter(this);
}

InputHold::~InputHold()
{
    qApp->removeEventFilter(this);
}

bool InputHold::isAllowed(QObject *watched) const
{
    if (!m_allowed)
        return false;
    if (watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        return widget == m_allowed || m_allowed->isAncestorOf(widget);
    }
    // Input reaches a window's widgets through its platform window first.
    return watched->isWindowType() && watched == m_allowed->window()->windowHandle();
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return !isAllowed(watched);
    case QEvent::Close:
        // Only a window's close box; other objects close for their own reasons.
        if (!watched->isWidgetType() || isAllowed(watched))
            return false;
        // A close event arrives accepted; ignoring it is what keeps the widget open, since
        // swallowing the event alone would not.
        event->ignore();
        return true;
    default:
        return false;
    }
}
