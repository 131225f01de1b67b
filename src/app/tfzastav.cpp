/*
 * The main window: a fixed-size frame with six large tool buttons on the left, flat buttons along
 * the top, a decoration picture and a status label. Plain buttons open other windows by instance
 * name through showWindow, which looks each name up in m_windows. Menu items are QActions keyed by
 * Command in m_actions; they stay disabled until setCommand stores a function for them in
 * m_commands. The first show runs FormShow, which restores the goods grid layout and the window
 * states from ini files in m_dataDir. An accepted close runs FormClose to write those files back,
 * then quits the application.
 */
#include "tfzastav.h"
#include "pictures.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/dbgrid.h"
#include "ui/modalrun.h"

#include <QApplication>
#include <QCursor>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This is the client area only; the status bar's height is added when the fixed size is set.
const QSize kClientSize(724, 527);

// A menu item that opens a dialog leaves its button drawn as if the pointer still rested on
// it: the pointer went from the button to the menu and the dialog, and the button was never
// told it left. Once the menu is gone, a button without the pointer over it is drawn plain.
void forgetHoverWhenMenuCloses(QToolButton *b)
{
    QObject::connect(b->menu(), &QMenu::aboutToHide, b, [b] {
        // The zero-time timer moves the check to the next pass of the event loop, after the menu
        // has hidden.
        QTimer::singleShot(0, b, [b] {
            // If the pointer is really over the button, its hover look is right and stays.
            if (b->rect().contains(b->mapFromGlobal(QCursor::pos())))
                return;
            b->setAttribute(Qt::WA_UnderMouse, false);
            b->update();
        });
    });
}

} // namespace

QString TFZastav::designCaption()
{
    return QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг");
}

