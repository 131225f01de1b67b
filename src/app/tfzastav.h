#pragma once
// The main window: the launcher of every other window and monthly operation, with the
// database path in its status line and the organisation's name in its caption.
#include "layoutsettings.h"

#include <QMainWindow>
#include <functional>

class QLabel;
class QMenu;
class QToolButton;
class DBGrid;

class TFZastav : public QMainWindow
{
    Q_OBJECT
public:
    static QString designCaption();

    explicit TFZastav(QWidget *parent = nullptr);

    // The windows and data directory the layout files belong to.
    void setWindows(const std::vector<NamedWindow> &windows) { m_windows = windows; }
    void setDataDir(const QString &dir) { m_dataDir = dir; }
    // The goods list whose layout BazaGrid.ini keeps.
    void setGoodsGrid(DBGrid *grid) { m_goodsGrid = grid; }

    QString ExeDir;
    void setStatusText(const QString &text);
    QString statusText() const;

    // Commands reached from the menus; an item stays disabled until its command is set.
    enum class Command {
        Grand,
        WhatIf,
        Summary,
        MonthClose,
        ClosedMonths,
        DataCheck,
        Backup,
        Restore,
        Compact
    };
    void setCommand(Command command, std::function<void()> run);
    QAction *action(Command command) const;

    // Ends the program without the exit question and without saving the layouts
    // (restore and compaction).
    void endWithoutQuestion();

    QString aboutText() const;
    // The about menu of the "О программе" button, which other windows open too.
    QMenu *aboutMenu() const { return m_aboutMenu; }
    // The caption with the organisation's name as the database holds it now.
    void showFirmInCaption();

    // Handlers.
    void FormShow();
    bool FormCloseQuery();
    void FormClose();

    QToolButton *button(const QString &caption) const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QToolButton *bigButton(const QString &caption, int picture);
    QToolButton *flatButton(const QString &caption);
    void showWindow(const char *name, bool modal);
    QWidget *windowNamed(const QString &name) const;
    void showAbout();
    void restoreGoodsLayout();

    std::vector<NamedWindow> m_windows;
    QString m_dataDir;
    DBGrid *m_goodsGrid = nullptr;
    bool m_goodsLayoutRestored = false;
    QMetaObject::Connection m_goodsLoaded;
    QLabel *m_status = nullptr;
    bool m_shown = false;
    bool m_ending = false;
    std::map<Command, QAction *> m_actions;
    std::map<Command, std::function<void()>> m_commands;
    std::vector<QToolButton *> m_buttons;
    QMenu *m_aboutMenu = nullptr;
};
