#pragma once
// The progress window "Ход операции" of the bonus calculation: the percentage in the title,
// the client being processed and a bar. Closing it while a pass runs is the request to stop.
#include "bonus/bonuscalc.h"
#include "ui/lirvenawindow.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QStatusBar;

class TFProgress : public LirvenaDialog, public BonusObserver
{
    Q_OBJECT
public:
    explicit TFProgress(QWidget *parent = nullptr);

    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Klient0 = nullptr;

    // BonusObserver: the window only shows what the pass reports and says when to stop.
    void passStarted(int clients) override;
    void clientStarting(int index, int percent, const QString &name) override;
    bool stopRequested() override;
    void processEvents(int processed) override;

Q_SIGNALS:
    // After the bar has moved to processed, before events are let through.
    void advanced(int processed);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyPending();

    QGroupBox *m_frame = nullptr;
    QStatusBar *m_status = nullptr;
    QString m_pendingName;
    int m_pendingPercent = -1;
};
