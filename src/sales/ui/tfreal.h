#pragma once
// The sale window "Реализация": one numbered document for one client over the whole
// catalogue. The client line alone until a client is found or chosen, then the document
// number and date, the lines grid, the totals and "Провести". Each showing after the window
// was hidden or closed starts a new document; one restored from minimised keeps its
// document. The work itself is done by SaleDocument.
#include "sales/saledocument.h"
#include "ui/lirvenawindow.h"

#include <functional>
#include <memory>
#include <optional>

class DBGrid;
class MenuStrip;
class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class WholeNumberEdit;

class TFReal : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFReal(QWidget *parent = nullptr);
    ~TFReal() override;

    // Opens the client directory as a picker; true when a client was chosen, who is then
    // the current row of the data module's client list.
    void setClientPicker(std::function<bool()> pick) { m_pick = std::move(pick); }
    // Shows a prepared printout ("RCopyCheck" or "RNaklad") of the document being edited.
    using PrintHook = std::function<void(const QString &report, qint64 noDoc, const QDate &date)>;
    void setPrintHook(PrintHook print) { m_print = std::move(print); }

    // Handlers.
    void FormShow();          // a new document
    void IDKlientKeyPress();  // Enter in the client number
    void BitBtn1Click();      // "..."
    void BitBtn3Click();      // recount
    void BitBtn2Click();      // "Провести"
    void N3Click();           // "Копия чека"
    void N2Click();           // "Накладная"
    void N4Click();           // "Закрыть"

    bool documentShown() const;
    std::optional<qint64> chosenClient() const { return m_client; }
    WholeNumberEdit *clientEdit() const { return m_idKlient; }
    QLabel *clientName() const { return m_nameKlient; }
    WholeNumberEdit *docEdit() const { return m_noDoc; }
    QDateEdit *dateEdit() const { return m_dateDoc; }
    DBGrid *grid() const { return m_grid; }
    QLineEdit *sumPVEdit() const { return m_sumPV; }
    QLineEdit *sumGrandEdit() const { return m_sumGrand; }
    QLabel *supplierLabel() const { return m_supplier; }
    QLabel *makerLabel() const { return m_maker; }
    QToolButton *recountButton() const { return m_recount; }
    QToolButton *postButton() const { return m_post; }
    QAction *command(const QString &caption) const;

protected:
    void placeOnFirstShow() override;
    void shownAnew() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // At the first showing, makes the window as wide as its grid's columns, within the screen.
    void widenToColumns();
    void build();
    void setDocumentShown(bool shown);
    void showTotals();
    void focusQuantity();
    void showCurrentLine();
    void afterColumnChange();
    bool savePendingQuantity();
    void print(const QString &report);
    QString layoutFile() const;

    std::unique_ptr<SaleDocument> m_doc;
    std::function<bool()> m_pick;
    PrintHook m_print;
    std::optional<qint64> m_client;
    std::optional<qint64> m_proposed; // the number offered for the document being entered
    bool m_layoutRestored = false;

    MenuStrip *m_menu = nullptr;
    WholeNumberEdit *m_idKlient = nullptr;
    QLabel *m_nameKlient = nullptr;
    QToolButton *m_pickButton = nullptr;
    QWidget *m_docLine = nullptr;
    WholeNumberEdit *m_noDoc = nullptr;
    QDateEdit *m_dateDoc = nullptr;
    DBGrid *m_grid = nullptr;
    QWidget *m_bottom = nullptr;
    QLabel *m_supplier = nullptr;
    QLabel *m_maker = nullptr;
    QToolButton *m_recount = nullptr;
    QLineEdit *m_sumPV = nullptr;
    QLineEdit *m_sumGrand = nullptr;
    QToolButton *m_post = nullptr;
};
