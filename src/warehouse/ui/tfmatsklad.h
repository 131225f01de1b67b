#pragma once
// The stock window "База учета товаров на складах": every goods item with its opening
// balance, the month's receipts and issues and the closing quantity. From here goods are
// entered, received, deleted and grouped, the item cards and the journals are opened and the
// turnover statement is printed.
#include "ui/lirvenawindow.h"

class DBGrid;
class Dataset;
class MenuStrip;
class QAction;
class QLabel;
class TFInsertMatSklad;
class TFPrihInMatSklad;
class TFSprGroup;

class TFMatSklad : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFMatSklad(QWidget *parent = nullptr);

    // The windows this one opens; the cards are shown modally, the rest not blocking.
    struct Windows {
        TFSprGroup *groups = nullptr;
        TFInsertMatSklad *newGoods = nullptr;
        TFPrihInMatSklad *receipt = nullptr;
        QDialog *receiptCard = nullptr;
        QDialog *issueCard = nullptr;
        QWidget *purchaseJournal = nullptr;
        QWidget *salesJournal = nullptr;
    };
    void setWindows(const Windows &windows) { m_windows = windows; }

    void FormShow();
    void N11Click(); // "Группы"
    void N6Click();  // "Ввести"
    void N3Click();  // "Добавить"
    void N2Click();  // "Удалить"
    void N7Click();  // "Оборотная ведомость"
    void N5Click();  // "Прихода"
    void N10Click(); // "Расхода"
    void N4Click();  // "Закрыть"
    void DBGridEh1DblClick();
    void DBGridEh1TitleBtnClick(int column, const QString &field);

    DBGrid *grid() const { return m_grid; }
    QAction *command(const QString &caption) const;
    QString supplierText() const;
    QString makerText() const;

protected:
    void shownAnew() override;

private:
    void showNotes();
    static void showWindow(QWidget *w);
    bool haveCurrentItem();

    Dataset *m_goods = nullptr;
    Windows m_windows;
    MenuStrip *m_menu = nullptr;
    DBGrid *m_grid = nullptr;
    QLabel *m_supplier = nullptr;
    QLabel *m_maker = nullptr;
};
