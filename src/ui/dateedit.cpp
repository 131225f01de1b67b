/*
 * Builds a date field from a masked line edit and a calendar button. The edit's text is the only
 * state: date() parses it through Dates::fromDisplay, and setDate() writes it through
 * Dates::toDisplay, which fires changed(). The calendar opens as a popup from the button or
 * Alt+Down, writes the picked date back and returns focus to the edit. An event filter puts the
 * cursor at the first digit of an empty field, and changeEvent keeps the button enabled only while
 * the field is.
 */
#include "dateedit.h"

#include "core/dates.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

DateEdit::DateEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // Unfilled positions show as underscores, and the dots stay in the text even when nothing is
    // typed, which text() has to see through.
    m_edit->setInputMask(QStringLiteral("99.99.9999;_"));
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000"))
                            + 12);
    m_button->setText(QStringLiteral("▾"));
    m_button->setToolTip(QStringLiteral("Календарь (Alt+Вниз)"));
    // The button never takes focus, so Tab moves past it and focus stays with the line edit that
    // setFocusProxy names.
    m_button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_edit, 1);
    row->addWidget(m_button);
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &DateEdit::showCalendar);
    connect(m_edit, &QLineEdit::textChanged, this, &DateEdit::changed);
    m_edit->installEventFilter(this);
    auto *opener = new QAction(this);
    opener->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    // This context lets the shortcut fire while the inner line edit, a child of this widget, has
    // the focus.
    opener->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(opener, &QAction::triggered, this, &DateEdit::showCalendar);
    addAction(opener);
}

QDate DateEdit::date() const
{
    // An empty field gives an invalid QDate without parsing, and a field that does not read as a
    // real date gives one too.
    return isEmpty() ? QDate() : Dates::fromDisplay(text());
}

void DateEdit::setDate(const QDate &date)
{
    m_edit->setText(date.isValid() ? Dates::toDisplay(date) : QString());
}

bool DateEdit::isEmpty() const
{
    return text().isEmpty();
}

QString DateEdit::text() const
{
    // The mask leaves its separators in an empty field.
    const QString t = m_edit->text();
    // A field holding only its separators counts as empty. Any other content is returned as it
    // stands, even half typed, and date() may then find it invalid.
    return QString(t).remove(u'.').trimmed().isEmpty() ? QString() : t;
}

void DateEdit::showCalendar()
{
    if (!isEnabled())
        return;
    // Qt::Popup closes itself on a click outside it, and WA_DeleteOnClose frees it then, so each
    // opening builds a fresh calendar.
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto *calendar = new QCalendarWidget(popup);
    calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    calendar->setGridVisible(true);
    // Opens on the typed date, or on today when the field is empty or not a real date.
    calendar->setSelectedDate(date().isValid() ? date() : QDate::currentDate());
    layout->addWidget(calendar);
    // Both a click and activation by Enter or double-click take the date, close the popup and put
    // the cursor back in the field.
    connect(calendar, &QCalendarWidget::activated, popup, [this, popup](const QDate &d) {
        setDate(d);
        popup->close();
        m_edit->setFocus();
    });
    connect(calendar, &QCalendarWidget::clicked, popup, [this, popup](const QDate &d) {
        setDate(d);
        popup->close();
        m_edit->setFocus();
    });
    popup->adjustSize();
    // Drops down just below the field, with their left edges lined up.
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}

bool DateEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A click into an empty field would leave the cursor where the click fell, past the
    // blanks, and typed digits would go nowhere: start at the first digit instead.
    if (watched == m_edit && isEmpty()
        && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn))
        QTimer::singleShot(0, m_edit, [this] {
            // Checked again because the deferred call runs after the line edit has handled the
            // event itself, and the field may no longer be empty by then.
            if (isEmpty())
                m_edit->setCursorPosition(0);
        });
    return QWidget::eventFilter(watched, event);
}

void DateEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Keeps the button in step with the field. showCalendar also refuses while disabled, which
    // covers the Alt+Down shortcut.
    if (event->type() == QEvent::EnabledChange)
        m_button->setEnabled(isEnabled());
}
