/*
 * Implements the check window: a list that cannot be selected and collects text lines. runCheck
 * hands the list's clear, add, show and event-processing steps to Checker::run as hooks. A
 * file-wide flag marks a running check for every instance and for isChecking.
 */
#include "tfcheckers.h"
#include "core/longoperation.h"

#include "clients/checker.h"
#include "core/error.h"
#include "core/prompter.h"
#include "ui/windowplacement.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Shared by every TFCheckers; only runCheck's Running guard sets and clears it.
bool g_checking = false;

} // namespace

TFCheckers::TFCheckers(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Проверка данных"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(327, 245);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    m_list->setPalette(pal);
    layout->addWidget(m_list, 1);
    m_status = new QStatusBar(this);
    layout->addWidget(m_status);
}

void TFCheckers::clearLines()
{
    m_list->clear();
}

void TFCheckers::addLine(const QString &line)
{
    m_list->addItem(line);
    // Keeps the newest line in view while a long check adds lines.
    m_list->scrollToBottom();
}

QStringList TFCheckers::lines() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

bool TFCheckers::isChecking()
{
    return g_checking;
}

int TFCheckers::runCheck(Database &db, Dataset &clients)
{
    // The walk lets events through after every client, so the command can be chosen again.
    if (g_checking) {
        Prompter::instance().warn(QString::fromUtf8(BusyText));
        return -1;
    }
    // The busy check comes before the flag is raised, so a refusal here leaves g_checking false.
    if (LongOperation::refusedWithMessage())
        return -1;
    LongOperation busy(QStringLiteral("проверка данных"));
    // Clears the flag on every exit, an exception included, once the LongOperation is held.
    struct Running {
        Running() { g_checking = true; }
        ~Running() { g_checking = false; }
    } running;
    Checker::Hooks hooks;
    hooks.clear = [this] { clearLines(); };
    hooks.addLine = [this](const QString &line) { addLine(line); };
    hooks.show = [this] {
        show();
        raise();
    };
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    // Stays -1 when Checker::run throws. Both kinds of exception end in an error box, so none
    // leaves this method.
    int errors = -1;
    try {
        errors = Checker::run(db, clients, hooks);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    } catch (const std::exception &e) {
        Prompter::instance().error(QString::fromUtf8(e.what()));
    }
    return errors;
}
