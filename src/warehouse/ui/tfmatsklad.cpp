/*
 * Runs the main stock window: a menu strip of commands, a grid over the goods dataset
 * DMN->ADOTMatSklad, and a notes panel that follows the grid's current row. The windows it opens
 * are supplied through setWindows, and a command whose window is not set does nothing. Before a
 * modal window opens, the grid's pending edit is posted, and the command stops when posting fails.
 * Each showing reloads the goods, follows changes made outside the program, drops any filter and
 * warns about stock figures that cannot be shown.
 */
#include "tfmatsklad.h"
#include "core/limits.h"
#include "tfinsertmatsklad.h"
#include "tfprihinmatsklad.h"
#include "tfsprgroup.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "core/prompter.h"
#include "data/dmn.h"
#include "report/freport.h"
#include "ui/dbgrid.h"
#include "ui/menustrip.h"
#include "ui/modalrun.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

TFMatSklad::TFMatSklad(QWidget *parent)
    : LirvenaDialog(parent), m_goods(DMN ? DMN->ADOTMatSklad : nullptr)
{
    setWindowTitle(QStringLiteral("База учета товаров на складах"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(1180, 580);
    m_menu = new MenuStrip(this);
    auto *layout = WarehouseUi::stripLayout(this, m_menu);
    QStyle *st = style();
    // A null handler leaves the command unconnected; "Документы" and "Журналы" are added that way
    // because they only carry drop-down menus.
    const auto add = [this](const QIcon &icon, const char *caption, void (TFMatSklad::*h)()) {
        QAction *a = m_menu->addCommand(icon, QString::fromUtf8(caption));
        if (h)
            connect(a, &QAction::triggered, this, h);
        return a;
    };
    add(st->standardIcon(QStyle::SP_DirIcon), "Группы", &TFMatSklad::N11Click);
    add(st->standardIcon(QStyle::SP_FileIcon), "Ввести", &TFMatSklad::N6Click);
    add(st->standardIcon(QStyle::SP_ArrowDown), "Добавить", &TFMatSklad::N3Click);
    add(st->standardIcon(QStyle::SP_TrashIcon), "Удалить", &TFMatSklad::N2Click);
    QAction *documents = add(st->standardIcon(QStyle::SP_FileDialogContentsView), "Документы",
                             nullptr);
    auto *docMenu = new QMenu(this);
    connect(docMenu->addAction(QStringLiteral("Оборотная ведомость")), &QAction::triggered, this,
            &TFMatSklad::N7Click);
    WarehouseUi::attachMenu(m_menu, documents, docMenu);
    QAction *journals = add(st->standardIcon(QStyle::SP_FileDialogDetailedView), "Журналы",
                            nullptr);
    auto *journalMenu = new QMenu(this);
    connect(journalMenu->addAction(QStringLiteral("Прихода")), &QAction::triggered, this,
            &TFMatSklad::N5Click);
    connect(journalMenu->addAction(QStringLiteral("Расхода")), &QAction::triggered, this,
            &TFMatSklad::N10Click);
    WarehouseUi::attachMenu(m_menu, journals, journalMenu);
    add(st->standardIcon(QStyle::SP_DialogCloseButton), "Закрыть", &TFMatSklad::N4Click);

    m_grid = new DBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // The entered figures are as wide as their limits; the month's movements as a total.
    m_grid->setDataset(
        m_goods,
        {{QStringLiteral("NewNameGroup"), QStringLiteral("Группа"), 120},
         {QStringLiteral("Proizved"), QStringLiteral("Производитель"), 104},
         {QStringLiteral("NameSklad"), QStringLiteral("Наименование"), 200},
         {QStringLiteral("EdIzm"), QStringLiteral("Ед Изм"), 44},
         {QStringLiteral("PriceZakup"), QStringLiteral("Цена закуп."), 80, false, right,
          Limits::MaxPrice},
         {QStringLiteral("PV"), QStringLiteral("Объем"), 50, false, right, Limits::MaxVolume},
         {QStringLiteral("PriceSklad"), QStringLiteral("Цена реализ."), 84, false, right,
          Limits::MaxPrice},
         {QStringLiteral("OstKolVo"), QStringLiteral("Остатки на 1-е |Кол."), 104, false, right,
          Limits::MaxQuantity},
         {QStringLiteral("NewKolPrih"), QStringLiteral("Приход|Кол."), 60, true, right},
         {QStringLiteral("NewSumPrih"), QStringLiteral("Приход|Сумма"), 70, true, right},
         {QStringLiteral("NewKolRasx"), QStringLiteral("Расход|Кол."), 60, true, right},
         {QStringLiteral("NewSumRasx"), QStringLiteral("Расход|Сумма"), 70, true, right},
         {QStringLiteral("NewKolOstEnd"), QStringLiteral("Итого в наличии|Кол."), 110, true,
          right}});
    // The thirteen columns are those given to setDataset above; only column 2, the goods name,
    // sorts on a title click.
    for (int c = 0; c < 13; ++c)
        m_grid->setTitleClickable(c, c == 2);
    // Columns 7 and 12 are the opening quantity and the closing quantity, the two bounds of the
    // month.
    m_grid->setTitleBold(7, true);
    m_grid->setTitleBold(12, true);
    m_grid->fitColumnWidths(); // a bold or clickable title takes more room
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The name column absorbs the extra width when the window grows; the others keep their fitted
    // widths.
    m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    connect(m_grid, &DBGrid::titleClicked, this, &TFMatSklad::DBGridEh1TitleBtnClick);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &TFMatSklad::DBGridEh1DblClick);
    layout->addWidget(m_grid, 1);

    // The notes under the grid: the current item's supplier and maker, and how to see its
    // movements.
    auto *notes = new QFrame(this);
    notes->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *row = new QHBoxLayout(notes);
    auto *texts = new QVBoxLayout;
    m_supplier = new QLabel(notes);
    m_maker = new QLabel(notes);
    texts->addWidget(m_supplier);
    texts->addWidget(m_maker);
    row->addLayout(texts, 1);
    auto *note = new QLabel(QStringLiteral("Просмотр ПРИХОДА - двойной клик мыши на количество "
                                           "прихода\nПросмотр РАСХОДА - двойной клик мыши на "
                                           "количество расхода"),
                            notes);
    note->setStyleSheet(QStringLiteral("background: #FFFFC0; border: 1px solid #C8B400; "
                                       "border-radius: 8px; padding: 4px 10px;"));
    row->addWidget(note);
    layout->addWidget(notes);
    if (m_goods) {
        // The supplier and maker notes follow a change of current row, an edited row and a reset
        // of the goods dataset.
        connect(m_goods, &Dataset::currentChanged, this, &TFMatSklad::showNotes);
        connect(m_goods, &Dataset::rowChanged, this, &TFMatSklad::showNotes);
        connect(m_goods, &Dataset::reset, this, &TFMatSklad::showNotes);
    }
    showNotes();
}

QAction *TFMatSklad::command(const QString &caption) const
{
    return m_menu->command(caption);
}

QString TFMatSklad::supplierText() const
{
    return m_supplier->text();
}

QString TFMatSklad::makerText() const
{
    return m_maker->text();
}

void TFMatSklad::showNotes()
{
    m_supplier->setText(QStringLiteral("Поставщик: ")
                        + WarehouseUi::currentText(m_goods, QStringLiteral("NameKlient")));
    m_maker->setText(QStringLiteral("Производтель:")
                     + WarehouseUi::currentText(m_goods, QStringLiteral("Proizved")));
}

void TFMatSklad::shownAnew()
{
    FormShow();
}

void TFMatSklad::FormShow()
{
    // lirvena-cli may have received, sold or closed the month while the window was away.
    if (DMN) {
        try {
            DMN->ensureLoaded({m_goods});
            DMN->followOutsideChanges();
        } catch (const std::exception &e) {
            WarehouseUi::reportError(e);
        }
    }
    // The filter is cleared only when one is set, so an unfiltered list is not re-queried.
    if (m_goods && m_goods->isOpen() && !m_goods->filter().isEmpty()) {
        try {
            m_goods->setFilter(QString());
        } catch (const std::exception &e) {
            WarehouseUi::reportError(e);
        }
    }
    showNotes();
    m_grid->setFocus();
    // Figures that do not fit a number are not shown; the user learns why and what to check.
    if (DMN) {
        // An empty text means every stock figure can be shown, and no warning appears.
        const QString problem = DMN->stockFiguresProblem();
        if (!problem.isEmpty())
            Prompter::instance().warn(problem);
    }
}

void TFMatSklad::showWindow(QWidget *w)
{
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
}

bool TFMatSklad::haveCurrentItem()
{
    // Shows a warning and returns false when the list has no current row.
    if (WarehouseUi::hasCurrentRow(m_goods))
        return true;
    Prompter::instance().warn(QStringLiteral("Выберите товар в списке."));
    return false;
}

void TFMatSklad::N11Click()
{
    showWindow(m_windows.groups);
}

void TFMatSklad::N6Click()
{
    // A pending correction in the grid that cannot be posted keeps the entry window closed.
    if (!m_windows.newGoods || !m_grid->postRow())
        return;
    ModalRun::exec(m_windows.newGoods);
}

void TFMatSklad::N3Click()
{
    // A receipt needs an item to add to, so a missing current row is refused with a warning.
    if (!m_windows.receipt || !m_grid->postRow() || !haveCurrentItem())
        return;
    ModalRun::exec(m_windows.receipt);
}

void TFMatSklad::N2Click()
{
    if (!WarehouseUi::confirmDelete(m_goods))
        return;
    // The item's receipts and issues stay in their tables (nothing cascades); the journals
    // show them without a name, as before.
    try {
        // Deletes the current goods row once confirmDelete agrees; a failure is reported and the
        // row stays.
        m_goods->remove();
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFMatSklad::N7Click()
{
    // Needs the global report object and a successfully posted grid row.
    if (FReport && m_grid->postRow())
        FReport->OnROborot();
}

void TFMatSklad::N5Click()
{
    showWindow(m_windows.purchaseJournal);
}

void TFMatSklad::N10Click()
{
    showWindow(m_windows.salesJournal);
}

void TFMatSklad::N4Click()
{
    close();
}

void TFMatSklad::DBGridEh1DblClick()
{
    // The field under the current cell chooses the card: a double click in "Приход|Кол." gives
    // NewKolPrih and the receipt card, "Расход|Кол." gives the issue card, and any other column
    // does nothing.
    const QString field = m_grid->fieldOfColumn(m_grid->currentIndex().column());
    QDialog *card = field == QLatin1String("NewKolPrih")   ? m_windows.receiptCard
                    : field == QLatin1String("NewKolRasx") ? m_windows.issueCard
                                                           : nullptr;
    if (!card || !m_grid->postRow() || !m_goods || m_goods->currentRow() < 0)
        return;
    ModalRun::exec(card);
}

void TFMatSklad::DBGridEh1TitleBtnClick(int column, const QString &field)
{
    Q_UNUSED(column);
    if (!m_goods || !m_goods->isOpen())
        return;
    try {
        // Every click passes the same second argument, so clicking the name title again does not
        // reverse the order.
        m_goods->setSort(field, true);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}
