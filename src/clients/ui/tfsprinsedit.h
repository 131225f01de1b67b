#pragma once
// The client card "Карточка клиента": one client's values, filled and read by the client
// directory, shown modally and confirmed with "Ввести". Itself it only looks the consultant's
// name up (Enter in the consultant code) and lets the consultant be chosen from a directory
// window of its own over the second client list.
#include "clients/clientcard.h"
#include "clients/clientdirectory.h"
#include "ui/lirvenawindow.h"

class CalcEdit;
class QLineEdit;
class QPushButton;
class QStatusBar;
class TFSprKlient;
class TFStructure;
class WholeNumberEdit;

class TFSprInsEdit : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFSprInsEdit(QWidget *parent = nullptr);
    ~TFSprInsEdit() override;

    void setCard(const ClientCard &card);
    ClientCard card() const;
    // Fills the card, shows it modally and reads it back whatever the result; true when it
    // was closed with "Ввести".
    bool execCard(ClientCard &card);

    // The consultant-name field: black for a found name, red for the not-found text.
    void setConsultantName(const QString &text, bool found);
    bool consultantFound() const { return m_found; }

    // Handlers.
    void IDKlientTopKeyPress(); // Enter in the consultant code: the look-up
    void BitBtn2Click();        // "...": choose the consultant
    void BitBtn1Click();        // "Ввести"

    // The structure window of "Структура…", which shows the card's client.
    void setStructureWindow(TFStructure *structure);
    void structureClick();

    // The consultant picker of "...", created on first use and kept.
    TFSprKlient *consultantPicker() const { return m_picker; }

    WholeNumberEdit *IDKlient = nullptr;  // "Код"
    QLineEdit *Edit2 = nullptr;           // "Наименование"
    QLineEdit *Edit3 = nullptr;           // "Адрес"
    QLineEdit *Edit4 = nullptr;           // "Паспорт"
    QLineEdit *Edit5 = nullptr;           // "Доп.информация"
    WholeNumberEdit *IDKlientTop = nullptr; // "Консультант", the code
    QLineEdit *Edit7 = nullptr;           // "Консультант", the name
    CalcEdit *PV = nullptr;               // "Объем"
    CalcEdit *Grand = nullptr;            // "Вознаграждение"
    QPushButton *BitBtn1 = nullptr;       // "Ввести"
    QPushButton *BitBtn2 = nullptr;       // "..."
    QPushButton *structureButton = nullptr; // "Структура…"

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStatusBar *m_status = nullptr;
    TFSprKlient *m_picker = nullptr;
    TFStructure *m_structure = nullptr;
    bool m_found = false;
};

// The card window as the directory's card editor.
class CardWindowEditor : public CardEditor
{
public:
    explicit CardWindowEditor(TFSprInsEdit &window) : m_window(window) {}
    bool exec(ClientCard &card) override { return m_window.execCard(card); }

private:
    TFSprInsEdit &m_window;
};
