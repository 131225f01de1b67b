#pragma once
// The program's file dialogs: Qt's own dialog in its detail view, with the size, type and
// date of every file shown whole. Qt keeps the widths of these columns from one dialog to
// the next, so a column once made narrow would otherwise cut every later date to "12.12.2…".
#include <QString>

class QFileDialog;
class QWidget;

namespace FileDialogs {

// Widens the dialog's size, type and date columns to their longest texts, again whenever a
// folder has been read, and makes the dialog wide enough to leave the names room beside them.
// Call before exec().
void fit(QFileDialog &dialog);

// Asks where to save a file, starting in the folder of the last file saved; name is the
// proposed name without its suffix (".xlsx"), which is added when the answer lacks it.
// Empty when the user cancels.
QString askSavePath(QWidget *parent, const QString &title, const QString &name,
                    const QString &suffix, const QString &filter);
// Asks for an existing file to open, starting in the same folder; empty when cancelled.
QString askOpenPath(QWidget *parent, const QString &title, const QString &filter);

} // namespace FileDialogs
