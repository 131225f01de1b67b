#include "messageboxprompter.h"
#include "russiantexts.h"
#include "modalrun.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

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

int MessageBoxPrompter::widthForTitle(const QString &title)
{
    // Window managers draw captions in a bold face, beside the window's icon and its buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(title) + 6 * fm.height();
}

void MessageBoxPrompter::fitTitle(QMessageBox &box)
{
    // A box as narrow as its text would show its caption cut short.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(widthForTitle(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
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
    // A warning asks before something that cannot be undone (the month close): Enter says No.
    box.setDefaultButton(kind == Kind::Warning ? no : yes);
    box.setEscapeButton(no);
    fitTitle(box);
    ModalRun::exec(&box);
    return box.clickedButton() == yes;
}

bool MessageBoxPrompter::askOkCancel(Kind kind, const QString &text)
{
    QMessageBox box(iconOf(kind), titleOf(kind), text, QMessageBox::NoButton, parentWidget());
    QPushButton *ok = box.addButton(RussianTexts::ok(), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // A warning asks before something that cannot be undone: Enter alone must not do it.
    box.setDefaultButton(kind == Kind::Warning ? cancel : ok);
    box.setEscapeButton(cancel);
    fitTitle(box);
    ModalRun::exec(&box);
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
    fitTitle(box);
    ModalRun::exec(&box);
}
