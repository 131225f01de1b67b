/*
 * Shows a frameless box with a label and a 0–100 progress bar, driven by TDMN's loadStarted,
 * loadProgress and loadFinished signals. m_depth counts nested loads. Only the outermost begin
 * shows the box and sets the wait cursor, and only the matching end hides it and restores the
 * cursor. A step that arrives while no load is open is dropped.
 */
#include "loadingline.h"
#include "data/dmn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

// The frame has no parent, so it is its own top-level window and can sit over whichever window is
// active.
LoadingLine::LoadingLine(TDMN &dmn, QWidget *mainWindow)
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("LoadingLine"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The box fills its background with the palette's Base colour, because autoFillBackground is
    // set.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_text = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setFormat(QStringLiteral("%p %"));
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    setFixedWidth(360);

    connect(&dmn, &TDMN::loadStarted, this, &LoadingLine::begin);
    connect(&dmn, &TDMN::loadProgress, this, &LoadingLine::step);
    connect(&dmn, &TDMN::loadFinished, this, &LoadingLine::end);
}

QString LoadingLine::text() const
{
    return m_text->text();
}

int LoadingLine::percent() const
{
    return m_bar->value();
}

void LoadingLine::begin()
{
    // A nested begin only raises the count (1 becomes 2) and leaves the text, bar and position
    // alone.
    if (m_depth++ > 0)
        return;
    m_text->setText(QStringLiteral("Чтение данных…"));
    m_bar->setValue(0);
    adjustSize();
    QWidget *over = QApplication::activeWindow();
    // The box centres over the active window. If nothing else is active, or the box itself is, it
    // uses the main window. If that window is hidden or its geometry is empty, it uses the primary
    // screen's available area.
    if (!over || over == this)
        over = m_mainWindow;
    QRect area = over && over->isVisible() ? over->frameGeometry() : QRect();
    if (area.isEmpty())
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    move(area.center() - rect().center());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    show();
    raise();
    // The rows are read on this thread: the line has to be on screen before they are. Only
    // the window system's own events pass, so no command starts meanwhile.
    QElapsedTimer waited;
    waited.start();
    // This waits at most 300 ms, processing events in slices of up to 20 ms, until the window
    // system reports the box exposed.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
}

void LoadingLine::step(const QString &what, int percent)
{
    if (m_depth == 0)
        return;
    m_text->setText(QStringLiteral("Чтение данных: %1…").arg(what));
    m_bar->setValue(percent);
    // Painted at once: no events are let through while the rows come in.
    repaint();
}

void LoadingLine::end()
{
    // An end with no open begin is ignored, so the count never goes negative.
    if (m_depth == 0 || --m_depth > 0)
        return;
    hide();
    // This pairs with the single setOverrideCursor of the outermost begin.
    QApplication::restoreOverrideCursor();
}
