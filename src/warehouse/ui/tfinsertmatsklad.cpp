/*
 * Builds the new-goods entry dialog and stores one new goods item with what is typed into it. The
 * group list mirrors the open groups dataset and is rebuilt whenever that dataset signals a
 * change. Each showing clears most fields and reloads the distinct goods names and the units of
 * measure. "Ввести" checks the group and the connection, fills a NewItem and writes it through
 * GoodsEntry::insertNewItem, then applies a BooksChange so the goods list and the purchase journal
 * pick up the new item and its receipt. On closing, the current goods row is read again unless it
 * is the item just written.
 */
#include "tfinsertmatsklad.h"
#include "tfsprgroup.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/schema.h"
#include "db/statement.h"
#include "ui/numberedit.h"
#include "warehouse/goodsentry.h"
#include "ui/modalrun.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// What a goods item's text column holds: the limit of the edit that types it.
int itemText(const char *column)
{
    // Each text edit's maximum length comes from the width of its MatSklad column, so no typed
    // text can exceed what the column holds.
    return Schema::textSize(QStringLiteral("MatSklad"), QLatin1String(column));
}

} // namespace

TFInsertMatSklad::TFInsertMatSklad(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Ввод нового рессурса"));
    auto *form = new QFormLayout;
    NoDoc = new WholeNumberEdit(this);
    NoDoc->setGroupedDisplay(true);
    DateInsert = new QDateEdit(this);
    DateInsert->setCalendarPopup(true);
    DateInsert->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto *head = new QHBoxLayout;
    head->addWidget(NoDoc);
    head->addWidget(new QLabel(QStringLiteral("Дата"), this));
    head->addWidget(DateInsert);
    form->addRow(QStringLiteral("№ документа"), head);

    Prih = new QPushButton(QStringLiteral("На приход"), this);
    Ost = new QPushButton(QStringLiteral("На остатки"), this);
    // An exclusive button group keeps exactly one of the two modes checked; BitBtn1Click looks
    // only at Ost, so any state other than Ost checked means a receipt.
    auto *modes = new QButtonGroup(this);
    for (QPushButton *b : {Prih, Ost}) {
        b->setCheckable(true);
        modes->addButton(b);
    }
    modes->setExclusive(true);
    Prih->setChecked(true);
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(Prih);
    modeRow->addWidget(Ost);
    modeRow->addStretch();
    form->addRow(QString(), modeRow);

    Klient = new QLineEdit(this);
    Klient->setMaxLength(itemText("NameKlient"));
    form->addRow(QStringLiteral("Поставщик"), Klient);
    Proizved = new QLineEdit(this);
    Proizved->setMaxLength(itemText("Proizved"));
    form->addRow(QStringLiteral("Производитель"), Proizved);
    Group = new QComboBox(this);
    Group->setMinimumWidth(220);
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setFixedWidth(32);
    Button1->setToolTip(QStringLiteral("Справочник групп товаров"));
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(Group, 1);
    groupRow->addWidget(Button1);
    form->addRow(QStringLiteral("Группа"), groupRow);
    Name = new QComboBox(this);
    Name->setEditable(true);
    // NoInsert keeps a typed new name out of the drop-down list, but currentText still returns it,
    // so a name never used before is stored as typed.
    Name->setInsertPolicy(QComboBox::NoInsert);
    Name->lineEdit()->setMaxLength(itemText("NameSklad"));
    Name->setMaxVisibleItems(15);
    // Ten thousand names: the list lays out one line's height for all instead of measuring
    // every name when it drops down.
    if (auto *list = qobject_cast<QListView *>(Name->view()))
        list->setUniformItemSizes(true);
    form->addRow(QStringLiteral("Наименование"), Name);
    EdIzm = new QComboBox(this);
    EdIzm->setEditable(true);
    EdIzm->setInsertPolicy(QComboBox::NoInsert);
    EdIzm->lineEdit()->setMaxLength(itemText("EdIzm"));
    form->addRow(QStringLiteral("Ед.измерения"), EdIzm);
    KolVo = new CalcEdit(this);
    KolVo->setDisplayFormat(Currency::Format::General);
    form->addRow(QStringLiteral("Кол-во"), KolVo);
    PriceZakup = new CalcEdit(this);
    Price = new CalcEdit(this);
    PV = new CalcEdit(this);
    Sum = new CalcEdit(this);
    for (CalcEdit *e : {PriceZakup, Price, PV, Sum})
        e->setDisplayFormat(Currency::Format::Grouped2);
    form->addRow(QStringLiteral("Закупочная цена"), PriceZakup);
    form->addRow(QStringLiteral("Цена реализ."), Price);
    form->addRow(QStringLiteral("Объем(PV)"), PV);
    form->addRow(QStringLiteral("Сумма"), Sum);
    BitBtn1 = new QPushButton(QStringLiteral("Ввести"), this);
    BitBtn1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The tab order runs down the form as laid out, with the "..." button placed between the group
    // and the name.
    setTabOrder(NoDoc, DateInsert);
    setTabOrder(DateInsert, Prih);
    setTabOrder(Prih, Ost);
    setTabOrder(Ost, Klient);
    setTabOrder(Klient, Proizved);
    setTabOrder(Proizved, Group);
    setTabOrder(Group, Button1);
    setTabOrder(Button1, Name);
    setTabOrder(Name, EdIzm);
    setTabOrder(EdIzm, KolVo);
    setTabOrder(KolVo, PriceZakup);
    setTabOrder(PriceZakup, Price);
    setTabOrder(Price, PV);
    setTabOrder(PV, Sum);
    setTabOrder(Sum, BitBtn1);

    // Quantity, purchase price, sale price and volume all recompute the shown sum through
    // WarehouseUi::showProduct, while Sum itself is not connected, so editing it directly triggers
    // nothing.
    for (CalcEdit *e : {KolVo, PriceZakup, Price, PV})
        connect(e, &CalcEdit::valueChanged, this, &TFInsertMatSklad::KolVoChange);
    connect(Button1, &QPushButton::clicked, this, &TFInsertMatSklad::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFInsertMatSklad::BitBtn1Click);

    // The group list follows the groups directory, also while this window is open.
    if (DMN) {
        Dataset *groups = DMN->ADOTSprGroup;
        // Any reset, insert, removal or change in the groups dataset rebuilds the combo box,
        // including edits made in the groups directory opened from this window.
        connect(groups, &Dataset::reset, this, &TFInsertMatSklad::fillGroups);
        connect(groups, &Dataset::rowInserted, this, &TFInsertMatSklad::fillGroups);
        connect(groups, &Dataset::rowRemoved, this, &TFInsertMatSklad::fillGroups);
        connect(groups, &Dataset::rowChanged, this, &TFInsertMatSklad::fillGroups);
    }
}

