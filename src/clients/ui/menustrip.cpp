/*
 * A fixed toolbar of commands shown as icon and text, with each command found again by its
 * caption.
 */
#include "menustrip.h"

#include <QAction>

MenuStrip::MenuStrip(QWidget *parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

QAction *MenuStrip::addCommand(const QIcon &icon, const QString &caption)
{
    QAction *a = addAction(icon, caption);
    a->setObjectName(caption);
    return a;
}

// Returns the first action whose text equals caption, or nullptr when none does.
QAction *MenuStrip::command(const QString &caption) const
{
    for (QAction *a : actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}
