#pragma once
// The progress of a long piece of work run on the user-interface thread (a report laid out,
// the summary indicators, a search or a PDF of a report): a small window with what is being
// done, a progress bar (a busy line when the work cannot say how far it is) and the button
// "Прервать", enabled while stopping is safe. It appears when the work has taken
// ShowAfterMs; until the work ends the user's clicks and keys reach only this window, so no
// other command starts in between, while every window goes on repainting. Events are let
// through with LongOperation::processEvents(), which refuses writes meanwhile.
#include "core/workprogress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <memory>

class InputHold;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class BusyProgress : public WorkProgress
{
public:
    // The window appears once the work has taken this long.
    static constexpr int ShowAfterMs = 250;
    // Events are let through at most this often.
    static constexpr int PumpEveryMs = 40;
    // Pixels of the text over the bar.
    static constexpr int LabelWidth = 380;

    // title names the work in the window's caption; parent is the window it appears over
    // (the active window when null).
    explicit BusyProgress(const QString &title, QWidget *parent = nullptr);
    ~BusyProgress() override;
    BusyProgress(const BusyProgress &) = delete;
    BusyProgress &operator=(const BusyProgress &) = delete;

    void stage(const QString &text, qint64 total, bool stoppable) override;
    bool advance(qint64 done) override;

    // The window, shown or not yet; for tests and screenshots.
    QDialog *window() const;
    QPushButton *stopButton() const { return m_stop; }
    QProgressBar *bar() const { return m_bar; }
    QLabel *label() const { return m_label; }
    // True once the user asked to stop a stoppable stage.
    bool stopRequested() const { return m_stopRequested; }
    // What the stop button does: asks the work to stop when the stage allows it.
    void requestStop();

private:
    class Window;

    void setText(const QString &text);
    void showNow();
    void pump();

    std::unique_ptr<Window> m_window;
    std::unique_ptr<InputHold> m_holder;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_stop = nullptr;
    QElapsedTimer m_started;
    QElapsedTimer m_pumped;
    qint64 m_total = 0;
    int m_scale = 1;              // units of work per step of the bar, so it fits an int
    bool m_stoppable = false;
    bool m_stopRequested = false;
    bool m_shown = false;
};
