#pragma once
// Drives a modal window from a test: the action runs once the window is up, inside the
// window's own event loop.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs action on the modal window once it is up. A window that never comes gives action a
// null pointer.
inline void whenModal(std::function<void(QWidget *)> action, int tries = 500)
{
    QTimer::singleShot(0, qApp, [action, tries] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w && tries > 0) {
            whenModal(action, tries - 1);
            return;
        }
        action(w);
    });
}
