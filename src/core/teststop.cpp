/*
 * Reads LIRVENA_TEST_STOP_AT once and kills the process when at() meets the step and count it
 * names.
 */
#include "teststop.h"

#include <QByteArray>
#include <csignal>
#include <cstdio>

namespace {

struct Wanted {
    QByteArray step; // empty: no stop asked for
    qint64 count = -1;
};

Wanted readWanted()
{
    Wanted w;
    w.step = qgetenv("LIRVENA_TEST_STOP_AT");
    // The last colon splits off the count, so "grand:update:500" gives step "grand:update" and
    // count 500. Without a non-negative number after it, the whole value is the step and the count
    // stays -1, which matches calls that use the default count.
    const qsizetype colon = w.step.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        const qint64 n = w.step.mid(colon + 1).toLongLong(&ok);
        if (ok && n >= 0) {
            w.count = n;
            w.step.truncate(colon);
        }
    }
    return w;
}

} // namespace

void TestStop::at(const char *step, qint64 count)
{
    // A function-local static, so the environment is read on the first call only.
    static const Wanted wanted = readWanted();
    if (wanted.step.isEmpty() || count != wanted.count || wanted.step != step)
        return;
    std::fprintf(stderr, "LIRVENA_TEST_STOP_AT reached: %s\n", qgetenv("LIRVENA_TEST_STOP_AT")
                                                                  .constData());
    std::fflush(stderr);
    std::raise(SIGKILL);
}
