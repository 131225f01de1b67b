#pragma once
// The prompter of the windowed program: every question and message is a modal message box
// with the kind's icon and Russian buttons: "Да"/"Нет", "ОК"/"Отмена", a single "Да" for the
// program's own messages and a single "ОК" for the error box.
#include "core/prompter.h"

#include <QMessageBox>

class QWidget;

class MessageBoxPrompter : public Prompter
{
public:
    // Boxes are centred over parent, or over the active window when there is none.
    explicit MessageBoxPrompter(QWidget *parent = nullptr) : m_parent(parent) {}

    bool ask(Kind kind, const QString &text) override;
    bool askOkCancel(Kind kind, const QString &text) override;
    void tell(Kind kind, const QString &text) override;

    static QMessageBox::Icon iconOf(Kind kind);
    static QString titleOf(Kind kind);
    // The width a box needs to show its caption whole in the window manager's title bar.
    static int widthForTitle(const QString &title);
    static void fitTitle(QMessageBox &box);

private:
    QWidget *parentWidget() const;

    QWidget *m_parent;
};
