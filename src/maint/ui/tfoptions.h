#pragma once
// The settings window "Настройки программы": the qualification names and thresholds, the
// bonus percentages and the overheads of the Config row. The row is read afresh each time
// the window is shown anew (not when restored from minimised); closing it, whichever way,
// writes the fields changed in the window and no other, so a change made meanwhile by
// another program stays. A value the database refuses is shown and keeps the window open.
#include "core/currency.h"
#include "ui/lirvenawindow.h"

#include <QString>
#include <optional>

class CalcEdit;
class Dataset;
class QLineEdit;
class QSpinBox;
class QTabWidget;

class TFOptions : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFOptions(QWidget *parent = nullptr);

    // The settings list of the data module (ADOTConfig); null until the database is open.
    void setDataset(Dataset *config) { m_config = config; }

    QLineEdit *Kval1 = nullptr;
    QLineEdit *Kval2 = nullptr;
    CalcEdit *Kval1Stav = nullptr;
    CalcEdit *Kva2Stav = nullptr;
    QSpinBox *Level1 = nullptr;
    QSpinBox *Level2 = nullptr;
    CalcEdit *ProcMain = nullptr;
    CalcEdit *ProcOf1Level = nullptr;
    CalcEdit *ProcOf2Level = nullptr;
    CalcEdit *ProcOf3Level = nullptr;
    CalcEdit *RasxFirm = nullptr;
    QTabWidget *PageControl1 = nullptr;

    // Reads the row again and shows it.
    void FormShow();
    // Writes the changed fields; false (after the error box) when the database refused them.
    bool FormClose();

protected:
    void shownAnew() override;
    bool queryClose() override;

private:
    // What the boxes showed when the row was read, and the levels as stored.
    struct Shown {
        QString kval1;
        QString kval2;
        std::optional<Currency> money[7];
        std::optional<qint64> level1;
        std::optional<qint64> level2;
    };

    Dataset *m_config = nullptr;
    Shown m_shown;
};
