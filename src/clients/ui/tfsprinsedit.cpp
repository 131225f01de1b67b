/*
 * Builds the client card form and moves a ClientCard in and out of its fields. execCard fills the
 * fields, runs the dialog modally and copies the fields back. The consultant code can be resolved
 * to a name by pressing Enter, or the consultant can be chosen in a TFSprKlient picker created on
 * first use. The found flag kept with the name travels back in the card, and "Ввести" accepts only
 * after both code fields pass their own check.
 */
#include "tfsprinsedit.h"
#include "tfsprklient.h"
#include "tfstructure.h"

#include "core/error.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/schema.h"
#include "ui/numberedit.h"
#include "ui/windowplacement.h"
#include "ui/modalrun.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Shows a LirvenaError's own message, or any other exception's what() text, in the error box.
void reportError(const std::exception &e)
{
    const auto *own = dynamic_cast<const LirvenaError *>(&e);
    Prompter::instance().error(own ? own->message() : QString::fromUtf8(e.what()));
}

} // namespace

TFSprInsEdit::TFSprInsEdit(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Карточка клиента"));
    resize(496, 304);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(frame, 1);
    m_status = new QStatusBar(this);
    m_status->setSizeGripEnabled(false);
    outer->addWidget(m_status);

    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each caption goes into column 0 of the current row, and the field beside it then advances
    // row.
    const auto label = [&](const QString &text) {
        auto *l = new QLabel(text, frame);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80)); // navy
        l->setPalette(pal);
        grid->addWidget(l, row, 0);
        return l;
    };
    // Longer input than its column holds would only be refused.
    const auto textField = [&](const QString &caption, const char *name, const char *column) {
        label(caption);
        auto *e = new QLineEdit(frame);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(Schema::textSize(QStringLiteral("SprKlient"), QLatin1String(column)));
        grid->addWidget(e, row++, 1);
        return e;
    };

    label(QStringLiteral("Код"));
    IDKlient = new WholeNumberEdit(frame);
    IDKlient->setObjectName(QStringLiteral("IDKlient"));
    IDKlient->setFixedWidth(90);
    grid->addWidget(IDKlient, row++, 1, Qt::AlignLeft);

    Edit2 = textField(QStringLiteral("Наименование"), "Edit2", "KlienteName");
    Edit3 = textField(QStringLiteral("Адрес"), "Edit3", "KlienteAdress");
    Edit4 = textField(QStringLiteral("Паспорт"), "Edit4", "Passport");
    Edit5 = textField(QStringLiteral("Доп.информация"), "Edit5", "info");

    auto *separator = new QFrame(frame);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    grid->addWidget(separator, row++, 0, 1, 2);

    label(QStringLiteral("Консультант"));
    auto *consultant = new QHBoxLayout;
    consultant->setSpacing(4);
    IDKlientTop = new WholeNumberEdit(frame);
    IDKlientTop->setObjectName(QStringLiteral("IDKlientTop"));
    IDKlientTop->setFixedWidth(60);
    Edit7 = new QLineEdit(frame);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    BitBtn2 = new QPushButton(QStringLiteral("..."), frame);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setFixedSize(19, 19);
    // Not auto-default, so pressing Enter in a field does not click it.
    BitBtn2->setAutoDefault(false);
    consultant->addWidget(IDKlientTop);
    // The button sits at the right end of the name field, inside its row.
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(0);
    nameRow->addWidget(Edit7, 1);
    nameRow->addWidget(BitBtn2);
    consultant->addLayout(nameRow, 1);
    grid->addLayout(consultant, row++, 1);

    label(QStringLiteral("Объем"));
    PV = new CalcEdit(frame);
    PV->setObjectName(QStringLiteral("PV"));
    PV->setDisplayFormat(Currency::Format::Whole);
    PV->setFixedWidth(130);
    grid->addWidget(PV, row++, 1, Qt::AlignLeft);

    label(QStringLiteral("Вознаграждение"));
    auto *last = new QHBoxLayout;
    Grand = new CalcEdit(frame);
    Grand->setObjectName(QStringLiteral("Grand"));
    Grand->setDisplayFormat(Currency::Format::Whole);
    Grand->setFixedWidth(130);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton),
                              QStringLiteral("Ввести"), frame);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Enter belongs to the consultant look-up; only a click or Space on the button confirms.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    structureButton = new QPushButton(style()->standardIcon(QStyle::SP_DirLinkIcon),
                                      QStringLiteral("Структура…"), frame);
    structureButton->setObjectName(QStringLiteral("structureButton"));
    structureButton->setAutoDefault(false);
    structureButton->setVisible(false);  // until there is a structure window to show
    last->addWidget(Grand);
    last->addStretch(1);
    last->addWidget(structureButton);
    last->addWidget(BitBtn1);
    grid->addLayout(last, row++, 1);
    // The row after the last one takes the spare height, which keeps the fields at the top.
    grid->setRowStretch(row, 1);

    // Tab goes from Объем to "Ввести" and the "..." button before Вознаграждение. The CalcEdits
    // are chained through their inner line edits, which take the focus.
    setTabOrder(IDKlient, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, IDKlientTop);
    setTabOrder(IDKlientTop, Edit7);
    setTabOrder(Edit7, PV->lineEdit());
    setTabOrder(PV->lineEdit(), BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, Grand->lineEdit());
    setTabOrder(Grand->lineEdit(), structureButton);

    // Only returnPressed runs the look-up. Editing the code alone leaves the name and its colour
    // as they were.
    connect(IDKlientTop, &QLineEdit::returnPressed, this, &TFSprInsEdit::IDKlientTopKeyPress);
    connect(BitBtn2, &QPushButton::clicked, this, &TFSprInsEdit::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFSprInsEdit::BitBtn1Click);
    connect(structureButton, &QPushButton::clicked, this, &TFSprInsEdit::structureClick);
    // The card starts with an empty name in black and m_found true.
    setConsultantName(QString(), true);
}