TFZastav::TFZastav(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FZastav"));
    setWindowTitle(designCaption());
    // There is no maximise hint, and setFixedSize comes later, so the main window cannot be
    // resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ExeDir = QCoreApplication::applicationDirPath();

    auto *central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, Qt::white);
    central->setPalette(pal);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left panel: the two words and the six large buttons.
    auto *panel = new QFrame(central);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setFixedWidth(177);
    auto *left = new QVBoxLayout(panel);
    left->setContentsMargins(10, 10, 10, 10);
    auto *word1 = new QLabel(QStringLiteral("Сетевой"), panel);
    auto *word2 = new QLabel(QStringLiteral("Маркетинг"), panel);
    QFont big(QStringLiteral("Times New Roman"), 20, QFont::Bold);
    word1->setFont(big);
    word2->setFont(big);
    word1->setStyleSheet(QStringLiteral("color: #C0504D"));
    word2->setStyleSheet(QStringLiteral("color: #4F81BD"));
    word2->setIndent(18);
    left->addWidget(word1);
    left->addWidget(word2);
    auto *line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    left->addWidget(line);

    // Each bigButton and flatButton is added to m_buttons, so button(caption) can find it later.
    auto *clients = bigButton(QStringLiteral("Клиенты"), Pictures::Clients);
    auto *warehouse = bigButton(QStringLiteral("Склад"), Pictures::Warehouse);
    auto *sale = bigButton(QStringLiteral("Реализация"), Pictures::Sale);
    auto *operations = bigButton(QStringLiteral("Операции"), Pictures::Operations);
    auto *settings = bigButton(QStringLiteral("Настройки"), Pictures::Settings);
    auto *exitButton = bigButton(QStringLiteral("Выход"), Pictures::Exit);
    for (auto *b : {clients, warehouse, sale, operations, settings, exitButton})
        left->addWidget(b, 0, Qt::AlignHCenter);
    left->addStretch();
    row->addWidget(panel);

    // false means a plain non-modal show. showWindow does nothing for a name that is not in
    // m_windows.
    connect(clients, &QToolButton::clicked, this, [this] { showWindow("FSprKlient", false); });
    connect(warehouse, &QToolButton::clicked, this, [this] { showWindow("FMatSklad", false); });
    connect(sale, &QToolButton::clicked, this, [this] { showWindow("FReal", false); });
    // The settings and organisation windows exist to write; while a long operation holds
    // its transaction they are refused before anything is typed.
    connect(settings, &QToolButton::clicked, this, [this] {
        // When this returns true, the window is not opened at all.
        if (!LongOperation::refusedWithMessage())
            showWindow("FOptions", true);
    });
    connect(exitButton, &QToolButton::clicked, this, &QWidget::close);

    auto *opsMenu = new QMenu(operations);
    // Every action stored in m_actions here is disabled by the loop further down until a command
    // is set for it.
    m_actions[Command::Grand] = opsMenu->addAction(QStringLiteral("Расчет премиальных"));
    m_actions[Command::WhatIf] =
        opsMenu->addAction(QStringLiteral("Пробный расчет премиальных"));
    m_actions[Command::Summary] = opsMenu->addAction(QStringLiteral("Сводный расчет показателей"));
    opsMenu->addSeparator();
    m_actions[Command::MonthClose] =
        opsMenu->addAction(QStringLiteral("Переход на следующий месяц"));
    m_actions[Command::ClosedMonths] = opsMenu->addAction(QStringLiteral("Архив месяцев"));
    m_actions[Command::DataCheck] = opsMenu->addAction(QStringLiteral("Анализ данных"));
    operations->setMenu(opsMenu);
    operations->setPopupMode(QToolButton::InstantPopup);

    // Right side: the flat buttons along the top and the decoration.
    auto *right = new QVBoxLayout;
    right->setContentsMargins(6, 4, 6, 4);
    auto *top = new QHBoxLayout;
    auto *documents = flatButton(QStringLiteral("Документы"));
    auto *firm = flatButton(QStringLiteral("Организация"));
    auto *saving = flatButton(QStringLiteral("Сохранение"));
    auto *about = flatButton(QStringLiteral("О программе"));
    for (auto *b : {documents, firm, saving, about})
        top->addWidget(b);
    top->addStretch();
    right->addLayout(top);
    connect(documents, &QToolButton::clicked, this, [this] { showWindow("FSPO", true); });
    connect(firm, &QToolButton::clicked, this, [this] {
        if (!LongOperation::refusedWithMessage())
            showWindow("FSprFirm", true);
    });

    auto *saveMenu = new QMenu(saving);
    m_actions[Command::Backup] = saveMenu->addAction(QStringLiteral("Сохранить"));
    m_actions[Command::Restore] = saveMenu->addAction(QStringLiteral("Восстановить"));
    m_actions[Command::Compact] = saveMenu->addAction(QStringLiteral("Сжать данные"));
    saving->setMenu(saveMenu);
    saving->setPopupMode(QToolButton::InstantPopup);

    m_aboutMenu = new QMenu(about);
    // The About item is connected directly, not through m_commands, so it works from the start.
    connect(m_aboutMenu->addAction(QStringLiteral("О программе")), &QAction::triggered, this,
            &TFZastav::showAbout);
    about->setMenu(m_aboutMenu);
    // InstantPopup makes a click open the menu, not emit clicked. The loop below widens saving and
    // about to their size hint plus 4 when that is more than flatButton's fixed 90; a hint of 96
    // gives 100, and a hint of 80 keeps 90.
    about->setPopupMode(QToolButton::InstantPopup);
    // A menu's arrow needs room of its own beside the caption.
    for (auto *b : {saving, about})
        b->setFixedWidth(std::max(b->width(), b->sizeHint().width() + 4));
    for (auto *b : {operations, saving, about})
        forgetHoverWhenMenuCloses(b);

    // Each lambda captures its Command and looks it up in m_commands only when triggered. A
    // function given to setCommand later therefore takes effect without connecting again.
    for (auto &[command, act] : m_actions) {
        act->setEnabled(false);
        const Command c = command;
        connect(act, &QAction::triggered, this, [this, c] {
            // A command with no entry, or with an empty function, does nothing.
            if (auto it = m_commands.find(c); it != m_commands.end() && it->second)
                it->second();
        });
    }

    auto *picture = new QLabel(central);
    picture->setPixmap(Pictures::decoration(QSize(500, 420)));
    picture->setAlignment(Qt::AlignCenter);
    right->addWidget(picture, 1);
    row->addLayout(right, 1);
    setCentralWidget(central);

    m_status = new QLabel(this);
    statusBar()->addWidget(m_status, 1);
    statusBar()->setSizeGripEnabled(false);

    // For example, a status bar hint of 22 makes the window 724×549.
    setFixedSize(kClientSize.width(), kClientSize.height() + statusBar()->sizeHint().height());
    // With no primary screen, the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QToolButton *TFZastav::bigButton(const QString &caption, int picture)
{
    auto *b = new QToolButton(this);
    b->setText(caption);
    // The object name is the caption, but button() compares the text, not the object name.
    b->setObjectName(caption);
    b->setIcon(QIcon(Pictures::button(Pictures::Kind(picture))));
    b->setIconSize(QSize(40, 40));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFixedSize(145, 57);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 1);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QToolButton { color: #404040; }"));
    m_buttons.push_back(b);
    return b;
}

