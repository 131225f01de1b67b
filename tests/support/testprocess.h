#pragma once
// Runs a child process for a test. A child that does not start, or does not end in time,
// fails the running test (and is killed), so a hang can never read as exit code 0.
#include <QProcess>
#include <QtTest>

#include <source_location>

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
