#include "longoperation.h"
#include "error.h"
#include "prompter.h"

#include <QCoreApplication>

namespace {

// The user-interface thread is the only one that runs or starts these operations.
QString g_running;

// Nesting depth of processEvents() on this thread. A worker thread works on a connection of
// its own, which no long operation holds, so its writes are never refused.
thread_local int t_handedOut = 0;

} // namespace

LongOperation::LongOperation(const QString &what)
{
    refuseWhileRunning();
    g_running = what.isEmpty() ? QStringLiteral("длительная операция") : what;
}

LongOperation::~LongOperation()
{
    g_running.clear();
}

bool LongOperation::running()
{
    return !g_running.isEmpty();
}

QString LongOperation::runningName()
{
    return g_running;
}

QString LongOperation::busyMessage()
{
    return QStringLiteral("Сейчас выполняется %1. Дождитесь окончания операции или прервите "
                          "её, затем повторите команду.")
        .arg(g_running.isEmpty() ? QStringLiteral("длительная операция") : g_running);
}

void LongOperation::refuseWhileRunning()
{
    if (running())
        throw LirvenaError(busyMessage());
}

bool LongOperation::refusedWithMessage()
{
    if (!running())
        return false;
    Prompter::instance().warn(busyMessage());
    return true;
}

void LongOperation::processEvents()
{
    struct HandedOut {
        HandedOut() { ++t_handedOut; }
        ~HandedOut() { --t_handedOut; }
    } handedOut;
    QCoreApplication::processEvents();
}

bool LongOperation::writesRefused()
{
    return t_handedOut > 0;
}

void LongOperation::refuseWrite()
{
    if (writesRefused())
        throw LirvenaError(busyMessage());
}
