/*
 * Runs the sale window. A client line sits on top, and only once a client is found or picked does
 * the rest appear: the document's number and date, the grid over DMN->ADOT_Mat, and a bottom panel
 * with the current line's supplier and maker, the totals and posting. The document's work goes
 * through a SaleDocument, created in build only when DMN exists. Every showing (FormShow) reloads
 * clients and lines, proposes a number and starts a fresh document. Recount, posting and printing
 * first save the quantity still being typed, then call the document or the m_print callback, and a
 * successful posting starts the window over. The grid layout is restored from BazaGrid.ini in the
 * work directory on the first show and saved on each later hide.
 */
#include "tfreal.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "core/limits.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/dbgrid.h"
#include "ui/gridheader.h"
#include "ui/menustrip.h"
#include "ui/numberedit.h"
#include "ui/windowplacement.h"

#include <QDateEdit>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// This is the field of the one column meant to be typed into. It is used to find that column and
// to switch incremental search off there.
const QString kKolVo = QStringLiteral("KolVo");
// Index 4 is the column with no field and no title in the list given to setDataset, the one drawn
// as the black rule.
constexpr int kSeparatorColumn = 4;
// Freezing the first seven columns leaves only KolVo, the eighth and last, to scroll.
constexpr int kFrozen = 7;

// The one-pixel black rule between the item's columns and its stock.
class SeparatorDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The whole cell is filled regardless of its data, so the column's width alone decides how
    // thick the rule is.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &) const override
    {
        painter->fillRect(option.rect, Qt::black);
    }
};

// A LirvenaError shows its own message, while any other exception shows what() as UTF-8 text.
void reportError(const std::exception &e)
{
    const auto *own = dynamic_cast<const LirvenaError *>(&e);
    Prompter::instance().error(own ? own->message() : QString::fromUtf8(e.what()));
}

} // namespace

TFReal::TFReal(QWidget *parent) : LirvenaDialog(parent)
{
    // build runs first because it creates m_dateDoc.
    build();
    // FormCreate: today's date, kept from then on between documents.
    m_dateDoc->setDate(QDate::currentDate());
}

TFReal::~TFReal() = default;

