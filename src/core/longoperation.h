#pragma once
// The program's one busy mark. The bonus pass, the data check and the month close let events
// through while they run, so the user can still choose other commands; a command that writes
// what such an operation reads, or moves the cursor it walks, asks here first and is refused.
//
// The bonus pass and the month close keep their transaction open while other windows work.
// They let events through with processEvents() below; until it returns, the database layer
// refuses every write of this thread with busyMessage(), so that nothing another window does
// joins their transaction and is rolled back, or overwritten, with it.
#include <QString>

class LongOperation
{
public:
    // Marks `what` ("расчет премиальных", "проверка данных") as running until
    // destruction. Throws LirvenaError when another long operation runs.
    explicit LongOperation(const QString &what);
    ~LongOperation();
    LongOperation(const LongOperation &) = delete;
    LongOperation &operator=(const LongOperation &) = delete;

    static bool running();
    // The name of the running operation; empty when none runs.
    static QString runningName();
    // The refusal text for the running operation: one Russian sentence.
    static QString busyMessage();
    // Throws LirvenaError(busyMessage()) when a long operation runs.
    static void refuseWhileRunning();
    // For windows: shows busyMessage() as a warning through the Prompter and returns true
    // when a long operation runs; returns false otherwise.
    static bool refusedWithMessage();

    // Processes pending events on behalf of a long operation that holds its transaction:
    // repaint, the stop request, the other windows. Writes are refused meanwhile.
    static void processEvents();
    // True while a long operation has handed control to pending events on this thread.
    static bool writesRefused();
    // Throws LirvenaError(busyMessage()) while writesRefused().
    static void refuseWrite();
};
