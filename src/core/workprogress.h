#pragma once
// How a long piece of work on the user-interface thread (a report laid out, the summary
// indicators, a search through a report's pages) says how far it is and learns that the
// user asked it to stop. The windows show it as a progress bar or a busy line with a stop
// button, letting events through with LongOperation::processEvents(); tests record it; the
// command line passes none.
#include "error.h"

#include <QString>

class WorkProgress
{
public:
    virtual ~WorkProgress() = default;
    // A new stage: what is being done, in Russian; total units of work (0: unknown, a busy
    // line); whether stopping it now is safe. A stage that may not be stopped ignores the
    // stop button until the next stage that may.
    virtual void stage(const QString &text, qint64 total, bool stoppable) = 0;
    // done units of the stage so far. Returns false when the user asked to stop a stoppable
    // stage; the work then ends, leaving everything as it was before it started.
    virtual bool advance(qint64 done) = 0;
};

// Thrown by work that stopped at the user's request. It is an error for every caller that
// does not expect a stop; those that do catch it first and say nothing.
class WorkStopped : public LirvenaError
{
public:
    WorkStopped() : LirvenaError(QStringLiteral("Операция прервана.")) {}
};

namespace Progress {

// The stage on progress, when there is one.
inline void stage(WorkProgress *progress, const QString &text, qint64 total, bool stoppable)
{
    if (progress)
        progress->stage(text, total, stoppable);
}

// Advances progress, when there is one, and throws WorkStopped when the user asked to stop.
inline void advance(WorkProgress *progress, qint64 done)
{
    if (progress && !progress->advance(done))
        throw WorkStopped();
}

} // namespace Progress
