#pragma once
// A long file operation (backup, restore) run on a worker thread while the windows go on
// repainting, with a Russian progress dialog over them. The work cannot be cancelled
// halfway, so the dialog has no cancel button and the user's clicks and keys are held back
// until the work ends, so that no other command starts in between.
#include "maint/progress.h"

#include <QProgressDialog>
#include <functional>

class WorkProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    WorkProgressDialog(const QString &title, QWidget *parent);

    // done from 0 to 1; a negative done turns the bar into a busy indicator.
    void setProgress(const QString &stage, double done);

public Q_SLOTS:
    void reject() override {} // Esc does not stop a restore halfway

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Runs work on a worker thread and returns when it has ended, rethrowing what it threw.
// The dialog appears when the work takes longer than showAfterMs. work must not touch the
// program's connection: it opens what it needs itself.
void runWithProgress(QWidget *parent, const QString &title,
                     const std::function<void(const FileProgress &)> &work, int showAfterMs = 400);
