/*
 * Answers questions from the front of the answers queue and records every question and message in
 * shown, in call order; askOkCancel goes through ask, and tell only records. A question with no
 * answer left is logged in unexpected, answered No, and passed to the process-wide handler, or
 * only warned about when none is set.
 */
#include "scriptedprompter.h"

#include <QDebug>

namespace {

ScriptedPrompter::UnexpectedHandler g_unexpected = nullptr;

} // namespace

bool ScriptedPrompter::ask(Kind kind, const QString &text)
{
    shown.push_back({kind, text});
    if (answers.empty()) {
        unexpected << text;
        if (g_unexpected)
            g_unexpected(text);
        else
            qWarning("ScriptedPrompter: unexpected question: %s", qPrintable(text));
        return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

void ScriptedPrompter::setUnexpectedHandler(UnexpectedHandler handler)
{
    g_unexpected = handler;
}

bool ScriptedPrompter::askOkCancel(Kind kind, const QString &text)
{
    return ask(kind, text);
}

void ScriptedPrompter::tell(Kind kind, const QString &text)
{
    shown.push_back({kind, text});
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const auto &s : shown)
        out << s.text;
    return out;
}
