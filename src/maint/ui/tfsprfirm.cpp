/*
 * Builds the organisation window as one line edit per Firm column, each named after its column so
 * that edit() finds it again by that name. load() fills the boxes from the dataset's first row and
 * records in m_shown what each box showed. BitBtn1Click() compares the boxes with that record and
 * writes only the columns that differ. It edits the first row, or appends one when the table is
 * empty. shownAnew() reloads on each fresh showing, and queryClose() drops a row still left in
 * editing, so typed text survives only until the window is next shown anew.
 */
#include "tfsprfirm.h"
#include "core/error.h"
#include "core/prompter.h"
#include "db/dataset.h"
#include "ui/windowplacement.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Column names of the Firm row, which are also the object names of the boxes. load() and
// BitBtn1Click() both walk this list and use edit() without a null check, so every name here needs
// a box created under the same name.
const char *const kColumns[] = {"INN", "KPP", "RS", "Name", "Adress",
                                "Bank", "Bik", "KS", "FIORuk", "FIOBuh"};

} // namespace

TFSprFirm::TFSprFirm(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Данные организации"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(this);
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(panel);
    auto *grid = new QGridLayout(panel);
    // The object name, not the variable, links a box to its column: edit() looks boxes up by it,
    // including those placed inside the bank group box.
    const auto box = [](const char *column, QWidget *owner) {
        auto *e = new QLineEdit(owner);
        e->setObjectName(QString::fromLatin1(column));
        return e;
    };
    // Stacks a caption over its box in a widget with no margins, so the captions and boxes of
    // neighbouring grid cells line up.
    const auto labelled = [](const char *label, QLineEdit *e, QWidget *owner) {
        auto *w = new QWidget(owner);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto *caption = new QLabel(QString::fromUtf8(label), w);
        caption->setBuddy(e);
        l->addWidget(caption);
        l->addWidget(e);
        return w;
    };
    auto *inn = box("INN", panel);
    inn->setEnabled(false); // the taxpayer number is not changed here
    grid->addWidget(labelled("ИНН", inn, panel), 0, 0);
    grid->addWidget(labelled("КПП", box("KPP", panel), panel), 0, 1);
    auto *rs = box("RS", panel);
    grid->addWidget(labelled("Р/с", rs, panel), 0, 2);
    // An account number has twenty digits; its box shows them all.
    const auto fitDigits = [](QLineEdit *e, int digits) {
        // The width of `digits` zeros plus 16 pixels for the frame and padding. With zeros 7
        // pixels wide, 20 digits give 140 + 16 = 156 pixels.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(digits, u'0')) + 16);
    };
    fitDigits(rs, 20);
    // Spare width is shared between the three top columns in the ratio 12:9:20, so the account
    // column grows the most.
    grid->setColumnStretch(0, 12);
    grid->setColumnStretch(1, 9);
    grid->setColumnStretch(2, 20);
    grid->addWidget(labelled("Наименование организации", box("Name", panel), panel), 1, 0, 1, 3);
    grid->addWidget(labelled("Адрес организации", box("Adress", panel), panel), 2, 0, 1, 3);
    auto *bank = new QGroupBox(QStringLiteral("Банк"), panel);
    auto *bankGrid = new QGridLayout(bank);
    bankGrid->addWidget(labelled("Наименование банка", box("Bank", bank), bank), 0, 0, 1, 2);
    bankGrid->addWidget(labelled("Бик", box("Bik", bank), bank), 1, 0);
    auto *ks = box("KS", bank);
    fitDigits(ks, 20);
    bankGrid->addWidget(labelled("К/с", ks, bank), 1, 1);
    grid->addWidget(bank, 3, 0, 1, 3);
    auto *people = new QHBoxLayout;
    people->addWidget(labelled("ФИО руководителя", box("FIORuk", panel), panel));
    people->addWidget(labelled("ФИО бухгалтера", box("FIOBuh", panel), panel));
    grid->addLayout(people, 4, 0, 1, 3);
    BitBtn1 = new QPushButton(QStringLiteral("Сохранить"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Enter in any box saves, as the window's one button; Esc leaves without saving.
    BitBtn1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    grid->addLayout(buttons, 5, 0, 1, 3);
    connect(BitBtn1, &QPushButton::clicked, this, &TFSprFirm::BitBtn1Click);
    // The width is fixed at 468. The height is 364, or the layout's hint when that is taller, so a
    // larger font does not clip the bottom rows.
    setFixedSize(468, std::max(364, sizeHint().height()));
}

QLineEdit *TFSprFirm::edit(const QString &column) const
{
    // findChild searches all descendants, so boxes inside the bank group box are found too. An
    // unknown column gives null.
    return findChild<QLineEdit *>(column);
}

void TFSprFirm::shownAnew()
{
    // Restored from minimised, the boxes keep what was typed.
    load();
}

void TFSprFirm::load()
{
    // Whatever was typed and not saved last time is gone: the boxes show the stored row, as
    // it is now, since another program may have changed it.
    if (m_firm && m_firm->isOpen()) {
        // A row left in editing or inserting is cancelled first, so the requery starts from
        // browsing and no unposted values come back into the boxes.
        if (m_firm->state() != Dataset::State::Browse)
            m_firm->cancel();
        try {
            m_firm->requery();
        } catch (const LirvenaError &e) {
            Prompter::instance().error(e.message());
        }
    }
    // With no open dataset or no row, every box is emptied and m_shown holds empty strings, so a
    // later save appends a row carrying each non-empty box.
    const bool have = m_firm && m_firm->isOpen() && !m_firm->isEmpty();
    if (have)
        m_firm->first();
    // m_shown is taken from the boxes after they are set, so BitBtn1Click compares against exactly
    // the text the user was shown.
    m_shown.clear();
    for (const char *c : kColumns) {
        const QString column = QString::fromLatin1(c);
        edit(column)->setText(have ? m_firm->text(column) : QString());
        m_shown[column] = edit(column)->text();
    }
}

void TFSprFirm::BitBtn1Click()
{
    if (!m_firm || !m_firm->isOpen()) {
        Prompter::instance().error(QStringLiteral("Нет соединения с базой данных"));
        return;
    }
    // INN is left out because its box is disabled. For example, if only the bank name was retyped,
    // changed holds just "Bank" and only that field is written.
    QList<QString> changed;
    for (const char *c : kColumns) {
        const QString column = QString::fromLatin1(c);
        if (column != QLatin1String("INN") && edit(column)->text() != m_shown.value(column))
            changed << column;
    }
    try {
        // Each save writes afresh what differs from what was shown.
        if (m_firm->state() != Dataset::State::Browse)
            m_firm->cancel();
        // When nothing differs, nothing is written, but the window still closes and saved() is
        // still emitted.
        if (!changed.isEmpty()) {
            // The first row is the same row that load() showed.
            if (m_firm->isEmpty()) {
                m_firm->append();
            } else {
                m_firm->first();
                m_firm->edit();
            }
            for (const QString &column : changed)
                m_firm->setValue(column, edit(column)->text());
            m_firm->post();
        }
    } catch (const LirvenaError &e) {
        // When the post is refused, the row stays in editing and m_shown is left as it was.
        // queryClose() or the next load() cancels that row.
        Prompter::instance().error(e.message());
        return;
    }
    // m_shown is updated only after a successful post, so a second save with no further typing
    // finds nothing changed.
    for (const QString &column : changed)
        m_shown[column] = edit(column)->text();
    // The window is closed before saved() is emitted, so listeners reread the row with the dialog
    // already gone.
    accept();
    Q_EMIT saved();
}

void TFSprFirm::contextMenuEvent(QContextMenuEvent *event)
{
    // The boxes have their own menu (cut, copy, paste); only the background reaches here.
    if (!m_aboutMenu) {
        // Without an about menu, the event goes to QDialog's default handling.
        QDialog::contextMenuEvent(event);
        return;
    }
    m_aboutMenu->exec(event->globalPos());
}

bool TFSprFirm::queryClose()
{
    // A row left in editing by a refused save would hold what was typed; drop it.
    if (m_firm && m_firm->isOpen() && m_firm->state() != Dataset::State::Browse)
        m_firm->cancel();
    // Closing is never refused. Unsaved text is simply lost, because the next fresh showing
    // reloads the boxes.
    return true;
}
