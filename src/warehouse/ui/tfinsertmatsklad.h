#pragma once
// The new-goods window "Ввод нового рессурса": one new item, either with its first receipt
// ("На приход") or onto the opening balance ("На остатки"). The purchase price, volume,
// supplier and document number stay from the previous use; the rest is cleared on showing.
#include "ui/lirvenawindow.h"

class CalcEdit;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class TFSprGroup;
class WholeNumberEdit;

class TFInsertMatSklad : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFInsertMatSklad(QWidget *parent = nullptr);

    void setGroupsWindow(TFSprGroup *groups) { m_groupsWindow = groups; }

    void FormShow();
    void KolVoChange();
    void Button1Click();
    // Validates and writes; true when the item was written (the window then closes).
    bool BitBtn1Click();
    void FormClose();

    // The new item of the last successful "Ввести", 0 before one.
    qint64 lastItem() const { return m_lastItem; }

    WholeNumberEdit *NoDoc = nullptr;
    QDateEdit *DateInsert = nullptr;
    QPushButton *Prih = nullptr;
    QPushButton *Ost = nullptr;
    QLineEdit *Klient = nullptr;
    QLineEdit *Proizved = nullptr;
    QComboBox *Group = nullptr;
    QPushButton *Button1 = nullptr;
    QComboBox *Name = nullptr;
    QComboBox *EdIzm = nullptr;
    CalcEdit *KolVo = nullptr;
    CalcEdit *PriceZakup = nullptr;
    CalcEdit *Price = nullptr;
    CalcEdit *PV = nullptr;
    CalcEdit *Sum = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void shownAnew() override;
    bool queryClose() override;

private:
    void fillGroups();

    TFSprGroup *m_groupsWindow = nullptr;
    qint64 m_lastItem = 0;
    qint64 m_refreshedItem = 0;  // written and read into the list; not read again on closing
};
