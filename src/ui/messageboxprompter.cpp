#include "messageboxprompter.h"
#include "russiantexts.h"

#include <QApplication>
#include <QPushButton>

QMessageBox::Icon MessageBoxPrompter::iconOf(Kind kind)
{
    switch (kind) {
    case Kind::Confirm: return QMessageBox::Question;
    case Kind::Warning: return QMessageBox::Warning;
    case Kind::Information: return QMessageBox::Information;
    case Kind::Error:
    case Kind::OwnError: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString MessageBoxPrompter::titleOf(Kind kind)
{
    switch (kind) {
    case Kind::Confirm: return QStringLiteral("Подтверждение");
    case Kind::Warning: return QStringLiteral("Предупреждение");
    case Kind::Information: return QStringLiteral("Информация");
    case Kind::Error:
    case Kind::OwnError: return QStringLiteral("Ошибка");
    }
    return {};
}

QWidget *MessageBoxPrompter::parentWidget() const
{
    return m_parent ? m_parent : QApplication::activeWindow();
}

bool MessageBoxPrompter::ask(Kind kind, const QString &text)
{
    QMessageBox box(iconOf(kind), titleOf(kind), text, QMessageBox::NoButton, parentWidget());
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool MessageBoxPrompter::askOkCancel(Kind kind, const QString &text)
{
    QMessageBox box(iconOf(kind), titleOf(kind), text, QMessageBox::NoButton, parentWidget());
    QPushButton *ok = box.addButton(RussianTexts::ok(), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void MessageBoxPrompter::tell(Kind kind, const QString &text)
{
    // The program's own messages carry a single Yes; the error box of a failed command is
    // the standard one with OK.
    QMessageBox box(iconOf(kind), titleOf(kind), text, QMessageBox::NoButton, parentWidget());
    QPushButton *only = kind == Kind::Error
                            ? box.addButton(RussianTexts::ok(), QMessageBox::AcceptRole)
                            : box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.setDefaultButton(only);
    box.setEscapeButton(only);
    box.exec();
}
