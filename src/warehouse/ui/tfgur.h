#pragma once
// The purchase journal "Журнал закупок" and the sales journal "Журнал продаж": every receipt
// or issue of the month, narrowed by one filter at a time (document numbers, dates or, in
// the sales journal, one client), sorted by a title click, corrected in place, deleted and
// printed as shown. A correction or deletion updates the item's stock figures at once.
#include "warehouse/journal.h"
#include "ui/lirvenawindow.h"

#include <memory>

class DBGrid;
class Dataset;
class MenuStrip;
class QAction;
class QCheckBox;
class DateEdit;
class QLineEdit;
class QPushButton;
class TDMN;
class TFReport;
class TFSprKlient;
class WholeNumberEdit;

class TFGur : public LirvenaDialog
{
    Q_OBJECT
public:
    TFGur(JournalView::Kind kind, QWidget *parent = nullptr);
    // A journal over the datasets of dmn, printed by reports; readOnly (a closed month) has
    // no "Удалить", no client picker and no editable cell, and only filters, sorts and
    // prints.
    TFGur(JournalView::Kind kind, TDMN *dmn, TFReport *reports, bool readOnly,
          QWidget *parent = nullptr);
    ~TFGur() override;

    JournalView::Kind kind() const { return m_kind; }
    JournalView *view() const { return m_view.get(); }
    // The client directory that serves as the picker of the sales journal.
    void setClientPicker(TFSprKlient *picker) { m_picker = picker; }

    void FilterNoDocClick();
    void FilterDateDocClick();
    void FilterKlientClick();
    void SNDChange();
    void SDDocChange();
    void Edit1KeyPress(); // Enter in the client number
    void BitBtn1Click();  // "..."
    void DBGridEh1TitleBtnClick(int column, const QString &field);
    void N2Click(); // "Удалить"
    void N1Click(); // "Документ"
    void N4Click(); // "Закрыть"

    DBGrid *grid() const { return m_grid; }
    QAction *command(const QString &caption) const;

    WholeNumberEdit *SND = nullptr;
    WholeNumberEdit *POND = nullptr;
    QCheckBox *FilterNoDoc = nullptr;
    DateEdit *SDDoc = nullptr;
    DateEdit *PODDoc = nullptr;
    QCheckBox *FilterDateDoc = nullptr;
    WholeNumberEdit *IDKlient = nullptr;
    QLineEdit *NameKlient = nullptr;
    QCheckBox *FilterKlient = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void untickOthers(QCheckBox *keep);
    void applyTicked(QCheckBox *box, const std::function<void()> &apply);
    void onStateChanged();
    // Empty for an empty field; a text that is no real date is refused by the field's title.
    QDate dateOf(DateEdit *edit, const QString &title) const;

    TFReport *reports() const;

    JournalView::Kind m_kind;
    TDMN *m_dmn = nullptr;
    TFReport *m_reports = nullptr; // null: the program's FReport
    bool m_readOnly = false;
    Dataset *m_rows = nullptr;
    std::unique_ptr<JournalView> m_view;
    TFSprKlient *m_picker = nullptr;
    MenuStrip *m_menu = nullptr;
    DBGrid *m_grid = nullptr;
    qint64 m_editedItem = -1; // the item of the row being corrected in place
};

class TFGurPrih : public TFGur
{
    Q_OBJECT
public:
    explicit TFGurPrih(QWidget *parent = nullptr) : TFGur(JournalView::Kind::Purchases, parent) {}
};

class TFGurRasx : public TFGur
{
    Q_OBJECT
public:
    explicit TFGurRasx(QWidget *parent = nullptr) : TFGur(JournalView::Kind::Sales, parent) {}
};
