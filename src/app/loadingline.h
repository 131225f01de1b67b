#pragma once
// The small window that shows while the data module reads rows a window asked for: what is
// being read and how far, so that a first look at a large list never leaves the screen
// frozen with nothing to say.
#include <QFrame>

class QLabel;
class QProgressBar;
class TDMN;

class LoadingLine : public QFrame
{
    Q_OBJECT
public:
    // Shows over mainWindow (or the active window) while dmn reads.
    LoadingLine(TDMN &dmn, QWidget *mainWindow);

    QString text() const;
    int percent() const;

private:
    void begin();
    void step(const QString &what, int percent);
    void end();

    QWidget *m_mainWindow;
    QLabel *m_text;
    QProgressBar *m_bar;
    int m_depth = 0;
};
