/*
 * Implements the client directory window over a dataset grid, used both free-standing and as a
 * modal consultant picker. Menu commands build a ClientDirectory over the list and its companion
 * list for adding, opening, deleting and sorting, with the card window as editor. The tree command
 * builds TreeText output and hands it to the tree window, and the structure command and the
 * structure window's card opener link this window with TFStructure. In the picker role the
 * editing, tree and structure commands are hidden, and Enter or a double-click accepts the current
 * row.
 */
#include "tfsprklient.h"
#include "tfsprinsedit.h"
#include "tfstructure.h"
#include "tfviewtree.h"

#include "clients/clientdirectory.h"
#include "clients/treetext.h"
#include "core/longoperation.h"
#include "core/error.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/dbgrid.h"
#include "ui/gridheader.h"
#include "ui/menustrip.h"
#include "ui/windowplacement.h"
#include "ui/modalrun.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);

// Colours of the code and date columns; the date in the system's short format.
class ClientCellDelegate : public QStyledItemDelegate
{
public:
    enum class Kind { Code, Date };
    ClientCellDelegate(Kind kind, QObject *parent) : QStyledItemDelegate(parent), m_kind(kind) {}

protected:
    // Code cells get maroon text on the Button colour. Date cells get navy, centred text formatted
    // from the edit-role value; anything that is not a valid QDate, a null one included, shows as
    // blank.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_kind == Kind::Code) {
            option->palette.setColor(QPalette::Text, kMaroon);
            option->backgroundBrush = option->palette.brush(QPalette::Button);
            return;
        }
        option->palette.setColor(QPalette::Text, kNavy);
        option->displayAlignment = Qt::AlignCenter;
        const QVariant v = index.data(Qt::EditRole);
        option->text = v.metaType().id() == QMetaType::QDate && v.toDate().isValid()
                           ? QLocale().toString(v.toDate(), QLocale::ShortFormat)
                           : QString();
    }

private:
    Kind m_kind;
};

// The date as the list shows it, with every digit the font's widest one.
QString widestDate(const QFontMetrics &fm)
{
    // Picks the digit with the largest advance, keeping 0 on ties. Every digit of a date formatted
    // in the short format is then replaced by that digit, so the measured width does not depend on
    // which digits a real date has.
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
            widest = QChar(d);
    QString text = QLocale().toString(QDate(2026, 12, 7), QLocale::ShortFormat);
    for (QChar &c : text)
        if (c.isDigit())
            c = widest;
    return text;
}

void reportError(const std::exception &e)
{
    const auto *own = dynamic_cast<const LirvenaError *>(&e);
    Prompter::instance().error(own ? own->message() : QString::fromUtf8(e.what()));
}

// Restores the normal cursor however the tree build ends.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    // Restores at most once. The destructor's call after an explicit restore() does nothing, so
    // each override is undone exactly once.
    void restore()
    {
        if (m_on) {
            m_on = false;
            QApplication::restoreOverrideCursor();
        }
    }

private:
    bool m_on = true;
};

} // namespace

// The directory role over the data module's two client lists. Without DMN both lists are null, and
// the list commands return at once.
TFSprKlient::TFSprKlient(QWidget *parent)
    : TFSprKlient(DMN ? DMN->ADOTSprKlient : nullptr, DMN ? DMN->ADOTSprKlientTOP : nullptr,
                  Role::Directory, parent)
{
}

TFSprKlient::TFSprKlient(Dataset *list, Dataset *companion, Role role, QWidget *parent)
    : LirvenaDialog(parent), m_list(list), m_companion(companion), m_role(role)
{
    build();
}

TFSprKlient::~TFSprKlient() = default;

