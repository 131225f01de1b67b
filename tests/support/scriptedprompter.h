#pragma once
// The prompter of the tests: answers from a queue and records every message shown. A question
// with no answer left is answered No, kept in unexpected and handed to the unexpected-question
// handler, which the test executables set to fail the running test.
#include "core/prompter.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class ScriptedPrompter : public Prompter
{
public:
    struct Shown {
        Kind kind;
        QString text;
    };
    using UnexpectedHandler = void (*)(const QString &text);

    std::deque<bool> answers;
    std::vector<Shown> shown;
    QStringList unexpected;

    // One handler for the whole process; nullptr (the default) only warns.
    static void setUnexpectedHandler(UnexpectedHandler handler);

    bool ask(Kind kind, const QString &text) override;
    bool askOkCancel(Kind kind, const QString &text) override;
    void tell(Kind kind, const QString &text) override;
    QStringList texts() const;
};
