/*
 * Builds the purchase or sales journal window around a JournalView on the dmn's receipt or issue
 * dataset. Every tick of a filter box goes through applyTicked, which unticks the other boxes and
 * turns a refusal into a message with no filter on. Editing a bound of an active filter drops that
 * filter. Title clicks sort through JournalView::sortBy, and an in-place edit or a deletion is
 * passed to the dmn as a BooksChange for the row's item. Read-only mode hides Delete and the
 * client picker and makes every column read-only.
 */
#include "tfgur.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "clients/clientdirectory.h"
#include "clients/ui/tfsprklient.h"
#include "core/error.h"
#include "core/limits.h"
#include "data/dmn.h"
#include "report/freport.h"
#include "ui/dateedit.h"
#include "ui/dbgrid.h"
#include "ui/menustrip.h"
#include "ui/numberedit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

// Uses the global DMN, no reports module of its own (reports() then falls back to FReport) and an
// editable grid.
TFGur::TFGur(JournalView::Kind kind, QWidget *parent) : TFGur(kind, DMN, nullptr, false, parent)
{
}

TFGur::TFGur(JournalView::Kind kind, TDMN *dmn, TFReport *reports, bool readOnly,
             QWidget *parent)
    : LirvenaDialog(parent)
    , m_kind(kind)
    , m_dmn(dmn)
    , m_reports(reports)
    , m_readOnly(readOnly)
{
    const bool sales = kind == JournalView::Kind::Sales;
    setWindowTitle(sales ? QStringLiteral("Журнал продаж") : QStringLiteral("Журнал закупок"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    // The number columns are as wide as their largest values; the goods name, which takes
    // what they leave, still gets room for a name of some thirty characters.
    resize(sales ? 1120 : 940, 560);
    // Without a dmn there are no rows and no JournalView, and the filter and sort handlers return
    // early on a null m_view.
    if (m_dmn) {
        m_rows = sales ? m_dmn->ADOTRasxSklad : m_dmn->ADOTPrihSklad;
        m_view = std::make_unique<JournalView>(kind, *m_rows);
    }
    m_menu = new MenuStrip(this);
    auto *layout = WarehouseUi::stripLayout(this, m_menu);
    QStyle *st = style();
    if (!m_readOnly)
        connect(m_menu->addCommand(st->standardIcon(QStyle::SP_TrashIcon),
                                   QStringLiteral("Удалить")),
                &QAction::triggered, this, &TFGur::N2Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_FileDialogContentsView),
                               QStringLiteral("Документ")),
            &QAction::triggered, this, &TFGur::N1Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть")),
            &QAction::triggered, this, &TFGur::N4Click);

    auto *panel = new QWidget(this);
    auto *filters = new QHBoxLayout(panel);
    filters->setContentsMargins(6, 4, 6, 4);
    const auto label = [panel](const char *t) { return new QLabel(QString::fromUtf8(t), panel); };

    auto *numbers = new QGroupBox(QStringLiteral("Выбрать по № документов"), panel);
    auto *nRow = new QHBoxLayout(numbers);
    SND = new WholeNumberEdit(numbers);
    POND = new WholeNumberEdit(numbers);
    for (WholeNumberEdit *e : {SND, POND}) {
        e->setValue(0);
        e->setFixedWidth(70);
    }
    FilterNoDoc = new QCheckBox(numbers);
    nRow->addWidget(label("С"));
    nRow->addWidget(SND);
    nRow->addWidget(label("ПО"));
    nRow->addWidget(POND);
    nRow->addWidget(FilterNoDoc);
    filters->addWidget(numbers);

    auto *dates = new QGroupBox(QStringLiteral("Выбрать по дате документов"), panel);
    auto *dRow = new QHBoxLayout(dates);
    SDDoc = new DateEdit(dates);
    PODDoc = new DateEdit(dates);
    FilterDateDoc = new QCheckBox(dates);
    dRow->addWidget(label("С"));
    dRow->addWidget(SDDoc);
    dRow->addWidget(label("ПО"));
    dRow->addWidget(PODDoc);
    dRow->addWidget(FilterDateDoc);
    filters->addWidget(dates);

    // These client widgets exist only in the sales journal. untickOthers, FilterKlientClick and
    // Edit1KeyPress test them against null before use.
    if (sales) {
        auto *client = new QGroupBox(QStringLiteral("Выбрать по клиенту"), panel);
        auto *cRow = new QHBoxLayout(client);
        IDKlient = new WholeNumberEdit(client);
        IDKlient->setValue(0);
        IDKlient->setFixedWidth(60);
        // Lets Return or Enter in the code field look the client up through eventFilter.
        IDKlient->installEventFilter(this);
        NameKlient = new QLineEdit(client);
        NameKlient->setReadOnly(true);
        NameKlient->setFocusPolicy(Qt::NoFocus);
        NameKlient->setMinimumWidth(150);
        FilterKlient = new QCheckBox(client);
        BitBtn1 = new QPushButton(QStringLiteral("..."), client);
        BitBtn1->setFixedWidth(30);
        BitBtn1->setToolTip(QStringLiteral("Выбрать клиента из справочника"));
        // The directory lists today's clients, not those of a closed month.
        BitBtn1->setVisible(!m_readOnly);
        cRow->addWidget(IDKlient);
        cRow->addWidget(NameKlient, 1);
        cRow->addWidget(FilterKlient);
        cRow->addWidget(BitBtn1);
        filters->addWidget(client, 1);
        connect(FilterKlient, &QCheckBox::clicked, this, &TFGur::FilterKlientClick);
        connect(BitBtn1, &QPushButton::clicked, this, &TFGur::BitBtn1Click);
    } else {
        filters->addStretch(1);
    }
    layout->addWidget(panel);
    connect(FilterNoDoc, &QCheckBox::clicked, this, &TFGur::FilterNoDocClick);
    connect(FilterDateDoc, &QCheckBox::clicked, this, &TFGur::FilterDateDocClick);
    // textEdited comes only from the user's typing, so a value set in code does not drop the
    // filter. Each pair of bounds shares one handler.
    connect(SND, &QLineEdit::textEdited, this, &TFGur::SNDChange);
    connect(POND, &QLineEdit::textEdited, this, &TFGur::SNDChange);
    connect(SDDoc, &DateEdit::changed, this, &TFGur::SDDocChange);
    connect(PODDoc, &DateEdit::changed, this, &TFGur::SDDocChange);

    m_grid = new DBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    std::vector<GridColumn> columns = {
        {QStringLiteral("NoDoc"), QStringLiteral("№ Док."), 60, false, right},
        {QStringLiteral("Date"), QStringLiteral("Дата"), 80, false, Qt::AlignCenter},
        {QStringLiteral("NewNameMatSklad"), QStringLiteral("Наименование"), 220, true},
        {QStringLiteral("Kol"), QStringLiteral("Кол-во"), 70, false, right, Limits::MaxQuantity},
        {QStringLiteral("Price"), QStringLiteral("Цена"), 80, false, right, Limits::MaxPrice},
        {QStringLiteral("Sum"), QStringLiteral("Сумма"), 90, false, right, Limits::MaxSum}};
    if (sales) {
        columns.push_back({QStringLiteral("IDKlient"), QStringLiteral("Код\nклиента"), 60, true,
                           right});
        columns.push_back({QStringLiteral("NewNameKlient"), QStringLiteral("Клиент"), 220, true});
        columns.push_back(
            {QStringLiteral("PV"), QStringLiteral("PV"), 60, false, right, Limits::MaxSum});
    } else {
        columns.push_back({QStringLiteral("Postavchik"), QStringLiteral("Поставщик"), 150});
    }
    if (m_readOnly)
        for (GridColumn &c : columns)
            c.readOnly = true;
    // m_rows is null here when there is no dmn.
    m_grid->setDataset(m_rows, columns);
    m_grid->setRowLines(1);
    const QStringList sortable = JournalView::sortFields(kind);
    // Only the titles of JournalView::sortFields columns are clickable, so a title click reaches
    // sortBy only for fields it sorts.
    for (int c = 0; c < int(columns.size()); ++c)
        m_grid->setTitleClickable(c, sortable.contains(columns[c].field));
    m_grid->fitColumnWidths(); // room for the sort marker
    // Section 2 is the goods name column, which takes the width the others leave.
    m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The sales journal's columns move; typing searches a read-only column.
    m_grid->horizontalHeader()->setSectionsMovable(sales);
    m_grid->setIncrementalSearch(sales);
    connect(m_grid, &DBGrid::titleClicked, this, &TFGur::DBGridEh1TitleBtnClick);
    layout->addWidget(m_grid, 1);
    if (m_rows)
        connect(m_rows, &Dataset::stateChanged, this, &TFGur::onStateChanged);
}

