/*
 * Builds the settings dialog over a Config dataset handed in through setDataset. FormShow rereads
 * the first row, fills the boxes and records in m_shown what they showed. FormClose compares each
 * box with m_shown and writes only the differing fields, appending the row when the table is
 * empty. The seven money edits are found by object name through kMoneyFields, whose order also
 * indexes m_shown.money. shownAnew and queryClose send every show and every close through these
 * two methods.
 */
#include "tfoptions.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "db/dataset.h"
#include "ui/numberedit.h"
#include "ui/windowplacement.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The object name is the field name, which is what findChild looks up later. With calculator set,
// the edit shows two decimals and a visible calculator button; without it, whole numbers and no
// button.
CalcEdit *numberBox(QWidget *parent, const char *name, bool calculator)
{
    auto *e = new CalcEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(calculator ? Currency::Format::Fixed2 : Currency::Format::Whole);
    e->calculatorButton()->setVisible(calculator);
    return e;
}

// Each name must equal an object name given through numberBox, and its position is its index into
// Shown::money.
constexpr const char *kMoneyFields[] = {"Kval1Stav", "Kva2Stav", "ProcMain", "ProcOf1Level",
                                        "ProcOf2Level", "ProcOf3Level", "RasxFirm"};
// Shown::money has seven slots; a new money field means growing both.
static_assert(std::size(kMoneyFields) == 7, "one shown value per money field");

} // namespace

TFOptions::TFOptions(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Настройки программы"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    auto *page = new QWidget(PageControl1);
    PageControl1->addTab(page, QStringLiteral("Общие"));
    auto *pageLayout = new QVBoxLayout(page);

    auto *levels = new QGroupBox(QStringLiteral("Данные квалификаций клиентов"), page);
    auto *grid = new QGridLayout(levels);
    Kval1 = new QLineEdit(levels);
    Kval1->setObjectName(QStringLiteral("Kval1"));
    Kval2 = new QLineEdit(levels);
    Kval2->setObjectName(QStringLiteral("Kval2"));
    Kval1Stav = numberBox(levels, "Kval1Stav", true);
    Kva2Stav = numberBox(levels, "Kva2Stav", true);
    grid->addWidget(Kval1, 0, 0);
    grid->addWidget(Kval1Stav, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("2 ур."), levels), 0, 2);
    grid->addWidget(Kval2, 1, 0);
    grid->addWidget(Kva2Stav, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("3 ур."), levels), 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Created hidden and never put into a layout. They carry the stored levels between FormShow
    // and FormClose.
    Level1 = new QSpinBox(levels);
    Level2 = new QSpinBox(levels);
    for (QSpinBox *s : {Level1, Level2}) {
        // Any value set into them is kept within 1 to 3.
        s->setRange(1, 3);
        s->setValue(1);
        s->hide();
    }
    Level1->setObjectName(QStringLiteral("Level1"));
    Level2->setObjectName(QStringLiteral("Level2"));
    pageLayout->addWidget(levels);

    auto *lower = new QHBoxLayout;
    auto *percents = new QGroupBox(QStringLiteral("Данные по выплачиваемым процентам"), page);
    auto *pgrid = new QGridLayout(percents);
    ProcMain = numberBox(percents, "ProcMain", false);
    ProcOf1Level = numberBox(percents, "ProcOf1Level", false);
    ProcOf2Level = numberBox(percents, "ProcOf2Level", false);
    ProcOf3Level = numberBox(percents, "ProcOf3Level", false);
    int row = 0;
    // Each call puts a label and its edit on the next row. row is shared with the separator line,
    // which takes a row of its own.
    const auto add = [&](const char *label, CalcEdit *edit) {
        pgrid->addWidget(new QLabel(QString::fromUtf8(label), percents), row, 0);
        pgrid->addWidget(edit, row++, 1);
    };
    add("% С собственного объема", ProcMain);
    auto *line = new QFrame(percents);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    pgrid->addWidget(line, row++, 0, 1, 2);
    add("% С 1-го уровня", ProcOf1Level);
    add("% С 2-го уровня", ProcOf2Level);
    add("% С 3-го уровня", ProcOf3Level);
    lower->addWidget(percents, 1);

    auto *overheads = new QVBoxLayout;
    auto *label = new QLabel(QStringLiteral("Накладные расходы"), page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFixedWidth(90);
    RasxFirm = numberBox(page, "RasxFirm", false);
    RasxFirm->setFixedWidth(90);
    overheads->addWidget(label);
    overheads->addWidget(RasxFirm);
    overheads->addStretch();
    lower->addLayout(overheads);
    pageLayout->addLayout(lower);
    pageLayout->addStretch();

    layout->addWidget(PageControl1, 1);
    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    layout->addWidget(status);
    // Width fixed at 415; the height is the layout's own.
    resize(415, sizeHint().height());
}

void TFOptions::shownAnew()
{
    // Restored from minimised, the boxes keep what was typed, to be saved on closing.
    FormShow();
}

