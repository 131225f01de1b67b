/*
 * Shows the progress of a bonus pass over clients as a dialog, and lets closing the dialog act as
 * a stop request. passStarted sets the bar's range to the client count. clientStarting only stores
 * the client's name and percent. processEvents applies the stored name and percent, moves the bar,
 * emits advanced and lets pending UI events run. stopRequested reports true whenever the dialog is
 * hidden.
 */
#include "tfprogress.h"

#include "core/longoperation.h"
#include "ui/windowplacement.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

TFProgress::TFProgress(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Ход операции"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(380, 120);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_frame = new QGroupBox(QStringLiteral("Ход процесса"), this);
    auto *inner = new QVBoxLayout(m_frame);
    ProgressBar1 = new QProgressBar(m_frame);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // The 0 to 100 range holds only until passStarted sets the client count.
    ProgressBar1->setRange(0, 100);
    Klient0 = new QLabel(m_frame);
    Klient0->setObjectName(QStringLiteral("Klient0"));
    QPalette pal = Klient0->palette();
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80)); // navy
    Klient0->setPalette(pal);
    QFont f = Klient0->font();
    f.setPointSizeF(f.pointSizeF() + 2);
    Klient0->setFont(f);
    inner->addWidget(ProgressBar1);
    inner->addWidget(Klient0);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 6, 8, 6);
    body->addWidget(m_frame);
    layout->addLayout(body, 1);
    m_status = new QStatusBar(this);
    m_status->setSizeGripEnabled(false);
    layout->addWidget(m_status);
}

void TFProgress::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    // Each showing starts with an empty bar and label.
    ProgressBar1->setValue(0);
    Klient0->clear();
}

void TFProgress::passStarted(int clients)
{
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setRange(0, std::max(1, clients));
    ProgressBar1->setValue(0);
}

void TFProgress::clientStarting(int, int percent, const QString &name)
{
    // The label and title are seen only when events are processed; set them then.
    m_pendingName = name;
    // A percent of -1 marks nothing pending, and applyPending checks for that.
    m_pendingPercent = percent;
}

bool TFProgress::stopRequested()
{
    // Closing or hiding the dialog is taken as a request to stop the pass.
    return !isVisible();
}

void TFProgress::applyPending()
{
    if (m_pendingPercent < 0)
        return;
    Klient0->setText(m_pendingName);
    const QString title = progressTitle(m_pendingPercent);
    // The title is set only when its text changes.
    if (windowTitle() != title)
        setWindowTitle(title);
    m_pendingPercent = -1;
}

void TFProgress::processEvents(int processed)
{
    applyPending();
    // Clamped to the maximum. For example, a maximum of 50 and 60 processed show 50.
    ProgressBar1->setValue(std::min(processed, ProgressBar1->maximum()));
    Q_EMIT advanced(processed);
    // The pass holds its transaction: other windows may look, not write, meanwhile.
    LongOperation::processEvents();
}
