/*
 * The goods groups directory window. It edits the groups dataset in a two-column grid, adds a
 * group by name through GoodsGroups::add and deletes the current row after a question. The dataset
 * comes from the data module by default or is passed in. The question for the name is a
 * replaceable function, so N6Click can run without a dialog. The grid posts its pending row before
 * a group is added and again whenever the window is hidden, so a name typed into the grid is not
 * lost.
 */
#include "tfsprgroup.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/dbgrid.h"
#include "warehouse/goodsgroups.h"
#include "ui/menustrip.h"
#include "ui/modalrun.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QStyle>
#include <QVBoxLayout>

// Without a data module the window gets no dataset, and every command then returns at once.
TFSprGroup::TFSprGroup(QWidget *parent) : TFSprGroup(DMN ? DMN->ADOTSprGroup : nullptr, parent)
{
}

TFSprGroup::TFSprGroup(Dataset *groups, QWidget *parent) : LirvenaDialog(parent), m_groups(groups)
{
    if (m_groups)
        GoodsGroups::guardCodes(*m_groups);
    setWindowTitle(QStringLiteral("Справочник групп товаров"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(380, 360);
    m_menu = new MenuStrip(this);
    auto *layout = WarehouseUi::stripLayout(this, m_menu);
    QStyle *st = style();
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Ввести")),
            &QAction::triggered, this, &TFSprGroup::N6Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить")),
            &QAction::triggered, this, &TFSprGroup::N2Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть")),
            &QAction::triggered, this, &TFSprGroup::N4Click);
    m_grid = new DBGrid(this);
    m_grid->setDataset(m_groups, {{QStringLiteral("IDGroup"), QStringLiteral("Код"), 60, false,
                                   Qt::AlignRight | Qt::AlignVCenter},
                                  {QStringLiteral("NameGroup"), QStringLiteral("Наименование"),
                                   280}});
    // Only the name column stretches with the window; the code column keeps its 60 pixels.
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Neither column re-sorts when its title is clicked.
    m_grid->setTitleClickable(0, false);
    m_grid->setTitleClickable(1, false);
    layout->addWidget(m_grid, 1);
    // The default asker is a modal input dialog: Cancel gives nullopt, OK gives the typed text,
    // which may be empty.
    m_askName = [](QWidget *owner) -> std::optional<QString> {
        QInputDialog input(owner);
        input.setWindowTitle(QStringLiteral("Ввод новой группы"));
        input.setLabelText(QStringLiteral("Название группы"));
        input.setTextValue(QString());
        // Wide enough for its caption and a long group name.
        input.resize(360, input.sizeHint().height());
        if (ModalRun::exec(&input) != QDialog::Accepted)
            return std::nullopt;
        return input.textValue();
    };
}

QAction *TFSprGroup::command(const QString &caption) const
{
    return m_menu->command(caption);
}

void TFSprGroup::hideEvent(QHideEvent *event)
{
    // FormClose runs on every hide, closing through N4Click included, so a pending grid row is
    // posted however the window goes.
    FormClose();
    QDialog::hideEvent(event);
}

void TFSprGroup::N6Click()
{
    if (!m_groups || !m_groups->isOpen())
        return;
    // When the row being edited cannot be posted, adding stops, so the new group is not added over
    // an unwritten edit.
    if (!m_grid->postRow())
        return;
    const std::optional<QString> name = m_askName(this);
    if (!name)
        return;
    try {
        // When add returns false nothing was added, and focus stays where it was.
        if (GoodsGroups::add(*m_groups, *name))
            m_grid->setFocus();
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFSprGroup::N2Click()
{
    // With an empty or closed dataset there is nothing to delete, so no question is asked.
    if (!m_groups || !m_groups->isOpen() || m_groups->isEmpty())
        return;
    if (!Prompter::instance().confirm(QStringLiteral("Удалить?")))
        return;
    try {
        m_groups->remove();
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFSprGroup::N4Click()
{
    close();
}

void TFSprGroup::FormClose()
{
    // A name typed into the grid is kept when the window goes.
    if (m_groups && m_groups->isOpen())
        m_grid->postRow();
}
