#pragma once
// The program's file dialogs: Qt's own dialog in its detail view, with the size, type and
// date of every file shown whole. Qt keeps the widths of these columns from one dialog to
// the next, so a column once made narrow would otherwise cut every later date to "12.12.2…".
class QFileDialog;

namespace FileDialogs {

// Widens the dialog's size, type and date columns to their longest texts, again whenever a
// folder has been read, and makes the dialog wide enough to leave the names room beside them.
// Call before exec().
void fit(QFileDialog &dialog);

} // namespace FileDialogs
