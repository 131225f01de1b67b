#pragma once
// "Пробный расчет премиальных": the bonus pass with other settings into a preview run,
// nothing else written; the result beside the books' points, its explanation client by
// client, two runs compared, CSV and PDF of the lists, and the approval of a preview.
#include "bonus/bonusruns.h"
#include "ui/lirvenawindow.h"

#include <QDialog>
#include <functional>
#include <memory>

class BonusTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class TDMN;
class WorkProgress;

// A list of the window with its totals, "только изменившиеся", CSV and PDF.
class BonusListPanel : public QWidget
{
    Q_OBJECT
public:
    explicit BonusListPanel(QWidget *parent = nullptr);

    // Where CSV and PDF are written: asks for a path (empty: cancelled). Tests answer here.
    std::function<QString(const QString &suffix, const QString &filter)> askPath;
    // The organisation's name at the top of the printout.
    QString firm;

    BonusTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    QCheckBox *changedOnly() const { return m_changedOnly; }
    QLabel *totals() const { return m_totals; }
    QPushButton *csvButton() const { return m_csv; }
    QPushButton *pdfButton() const { return m_pdf; }

    // What the printout's title and subtitle say, and its template.
    void setPrintout(const QString &templateName, const QString &title, const QString &subtitle)
    {
        m_template = templateName;
        m_title = title;
        m_subtitle = subtitle;
    }
    // Writes the list through the report engine; false when nothing was written.
    bool writeCsv(const QString &path);
    bool writePdf(const QString &path);
    void refreshTotals();
    // Column widths from every row's values, so that nothing is cut.
    void fitColumns();

private:
    bool write(const QString &path, bool pdf);

    BonusTableModel *m_model;
    QTableView *m_view;
    QCheckBox *m_changedOnly;
    QLabel *m_totals;
    QPushButton *m_csv;
    QPushButton *m_pdf;
    QString m_template;
    QString m_title;
    QString m_subtitle;
};

// One client's points term by term, and on request the clients below him by generation.
class ExplanationPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ExplanationPanel(QWidget *parent = nullptr);

    QListWidget *lines() const { return m_lines; }
    QCheckBox *contributorsBox() const { return m_showContributors; }
    QTableWidget *contributors() const { return m_contributors; }
    bool wantsContributors() const;
    void showExplanation(const BonusRuns::Explanation &e);
    void showMessage(const QString &text);
    void clear();

Q_SIGNALS:
    void contributorsWanted();

private:
    QListWidget *m_lines;
    QCheckBox *m_showContributors;
    QTableWidget *m_contributors;
};

// The explanation of a client's current points from today's data and the program's
// settings, as the client directory shows it.
class TFPointsExplanation : public QDialog
{
    Q_OBJECT
public:
    TFPointsExplanation(Database &db, qint64 code, QWidget *parent = nullptr);
    ExplanationPanel *panel() const { return m_panel; }
    void refresh();

private:
    Database &m_db;
    qint64 m_code;
    ExplanationPanel *m_panel;
};

// "Сравнить с…": two runs, or a run and the books' points, side by side.
class TFBonusCompare : public QDialog
{
    Q_OBJECT
public:
    TFBonusCompare(Database &db, QWidget *parent = nullptr);

    QComboBox *sideA() const { return m_a; }
    QComboBox *sideB() const { return m_b; }
    QPushButton *showButton() const { return m_show; }
    BonusListPanel *list() const { return m_list; }
    QLabel *header() const { return m_header; }

    // Fills both choices: the books' points, then the runs, newest first.
    void fillChoices(qint64 selectA, qint64 selectB);
    void compareNow();

private:
    Database &m_db;
    QComboBox *m_a;
    QComboBox *m_b;
    QPushButton *m_show;
    QLabel *m_header;
    BonusListPanel *m_list;
};

class TFProbGrand : public LirvenaWidget
{
    Q_OBJECT
public:
    explicit TFProbGrand(QWidget *parent = nullptr);

    void setDataModule(TDMN *dmn) { m_dmn = dmn; }
    // Where the busy window of a long preview comes from; none in tests that do not ask.
    using ProgressFactory = std::function<std::unique_ptr<WorkProgress>()>;
    void setProgressFactory(ProgressFactory factory) { m_progress = std::move(factory); }

    QLineEdit *settingEdit(int index) const { return m_settings[index]; }
    QLineEdit *noteEdit() const { return m_note; }
    QComboBox *runChoice() const { return m_runs; }
    BonusListPanel *list() const { return m_list; }
    ExplanationPanel *explanationPanel() const { return m_explanation; }
    QListWidget *explanation() const;
    QCheckBox *contributorsBox() const;
    QTableWidget *contributors() const;
    QPushButton *calculateButton() const { return m_calculate; }
    QPushButton *commitButton() const { return m_commit; }
    QPushButton *compareButton() const { return m_compare; }
    TFBonusCompare *comparison() const { return m_comparison; }

    // The settings boxes from Config.
    void presetFromConfig();
    // "Рассчитать": a new preview with the settings typed; false when refused.
    bool calculate();
    // "Утвердить" of the run shown.
    bool commitShown();
    // Shows a run's lines (the newest when id is 0).
    void showRun(qint64 id);
    qint64 shownRun() const { return m_shown; }
    // "Сравнить с…": the run shown against the books' points, in the comparison window.
    void openComparison();
    void explainSelected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillRunChoice(qint64 select);
    Database *db() const;

    TDMN *m_dmn = nullptr;
    ProgressFactory m_progress;
    QLineEdit *m_settings[6] = {};
    QLineEdit *m_note = nullptr;
    QComboBox *m_runs = nullptr;
    QLabel *m_runInfo = nullptr;
    BonusListPanel *m_list = nullptr;
    ExplanationPanel *m_explanation = nullptr;
    QPushButton *m_calculate = nullptr;
    QPushButton *m_commit = nullptr;
    QPushButton *m_compare = nullptr;
    TFBonusCompare *m_comparison = nullptr;
    qint64 m_shown = 0;
};
