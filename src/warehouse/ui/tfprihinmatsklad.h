#pragma once
// The receipt window "Приход существующего рессурса": a further delivery of the current goods
// item, written with the re-pricing of the item at the weighted average purchase price.
#include "warehouse/goodsentry.h"
#include "ui/lirvenawindow.h"

class CalcEdit;
class QDateEdit;
class QLineEdit;
class QPushButton;
class WholeNumberEdit;

class TFPrihInMatSklad : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFPrihInMatSklad(QWidget *parent = nullptr);

    void FormShow();
    void KolChange();
    // Writes the receipt; true when written (the window then closes).
    bool BitBtn1Click();
    void FormClose();

    const ReceiptResult &lastResult() const { return m_last; }

    WholeNumberEdit *NoDoc = nullptr;
    QDateEdit *DateInsert = nullptr;
    QLineEdit *Klient = nullptr;
    CalcEdit *Price = nullptr;
    CalcEdit *Kol = nullptr;
    CalcEdit *Sum = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void shownAnew() override;
    bool queryClose() override;

private:
    qint64 m_item = 0;
    ReceiptResult m_last;
};
