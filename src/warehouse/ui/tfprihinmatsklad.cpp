/*
 * The receipt window for an existing goods item. Construction lays out the fields and wires
 * quantity and price to the sum. Each showing resets the fields and takes the item and its
 * supplier from the current row of the goods dataset. BitBtn1Click checks the item, reads the
 * entry, stores it through GoodsEntry::receive, hands the new receipt row to the data module and
 * closes. On closing, queryClose calls FormClose, which asks the data module to bring the item's
 * figures up to date. m_item, set at showing, is shared by all three steps.
 */
#include "tfprihinmatsklad.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/schema.h"
#include "ui/numberedit.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TFPrihInMatSklad::TFPrihInMatSklad(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Приход существующего рессурса"));
    auto *grid = new QGridLayout(this);
    NoDoc = new WholeNumberEdit(this);
    NoDoc->setGroupedDisplay(true);
    DateInsert = new QDateEdit(this);
    DateInsert->setCalendarPopup(true);
    DateInsert->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    Klient = new QLineEdit(this);
    Klient->setMaxLength(Schema::textSize(QStringLiteral("PrihSklad"), QStringLiteral("Postavchik")));
    Price = new CalcEdit(this);
    Price->setDisplayFormat(Currency::Format::Grouped2);
    Kol = new CalcEdit(this);
    Kol->setDisplayFormat(Currency::Format::General);
    Kol->calculatorButton()->hide(); // the quantity has no calculator
    Sum = new CalcEdit(this);
    Sum->setDisplayFormat(Currency::Format::Grouped2);
    BitBtn1 = new QPushButton(QStringLiteral("Ввести приход"), this);
    BitBtn1->setDefault(true);
    const auto label = [this](const char *text) {
        return new QLabel(QString::fromUtf8(text), this);
    };
    grid->addWidget(label("№ документа"), 0, 0);
    grid->addWidget(NoDoc, 0, 1);
    grid->addWidget(label("Дата"), 0, 2);
    grid->addWidget(DateInsert, 0, 3);
    grid->addWidget(label("Поставщик"), 1, 0);
    grid->addWidget(Klient, 1, 1, 1, 3);
    grid->addWidget(label("Цена закупки"), 2, 0);
    grid->addWidget(Price, 2, 1);
    grid->addWidget(label("Кол-во"), 2, 2);
    grid->addWidget(Kol, 2, 3);
    grid->addWidget(label("Сумма"), 3, 0);
    grid->addWidget(Sum, 3, 1);
    grid->addWidget(BitBtn1, 3, 2, 1, 2);
    // The tab order runs from number and date through price, quantity and sum to the button. Only
    // then does it reach the supplier, which FormShow usually fills from the item already.
    setTabOrder(NoDoc, DateInsert);
    setTabOrder(DateInsert, Price);
    setTabOrder(Price, Kol);
    setTabOrder(Kol, Sum);
    setTabOrder(Sum, BitBtn1);
    setTabOrder(BitBtn1, Klient);
    // A change to either quantity or price recomputes Sum. Typing into Sum triggers nothing, so a
    // typed sum stays until quantity or price changes again.
    for (CalcEdit *e : {Kol, Price})
        connect(e, &CalcEdit::valueChanged, this, &TFPrihInMatSklad::KolChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TFPrihInMatSklad::BitBtn1Click);
}

void TFPrihInMatSklad::shownAnew()
{
    FormShow();
}

void TFPrihInMatSklad::FormShow()
{
    // Every showing starts from empty numbers and today's date, so a second receipt never inherits
    // the first one's figures.
    Kol->setValue(std::nullopt);
    Price->setValue(std::nullopt);
    Sum->setValue(std::nullopt);
    DateInsert->setDate(QDate::currentDate());
    // Without a current goods row, m_item stays 0: BitBtn1Click then refuses the entry and
    // FormClose does nothing.
    m_item = 0;
    Klient->clear();
    if (DMN && WarehouseUi::hasCurrentRow(DMN->ADOTMatSklad)) {
        m_item = DMN->ADOTMatSklad->integer(QStringLiteral("IDMatSklad"));
        Klient->setText(DMN->ADOTMatSklad->text(QStringLiteral("NameKlient")));
    }
    NoDoc->setFocus();
}

void TFPrihInMatSklad::KolChange()
{
    WarehouseUi::showProduct(Sum, Kol, Price);
}

bool TFPrihInMatSklad::BitBtn1Click()
{
    if (!DMN || !DMN->isConnected() || m_item == 0) {
        Prompter::instance().error(QStringLiteral("Не выбран товар для прихода."));
        return false;
    }
    // While a long operation runs, nothing is written; refusedWithMessage tells the user why
    // itself.
    if (LongOperation::refusedWithMessage())
        return false;
    ReceiptEntry entry;
    entry.item = m_item;
    // An empty field is written as a default Currency rather than stopping the entry.
    entry.qty = Kol->value().value_or(Currency());
    entry.price = Price->value().value_or(Currency());
    entry.sum = Sum->value().value_or(Currency());
    try {
        // An empty number is written as 0.
        entry.noDoc = NoDoc->code(QStringLiteral("№ документа")).value_or(0);
    } catch (const LirvenaError &e) {
        // When NoDoc cannot read its text as a code, it throws LirvenaError. The field is focused
        // and selected for retyping, and nothing is stored.
        Prompter::instance().warn(e.message());
        NoDoc->setFocus();
        NoDoc->selectAll();
        return false;
    }
    entry.date = DateInsert->date();
    entry.supplier = Klient->text();
    try {
        // m_last keeps the result for lastResult after the window has closed.
        m_last = GoodsEntry::receive(DMN->db(), entry);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
        return false;
    }
    // The receipt is stored: a journal that cannot follow is told, and the window closes all
    // the same, so that a second OK does not store it twice. The item's figures follow at
    // closing.
    try {
        BooksChange change;
        change.receiptRows = {m_last.receiptId};
        DMN->apply(change);
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
    // Without re-pricing, the user is informed with GoodsEntry's own text, but the receipt still
    // counts as written and the window closes.
    if (!m_last.repriced)
        Prompter::instance().inform(QString::fromUtf8(GoodsEntry::ZeroQuantityText));
    accept();
    return true;
}

void TFPrihInMatSklad::FormClose()
{
    // Without a data module or an item there is nothing to bring up to date.
    if (!DMN || m_item == 0)
        return;
    try {
        // A failure is only reported; the window closes all the same.
        DMN->apply(BooksChange().item(m_item));
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

bool TFPrihInMatSklad::queryClose()
{
    FormClose();
    // Closing is never vetoed.
    return true;
}