QToolButton *TFZastav::flatButton(const QString &caption)
{
    auto *b = new QToolButton(this);
    b->setText(caption);
    b->setObjectName(caption);
    b->setAutoRaise(true);
    b->setFixedSize(90, 25);
    b->setCursor(Qt::PointingHandCursor);
    m_buttons.push_back(b);
    return b;
}

QToolButton *TFZastav::button(const QString &caption) const
{
    // The first button whose text matches is returned, or nullptr when none matches.
    for (auto *b : m_buttons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

void TFZastav::setStatusText(const QString &text)
{
    m_status->setText(text);
}

QString TFZastav::statusText() const
{
    return m_status->text();
}

void TFZastav::setCommand(Command command, std::function<void()> run)
{
    m_commands[command] = std::move(run);
    // An empty function disables the item again. A new function replaces the earlier one for the
    // same command.
    m_actions[command]->setEnabled(bool(m_commands[command]));
}

QAction *TFZastav::action(Command command) const
{
    // at() throws std::out_of_range for a Command the constructor did not create.
    return m_actions.at(command);
}

QWidget *TFZastav::windowNamed(const QString &name) const
{
    for (const auto &w : m_windows)
        if (w.name == name)
            return w.widget;
    return nullptr;
}

void TFZastav::showWindow(const char *name, bool modal)
{
    // The first entry with this name wins; an unknown name returns without showing anything.
    QWidget *w = windowNamed(QString::fromLatin1(name));
    if (!w)
        return;
    // A modal request is honoured only for a QDialog; any other widget falls through to a plain
    // show.
    if (modal) {
        if (auto *dialog = qobject_cast<QDialog *>(w)) {
            ModalRun::exec(dialog);
            return;
        }
    }
    // This keeps a maximised state that restoreWindowStates may have set before the first show.
    if (w->windowState() & Qt::WindowMaximized)
        w->showMaximized();
    else
        w->show();
    // An already open window is brought to the front and given focus.
    w->raise();
    w->activateWindow();
}

QString TFZastav::aboutText() const
{
    return QStringLiteral("Управление сетевым маркетингом\nВерсия %1")
        .arg(QStringLiteral(LIRVENA_VERSION));
}

void TFZastav::showAbout()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("О программе"));
    box.setIconPixmap(Pictures::button(Pictures::Clients, 64));
    box.setText(aboutText());
    ModalRun::exec(&box);
}

void TFZastav::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only. Later shows, such as after a minimise, only read the
    // firm name again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    } else {
        showFirmInCaption();
    }
}

void TFZastav::changeEvent(QEvent *event)
{
    // The base handler runs first. The caption refresh below waits for m_shown, so it never runs
    // before FormShow.
    QMainWindow::changeEvent(event);
    // Back from another window or program, which may have renamed the organisation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_shown)
        showFirmInCaption();
}

