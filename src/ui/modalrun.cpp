#include "modalrun.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace ModalRun {

int exec(QDialog *dialog)
{
    QPointer<QWidget> window = QApplication::activeWindow();
    QPointer<QWidget> focus = window ? window->focusWidget() : nullptr;
    if (window == dialog)
        window = nullptr;
    const int result = dialog->exec();
    // A window under another modal one that is still up cannot take the keyboard.
    const QWidget *modal = QApplication::activeModalWidget();
    if (window && window->isVisible() && (!modal || modal == window)) {
        window->raise();
        window->activateWindow();
        if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return result;
}

} // namespace ModalRun
