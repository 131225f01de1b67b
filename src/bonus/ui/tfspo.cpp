/*
 * Builds the documents dialog and sends the chosen document to the report module. Each radio
 * button's id is its index in kDocuments, and that id drives both RadioGroup2Click, which enables
 * the period fields only for ids 3 and 4, and BitBtn1Click, which picks the report call. Each
 * showing of the window resets the choice to the first document and gives it focus. A period
 * document runs only after checkBound has accepted both dates, start first.
 */
#include "tfspo.h"

#include "ui/dateedit.h"

#include "core/prompter.h"
#include "report/freport.h"
#include "ui/windowplacement.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The order matters: the loop below reads exactly five entries by index, and the switch in
// BitBtn1Click maps the same indexes to report calls.
const char *const kDocuments[] = {"Ведомость личной выработки (склад)",
                                  "Ведомость распределения выработки (%)",
                                  "Ведомость вознаграждений (выплаты)",
                                  "Анализ рентабельности предприятия",
                                  "Уровень продаж в динамике "};

// An empty bound is told rather than producing a report of nothing; so is one that is
// not a real date (31.02). Returns false after the message.
bool checkBound(DateEdit *edit, const QString &which)
{
    // Emptiness is tested first, so an empty field never reaches the date check and gets the
    // shorter message.
    QString problem;
    if (edit->isEmpty())
        problem = QStringLiteral("Укажите %1 периода.").arg(which);
    else if (!edit->date().isValid())
        problem = QStringLiteral("Неверная дата «%1»: укажите %2 периода в виде ДД.ММ.ГГГГ.")
                      .arg(edit->text(), which);
    if (problem.isEmpty())
        return true;
    // Focus and selection go to the faulty field, so the user can retype it at once.
    Prompter::instance().warn(problem);
    edit->setFocus();
    edit->lineEdit()->selectAll();
    return false;
}

} // namespace

TFSPO::TFSPO(QWidget *parent)
    : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Документы"));
    // Only a close box in the title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    RadioGroup2 = new QGroupBox(this);
    auto *radios = new QVBoxLayout(RadioGroup2);
    m_choice = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        auto *b = new QRadioButton(QString::fromUtf8(kDocuments[i]), RadioGroup2);
        // The id is the loop index, which itemIndex reads back through checkedId; with no button
        // checked it is -1.
        m_choice->addButton(b, i);
        radios->addWidget(b);
    }
    layout->addWidget(RadioGroup2);

    auto *period = new QHBoxLayout;
    m_fromLabel = new QLabel(QStringLiteral("C"), this);
    LS = new DateEdit(this);
    m_fromLabel->setBuddy(LS->lineEdit());
    m_toLabel = new QLabel(QStringLiteral("ПО"), this);
    LPO = new DateEdit(this);
    m_toLabel->setBuddy(LPO->lineEdit());
    period->addWidget(m_fromLabel);
    period->addWidget(LS);
    period->addSpacing(12);
    period->addWidget(m_toLabel);
    period->addWidget(LPO);
    period->addStretch();
    layout->addLayout(period);

    BitBtn1 = new QPushButton(QStringLiteral("Документ"), this);
    BitBtn1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_choice->button(0), LS->lineEdit());
    setTabOrder(LS->lineEdit(), LPO->lineEdit());
    setTabOrder(LPO->lineEdit(), BitBtn1);

    // idToggled fires for the button turned off as well as the one turned on; filtering on `on`
    // runs the handler once per change.
    connect(m_choice, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            RadioGroup2Click();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &TFSPO::BitBtn1Click);
    setItemIndex(0);
    RadioGroup2Click();
}

int TFSPO::itemIndex() const
{
    return m_choice->checkedId();
}

void TFSPO::setItemIndex(int index)
{
    // An index with no button, such as -1 or 5, changes nothing.
    if (QAbstractButton *b = m_choice->button(index))
        b->setChecked(true);
}

void TFSPO::showEvent(QShowEvent *event)
{
    LirvenaDialog::showEvent(event);
    FormShow();
}

void TFSPO::FormShow()
{
    // If the first button is already checked, setChecked emits no signal, so the explicit
    // RadioGroup2Click keeps the date fields in step.
    setItemIndex(0);
    RadioGroup2Click();
    m_choice->button(0)->setFocus();
}

void TFSPO::RadioGroup2Click()
{
    // Ids 3 and 4 are the period documents; with no choice (-1) the fields stay disabled.
    const bool period = itemIndex() >= 3;
    for (QWidget *w : {static_cast<QWidget *>(LS), static_cast<QWidget *>(LPO),
                       static_cast<QWidget *>(m_fromLabel), static_cast<QWidget *>(m_toLabel)})
        w->setEnabled(period);
}

void TFSPO::BitBtn1Click()
{
    // Without the report module the button does nothing and shows no message.
    if (!FReport)
        return;
    switch (itemIndex()) {
    case 0: FReport->OnRVedLinePV(); break;
    case 1: FReport->OnRVedPV(); break;
    case 2: FReport->OnRVedGrand(); break;
    case 3:
    case 4:
        // Short-circuit order: a bad start date stops before the end date is checked, so only one
        // message appears.
        if (!checkBound(LS, QStringLiteral("начало")) || !checkBound(LPO, QStringLiteral("конец")))
            return;
        if (itemIndex() == 3)
            FReport->OnRAnalizRent(LS->date(), LPO->date());
        else
            FReport->OnRChart(LS->date(), LPO->date());
        break;
    default: break;
    }
}
