#pragma once
// Named steps at which a test kills the program, to see what a crash there leaves behind.
// LIRVENA_TEST_STOP_AT="STEP" or "STEP:N" (N the step's count, e.g. "grand:update:500")
// makes the process print "LIRVENA_TEST_STOP_AT reached: ..." on standard error and kill
// itself with SIGKILL when it reaches that step, so nothing is cleaned up. Without the
// variable a step does nothing.
#include <QtGlobal>

namespace TestStop {

// The step `step`, reached for the count-th time (or once, with the default).
void at(const char *step, qint64 count = -1);

} // namespace TestStop
