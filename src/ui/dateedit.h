#pragma once
// A date field that may be empty, typed as DD.MM.YYYY or picked from a calendar that drops
// down from its button. The period bounds of the documents dialog and of the journals use it.
#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;

class DateEdit : public QWidget
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // The date typed; invalid when the field is empty or holds no real date.
    QDate date() const;
    void setDate(const QDate &date);
    bool isEmpty() const;
    // The text as shown: "05.05.2026", or empty.
    QString text() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *calendarButton() const { return m_button; }
    void showCalendar();

Q_SIGNALS:
    // The text changed, typed or set.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
};
