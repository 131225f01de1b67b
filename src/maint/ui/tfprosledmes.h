#pragma once
// The month-close progress window: a bar over the goods and a list of progress lines that
// later closes add to. Closing it while a close runs asks first; a confirmed close is the
// request to stop, which rolls the close back.
#include "maint/monthclose.h"
#include "ui/lirvenawindow.h"

#include <QElapsedTimer>

class QListWidget;
class QProgressBar;

// Set while a month close runs; the window asks before closing only then.
extern bool SledMesRun;

class TFProSledMes : public LirvenaDialog, public MonthCloseObserver
{
    Q_OBJECT
public:
    static constexpr const char *StopQuestion =
        "Вы уверены, что хотите прервать процесс перехода на следующий месяц ?";

    explicit TFProSledMes(QWidget *parent = nullptr);

    QProgressBar *PrBar = nullptr;
    QListWidget *ListBox1 = nullptr;

    // True when the window may close now.
    bool FormCloseQuery();
    QStringList lines() const;

    // MonthCloseObserver.
    void started(int items) override;
    void addLine(const QString &text) override;
    void advanced(int done) override;
    void backupProgress(const QString &stage, double done) override;
    bool stopRequested() override;

protected:
    bool queryClose() override;

private:
    QElapsedTimer m_sinceEvents;
};
