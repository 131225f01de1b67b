/*
 * Runs a job on a QThread while the user-interface thread spins a local event loop, copying the
 * worker's reports into a modal progress dialog every 50 ms. The worker overwrites the stage and
 * fraction in a mutex-guarded Shared record, and the timer takes and clears it, so reports made
 * between two polls are dropped and only the newest is shown. The dialog appears only after
 * showAfterMs. An exception from the work is carried out of the thread in an exception_ptr and
 * rethrown on the caller's thread after the thread has been joined.
 */
#include "workprogress.h"

#include "ui/inputhold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>

WorkProgressDialog::WorkProgressDialog(const QString &title, QWidget *parent)
    : QProgressDialog(parent)
{
    setWindowTitle(title);
    // Neither a close box nor a cancel button: there is nothing to stop halfway.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setCancelButton(nullptr);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(std::numeric_limits<int>::max()); // shown by runWithProgress
    // A scale of 1000 steps: done = 0.4567 becomes the value 456.
    setRange(0, 1000);
    setValue(0);
    setMinimumWidth(360);
}

void WorkProgressDialog::setProgress(const QString &stage, double done)
{
    const QString text = stage + QStringLiteral("...");
    if (labelText() != text)
        setLabelText(text);
    if (done < 0) {
        // A range of 0 to 0 turns the bar into a busy indicator. The next non-negative done
        // restores the 1000-step range.
        setRange(0, 0);
        return;
    }
    if (maximum() == 0)
        setRange(0, 1000);
    setValue(int(std::clamp(done, 0.0, 1.0) * 1000));
}

void WorkProgressDialog::closeEvent(QCloseEvent *event)
{
    // Ignored so that the close box or a system close command cannot remove the dialog while the
    // work runs.
    event->ignore();
}

namespace {

// What the worker reports, read by the user-interface thread on a timer.
struct Shared {
    QMutex mutex;
    QString stage;
    double done = 0;
    // Lets each poll skip repainting when the worker has reported nothing new.
    bool changed = false;
};

} // namespace

void runWithProgress(QWidget *parent, const QString &title,
                     const std::function<void(const FileProgress &)> &work, int showAfterMs)
{
    Shared shared;
    const FileProgress report = [&shared](const QString &stage, double done) {
        QMutexLocker lock(&shared.mutex);
        shared.stage = stage;
        shared.done = done;
        shared.changed = true;
    };
    std::exception_ptr failure;
    // The locals captured by reference outlive the thread, because the function waits for the
    // thread before it returns.
    QThread *thread = QThread::create([&] {
        try {
            work(report);
        } catch (...) {
            failure = std::current_exception();
        }
    });

    // Held for the whole run and let go when the function returns, including when it leaves by the
    // rethrow.
    InputHold hold;
    WorkProgressDialog dialog(title, parent);
    const auto apply = [&] {
        QString stage;
        double done = 0;
        {
            QMutexLocker lock(&shared.mutex);
            if (!shared.changed)
                return;
            shared.changed = false;
            stage = shared.stage;
            done = shared.done;
        }
        // Outside the lock: a modal progress dialog lets events through while it repaints.
        dialog.setProgress(stage, done);
    };
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &dialog, apply);
    const auto showDialog = [&] {
        apply();
        dialog.show();
        dialog.raise();
    };
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &dialog, showDialog);
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    poll.start();
    // A delay of zero or less shows the dialog at once. Otherwise, with the default of 400 ms,
    // work that ends sooner never shows it.
    if (showAfterMs <= 0)
        showDialog();
    else
        show.start(showAfterMs);
    // Even a thread that finishes before loop.exec() ends the loop, because its cross-thread quit
    // is queued and delivered once the loop runs.
    thread->start();
    loop.exec();
    // wait() makes sure the thread has fully ended before the QThread object is deleted.
    thread->wait();
    delete thread;
    poll.stop();
    show.stop();
    dialog.hide();
    if (failure)
        std::rethrow_exception(failure);
}
