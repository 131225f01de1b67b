/*
 * Free helpers shared by the warehouse windows. None keeps state, and hasCurrentRow is the check
 * that currentText and confirmDelete build on.
 */
#include "uiutil.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "db/dataset.h"
#include "ui/menustrip.h"
#include "ui/numberedit.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace WarehouseUi {

void reportError(const std::exception &e)
{
    // A LirvenaError shows its own message; any other exception shows its what() text, read as
    // UTF-8.
    const auto *own = dynamic_cast<const LirvenaError *>(&e);
    Prompter::instance().error(own ? own->message() : QString::fromUtf8(e.what()));
}

void attachMenu(MenuStrip *strip, QAction *command, QMenu *menu)
{
    command->setMenu(menu);
    // The strip's tool button is found by its default action, so only the button of this command
    // opens the menu on the first click.
    for (QToolButton *b : strip->findChildren<QToolButton *>())
        if (b->defaultAction() == command)
            b->setPopupMode(QToolButton::InstantPopup);
}

QVBoxLayout *stripLayout(QWidget *window, MenuStrip *strip)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(strip);
    return layout;
}

bool hasCurrentRow(const Dataset *rows)
{
    return rows && rows->isOpen() && rows->currentRow() >= 0;
}

QString currentText(const Dataset *rows, const QString &field)
{
    return hasCurrentRow(rows) ? rows->text(field) : QString();
}

void showProduct(CalcEdit *sum, const CalcEdit *qty, const CalcEdit *price)
{
    try {
        // An empty quantity or price counts as a default Currency. When the product is too large,
        // Currency throws LirvenaError and the sum is left empty.
        sum->setValue(qty->value().value_or(Currency()) * price->value().value_or(Currency()));
    } catch (const LirvenaError &) {
        sum->setValue(std::nullopt);
    }
}

bool confirmDelete(const Dataset *rows)
{
    // The checks short-circuit: there is no question without a row, and the long-operation check
    // comes only after a yes.
    return hasCurrentRow(rows) && Prompter::instance().confirm(QStringLiteral("Удалить?"))
           && !LongOperation::refusedWithMessage();
}

} // namespace WarehouseUi
