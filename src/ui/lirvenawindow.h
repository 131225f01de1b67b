#pragma once
// The base of the program's windows. It decides in one place where a window first appears,
// tells a window shown anew (its work starts afresh) from one brought back from minimised
// (what was typed stays), and asks the window once for every way it can be closed.
#include "windowplacement.h"

#include <QCloseEvent>
#include <QDialog>
#include <QShowEvent>
#include <type_traits>

template <class Base>
class LirvenaWindow : public Base
{
public:
    using Base::Base;

protected:
    // The first show: centred over the main window. A window with a saved layout reads it
    // here after placing itself.
    virtual void placeOnFirstShow() { WindowPlacement::placeOnFirstShow(this); }
    // Shown after being hidden or closed: the window starts its work afresh.
    virtual void shownAnew() {}
    // Brought back from minimised by the window system: the work stays as it was.
    virtual void restored() {}
    // Asked once whenever the window is to close, by its close box, Esc, or its own buttons;
    // saves what closing saves and answers false to keep the window open.
    virtual bool queryClose() { return true; }

    void showEvent(QShowEvent *event) override
    {
        Base::showEvent(event);
        if (!m_placed) {
            m_placed = true;
            placeOnFirstShow();
        }
        // show() sends its event itself; a restore from minimised comes from the window system.
        if (!event->spontaneous())
            shownAnew();
        else
            restored();
    }

    void closeEvent(QCloseEvent *event) override
    {
        // A dialog's close box goes through done(), where LirvenaDialog asks.
        if constexpr (std::is_base_of_v<QDialog, Base>) {
            Base::closeEvent(event);
        } else if (queryClose()) {
            Base::closeEvent(event);
        } else {
            event->ignore();
        }
    }

private:
    bool m_placed = false;
};

// A window of the program that is a dialog: accept, reject, Esc and the close box all end
// in done(), so that is where closing is asked.
class LirvenaDialog : public LirvenaWindow<QDialog>
{
    Q_OBJECT
public:
    explicit LirvenaDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    void done(int result) override;
};

// A window of the program that is a plain widget.
class LirvenaWidget : public LirvenaWindow<QWidget>
{
    Q_OBJECT
public:
    explicit LirvenaWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
};
