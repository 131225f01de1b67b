// Linked into every test executable: a question that no test scripted an answer for fails
// the running test instead of passing with a warning.
#include "support/scriptedprompter.h"

#include <QtTest>

namespace {

void failUnexpectedQuestion(const QString &text)
{
    const QByteArray message = "ScriptedPrompter: unexpected question: " + text.toUtf8();
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    else
        qCritical("%s", message.constData());
}

const bool g_installed = [] {
    ScriptedPrompter::setUnexpectedHandler(&failUnexpectedQuestion);
    return true;
}();

} // namespace
