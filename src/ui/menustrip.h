#pragma once
// The command row of the subsystem windows: a flat strip under the title with one command per
// caption, each with a small icon beside its text, like a menu bar.
#include <QWidget>

class QAction;
class QHBoxLayout;

class MenuStrip : public QWidget
{
    Q_OBJECT
public:
    explicit MenuStrip(QWidget *parent = nullptr);

    QAction *addCommand(const QIcon &icon, const QString &caption);
    // The command with this caption, or null.
    QAction *command(const QString &caption) const;

private:
    QHBoxLayout *m_row = nullptr;
};
