#pragma once
// The report module: a never-shown holder of the report templates (an edited template is
// kept in memory until the program ends) and of the registry of reports by name. Each
// subsystem registers the reports it prepares; the launchers here prepare a registered
// report by name and hand it to whatever shows it. The program installs the preview as the
// show hook; tests and the command line never open a window.
#include "report.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class Dataset;
class TDMN;
class WorkProgress;

// What a report is prepared with, beside the books.
struct ReportRequest {
    QDate from;           // period of the period-based reports
    QDate to;
    QDate today = QDate::currentDate();
    qint64 noDoc = 0;     // number and date of the sale document a window prints
    QDate dateDoc;
};

class TFReport : public QObject
{
    Q_OBJECT
public:
    explicit TFReport(TDMN &dmn, QObject *parent = nullptr);
    ~TFReport() override;

    // Month names of report headings, nominative, index 1 to 12; filled once at creation.
    QStringList MonthName;

    // The template of a report: the edited copy if there is one, else the compiled-in one.
    QString templateXml(const QString &name) const;
    // Keeps an edited template until the program ends; throws TemplateError and keeps the
    // old one when the text is not a valid template.
    void setTemplateXml(const QString &name, const QString &xml);
    // A report with its template loaded; throws for an unknown name.
    std::unique_ptr<Report> createReport(const QString &name) const;

    // Shows a prepared report modally. After it returns, an edit of the template made in
    // the preview is kept for the next launch.
    using ShowHook = std::function<void(Report &report)>;
    void setShowHook(ShowHook hook) { m_showHook = std::move(hook); }
    const ShowHook &showHook() const { return m_showHook; }
    // The report a launcher prepared last (kept until the next launch replaces it; the
    // pages it laid out for showing are let go once it has been shown).
    Report *lastReport() const { return m_last.get(); }
    // Makes what shows a launcher's progress, titled with the report's name. A launcher
    // stopped there shows nothing, says nothing and leaves the data as it was.
    using ProgressHook = std::function<std::unique_ptr<WorkProgress>(const QString &title)>;
    void setProgressHook(ProgressHook hook) { m_progressHook = std::move(hook); }
    const ProgressHook &progressHook() const { return m_progressHook; }
    // The progress of the launch running now; null outside a launch and without a hook.
    WorkProgress *progress() const { return m_progress; }

    // Reports that can be produced by name, without a window.
    using Preparer = std::function<std::unique_ptr<Report>(const ReportRequest &)>;
    // needs: the data module's datasets the report reads; a report produced without the
    // windows opens just those (all shared datasets when none are named).
    void registerReport(const QString &name, Preparer preparer, std::vector<Dataset *> needs = {});
    // A report only a window launches, with what the window hands over (the sale document
    // being edited) or what the launch itself writes (the summary indicators); the command
    // line has commands of their own for them, so reportNames() leaves them out.
    void registerWindowReport(const QString &name, Preparer preparer);
    // Opens whatever the named report reads that is still closed.
    void openDataFor(const QString &name);
    QStringList reportNames() const;
    bool hasReport(const QString &name) const { return m_preparers.count(name) > 0; }
    // Throws LirvenaError for an unknown name or any failure of the report.
    std::unique_ptr<Report> prepareReport(const QString &name, const ReportRequest &request);
    // Prepares the named report with the progress of the hook and shows it; an error is
    // reported through the Prompter and nothing is shown.
    void launchReport(const QString &name, const ReportRequest &request = {});

    // Over a data module that shows a closed month, the reports read that month: the
    // turnover statement is titled with it, every report is dated with the day of its close,
    // and a period must lie inside it.
    //
    // Launchers of the windows: each prepares its registered report and shows it.
    void OnROborot();
    // The sale window's printouts of the document being edited, with its number and date.
    void OnRCopyCheck(qint64 noDoc, const QDate &date);
    void OnRNaklad(qint64 noDoc, const QDate &date);
    // The purchase and sales journals as the journal windows show them.
    void OnRGurPrih();
    void OnRGurRasx();
    // Summary indicators: the launch computes and writes every client's money, so it is
    // refused while a long operation holds the books.
    void grandManey();
    // The statements of the documents dialog, and its period documents over [from, to].
    void OnRVedLinePV();
    void OnRVedPV();
    void OnRVedGrand();
    void OnRAnalizRent(const QDate &from, const QDate &to);
    void OnRChart(const QDate &from, const QDate &to);

    // Whether a report produced by name takes a period (--from, --to).
    enum class PeriodUse { Optional, Required, Refused };
    void setPeriodUse(const QString &name, PeriodUse use) { m_periodUse[name] = use; }
    PeriodUse periodUse(const QString &name) const;

private:
    void show(std::unique_ptr<Report> report);
    // Prepares with the progress of the hook, titled after the report name, and shows.
    void launch(const QString &name, const std::function<std::unique_ptr<Report>()> &prepare);

    TDMN &m_dmn;
    QHash<QString, QString> m_edited;
    std::map<QString, Preparer> m_preparers;
    std::map<QString, std::vector<Dataset *>> m_needs;
    std::map<QString, PeriodUse> m_periodUse;
    std::map<QString, Preparer> m_windowReports;
    ShowHook m_showHook;
    ProgressHook m_progressHook;
    WorkProgress *m_progress = nullptr;
    std::unique_ptr<Report> m_last;
};

// The one instance; null until the program (or a test) creates it.
extern TFReport *FReport;
