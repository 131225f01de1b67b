/*
 * Implements three input widgets. A whole-number line edit strips its grouping blanks whenever it
 * reads its text or gains focus, and regroups when it loses focus. A calculator popup keeps a
 * running total, a waiting operator and the digits being typed. A decimal edit pairs a line edit
 * with that popup: it holds its value as a Currency, swaps between exact and formatted text as the
 * inner edit gains and loses focus, and takes the popup's accepted result as its new value.
 */
#include "numberedit.h"
#include "russiantexts.h"

#include "core/codes.h"
#include "core/error.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>

namespace {

// The default locale's decimal point, used both to show values and as the calculator's separator
// key; a comma when the locale gives none.
QChar decimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u',') : point.front();
}

} // namespace

// ---- WholeNumberEdit -------------------------------------------------------------------------

WholeNumberEdit::WholeNumberEdit(QWidget *parent) : QLineEdit(parent)
{
    // Codes and document numbers: the digits 0-9 only (a Unicode digit class would take other
    // scripts' digits too), and room for one digit too many and a minus, so that a value
    // beyond the range is refused with a message naming the field rather than cut.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString WholeNumberEdit::digits() const
{
    // The grouping blanks are the display's own; typing lets none in.
    if (!m_grouped)
        return text();
    // Blanks are removed wherever they stand, so "12 345" reads as "12345".
    QString t = text();
    t.remove(u' ');
    return t;
}

std::optional<qint64> WholeNumberEdit::value() const
{
    const QString t = digits().trimmed();
    // The local named digits is the offset where digits start, 1 after a leading minus: "-123"
    // gives offset 1 and three digits, and a lone "-" has size equal to the offset, so no value.
    const qsizetype digits = t.startsWith(u'-') ? 1 : 0;
    // Eighteen digits always fit in qint64, whose maximum has nineteen, so toLongLong cannot
    // overflow on what passes here.
    if (t.size() == digits || t.size() - digits > 18)
        return std::nullopt;
    // Only ASCII 0-9 pass, so an inner blank or another script's digit gives no value.
    for (qsizetype i = digits; i < t.size(); ++i)
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return std::nullopt;
    return t.toLongLong();
}

std::optional<qint64> WholeNumberEdit::code(const QString &title) const
{
    if (digits().trimmed().isEmpty())
        return std::nullopt;
    // Codes::parse decides what a code is; its nullopt becomes an error naming the field.
    const std::optional<qint64> v = Codes::parse(digits());
    if (!v)
        throw LirvenaError(Codes::refusal(title));
    return v;
}

void WholeNumberEdit::setValue(std::optional<qint64> value)
{
    // The text goes in plain; showGrouped regroups it only when grouping is on and the field has
    // no focus.
    setText(value ? QString::number(*value) : QString());
    showGrouped();
}

void WholeNumberEdit::setGroupedDisplay(bool grouped)
{
    if (m_grouped == grouped)
        return;
    // Read before the flag changes, since digits() strips blanks only while grouping is on.
    const QString plain = digits();
    m_grouped = grouped;
    setText(plain);
    showGrouped();
}

void WholeNumberEdit::showGrouped()
{
    if (!m_grouped || hasFocus())
        return;
    // Only a number shows grouped; anything else stays as typed, to be refused by name.
    if (const std::optional<qint64> v = value())
        setText(Codes::grouped(*v));
}

void WholeNumberEdit::focusInEvent(QFocusEvent *event)
{
    if (m_grouped)
        setText(digits()); // before the base selects it all on a tab
    QLineEdit::focusInEvent(event);
}

void WholeNumberEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A focus lost to a menu or a popup keeps the edit going.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::MenuBarFocusReason)
        showGrouped();
}

// ---- CalculatorPopup -------------------------------------------------------------------------

