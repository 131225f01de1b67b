#pragma once
// Holds back the user's clicks, keys, shortcuts and close boxes from every window but one
// while work runs on the user-interface thread; painting and timers go on. The close box is
// held back too: the program must not end under the work. A menu shortcut is held back as
// well, though Qt delivers it to an action rather than to a widget.
#include <QObject>
#include <QPointer>

class QWidget;

class InputHold : public QObject
{
public:
    // allowed (and its children) still take input: the progress window with its stop button.
    // Without it every window is held.
    explicit InputHold(QWidget *allowed = nullptr);
    ~InputHold() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isAllowed(QObject *watched) const;

    QPointer<QWidget> m_allowed;
};
