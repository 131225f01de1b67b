#pragma once
// Runs a window modally and then gives the keyboard back to the window the user was in, with
// the widget that had the focus there: the window manager would hand it to the main window.
class QDialog;
class QWidget;

namespace ModalRun {

// QDialog::exec() with the focus given back afterwards; returns exec()'s result.
int exec(QDialog *dialog);

} // namespace ModalRun
