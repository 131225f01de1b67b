#pragma once
// The preview of a prepared report: a modal window, maximised unless the template asks for
// a normal one, with page navigation, zoom, printing, page setup, saving as PDF, CSV or an
// Excel book, saving and opening prepared reports, text search with highlighted hits and the
// template editor. It only calls the report engine.
#include "report/report.h"

#include <QDialog>
#include <QPrinter>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;
class PreviewPageView;

class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    enum class ZoomMode { PageWidth, WholePage, Percent };

    ReportPreview(Report &report, QWidget *parent = nullptr);
    ~ReportPreview() override;

    Report &report() const { return m_report; }

    // Pages are counted from 0.
    int currentPage() const { return m_page; }
    void goToPage(int page);
    void nextPage() { goToPage(m_page + 1); }
    void previousPage() { goToPage(m_page - 1); }

    void setZoom(ZoomMode mode, int percent = 100);
    ZoomMode zoomMode() const { return m_zoomMode; }
    // Screen pixels per millimetre of the page as shown.
    double pixelsPerMm() const;

    // Looks for text from the current hit on; wraps round. Returns whether a hit was found
    // and makes its page current.
    bool findNext(const QString &text);
    bool findPrevious(const QString &text);
    int hitCount() const { return int(m_hits.size()); }
    int currentHit() const { return m_hit; }
    std::vector<PreparedReport::Hit> hitsOnPage(int page) const;

    // Writes the PDF; an error is told through the Prompter. Returns success.
    bool saveAsPdf(const QString &path);
    // Writes the report's rows as CSV; an error is told through the Prompter.
    bool saveAsCsv(const QString &path);
    // Writes the prepared report to the program's own file; an error is told through the
    // Prompter. Returns success.
    bool savePrepared(const QString &path);
    // Reads a prepared report saved earlier; null (the error told through the Prompter)
    // when the file is not one. It needs no database and has no template of its own.
    static std::unique_ptr<Report> openPrepared(const QString &path);
    // Writes the report as an Excel book; an error is told through the Prompter.
    bool saveAsXlsx(const QString &path);
    // Shows the template editor; its changes re-prepare the report.
    void editTemplate();
    // Re-reads page count and hits after the report was prepared again.
    void reportChanged();

    QPrinter &printer() { return m_printer; }
    QWidget *pageView() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void updateControls();
    void search(const QString &text, bool forward);
    void printReport();
    void pageSetup();
    void saveAsPdfAsked();
    void saveAsCsvAsked();
    void addPreparedFileTools(QToolBar *toolbar);
    void savePreparedAsked();
    void openPreparedAsked();
    void saveAsXlsxAsked();
    // Asks where to save the report as suffix, proposing its title as the file's name.
    QString askSavePath(const QString &suffix, const QString &filter,
                        const QString &caption = QStringLiteral("Сохранить отчет"));

    Report &m_report;
    QPrinter m_printer;
    int m_page = 0;
    ZoomMode m_zoomMode = ZoomMode::PageWidth;
    int m_percent = 100;
    QString m_searchText;
    std::vector<PreparedReport::Hit> m_hits;
    int m_hit = -1;

    QScrollArea *m_scroll = nullptr;
    PreviewPageView *m_view = nullptr;
    QSpinBox *m_pageSpin = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_pageSetupAction = nullptr; // a report read from a file has no template
    QAction *m_templateAction = nullptr;
};

// Shows a prepared report in the modal preview; returns when the user closes it.
void showReportPreview(Report &report, QWidget *parent = nullptr);