CalculatorPopup::CalculatorPopup(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    // The display never takes focus, so keys keep reaching the popup's keyPressEvent.
    m_display = new QLineEdit(this);
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_display->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_display, 0, 0, 1, 4);

    // The key shows the locale's own mark; press() takes either a comma or a point for it.
    const QString sep(decimalSeparator());
    const QStringList keys = {QStringLiteral("C"), QStringLiteral("<"), QStringLiteral("±"),
                              QStringLiteral("/"), QStringLiteral("7"), QStringLiteral("8"),
                              QStringLiteral("9"), QStringLiteral("*"), QStringLiteral("4"),
                              QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("-"),
                              QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("+"), QStringLiteral("0"), sep,
                              QStringLiteral("="), RussianTexts::ok()};
    // Twenty keys fill five rows of four under the display: key i goes to row 1 + i/4, column i%4,
    // so the separator (index 17) lands in row 5, column 1.
    for (int i = 0; i < keys.size(); ++i) {
        auto *b = new QPushButton(keys[i], this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(32, 24);
        b->setAutoDefault(false);
        grid->addWidget(b, 1 + i / 4, i % 4);
        const QString key = keys[i];
        connect(b, &QPushButton::clicked, this, [this, key] {
            // OK hands the result over; every other button is fed to press() by its first
            // character.
            if (key == RussianTexts::ok())
                accept();
            else
                press(key.front());
        });
    }
}

void CalculatorPopup::start(std::optional<Currency> value)
{
    // Clears the typed entry, the waiting operation and any error, and shows the given value, or a
    // default Currency when none.
    m_entry.clear();
    m_pending = QChar();
    m_error = false;
    m_accumulator = value.value_or(Currency());
    showValue(m_accumulator);
}

QString CalculatorPopup::displayText() const
{
    return m_display->text();
}

std::optional<Currency> CalculatorPopup::result() const
{
    if (m_error)
        return std::nullopt;
    // Digits still being typed come before the accumulator: after "5 + 3" with no "=", the result
    // is 3, not 8.
    if (!m_entry.isEmpty())
        return Currency::parse(m_entry);
    return m_accumulator.value_or(Currency());
}

void CalculatorPopup::showValue(const std::optional<Currency> &value)
{
    m_display->setText(value ? value->toString(Currency::Format::General, decimalSeparator())
                             : QStringLiteral("Ошибка"));
}

void CalculatorPopup::applyPending()
{
    // The typed digits are used up even when they do not parse; the accumulator and waiting
    // operation then stay as they were.
    const std::optional<Currency> right = Currency::parse(m_entry);
    m_entry.clear();
    if (!right)
        return;
    // With no operation waiting, or no left operand, the typed number simply becomes the
    // accumulator; this is how the first number of a sum is taken.
    if (m_pending.isNull() || !m_accumulator) {
        m_accumulator = right;
        return;
    }
    try {
        const Currency left = *m_accumulator;
        switch (m_pending.unicode()) {
        case u'+': m_accumulator = left + *right; break;
        case u'-': m_accumulator = left - *right; break;
        case u'*': m_accumulator = left * *right; break;
        case u'/': m_accumulator = left / *right; break;
        default: m_accumulator = right; break;
        }
    } catch (const LirvenaError &) {
        // Overflow or division by zero: the display says so until "C".
        m_error = true;
        m_accumulator.reset();
    }
}

void CalculatorPopup::press(QChar key)
{
    // C works even after an error and is the only key that clears one; Delete is mapped to it.
    if (key == u'C') {
        start(Currency());
        return;
    }
    if (m_error)
        return;
    if (key >= u'0' && key <= u'9') {
        // Digits past nineteen characters are dropped, but the display still refreshes.
        if (m_entry.size() < 19)
            m_entry += key;
        m_display->setText(m_entry);
    } else if (key == u',' || key == u'.') {
        // A second separator is ignored, and a leading one gets a zero: "," gives "0," and "-"
        // then "," gives "-0," where the locale's mark is a comma.
        if (!m_entry.contains(decimalSeparator())) {
            if (m_entry.isEmpty() || m_entry == QLatin1String("-"))
                m_entry += u'0';
            m_entry += decimalSeparator();
        }
        m_display->setText(m_entry);
    } else if (key == u'<') {
        // Back space on an empty entry changes nothing, and the display then reads 0.
        m_entry.chop(1);
        m_display->setText(m_entry.isEmpty() ? QStringLiteral("0") : m_entry);
    } else if (key == QChar(0x00B1)) {
        // With no digits typed, the sign of the accumulator flips instead, which is how a result
        // is negated after "=".
        if (!m_entry.isEmpty()) {
            m_entry = m_entry.startsWith(u'-') ? m_entry.mid(1) : u'-' + m_entry;
            m_display->setText(m_entry);
        } else if (m_accumulator) {
            m_accumulator = -*m_accumulator;
            showValue(m_accumulator);
        }
    } else if (key == u'+' || key == u'-' || key == u'*' || key == u'/' || key == u'=') {
        // With no digits typed the operator just replaces the waiting one: "5 + -" keeps 5 and
        // leaves "-" waiting.
        if (!m_entry.isEmpty())
            applyPending();
        // After "=" nothing waits, so the next number typed starts a new accumulator.
        m_pending = key == u'=' ? QChar() : key;
        showValue(m_error ? std::nullopt : m_accumulator);
    }
}