void TFZastav::FormShow()
{
    const QDir dir(m_dataDir);
    // A goods list whose rows wait for the stock window gets its layout, with its saved sort,
    // when they have been read.
    Dataset *goods = m_goodsGrid ? m_goodsGrid->dataset() : nullptr;
    // Deferred rows are not yet read. The layout waits for datasetLoaded to report this dataset,
    // and the connection is kept in m_goodsLoaded so restoreGoodsLayout can drop it.
    if (DMN && goods && DMN->isDeferred(goods)) {
        m_goodsLoaded = connect(DMN, &TDMN::datasetLoaded, this, [this, goods](Dataset *ds) {
            if (ds == goods)
                restoreGoodsLayout();
        });
    } else {
        restoreGoodsLayout();
    }
    // Window states are restored after the goods layout, from fcong.ini in the same data folder.
    LayoutSettings::restoreWindowStates(dir.filePath(QStringLiteral("fcong.ini")), m_windows);
    setWindowState(Qt::WindowNoState); // the main window always starts normal
    showFirmInCaption();
}

void TFZastav::restoreGoodsLayout()
{
    // Disconnecting first stops later datasetLoaded signals from calling this again.
    // m_goodsLayoutRestored covers the case where FormShow and FormClose both get here.
    disconnect(m_goodsLoaded);
    if (m_goodsLayoutRestored)
        return;
    m_goodsLayoutRestored = true;
    LayoutSettings::restoreGoodsGrid(QDir(m_dataDir).filePath(QStringLiteral("BazaGrid.ini")),
                                     m_goodsGrid);
}

void TFZastav::showFirmInCaption()
{
    // With no data module or no connection, the caption stays as it was.
    if (!DMN || !DMN->isConnected())
        return;
    // One row, read again each time: lirvena-cli may have changed it meanwhile.
    Dataset *firm = DMN->ADOTFirm;
    // The requery runs only in Browse state; in any other state the current row is left untouched.
    if (firm && firm->isOpen() && firm->state() == Dataset::State::Browse) {
        try {
            firm->requery();
        } catch (const LirvenaError &) {
            // The name read before stays; the database's failure shows at the next command.
        }
    }
    // The name comes from DMN->firmName(), whether or not the requery succeeded.
    setWindowTitle(QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг (") + DMN->firmName()
                       + u')');
}

bool TFZastav::FormCloseQuery()
{
    // true means the user agreed to quit. The question goes through whatever Prompter main
    // installed.
    return Prompter::instance().confirm(QStringLiteral("Вы хотите выйти из программы ?"));
}

void TFZastav::FormClose()
{
    const QDir dir(m_dataDir);
    // A goods list never read still gets the file's layout, which is then written back.
    restoreGoodsLayout();
    // Before this, restoreGoodsLayout applies the file's layout if it was never applied, so the
    // save writes that layout back and not the grid's default.
    LayoutSettings::saveGoodsGrid(dir.filePath(QStringLiteral("BazaGrid.ini")), m_goodsGrid);
    LayoutSettings::saveWindowStates(dir.filePath(QStringLiteral("fcong.ini")), m_windows);
}

void TFZastav::closeEvent(QCloseEvent *event)
{
    // When ending is already set, a close is accepted with no question and no save. Both
    // endWithoutQuestion and a close arriving after an accepted quit take this path.
    if (m_ending) {
        event->accept();
        return;
    }
    // If the user declines, the event is ignored, the window stays open and nothing is written.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // This flag is set only after FormClose has saved, so a further close while quitting neither
    // asks nor saves a second time.
    m_ending = true;
    // quit ends app.exec in main, and main then destroys the AppWindows that own every window.
    QCoreApplication::quit();
}

void TFZastav::endWithoutQuestion()
{
    // Setting the flag before close means closeEvent skips both the question and FormClose, so no
    // layouts are saved on this path.
    m_ending = true;
    close();
    QCoreApplication::quit();
}
