// Tests that must fail, and their passing twins: test_support runs this executable to show
// that a hung child process and an unexpected question fail the test they happen in.
#include "support/scriptedprompter.h"
#include "support/testprocess.h"

class Probe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hungProcess()
    {
        const ProcessRun run = runProcess(QStringLiteral("sleep"), {QStringLiteral("30")}, 300);
        Q_UNUSED(run)
    }
    void finishedProcess()
    {
        const ProcessRun run =
            runProcess(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
        QVERIFY(run.finished);
        QCOMPARE(run.code, 3);
    }
    void unexpectedQuestion()
    {
        ScriptedPrompter prompter;
        Prompter::install(&prompter);
        const bool answer = Prompter::instance().confirm(QStringLiteral("Удалить?"));
        Prompter::install(nullptr);
        QVERIFY(!answer);
        QCOMPARE(prompter.unexpected, QStringList{QStringLiteral("Удалить?")});
    }
    void answeredQuestion()
    {
        ScriptedPrompter prompter;
        prompter.answers = {true};
        Prompter::install(&prompter);
        const bool answer = Prompter::instance().confirm(QStringLiteral("Удалить?"));
        Prompter::install(nullptr);
        QVERIFY(answer);
        QVERIFY(prompter.unexpected.isEmpty());
    }
};

QTEST_GUILESS_MAIN(Probe)
#include "probe.moc"