void TFReal::build()
{
    setWindowTitle(QStringLiteral("Реализация"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(780, 520);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QStyle *st = style();
    m_menu = new MenuStrip(this);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_FileDialogContentsView),
                               QStringLiteral("Копия чека")),
            &QAction::triggered, this, &TFReal::N3Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_FileDialogDetailedView),
                               QStringLiteral("Накладная")),
            &QAction::triggered, this, &TFReal::N2Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть")),
            &QAction::triggered, this, &TFReal::N4Click);
    layout->setMenuBar(m_menu);

    // The client line and, beside it, the document's number and date.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    auto *clientLabel = new QLabel(QStringLiteral("Клиент:"), this);
    m_idKlient = new WholeNumberEdit(this);
    m_idKlient->setObjectName(QStringLiteral("IDKlient"));
    m_idKlient->setMaximumWidth(90);
    clientLabel->setBuddy(m_idKlient);
    m_nameKlient = new QLabel(this);
    m_nameKlient->setObjectName(QStringLiteral("NameKlient"));
    m_nameKlient->setMinimumWidth(220);
    QFont bold = m_nameKlient->font();
    bold.setBold(true);
    m_nameKlient->setFont(bold);
    m_pickButton = new QToolButton(this);
    m_pickButton->setObjectName(QStringLiteral("BitBtn1"));
    m_pickButton->setText(QStringLiteral("..."));
    m_pickButton->setToolTip(QStringLiteral("Выбрать клиента из справочника"));
    header->addWidget(clientLabel);
    header->addWidget(m_idKlient);
    header->addWidget(m_pickButton);
    header->addWidget(m_nameKlient, 1);

    m_docLine = new QWidget(this);
    auto *docRow = new QHBoxLayout(m_docLine);
    docRow->setContentsMargins(0, 0, 0, 0);
    auto *noLabel = new QLabel(QStringLiteral("Документ №"), m_docLine);
    m_noDoc = new WholeNumberEdit(m_docLine);
    m_noDoc->setObjectName(QStringLiteral("NoDoc"));
    m_noDoc->setMaximumWidth(80);
    noLabel->setBuddy(m_noDoc);
    auto *fromLabel = new QLabel(QStringLiteral("от"), m_docLine);
    m_dateDoc = new QDateEdit(m_docLine);
    m_dateDoc->setObjectName(QStringLiteral("DateDoc"));
    m_dateDoc->setCalendarPopup(true);
    m_dateDoc->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    fromLabel->setBuddy(m_dateDoc);
    docRow->addWidget(noLabel);
    docRow->addWidget(m_noDoc);
    docRow->addWidget(fromLabel);
    docRow->addWidget(m_dateDoc);
    header->addWidget(m_docLine);
    layout->addLayout(header);

    m_grid = new DBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // Without DMN the grid gets no dataset. The fourth value is true for every column but KolVo,
    // the only column the user types into.
    m_grid->setDataset(DMN ? DMN->ADOT_Mat : nullptr,
                       {{QStringLiteral("NameSklad"), QStringLiteral("Наименование"), 220, true},
                        {QStringLiteral("EdIzm"), QStringLiteral("ЕдИзм"), 48, true},
                        {QStringLiteral("PriceSklad"), QStringLiteral("Цена"), 70, true, right,
                         Limits::MaxPrice},
                        {QStringLiteral("PV"), QStringLiteral("Объем"), 60, true, right,
                         Limits::MaxVolume},
                        {QString(), QString(), 2, true},
                        {QStringLiteral("NewKolOstEnd"), QStringLiteral("В наличии|Кол-во"), 70,
                         true, right},
                        {QStringLiteral("NewSumOstEnd"), QStringLiteral("В наличии|На сумму"), 84,
                         true, right},
                        {kKolVo, QStringLiteral("Кол-во"), 70, false, right,
                         Limits::MaxQuantity}});
    // Together with the widening in widenToColumns, this keeps the quantity column reachable while
    // the others stay in place.
    m_grid->setFrozenColumns(kFrozen);
    // A minimum section size of 1 lets the separator keep its two-pixel width, which is set on
    // both the main and the frozen view.
    m_grid->horizontalHeader()->setMinimumSectionSize(1);
    m_grid->setColumnWidth(kSeparatorColumn, 2); // one pixel of black beside the grid line
    if (QTableView *frozen = m_grid->frozenView()) {
        frozen->horizontalHeader()->setMinimumSectionSize(1);
        frozen->setColumnWidth(kSeparatorColumn, 2);
    }
    auto *separator = new SeparatorDelegate(m_grid);
    // The same delegate is set on both views, so the rule is drawn whichever view paints column 4.
    m_grid->setItemDelegateForColumn(kSeparatorColumn, separator);
    if (QTableView *frozen = m_grid->frozenView())
        frozen->setItemDelegateForColumn(kSeparatorColumn, separator);
    // None of the eight column titles reacts to a click.
    for (int c = 0; c < 8; ++c)
        m_grid->setTitleClickable(c, false);
    layout->addWidget(m_grid, 1);

    // Bottom panel: the current line's supplier and maker, the totals and "Провести".
    m_bottom = new QWidget(this);
    auto *bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(8, 6, 8, 6);
    auto *origin = new QVBoxLayout;
    auto *supplierRow = new QHBoxLayout;
    supplierRow->addWidget(new QLabel(QStringLiteral("Поставщик: "), m_bottom));
    m_supplier = new QLabel(m_bottom);
    m_supplier->setFont(bold);
    supplierRow->addWidget(m_supplier, 1);
    auto *makerRow = new QHBoxLayout;
    makerRow->addWidget(new QLabel(QStringLiteral("Производтель:"), m_bottom));
    m_maker = new QLabel(m_bottom);
    m_maker->setFont(bold);
    makerRow->addWidget(m_maker, 1);
    origin->addLayout(supplierRow);
    origin->addLayout(makerRow);
    bottom->addLayout(origin, 1);

    m_recount = new QToolButton(m_bottom);
    m_recount->setObjectName(QStringLiteral("BitBtn3"));
    m_recount->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    m_recount->setIconSize(QSize(24, 24));
    m_recount->setToolTip(QStringLiteral("Пересчитать итоги документа"));
    bottom->addWidget(m_recount);
    // Each total as wide as the largest it can show: ten million lines of the largest sum.
    const Currency widest = Currency::fromRaw(
        -(Limits::MaxSumWhole * Limits::MaxSumWhole * Currency::Scale - 1));
    auto total = [&](const QString &caption, const char *name, Currency::Format format) {
        bottom->addWidget(new QLabel(caption, m_bottom));
        auto *e = new QLineEdit(m_bottom);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        QStyleOptionFrame option;
        option.initFrom(e);
        option.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
        // Eight pixels are added to the text's advance, and the style then adds its frame and
        // padding through sizeFromContents. The fixed width therefore follows the current style
        // and font.
        const QSize text(e->fontMetrics().horizontalAdvance(widest.toString(format)) + 8,
                         e->fontMetrics().height());
        e->setFixedWidth(e->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, e)
                             .width());
        // Click focus keeps the read-only totals out of the Tab chain while still letting their
        // text be selected.
        e->setFocusPolicy(Qt::ClickFocus);
        bottom->addWidget(e);
        return e;
    };
    m_sumPV = total(QStringLiteral("Объем"), "SumPV", Currency::Format::Whole);
    m_sumGrand = total(QStringLiteral("Сумма"), "SumGrand", Currency::Format::Fixed2);
    m_post = new QToolButton(m_bottom);
    m_post->setObjectName(QStringLiteral("BitBtn2"));
    m_post->setText(QStringLiteral("Провести"));
    m_post->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    m_post->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_post->setIconSize(QSize(24, 24));
    bottom->addSpacing(12);
    bottom->addWidget(m_post);
    layout->addWidget(m_bottom);
    // Keeps the client line at the top while the document part is hidden.
    layout->addStretch(0);

    connect(m_idKlient, &QLineEdit::returnPressed, this, &TFReal::IDKlientKeyPress);
    connect(m_pickButton, &QToolButton::clicked, this, &TFReal::BitBtn1Click);
    connect(m_recount, &QToolButton::clicked, this, &TFReal::BitBtn3Click);
    connect(m_post, &QToolButton::clicked, this, &TFReal::BitBtn2Click);
    if (DMN) {
        Dataset *lines = DMN->ADOT_Mat;
        // The supplier and maker labels are refreshed on a move to another line, on a reset of the
        // lines, and on changes to derived values.
        connect(lines, &Dataset::currentChanged, this, &TFReal::showCurrentLine);
        connect(lines, &Dataset::reset, this, &TFReal::showCurrentLine);
        connect(lines, &Dataset::derivedChanged, this, &TFReal::showCurrentLine);
        // Without DMN there is no document, and every handler below returns early when m_doc is
        // null.
        m_doc = std::make_unique<SaleDocument>(*DMN);
    }
    if (auto *sel = m_grid->selectionModel())
        connect(sel, &QItemSelectionModel::currentColumnChanged, this,
                &TFReal::afterColumnChange);
    // Enter in a date or number field must not close the window as a dialog's default would.
    for (QWidget *w : {static_cast<QWidget *>(m_noDoc), static_cast<QWidget *>(m_dateDoc)})
        w->installEventFilter(this);
    // Until a client is chosen only the client line shows, and the totals read 0.
    setDocumentShown(false);
    showTotals();
}

