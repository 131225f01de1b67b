/*
 * Supplies the process-wide Prompter. Until install() sets another, a console one prints every
 * question and message to standard error and answers each question with false.
 */
#include "prompter.h"

#include <cstdio>

namespace {

class ConsolePrompter : public Prompter
{
public:
    bool ask(Kind, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        // Both question forms return false, so the console one counts as No, and askOkCancel
        // counts as Cancel.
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

} // namespace

Prompter &Prompter::instance()
{
    return g_current ? *g_current : static_cast<Prompter &>(g_console);
}

void Prompter::install(Prompter *p)
{
    g_current = p;
}
