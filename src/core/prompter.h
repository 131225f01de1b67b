#pragma once
// The one door for modal questions and messages. Windows install a message-box prompter;
// tests install a scripted one, and the command line keeps the default, which prints and
// answers No, so nothing ever blocks on a dialog.
#include <QString>

class Prompter
{
public:
    // Error is the standard box of a failed command (its button OK); OwnError is an error
    // message of the program itself, which carries a single Yes like its other messages.
    enum class Kind { Confirm, Warning, Information, Error, OwnError };

    virtual ~Prompter() = default;
    // Yes/No question; true for Yes.
    virtual bool ask(Kind kind, const QString &text) = 0;
    // OK/Cancel question; true for OK.
    virtual bool askOkCancel(Kind kind, const QString &text) = 0;
    // A message with a single button.
    virtual void tell(Kind kind, const QString &text) = 0;

    void inform(const QString &text) { tell(Kind::Information, text); }
    void warn(const QString &text) { tell(Kind::Warning, text); }
    void error(const QString &text) { tell(Kind::Error, text); }
    bool confirm(const QString &text) { return ask(Kind::Confirm, text); }

    static Prompter &instance();
    // Installs p (not owned); nullptr restores the default, which answers No and prints.
    static void install(Prompter *p);
};
