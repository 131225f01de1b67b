#pragma once
// Number fields of the cards and settings windows: a whole-number edit (its thousands grouped
// while not edited, where asked), and a decimal edit
// with a calculator drop-down that shows its value in a display format while it does not
// have the focus and the exact value while it is edited. An empty field has no value.
#include "core/currency.h"

#include <QFrame>
#include <QLineEdit>
#include <optional>

class QToolButton;

class WholeNumberEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit WholeNumberEdit(QWidget *parent = nullptr);

    // Empty (or a lone minus sign, or anything but the digits 0-9) is no value.
    std::optional<qint64> value() const;
    // The field as a code or document number: nullopt when empty; anything but a number
    // from 0 to Limits::MaxCode in the digits 0-9 throws LirvenaError naming title.
    std::optional<qint64> code(const QString &title) const;
    void setValue(std::optional<qint64> value);

    // Shows the number with its thousands grouped ("12 345") while the field is not being
    // edited; the plain digits while it is.
    void setGroupedDisplay(bool grouped);
    bool groupedDisplay() const { return m_grouped; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString digits() const;
    void showGrouped();

    bool m_grouped = false;
};

// The calculator of CalcEdit: digits, the four operations, change of sign, clear and back
// space, on buttons and on the keyboard. Enter or "ОК" hands the result over.
class CalculatorPopup : public QFrame
{
    Q_OBJECT
public:
    explicit CalculatorPopup(QWidget *parent = nullptr);

    void start(std::optional<Currency> value);
    // Feeds one key as a button press: 0-9 , . + - * / = C ± and the back space "<".
    void press(QChar key);
    QString displayText() const;
    // The value on the display; none after an error.
    std::optional<Currency> result() const;
    void accept();

Q_SIGNALS:
    void accepted(Currency value);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyPending();
    void showValue(const std::optional<Currency> &value);

    QLineEdit *m_display = nullptr;
    QString m_entry;                      // digits being typed, empty when none
    std::optional<Currency> m_accumulator;
    QChar m_pending;                      // operation waiting for its right operand
    bool m_error = false;
};

class CalcEdit : public QWidget
{
    Q_OBJECT
public:
    explicit CalcEdit(QWidget *parent = nullptr);

    // How the value shows while the field is not being edited ("0": whole number).
    void setDisplayFormat(Currency::Format format);
    std::optional<Currency> value() const;
    void setValue(std::optional<Currency> value);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *calculatorButton() const { return m_button; }
    CalculatorPopup *calculator() const { return m_popup; }
    void showCalculator();

Q_SIGNALS:
    void valueChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeText();
    void display();

    QLineEdit *m_edit = nullptr;
    QToolButton *m_button = nullptr;
    CalculatorPopup *m_popup = nullptr;
    std::optional<Currency> m_value;
    Currency::Format m_format = Currency::Format::Whole;
    bool m_editing = false;
};