void CalculatorPopup::accept()
{
    // A typed operand is applied first, so "2 * 3" then OK hands over 6.
    if (!m_entry.isEmpty())
        applyPending();
    m_pending = QChar();
    // After an error the popup stays open and nothing is handed over.
    if (m_error)
        return;
    Q_EMIT accepted(m_accumulator.value_or(Currency()));
    hide();
}

void CalculatorPopup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Backspace:
        press(u'<');
        return;
    case Qt::Key_Delete:
        press(u'C');
        return;
    default:
        break;
    }
    const QString t = event->text();
    // Other characters go to the frame's default handling; "±" has no key here, and C comes only
    // from Delete.
    if (t.size() == 1 && QStringLiteral("0123456789,.+-*/=").contains(t.front())) {
        press(t.front());
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- CalcEdit --------------------------------------------------------------------------------

CalcEdit::CalcEdit(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Up to 14 whole digits and 4 decimals with a point or a comma, so "-12345,6789" can be typed.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?\\d{0,14}([.,]\\d{0,4})?")), m_edit));
    // The filter on the inner edit swaps exact and display text on focus changes, and opens the
    // calculator on Alt+Down.
    m_edit->installEventFilter(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("="));
    m_button->setToolTip(QStringLiteral("Калькулятор"));
    m_button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_edit, 1);
    row->addWidget(m_button);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);

    m_popup = new CalculatorPopup(this);
    connect(m_button, &QToolButton::clicked, this, &CalcEdit::showCalculator);
    // Only the popup and user typing emit valueChanged; setValue called from code does not.
    connect(m_popup, &CalculatorPopup::accepted, this, [this](Currency v) {
        setValue(v);
        Q_EMIT valueChanged();
    });
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        // Each keystroke reparses the text, so the value holds whatever Currency::parse makes of
        // the field.
        takeText();
        Q_EMIT valueChanged();
    });
}

void CalcEdit::setDisplayFormat(Currency::Format format)
{
    m_format = format;
    display();
}

std::optional<Currency> CalcEdit::value() const
{
    return m_value;
}

void CalcEdit::setValue(std::optional<Currency> value)
{
    m_value = value;
    display();
}

void CalcEdit::takeText()
{
    m_value = Currency::parse(m_edit->text());
}

void CalcEdit::display()
{
    if (!m_value) {
        m_edit->setText(QString());
        return;
    }
    // While edited the exact value shows, so that nothing is lost by leaving the field.
    m_edit->setText(m_editing ? m_value->toString(Currency::Format::General, decimalSeparator())
                              : m_value->toString(m_format, decimalSeparator()));
}

void CalcEdit::showCalculator()
{
    // The calculator starts from the current value and opens under the field, right edges aligned.
    m_popup->start(m_value);
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(width() - m_popup->width(), height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // When the popup would pass the screen's available bottom, it opens above the field; it is
        // also kept from starting left of the screen.
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        at.setX(std::max(area.left(), at.x()));
    }
    m_popup->move(at);
    m_popup->show();
    // Focus goes to the popup so typed keys reach its keyPressEvent.
    m_popup->setFocus();
}

bool CalcEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn) {
            m_editing = true;
            display();
        } else if (event->type() == QEvent::FocusOut) {
            // The text is read before the flag drops, so the formatted display shows the value
            // just typed.
            takeText();
            m_editing = false;
            display();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Alt+Down is consumed, so the line edit never sees it.
            if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
                showCalculator();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