QAction *TFReal::command(const QString &caption) const
{
    return m_menu->command(caption);
}

// Return and Enter are consumed here and move focus to the next field. Every other event goes to
// the base filter.
bool TFReal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFReal::placeOnFirstShow()
{
    // Given a window of its own, the dialog centres itself over it.
    if (!parentWidget())
        LirvenaDialog::placeOnFirstShow();
    // The flag is set even without a layout file, so hideEvent saves only after a first show has
    // tried to restore.
    m_layoutRestored = true;
    if (!layoutFile().isEmpty()) {
        QSettings ini(layoutFile(), QSettings::IniFormat);
        m_grid->restoreLayout(ini, QStringLiteral("Real"));
    }
}

void TFReal::shownAnew()
{
    FormShow();
}

void TFReal::showEvent(QShowEvent *event)
{
    // m_layoutRestored is set only in placeOnFirstShow, so it tells the first show from later
    // ones. It is read before the base handler runs.
    const bool first = !m_layoutRestored;
    LirvenaDialog::showEvent(event);
    // Widened once the saved layout and the new document are in.
    if (first)
        widenToColumns();
}

void TFReal::widenToColumns()
{
    // All columns but the quantity stay put while the grid scrolls, so a window narrower than
    // they are would hide the column the quantities are typed into.
    const int needed = m_grid->horizontalHeader()->length() + m_grid->verticalHeader()->width()
                       + m_grid->verticalScrollBar()->sizeHint().width()
                       + 2 * m_grid->frameWidth();
    // The grid spans the window; it is hidden until a client is chosen.
    const QMargins margins = layout()->contentsMargins();
    // The window's layout margins are 0, so the content width equals the window width. For
    // example, needing 700 in a 680-wide window gives 20 missing.
    const int missing = needed - (width() - margins.left() - margins.right());
    if (missing <= 0)
        return;
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // The room is the screen's available width less the window's frame decorations. With no screen
    // at all, the room falls back to exactly the width needed.
    const int room = s ? s->availableGeometry().width() - (frameGeometry().width() - width())
                       : width() + missing;
    // The window grows only as far as the screen allows. If that adds nothing it is left as it is,
    // and otherwise it is re-centred after resizing.
    const int wanted = std::min(width() + missing, room);
    if (wanted <= width())
        return;
    resize(wanted, height());
    WindowPlacement::centreOverMainWindow(this);
}

