#pragma once
// Runs a child process for a test. A child that does not start, or does not end in time,
// fails the running test (and is killed), so a hang can never read as exit code 0.
#include <QProcess>
#include <QtTest>

#include <memory>
#include <source_location>
#include <vector>

struct ProcessRun {
    bool finished = false; // ended by itself within the time allowed
    int code = -1;         // exit code; -1 when it crashed, was killed or did not end
    QByteArray out;
    QByteArray err;
};

inline ProcessRun runProcess(const QString &program, const QStringList &args,
                             int timeoutMs = 60000,
                             const QProcessEnvironment &env =
                                 QProcessEnvironment::systemEnvironment(),
                             const std::source_location where = std::source_location::current())
{
    ProcessRun run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    const auto fail = [&](const QString &what) {
        const QByteArray message = (what + QStringLiteral(": ") + program + u' '
                                    + args.join(u' '))
                                       .toUtf8();
        QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    };
    if (!p.waitForStarted()) {
        fail(QStringLiteral("the process did not start"));
        return run;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.out = p.readAllStandardOutput();
        run.err = p.readAllStandardError();
        fail(QStringLiteral("the process did not end in %1 ms").arg(timeoutMs));
        return run;
    }
    run.finished = true;
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Starts one process for each argument list, all before waiting for any, then waits for
// each as runProcess does: for work that must meet another process doing the same.
inline QList<ProcessRun> runTogether(const QString &program, const QList<QStringList> &argLists,
                                     int timeoutMs = 60000,
                                     const std::source_location where =
                                         std::source_location::current())
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : argLists) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(program, args);
    }
    QList<ProcessRun> runs;
    for (size_t i = 0; i < processes.size(); ++i) {
        QProcess &p = *processes[i];
        ProcessRun run;
        const auto fail = [&](const char *what) {
            const QByteArray message = (QString::fromLatin1(what) + QStringLiteral(": ")
                                        + program + u' ' + argLists[qsizetype(i)].join(u' '))
                                           .toUtf8();
            QTest::qFail(message.constData(), where.file_name(), int(where.line()));
        };
        if (!p.waitForStarted()) {
            fail("the process did not start");
        } else if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            fail("the process did not end in time");
        } else {
            run.finished = true;
            run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        }
        run.out = p.readAllStandardOutput();
        run.err = p.readAllStandardError();
        runs << run;
    }
    return runs;
}

// Runs the program with LIRVENA_TEST_STOP_AT=step (see core/teststop.h): it must reach that
// step and die there by SIGKILL. False, with the test failed, when it ended any other way.
inline bool runStoppedAt(const QString &program, const QStringList &args, const QString &step,
                         const std::source_location where = std::source_location::current())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRVENA_TEST_STOP_AT"), step);
    const ProcessRun run = runProcess(program, args, 120000, env, where);
    if (!run.finished)
        return false;
    const QByteArray marker = "LIRVENA_TEST_STOP_AT reached: " + step.toUtf8() + '\n';
    if (run.code == -1 && run.err.contains(marker))
        return true;
    const QByteArray message = "did not stop at " + step.toUtf8() + " (exit code "
        + QByteArray::number(run.code) + "): " + run.err;
    QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    return false;
}
