#pragma once
// The documents dialog "Документы": one of five documents of the month and, for the two
// period documents, the period. Created once, so the dates typed stay until the program
// ends; it stays open after each document so that several can be produced in a row.
#include "ui/lirvenawindow.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class DateEdit;

class TFSPO : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFSPO(QWidget *parent = nullptr);

    QGroupBox *RadioGroup2 = nullptr;
    DateEdit *LS = nullptr;
    DateEdit *LPO = nullptr;
    QPushButton *BitBtn1 = nullptr;

    // The chosen document, 0 to 4.
    int itemIndex() const;
    void setItemIndex(int index);

    // Handlers.
    void FormShow();
    void RadioGroup2Click();
    // Runs the chosen document through the report module; an empty or impossible date of a
    // period document is told to the user and nothing runs.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QButtonGroup *m_choice = nullptr;
    QLabel *m_fromLabel = nullptr;
    QLabel *m_toLabel = nullptr;
};
