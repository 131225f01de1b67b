#include "longoperation.h"
#include "error.h"
#include "prompter.h"

namespace {

// The user-interface thread is the only one that runs or starts these operations.
QString g_running;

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
        .arg(g_running);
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
