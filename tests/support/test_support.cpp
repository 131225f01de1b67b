// The test support itself: a child process that hangs and a question nobody scripted an
// answer for each fail the test they happen in, and their passing twins pass.
#include "support/testprocess.h"

class TestSupport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row names a Probe function and the failure text that must follow its verdict; an empty
    // failure means the function must pass and the probe must exit with 0.
    void probe_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("failure");
        QTest::newRow("hung process") << "hungProcess"
                                      << "the process did not end in 300 ms: sleep 30";
        QTest::newRow("unexpected question") << "unexpectedQuestion"
                                             << "ScriptedPrompter: unexpected question: Удалить?";
        QTest::newRow("finished process") << "finishedProcess" << QString();
        QTest::newRow("answered question") << "answeredQuestion" << QString();
    }
    void probe()
    {
        QFETCH(QString, function);
        QFETCH(QString, failure);
        // The function name as the only argument makes QTest run just that function. The 60 s
        // allowed here is far above the probe's own 300 ms limit, so the inner timeout is the one
        // that trips.
        const ProcessRun run = runProcess(QStringLiteral(LIRVENA_PROBE), {function}, 60000);
        QVERIFY(run.finished);
        const QString out = QString::fromUtf8(run.out);
        // QTest prints each result as, for example, "PASS   : Probe::finishedProcess()" or "FAIL!
        // : Probe::hungProcess()" followed by the message, so this prefix pins down both the
        // function and the outcome.
        const QString verdict = (failure.isEmpty() ? QStringLiteral("PASS   : Probe::")
                                                   : QStringLiteral("FAIL!  : Probe::"))
                                + function + QStringLiteral("()");
        QVERIFY2(out.contains(verdict), qPrintable(out));
        // A QTest executable exits with the number of failed functions, so one failing function
        // gives 1.
        QCOMPARE(run.code, failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty())
            QVERIFY2(out.contains(verdict + u' ' + failure), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "test_support.moc"