void TFReal::hideEvent(QHideEvent *event)
{
    // The layout is saved only when a work directory exists and a restore was at least attempted,
    // so an unrestored layout never overwrites the file.
    if (!layoutFile().isEmpty() && m_layoutRestored) {
        QSettings ini(layoutFile(), QSettings::IniFormat);
        m_grid->saveLayout(ini, QStringLiteral("Real"));
    }
    QDialog::hideEvent(event);
}

QString TFReal::layoutFile() const
{
    // Without DMN or a work directory there is no file, and both restore and save are skipped.
    if (!DMN || DMN->WorkDir.isEmpty())
        return {};
    return QDir(DMN->WorkDir).filePath(QStringLiteral("BazaGrid.ini"));
}

void TFReal::FormShow()
{
    // Each showing forgets the client and hides the document part until a client is chosen again.
    m_client.reset();
    m_idKlient->clear();
    m_nameKlient->clear();
    setDocumentShown(false);
    if (!m_doc || !DMN->isConnected())
        return;
    try {
        // The clients are found by code; the lines show each item's price and stock as the
        // goods list holds them, and lirvena-cli may have changed those since it was read.
        DMN->ensureLoaded({DMN->ADOTSprKlient, DMN->ADOT_Mat});
        DMN->followOutsideChanges();
    } catch (const std::exception &e) {
        reportError(e);
    }
    try {
        // Clearing first means that if proposedNumber throws, no number counts as proposed, and a
        // number typed later is kept as typed.
        m_proposed.reset();
        m_noDoc->clear();
        m_proposed = m_doc->proposedNumber();
        m_noDoc->setValue(m_proposed);
        // The lines are rebuilt only after a number has been proposed, and any failure leaves the
        // totals shown at 0.
        m_doc->start();
    } catch (const std::exception &e) {
        reportError(e);
    }
    showTotals(); // a new document starts at 0
    showCurrentLine();
    m_idKlient->setFocus();
}