void TFInsertMatSklad::fillGroups()
{
    if (!DMN || !DMN->ADOTSprGroup->isOpen())
        return;
    Dataset *groups = DMN->ADOTSprGroup;
    // While a row is being inserted the rebuild is skipped; the later rowInserted or rowChanged
    // signal rebuilds the list with the new code.
    if (groups->state() == Dataset::State::Insert)
        return; // the new row has no code yet; it is listed once posted
    // The selection is kept by its IDGroup data, not by position: if the chosen group with ID 5
    // ends up as the third row, findData returns 2; if it was deleted, findData returns -1 and
    // nothing is selected.
    const QVariant chosen = Group->currentData();
    Group->clear();
    for (int r = 0; r < groups->rowCount(); ++r)
        Group->addItem(groups->value(r, QStringLiteral("NameGroup")).toString(),
                       groups->value(r, QStringLiteral("IDGroup")));
    Group->setCurrentIndex(chosen.isValid() ? Group->findData(chosen) : -1);
}

void TFInsertMatSklad::shownAnew()
{
    FormShow();
}

void TFInsertMatSklad::FormShow()
{
    Prih->setChecked(true);
    fillGroups();
    // fillGroups has restored the previous choice, so the selection is cleared afterwards to make
    // each new item start without a group.
    Group->setCurrentIndex(-1);
    Name->clear();
    Name->setEditText(QString());
    EdIzm->clear();
    EdIzm->setEditText(QString());
    // Empty values blank these edits; PriceZakup and PV are not reset here and keep their previous
    // figures.
    KolVo->setValue(std::nullopt);
    Price->setValue(std::nullopt);
    Sum->setValue(std::nullopt);
    Proizved->clear();
    DateInsert->setDate(QDate::currentDate());
    // Without a connection the name and unit lists stay empty and focus is not moved to the
    // document number.
    if (!DMN || !DMN->isConnected())
        return;
    try {
        QStringList names;
        Statement st(DMN->db(),
                     QStringLiteral("SELECT NameSklad FROM MatSklad GROUP BY NameSklad"));
        while (st.step())
            names << st.text(0);
        Name->addItems(names);
        // Filling an empty editable combo box makes its first entry current and shows it as the
        // edit text, so the text is cleared again afterwards.
        Name->setEditText(QString());
        Dataset *units = DMN->ADOTSprEdIzm;
        // A closed units dataset leaves the unit list empty; a unit can still be typed.
        if (units->isOpen())
            for (int r = 0; r < units->rowCount(); ++r)
                EdIzm->addItem(units->value(r, QStringLiteral("NameEdIzm")).toString());
        EdIzm->setEditText(QString());
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
    NoDoc->setFocus();
}

void TFInsertMatSklad::KolVoChange()
{
    WarehouseUi::showProduct(Sum, KolVo, PriceZakup);
}

void TFInsertMatSklad::Button1Click()
{
    // Without a groups window set through setGroupsWindow the button does nothing.
    if (!m_groupsWindow)
        return;
    // Over this modal window the directory could not take a click unless it is modal too;
    // the group list follows what is added there either way.
    if (isModal() && isVisible()) {
        if (!m_groupsWindow->isVisible())
            ModalRun::exec(m_groupsWindow);
        return;
    }
    m_groupsWindow->show();
    m_groupsWindow->raise();
    m_groupsWindow->activateWindow();
}

bool TFInsertMatSklad::BitBtn1Click()
{
    // Typed text without a chosen entry is refused as well, because only currentData carries the
    // group code.
    if (Group->currentText().isEmpty() || Group->currentIndex() < 0) {
        Prompter::instance().warn(QString::fromUtf8(GoodsEntry::NoGroupText));
        return false;
    }
    if (!DMN || !DMN->isConnected()) {
        Prompter::instance().error(QStringLiteral("База данных не открыта"));
        return false;
    }
    // Stops here without writing whenever LongOperation refuses.
    if (LongOperation::refusedWithMessage())
        return false;
    NewItem item;
    item.mode = Ost->isChecked() ? NewItem::Mode::Opening : NewItem::Mode::Receipt;
    item.name = Name->currentText();
    item.group = Group->currentData().toLongLong();
    item.unit = EdIzm->currentText();
    item.supplier = Klient->text();
    item.maker = Proizved->text();
    // An empty money or quantity edit is stored as a default-constructed Currency.
    item.purchasePrice = PriceZakup->value().value_or(Currency());
    item.price = Price->value().value_or(Currency());
    item.pv = PV->value().value_or(Currency());
    item.qty = KolVo->value().value_or(Currency());
    item.sum = Sum->value().value_or(Currency());
    // The number is written only with a receipt; on the opening balance it is not used.
    if (item.mode == NewItem::Mode::Receipt) {
        try {
            // An empty number is written as 0.
            item.noDoc = NoDoc->code(QStringLiteral("№ документа")).value_or(0);
        } catch (const LirvenaError &e) {
            Prompter::instance().warn(e.message());
            NoDoc->setFocus();
            NoDoc->selectAll();
            return false;
        }
    }
    item.date = DateInsert->date();
    // Stays 0 unless insertNewItem reports a created receipt row; only a positive id is passed on
    // to the journal.
    qint64 receipt = 0;
    try {
        m_lastItem = GoodsEntry::insertNewItem(DMN->db(), item, &receipt);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
        return false;
    }
    // The item is stored: a list that cannot follow is told, and the window closes all the
    // same, so that a second OK does not store the item twice.
    try {
        // The new item in its place in the list with its figures (only its row is read: the
        // list of ten thousand stays); its receipt in the journal.
        BooksChange change;
        change.item(m_lastItem);
        if (receipt > 0)
            change.receiptRows = {receipt};
        DMN->apply(change);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
    // Current, and not read again at closing: a failure has been told once.
    Dataset *goods = DMN->ADOTMatSklad;
    // Moving the list's current row to the new item lets FormClose recognise it through
    // m_refreshedItem and skip reading it again.
    if (goods->isOpen() && goods->locate(QStringLiteral("IDMatSklad"), m_lastItem))
        m_refreshedItem = m_lastItem;
    accept();
    return true;
}

void TFInsertMatSklad::FormClose()
{
    // Reset to 0 as it is read, so a value from an earlier use cannot suppress the refresh on a
    // later closing.
    const qint64 refreshed = std::exchange(m_refreshedItem, 0);
    if (!DMN || !WarehouseUi::hasCurrentRow(DMN->ADOTMatSklad))
        return;
    const qint64 current = DMN->ADOTMatSklad->integer(QStringLiteral("IDMatSklad"));
    // When the current item is the one stored just now, the apply in BitBtn1Click has already read
    // it.
    if (current == refreshed)
        return;  // read just now, when it was written
    try {
        DMN->apply(BooksChange().item(current));
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

bool TFInsertMatSklad::queryClose()
{
    // Closing is never refused; refreshing the current item happens first.
    FormClose();
    return true;
}