void TFOptions::FormShow()
{
    PageControl1->setCurrentIndex(0);
    if (m_config && m_config->isOpen()) {
        // What was typed and refused last time is gone; another program may have changed
        // the row since it was read.
        if (m_config->state() != Dataset::State::Browse)
            m_config->cancel();
        // A failed requery is reported, and the boxes are then filled from whatever the dataset
        // still holds.
        try {
            m_config->requery();
        } catch (const LirvenaError &e) {
            Prompter::instance().error(e.message());
        }
    }
    // have is false with no dataset, a closed one or no rows. Every box is then cleared, and every
    // shown value is empty.
    const bool have = m_config && m_config->isOpen() && !m_config->isEmpty();
    if (have)
        m_config->first();
    const auto text = [&](const char *f) {
        return have ? m_config->text(QString::fromLatin1(f)) : QString();
    };
    // A null field gives an empty value rather than zero, so FormClose writes NULL back for an
    // emptied box.
    const auto money = [&](const char *f) -> std::optional<Currency> {
        if (!have || m_config->isNull(QString::fromLatin1(f)))
            return std::nullopt;
        return m_config->currency(QString::fromLatin1(f));
    };
    const auto stored = [&](const char *f) -> std::optional<qint64> {
        if (!have || m_config->isNull(QString::fromLatin1(f)))
            return std::nullopt;
        return m_config->integer(QString::fromLatin1(f));
    };
    Kval1->setText(text("Kval1"));
    Kval2->setText(text("Kval2"));
    // Filled from the boxes after they are set, not from the row, so it holds exactly what the
    // edits show.
    m_shown = Shown();
    m_shown.kval1 = Kval1->text();
    m_shown.kval2 = Kval2->text();
    int i = 0;
    for (const char *f : kMoneyFields) {
        // Every name in kMoneyFields must match an edit's object name, since the result is used
        // without a null check.
        CalcEdit *edit = findChild<CalcEdit *>(QString::fromLatin1(f));
        edit->setValue(money(f));
        m_shown.money[i++] = edit->value();
    }
    // The levels are kept as stored, null or out of range. The boxes show the clamped value, so
    // FormClose finds the difference.
    m_shown.level1 = stored("Level1");
    m_shown.level2 = stored("Level2");
    // The levels the calculation knows are 1 to 3; an empty value reads as 0, so becomes 1.
    Level1->setValue(int(std::clamp<qint64>(m_shown.level1.value_or(0), 1, 3)));
    Level2->setValue(int(std::clamp<qint64>(m_shown.level2.value_or(0), 1, 3)));
}

bool TFOptions::FormClose()
{
    // With no open dataset there is nothing to save, and closing goes ahead.
    if (!m_config || !m_config->isOpen())
        return true;
    // Field and new-value pairs. An emptied money box is written as a null QVariant.
    QList<std::pair<QString, QVariant>> changes;
    if (Kval1->text() != m_shown.kval1)
        changes.append({QStringLiteral("Kval1"), Kval1->text()});
    if (Kval2->text() != m_shown.kval2)
        changes.append({QStringLiteral("Kval2"), Kval2->text()});
    int i = 0;
    for (const char *f : kMoneyFields) {
        const auto v = findChild<CalcEdit *>(QString::fromLatin1(f))->value();
        if (v != m_shown.money[i++])
            changes.append({QString::fromLatin1(f), v ? QVariant::fromValue(*v) : QVariant()});
    }
    // A level outside 1..3 was shown brought into range; that is written too.
    if (m_shown.level1 != qint64(Level1->value()))
        changes.append({QStringLiteral("Level1"), Level1->value()});
    if (m_shown.level2 != qint64(Level2->value()))
        changes.append({QStringLiteral("Level2"), Level2->value()});

    try {
        // Each close writes afresh what differs from what was shown.
        if (m_config->state() != Dataset::State::Browse)
            m_config->cancel();
        // With nothing changed, the window closes without touching the row.
        if (changes.isEmpty())
            return true;
        // While writes are refused, the changes are dropped with a warning and the window still
        // closes. m_shown keeps the old values.
        if (LongOperation::writesRefused()) {
            // The window cannot wait here: the operation goes on only once it is closed.
            Prompter::instance().warn(LongOperation::busyMessage());
            return true;
        }
        // An empty table gets its first row; otherwise the first row, the one FormShow read, is
        // edited.
        if (m_config->isEmpty()) {
            m_config->append();
        } else {
            m_config->first();
            m_config->edit();
        }
        for (const auto &[field, value] : changes)
            m_config->setValue(field, value);
        // If post throws, the error is shown and false keeps the window open. The row is left in
        // edit state until the next FormShow or FormClose cancels it.
        m_config->post();
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    // What was written is what the row holds now: a second close writes nothing again.
    m_shown.kval1 = Kval1->text();
    m_shown.kval2 = Kval2->text();
    i = 0;
    for (const char *f : kMoneyFields)
        m_shown.money[i++] = findChild<CalcEdit *>(QString::fromLatin1(f))->value();
    // Taken from the boxes, which now equal what was written.
    m_shown.level1 = Level1->value();
    m_shown.level2 = Level2->value();
    return true;
}

bool TFOptions::queryClose()
{
    // Every way of closing saves; a refused value keeps the window open to be corrected.
    return FormClose();
}