bool TFReal::documentShown() const
{
    // Visibility is checked relative to the window itself, so the answer holds even while the
    // window is hidden.
    return m_grid->isVisibleTo(this);
}

void TFReal::setDocumentShown(bool shown)
{
    m_docLine->setVisible(shown);
    m_grid->setVisible(shown);
    m_bottom->setVisible(shown);
}

void TFReal::IDKlientKeyPress()
{
    if (!m_doc)
        return;
    std::optional<qint64> code;
    try {
        // A bad entry throws LirvenaError and produces a warning. The code then stays empty and
        // the lookup below treats the client as not found.
        code = m_idKlient->code(QStringLiteral("Клиент"));
    } catch (const LirvenaError &e) {
        Prompter::instance().warn(e.message());
    }
    Dataset *clients = DMN->ADOTSprKlient;
    QPalette pal = m_nameKlient->palette();
    // locate needs the clients table open, and on success it moves that table's current row to the
    // client found.
    if (code && clients->isOpen() && clients->locate(QStringLiteral("IDKlient"), *code)) {
        m_client = *code;
        m_nameKlient->setText(clients->text(QStringLiteral("KlienteName")));
        pal.setColor(QPalette::WindowText, Qt::black);
        m_nameKlient->setPalette(pal);
        setDocumentShown(true);
        focusQuantity();
        return;
    }
    // When the client is not found, the document part is hidden and the name line shows
    // NotFoundText in red.
    m_client.reset();
    setDocumentShown(false);
    m_nameKlient->setText(QString::fromUtf8(SaleDocument::NotFoundText));
    pal.setColor(QPalette::WindowText, Qt::red);
    m_nameKlient->setPalette(pal);
}

void TFReal::BitBtn1Click()
{
    // m_pick returns false when nothing was chosen. After a pick, the client is read from the
    // current row of ADOTSprKlient.
    if (!m_pick || !DMN || !m_pick())
        return;
    Dataset *clients = DMN->ADOTSprKlient;
    if (!clients->isOpen() || clients->currentRow() < 0)
        return;
    m_client = clients->integer(QStringLiteral("IDKlient"));
    m_idKlient->setValue(*m_client);
    m_nameKlient->setText(clients->text(QStringLiteral("KlienteName")));
    QPalette pal = m_nameKlient->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    m_nameKlient->setPalette(pal);
    setDocumentShown(true);
    focusQuantity();
}

void TFReal::focusQuantity()
{
    m_grid->setFocus();
    // The cursor is put in the quantity column of the current line, or of row 0 when no line is
    // current.
    const int column = m_grid->columnOfField(kKolVo);
    if (auto *model = m_grid->model(); model && model->rowCount() > 0)
        m_grid->setCurrentIndex(model->index(std::max(0, DMN->ADOT_Mat->currentRow()), column));
}

bool TFReal::savePendingQuantity()
{
    // The cell being typed in first, then the row: a refused value is shown by the grid.
    if (!m_grid->postRow())
        return false;
    try {
        m_doc->savePending();
    } catch (const std::exception &e) {
        reportError(e);
        return false;
    }
    return true;
}

void TFReal::BitBtn3Click()
{
    // Totals are recounted only after the typed quantity is saved, and they are shown even if the
    // recount fails.
    if (!m_doc || !savePendingQuantity())
        return;
    try {
        m_doc->recount();
    } catch (const std::exception &e) {
        reportError(e);
    }
    showTotals();
}