void TFSprKlient::build()
{
    setWindowTitle(QStringLiteral("Справочник получателей"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(444, 375);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menu = new MenuStrip(this);
    QStyle *st = style();
    // Every command gets an icon and a caption, and its triggered signal goes to the given
    // handler.
    const auto add = [this](const QIcon &icon, const QString &caption, void (TFSprKlient::*h)()) {
        QAction *a = m_menu->addCommand(icon, caption);
        connect(a, &QAction::triggered, this, h);
        return a;
    };
    QAction *addAction = add(st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Добавить"),
                             &TFSprKlient::N1Click);
    QAction *openAction = add(st->standardIcon(QStyle::SP_DialogOpenButton),
                              QStringLiteral("Открыть"), &TFSprKlient::N3Click);
    QAction *treeAction = add(st->standardIcon(QStyle::SP_FileDialogDetailedView),
                              QStringLiteral("Дерево"), &TFSprKlient::rr1Click);
    QAction *structureAction =
        add(st->standardIcon(QStyle::SP_DirLinkIcon), QStringLiteral("Структура…"),
            &TFSprKlient::structureClick);
    m_pointsAction = add(st->standardIcon(QStyle::SP_MessageBoxInformation),
                         QStringLiteral("Баллы"), &TFSprKlient::pointsClick);
    // Hidden until setPointsExplainer supplies an explainer.
    m_pointsAction->setVisible(false);
    QAction *deleteAction = add(st->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"),
                                &TFSprKlient::N2Click);
    add(st->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"),
        &TFSprKlient::N4Click);
    if (m_role == Role::ConsultantPicker) {
        // Opened over the card: adding or opening would need the card that is open already,
        // deleting could remove the client being edited, and the tree window could not be
        // reached until the card closes.
        for (QAction *a : {addAction, openAction, treeAction, structureAction, deleteAction})
            a->setVisible(false);
    }
    layout->setMenuBar(m_menu);
    // The menu's hint width keeps every visible caption from being cut. showEvent repeats this
    // once the fonts are final.
    setMinimumWidth(m_menu->sizeHint().width());

    m_grid = new DBGrid(this);
    m_grid->setDataset(m_list,
                       {{QStringLiteral("IDKlient"), QStringLiteral("Код"), 49, true,
                         Qt::AlignRight | Qt::AlignVCenter},
                        {QStringLiteral("KlienteName"), QStringLiteral("Наименование"), 271, true},
                        // Two lines keep the column narrow; fitDateColumn() keeps it wide
                        // enough for both lines and a whole date.
                        {QStringLiteral("DateLastSale"),
                         QStringLiteral("Последенее\nобращение"), 73, true, Qt::AlignCenter}});
    m_grid->setFrozenColumns(1);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Наименование takes all the spare width.
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    auto *codeCells = new ClientCellDelegate(ClientCellDelegate::Kind::Code, m_grid);
    auto *dateCells = new ClientCellDelegate(ClientCellDelegate::Kind::Date, m_grid);
    m_grid->setItemDelegateForColumn(0, codeCells);
    m_grid->setItemDelegateForColumn(2, dateCells);
    // The frozen code column is a separate view, so it gets its own code delegate and editing
    // switched off as well.
    if (QTableView *frozen = m_grid->frozenView()) {
        frozen->setItemDelegateForColumn(0, codeCells);
        frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    fitDateColumn();
    connect(m_grid, &DBGrid::titleClicked, this, &TFSprKlient::DBGridEh1TitleBtnClick);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &TFSprKlient::DBGrid1DblClick);
    layout->addWidget(m_grid, 1);

    m_status = new QStatusBar(this);
    m_count = new QLabel(m_status);
    m_status->addWidget(m_count, 1);
    layout->addWidget(m_status);
}

void TFSprKlient::fitDateColumn()
{
    // The column keeps at least the larger of two widths: the widest possible date cell or its
    // two-line title.
    const int column = m_grid->columnOfField(QStringLiteral("DateLastSale"));
    m_grid->setColumnMinimumWidth(
        column, std::max(m_grid->cellWidthFor(widestDate(m_grid->fontMetrics())),
                         m_grid->titleWidthFor(column)));
}

QAction *TFSprKlient::command(const QString &caption) const
{
    return m_menu->command(caption);
}

void TFSprKlient::placeOnFirstShow()
{
    // Given a window of its own (the main window, or the card it picks for), the dialog
    // centres itself over that one.
    if (!parentWidget())
        LirvenaDialog::placeOnFirstShow();
}

// Order matters: the date column and the minimum width are measured after the base show, then the
// rows are read, so the count shown afterwards is current.
void TFSprKlient::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    fitDateColumn(); // the fonts are final now
    // Every command's caption whole, "Баллы" included.
    setMinimumWidth(m_menu->sizeHint().width());
    readList();
    ShowCountKlient(); // FormShow
    m_grid->setFocus();
}

void TFSprKlient::readList()
{
    // The directory's rows are read when it is first shown or written to.
    if (!DMN || !m_list)
        return;
    try {
        // Loads both lists together. A failure is reported and leaves the window open with
        // whatever the lists hold.
        DMN->ensureLoaded({m_list, m_companion});
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TFSprKlient::keyPressEvent(QKeyEvent *event)
{
    // The grid leaves Enter to its window; the dialog alone would do nothing without buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers() == Qt::NoModifier) {
        DBGrid1DblClick();
        event->accept();
        return;
    }
    // Other keys, and Enter with a modifier, go to QDialog's own handling.
    QDialog::keyPressEvent(event);
}

QString TFSprKlient::countText() const
{
    // A missing or closed list counts as 0 rows.
    return ClientDirectory::countText(m_list && m_list->isOpen() ? m_list->rowCount() : 0);
}

void TFSprKlient::ShowCountKlient()
{
    m_count->setText(countText());
    QFont f = m_status->font();
    // The status bar and the count label both get the bold font.
    f.setBold(true);
    m_status->setFont(f);
    m_count->setFont(f);
}

bool TFSprKlient::pick()
{
    // Open free-standing, the window leaves the screen while it serves as the picker and
    // comes back afterwards.
    const bool wasOpen = isVisible() && !isModal();
    if (wasOpen)
        hide();
    const bool chosen = ModalRun::exec(this) == QDialog::Accepted;
    if (wasOpen)
        show();
    return chosen;
}

void TFSprKlient::N1Click()
{
    // Refused with its message while a long operation runs, before any dataset is touched.
    if (LongOperation::refusedWithMessage())
        return;
    // Needs a card window to edit in; without one Добавить does nothing.
    if (!m_list || !m_card)
        return;
    // Loads the lists before adding, as a first showing would.
    readList();
    try {
        ClientDirectory directory(m_list->database(), *m_list, m_companion);
        CardWindowEditor editor(*m_card);
        // The count is redrawn only when add returns true.
        if (directory.add(editor, Prompter::instance()))
            ShowCountKlient();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TFSprKlient::N3Click()
{
    if (LongOperation::refusedWithMessage())
        return;
    if (!m_list || !m_card || !m_list->isOpen())
        return;
    try {
        ClientDirectory directory(m_list->database(), *m_list, m_companion);
        CardWindowEditor editor(*m_card);
        directory.open(editor, Prompter::instance()); // the count stays as it was
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TFSprKlient::N2Click()
{
    if (LongOperation::refusedWithMessage())
        return;
    if (!m_list || !m_list->isOpen())
        return;
    try {
        ClientDirectory directory(m_list->database(), *m_list, m_companion);
        // Any result but Cancelled may have changed the row count, so the count is redrawn.
        if (directory.removeCurrent(Prompter::instance())
            != ClientDirectory::DeleteResult::Cancelled)
            ShowCountKlient();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TFSprKlient::setPointsExplainer(std::function<void(qint64)> explain)
{
    m_explain = std::move(explain);
    // The command is shown only when there is an explainer, and never in the picker role.
    m_pointsAction->setVisible(m_explain && m_role != Role::ConsultantPicker);
}

void TFSprKlient::pointsClick()
{
    if (!m_explain || !m_list || !m_list->isOpen() || m_list->currentRow() < 0)
        return;
    // The explainer gets the current row's client code.
    m_explain(m_list->integer(QStringLiteral("IDKlient")));
}

void TFSprKlient::rr1Click()
{
    // Needs a current row and a tree window; otherwise the command does nothing.
    if (!m_list || !m_list->isOpen() || m_list->currentRow() < 0 || !m_tree)
        return;
    const qint64 code = m_list->integer(QStringLiteral("IDKlient"));
    const QString name = m_list->text(QStringLiteral("KlienteName"));
    // Without the data module dataDir is empty, and QDir then resolves the transfer file against
    // the current directory.
    const QString dataDir = DMN ? DMN->WorkDir : QString();
    {
        // The block ends the wait cursor before the tree window is shown. On an error the cursor
        // is restored before the error box appears, so the box shows a normal cursor.
        WaitCursor wait;
        // Lets the wait cursor appear before the build blocks the event loop.
        QCoreApplication::processEvents(); // let the hourglass show
        try {
            const TreeText::Built built =
                TreeText::CreateTreeView(m_list->database(), dataDir, code, name);
            m_tree->setTree(built);
        } catch (const std::exception &e) {
            wait.restore();
            reportError(e);
            return;
        }
    }
    // A maximised tree window is shown maximised again.
    if (m_tree->windowState() & Qt::WindowMaximized)
        m_tree->showMaximized();
    else
        m_tree->show();
    m_tree->raise();
    m_tree->activateWindow();
}

// Passes the structure window on to the card, so both offer Структура…. The structure window can
// then open clients through this directory's openClient.
void TFSprKlient::setStructureWindow(TFStructure *structure)
{
    m_structure = structure;
    if (m_card)
        m_card->setStructureWindow(structure);
    if (structure)
        structure->setCardOpener([this](qint64 code) { openClient(code); });
}

void TFSprKlient::structureClick()
{
    if (!m_structure)
        return;
    // With no current row the structure window gets an empty code.
    std::optional<qint64> code;
    if (m_list && m_list->isOpen() && m_list->currentRow() >= 0)
        code = m_list->integer(QStringLiteral("IDKlient"));
    m_structure->showClient(code);
}

void TFSprKlient::openClient(qint64 code)
{
    // An open card is only brought forward. The requested code is not located, so the card being
    // edited is kept.
    if (m_card && m_card->isVisible()) {
        m_card->raise();
        m_card->activateWindow();
        return;
    }
    // The structure window may be the first to need the directory's rows.
    readList();
    if (!m_list || !m_list->isOpen())
        return;
    // On success, N3Click opens the card for the list's current row.
    if (!m_list->locate(QStringLiteral("IDKlient"), code)) {
        Prompter::instance().warn(QStringLiteral("Клиента с кодом %1 нет в справочнике").arg(code));
        return;
    }
    N3Click();
}

void TFSprKlient::N4Click()
{
    close();
}

// The column index is unused; the sort goes by field name through ClientDirectory::sortBy.
void TFSprKlient::DBGridEh1TitleBtnClick(int, const QString &field)
{
    if (LongOperation::refusedWithMessage())
        return;
    if (!m_list)
        return;
    try {
        ClientDirectory directory(m_list->database(), *m_list, m_companion);
        directory.sortBy(field);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

void TFSprKlient::DBGrid1DblClick()
{
    // Only a modal showing waits for a choice; free-standing, a double-click does nothing.
    if (isModal() && m_list && m_list->isOpen() && m_list->currentRow() >= 0)
        accept();
}
