#include "busyprogress.h"

#include "core/longoperation.h"
#include "inputhold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

// The window: Esc and its close box are the stop button.
class BusyProgress::Window : public QDialog
{
public:
    Window(BusyProgress &owner, QWidget *parent) : QDialog(parent), m_owner(owner) {}

    void reject() override { m_owner.requestStop(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        m_owner.requestStop();
    }

private:
    BusyProgress &m_owner;
};

BusyProgress::BusyProgress(const QString &title, QWidget *parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    m_window = std::make_unique<Window>(*this, parent);
    QDialog *w = m_window.get();
    w->setWindowTitle(title);
    w->setWindowModality(Qt::ApplicationModal);
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint);
    m_label = new QLabel(w);
    m_label->setFixedWidth(LabelWidth);
    m_bar = new QProgressBar(w);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(true);
    m_stop = new QPushButton(QStringLiteral("Прервать"), w);
    m_stop->setAutoDefault(false);
    m_stop->setEnabled(false);
    QObject::connect(m_stop, &QPushButton::clicked, w, [this] { requestStop(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stop);
    auto *layout = new QVBoxLayout(w);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    m_holder = std::make_unique<InputHold>(w);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_started.start();
    m_pumped.start();
}

BusyProgress::~BusyProgress()
{
    m_holder.reset();
    m_window->hide();
    QApplication::restoreOverrideCursor();
}

QDialog *BusyProgress::window() const
{
    return m_window.get();
}

void BusyProgress::setText(const QString &text)
{
    // The window keeps its size: a long text (a search for one) is shortened in the middle.
    m_label->setText(m_label->fontMetrics().elidedText(text, Qt::ElideMiddle, LabelWidth));
}

void BusyProgress::stage(const QString &text, qint64 total, bool stoppable)
{
    setText(text + QStringLiteral("…"));
    m_total = qMax<qint64>(0, total);
    m_scale = int(m_total / std::numeric_limits<int>::max()) + 1;
    m_bar->setRange(0, int(m_total / m_scale));
    m_bar->setValue(0);
    m_stoppable = stoppable;
    // A stop asked for while the work could not stop is not carried into the next stage.
    if (!stoppable)
        m_stopRequested = false;
    m_stop->setEnabled(stoppable && !m_stopRequested);
    // What comes next may hold the thread for a while: it shows what it is at once.
    pump();
}

bool BusyProgress::advance(qint64 done)
{
    if (m_total > 0)
        m_bar->setValue(int(qBound<qint64>(0, done, m_total) / m_scale));
    if (m_pumped.elapsed() >= PumpEveryMs)
        pump();
    return !(m_stoppable && m_stopRequested);
}

void BusyProgress::requestStop()
{
    if (!m_stoppable || m_stopRequested)
        return;
    m_stopRequested = true;
    m_stop->setEnabled(false);
    setText(QStringLiteral("Прерывание…"));
}

void BusyProgress::showNow()
{
    m_shown = true;
    // A fixed size: the window manager then offers neither resizing nor maximising.
    m_window->setFixedSize(m_window->sizeHint());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void BusyProgress::pump()
{
    if (!m_shown && m_started.elapsed() >= ShowAfterMs)
        showNow();
    LongOperation::processEvents();
    m_pumped.restart();
}
