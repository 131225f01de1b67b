#pragma once
// The settings window "Настройки программы": the qualification names and thresholds, the
// bonus percentages and the overheads of the Config row. Closing it, whichever way, writes
// the row; a value the database refuses is shown and keeps the window open.
#include <QDialog>

class CalcEdit;
class Dataset;
class QLineEdit;
class QSpinBox;
class QTabWidget;

class TFOptions : public QDialog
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

    void FormShow();
    // Writes the row; false (after the error box) when the database refused it.
    bool FormClose();

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Dataset *m_config = nullptr;
    bool m_placed = false;
};