TFGur::~TFGur() = default;

QDate TFGur::dateOf(DateEdit *edit, const QString &title) const
{
    // An empty edit gives a null date, which datesExpression refuses with DatesMissingText. Only
    // typed text that is not a valid date gets this field-specific message and the focus.
    if (edit->isEmpty())
        return {};
    const QDate date = edit->date();
    if (!date.isValid()) {
        edit->setFocus();
        throw LirvenaError(QStringLiteral("Неверная дата «%1» в поле «%2»: укажите её в виде "
                                          "ДД.ММ.ГГГГ.")
                               .arg(edit->text(), title));
    }
    return date;
}

QAction *TFGur::command(const QString &caption) const
{
    return m_menu->command(caption);
}

void TFGur::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    // The journal's rows are read when it is first shown.
    if (m_dmn && m_rows) {
        try {
            // A load failure is reported, and the window still opens.
            m_dmn->ensureLoaded({m_rows});
        } catch (const std::exception &e) {
            WarehouseUi::reportError(e);
        }
    }
}

bool TFGur::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == IDKlient && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is consumed, so the dialog's default button does not also react to it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Edit1KeyPress();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFGur::untickOthers(QCheckBox *keep)
{
    // The client box is null in the purchases journal and is skipped.
    for (QCheckBox *box : {FilterNoDoc, FilterDateDoc, FilterKlient})
        if (box && box != keep)
            box->setChecked(false);
}