TFSprInsEdit::~TFSprInsEdit() = default;

void TFSprInsEdit::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    // The code field gets the focus on every showing, not only on the first.
    IDKlient->setFocus();
}

void TFSprInsEdit::setStructureWindow(TFStructure *structure)
{
    m_structure = structure;
    // Without a structure window the button stays hidden, so structureClick is normally reached
    // only when m_structure is set.
    structureButton->setVisible(structure != nullptr);
}

void TFSprInsEdit::structureClick()
{
    if (!m_structure)
        return;
    // Passes the code field's value as read, so an empty code reaches the structure window as no
    // value.
    m_structure->showClient(IDKlient->value());
}

void TFSprInsEdit::setConsultantName(const QString &text, bool found)
{
    m_found = found;
    Edit7->setText(text);
    QPalette pal = Edit7->palette();
    // Red marks the not-found text only; an emptied field types in black.
    pal.setColor(QPalette::Text, found || text.isEmpty() ? QColor(Qt::black) : QColor(Qt::red));
    Edit7->setPalette(pal);
}

void TFSprInsEdit::setCard(const ClientCard &card)
{
    IDKlient->setValue(card.code);
    Edit2->setText(card.name);
    Edit3->setText(card.address);
    Edit4->setText(card.passport);
    Edit5->setText(card.info);
    IDKlientTop->setValue(card.consultant);
    setConsultantName(card.consultantName, card.consultantFound);
    PV->setValue(card.volume);
    Grand->setValue(card.reward);
}

// Reads every field back. An empty consultant code stays without a value, while an empty client
// code becomes 0.
ClientCard TFSprInsEdit::card() const
{
    ClientCard card;
    card.code = IDKlient->value().value_or(0); // an empty number field reads as 0
    card.name = Edit2->text();
    card.address = Edit3->text();
    card.passport = Edit4->text();
    card.info = Edit5->text();
    card.consultant = IDKlientTop->value();
    card.consultantName = Edit7->text();
    card.consultantFound = m_found;
    card.volume = PV->value();
    card.reward = Grand->value();
    return card;
}

bool TFSprInsEdit::execCard(ClientCard &card)
{
    setCard(card);
    // The card is read back even on cancel, so the caller's card always holds what the fields
    // showed. Only the return value tells a confirmed card from a dismissed one.
    const bool confirmed = ModalRun::exec(this) == QDialog::Accepted;
    card = this->card();
    return confirmed;
}

void TFSprInsEdit::IDKlientTopKeyPress()
{
    // Without the data module there is no database to ask, so Enter does nothing.
    if (!DMN)
        return;
    try {
        // An empty consultant code is looked up as 0. The result's text and found flag replace the
        // name and its colour.
        const ConsultantLookup found = ClientDirectory::lookupConsultant(
            DMN->db(), IDKlientTop->value().value_or(0));
        setConsultantName(found.text, found.found);
    } catch (const std::exception &e) {
        reportError(e);
    }
}

// Reopens the second list so the picker shows current rows. When the second list has no sort of
// its own, it is sorted as the first list is. The chosen code and name are then copied into the
// card.
void TFSprInsEdit::BitBtn2Click()
{
    if (!DMN)
        return;
    // top is the second client list, over which the "..." picker runs.
    Dataset *top = DMN->ADOTSprKlientTOP;
    try {
        // A fresh copy of the table, in the order the directory chose (the second list is
        // closed until its first use, and then only its own sort is known).
        const Dataset *order = top->sortField().isEmpty() ? DMN->ADOTSprKlient : top;
        const QString sortField = order->sortField();
        const bool ascending = order->sortAscending();
        // Closing and reopening drops the sort, so the sort is read beforehand and set again
        // afterwards.
        top->close();
        top->open();
        if (!sortField.isEmpty())
            top->setSort(sortField, ascending);
    } catch (const std::exception &e) {
        reportError(e);
        // A failed refresh ends here, without showing the picker.
        return;
    }
    if (!m_picker) {
        // Created once, with this card as parent, and reused on later clicks.
        m_picker = new TFSprKlient(top, DMN->ADOTSprKlient,
                                   TFSprKlient::Role::ConsultantPicker, this);
        m_picker->setObjectName(QStringLiteral("FSprKlientTOP"));
    }
    // A cancelled pick, or an accepted one with no current row, leaves the consultant fields
    // unchanged.
    if (!m_picker->pick() || top->currentRow() < 0)
        return;
    IDKlientTop->setValue(top->integer(QStringLiteral("IDKlient")));
    // A name taken from the list is shown as found, in black.
    setConsultantName(top->text(QStringLiteral("KlienteName")), true);
}

void TFSprInsEdit::BitBtn1Click()
{
    // A code the directory could not store is refused here, with the card still open.
    const std::pair<WholeNumberEdit *, const char *> codes[] = {{IDKlient, "Код"},
                                                                {IDKlientTop, "Консультант"}};
    for (const auto &[field, title] : codes) {
        try {
            // Each field is checked under its caption, Код before Консультант. The first
            // LirvenaError stops the loop with that field focused and its text selected.
            field->code(QString::fromUtf8(title));
        } catch (const LirvenaError &e) {
            Prompter::instance().warn(e.message());
            field->setFocus();
            field->selectAll();
            return;
        }
    }
    // Reached only when neither code threw.
    accept();
}
