#include "prompter.h"

#include <QDebug>
#include <cstdio>

namespace {

class ConsolePrompter : public Prompter
{
public:
    bool ask(Kind, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return false;
    }
    bool askOkCancel(Kind kind, const QString &text) override { return ask(kind, text); }
    void tell(Kind, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

ConsolePrompter g_console;
Prompter *g_current = nullptr;
ScriptedPrompter::UnexpectedHandler g_unexpected = nullptr;

} // namespace

Prompter &Prompter::instance()
{
    return g_current ? *g_current : static_cast<Prompter &>(g_console);
}

void Prompter::install(Prompter *p)
{
    g_current = p;
}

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