void TFGur::applyTicked(QCheckBox *box, const std::function<void()> &apply)
{
    if (!m_view)
        return;
    untickOthers(box);
    // An unticked box just removes its filter. On any exception the box is unticked and the filter
    // is cleared again, ignoring a second failure, before the first one is reported.
    try {
        if (box->isChecked())
            apply();
        else
            m_view->clearFilter();
    } catch (const std::exception &e) {
        // A bound missing: said so, and the list stays whole.
        box->setChecked(false);
        try {
            m_view->clearFilter();
        } catch (const std::exception &) {
        }
        WarehouseUi::reportError(e);
    }
}

void TFGur::FilterNoDocClick()
{
    applyTicked(FilterNoDoc, [this] {
        m_view->applyNumbers(SND->code(QStringLiteral("№ документов С")),
                             POND->code(QStringLiteral("№ документов ПО")));
    });
}

void TFGur::FilterDateDocClick()
{
    applyTicked(FilterDateDoc, [this] {
        m_view->applyDates(dateOf(SDDoc, QStringLiteral("Дата документов С")),
                           dateOf(PODDoc, QStringLiteral("Дата документов ПО")));
    });
}

void TFGur::FilterKlientClick()
{
    if (!FilterKlient)
        return;
    applyTicked(FilterKlient, [this] {
        // An empty client code becomes 0, so the filter then selects the rows whose IDKlient is 0.
        m_view->applyClient(IDKlient->code(QStringLiteral("Клиент")).value_or(0));
    });
}