void TFReal::showTotals()
{
    // Without a document both totals show 0.
    const SaleDocument::Totals t = m_doc ? m_doc->totals() : SaleDocument::Totals{};
    m_sumPV->setText(t.sumPV.toString(Currency::Format::Whole));
    m_sumGrand->setText(t.sumGrand.toString(Currency::Format::Fixed2));
}

void TFReal::BitBtn2Click()
{
    if (!m_doc || LongOperation::refusedWithMessage())
        return;
    // The pending quantity is saved before the number is read, so the posting includes it.
    if (!savePendingQuantity())
        return;
    std::optional<qint64> noDoc;
    try {
        noDoc = m_noDoc->code(QStringLiteral("Документ №"));
        // An empty number field is refused with a warning, and the cursor is put back in the
        // field.
        if (!noDoc)
            throw LirvenaError(QStringLiteral("Укажите номер документа."));
    } catch (const LirvenaError &e) {
        Prompter::instance().warn(e.message());
        m_noDoc->setFocus();
        m_noDoc->selectAll();
        return;
    }
    SaleDocument::Header h;
    // The field is read as it is now, or 0 when empty, while chosenClient is the last client
    // found. post refuses the sale when the two differ, so editing the field without Enter blocks
    // posting.
    h.clientField = m_idKlient->value().value_or(0);
    h.chosenClient = m_client;
    h.noDoc = *noDoc;
    // A number counts as proposed only when the field still holds the number FormShow offered. For
    // example, with 57 proposed, a field of 57 may give way on posting, while a typed 60 is kept.
    h.proposed = m_proposed && *m_proposed == *noDoc;
    h.date = m_dateDoc->date();
    SaleDocument::Posted posted;
    try {
        posted = m_doc->post(h);
    } catch (const std::exception &e) {
        reportError(e); // the document stays open as it was
        return;
    }
    // For example, with 57 taken meanwhile and 58 posted, the user is told of the change.
    if (posted.renumbered)
        Prompter::instance().inform(SaleDocument::renumberedText(h.noDoc, posted.noDoc));
    // After a successful posting the window starts over with a new number and no client.
    FormShow();
}

void TFReal::print(const QString &report)
{
    if (!m_doc || !savePendingQuantity())
        return;
    std::optional<qint64> noDoc;
    try {
        // Printing accepts an empty number and passes 0. Only an unreadable entry stops it.
        noDoc = m_noDoc->code(QStringLiteral("Документ №"));
    } catch (const LirvenaError &e) {
        Prompter::instance().warn(e.message());
        m_noDoc->setFocus();
        return;
    }
    // Without a print callback, nothing happens after the quantity is saved.
    if (m_print)
        m_print(report, noDoc.value_or(0), m_dateDoc->date());
}

void TFReal::N3Click()
{
    print(QStringLiteral("RCopyCheck"));
}

void TFReal::N2Click()
{
    print(QStringLiteral("RNaklad"));
}

void TFReal::N4Click()
{
    // Hiding, rather than closing, triggers hideEvent, which saves the grid layout.
    hide();
}

void TFReal::showCurrentLine()
{
    Dataset *lines = DMN ? DMN->ADOT_Mat : nullptr;
    // With no open table or no current line, both labels are cleared.
    if (!lines || !lines->isOpen() || lines->currentRow() < 0) {
        m_supplier->clear();
        m_maker->clear();
        return;
    }
    m_supplier->setText(lines->text(QStringLiteral("NewPostavchik")));
    m_maker->setText(lines->text(QStringLiteral("NewProizved")));
}

void TFReal::afterColumnChange()
{
    // Letters typed in a read-only column search it; in the quantity they are the quantity.
    const QModelIndex current = m_grid->currentIndex();
    const bool quantity = current.isValid() && m_grid->fieldOfColumn(current.column()) == kKolVo;
    // Incremental search is on in every column but KolVo. It is switched only when its state
    // differs from the one wanted.
    if (m_grid->incrementalSearch() == quantity)
        m_grid->setIncrementalSearch(!quantity);
}