void TFGur::SNDChange()
{
    // Unticking and re-running the click handler takes its unchecked branch and removes the
    // filter; the user ticks the box again to apply the new bounds.
    if (FilterNoDoc->isChecked()) {
        FilterNoDoc->setChecked(false);
        FilterNoDocClick();
    }
}

void TFGur::SDDocChange()
{
    if (FilterDateDoc->isChecked()) {
        FilterDateDoc->setChecked(false);
        FilterDateDocClick();
    }
}

void TFGur::Edit1KeyPress()
{
    if (!IDKlient || !m_dmn || !m_dmn->isConnected())
        return;
    try {
        const ConsultantLookup found = ClientDirectory::lookupConsultant(
            m_dmn->db(), IDKlient->code(QStringLiteral("Клиент")).value_or(0));
        QPalette pal = NameKlient->palette();
        // A code that is not in the directory shows lookupConsultant's text in red.
        pal.setColor(QPalette::Text, found.found ? QColor(Qt::black) : QColor(Qt::red));
        NameKlient->setPalette(pal);
        NameKlient->setText(found.text);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFGur::BitBtn1Click()
{
    // Without an open client list there is nothing to pick from. A cancelled pick, or a list with
    // no current row, leaves the fields as they were.
    if (!m_picker || !m_picker->clientList() || !m_picker->clientList()->isOpen())
        return;
    if (!m_picker->pick())
        return;
    Dataset *list = m_picker->clientList();
    if (list->currentRow() < 0)
        return;
    IDKlient->setValue(list->integer(QStringLiteral("IDKlient")));
    QPalette pal = NameKlient->palette();
    pal.setColor(QPalette::Text, Qt::black);
    NameKlient->setPalette(pal);
    NameKlient->setText(list->text(QStringLiteral("KlienteName")));
}

void TFGur::DBGridEh1TitleBtnClick(int column, const QString &field)
{
    Q_UNUSED(column);
    // A non-null m_view means m_rows was set along with it. sortBy's false for a field that does
    // not sort is ignored.
    if (!m_view || !m_rows->isOpen())
        return;
    try {
        m_view->sortBy(field);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFGur::onStateChanged()
{
    // A row corrected in place changes its item's month figures once it is written.
    if (m_rows->state() == Dataset::State::Edit) {
        // Entering Edit remembers the item of the row being corrected. The return to Browse,
        // whether the row was posted or cancelled, then applies one BooksChange for that item.
        m_editedItem = m_rows->integer(QStringLiteral("IDMatSklad"));
        return;
    }
    if (m_rows->state() == Dataset::State::Browse && m_editedItem >= 0) {
        const qint64 item = m_editedItem;
        // Reset before apply, so a failing apply is reported once and is not repeated on the next
        // state change.
        m_editedItem = -1;
        try {
            m_dmn->apply(BooksChange().item(item));
        } catch (const std::exception &e) {
            WarehouseUi::reportError(e);
        }
    }
}

void TFGur::N2Click()
{
    if (m_readOnly || !WarehouseUi::confirmDelete(m_rows))
        return;
    try {
        // Read before remove, since afterwards the current row is another one or none.
        const qint64 item = m_rows->integer(QStringLiteral("IDMatSklad"));
        m_rows->remove();
        m_dmn->apply(BooksChange().item(item));
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFGur::N1Click()
{
    TFReport *module = reports();
    // postRow must succeed first, so a row still being edited is written before the report runs; a
    // failed post shows no report.
    if (!module || !m_grid->postRow())
        return;
    if (m_kind == JournalView::Kind::Purchases)
        module->OnRGurPrih();
    else
        module->OnRGurRasx();
}

TFReport *TFGur::reports() const
{
    // FReport is the global reports module, used when none was given.
    return m_reports ? m_reports : FReport;
}

void TFGur::N4Click()
{
    close();
}
