/*
 * Shows a report in a modal dialog, one page at a time, with tools to print it, export it, edit
 * its template and search it. PreviewPageView renders only the current page, lazily, at the
 * resolution pixelsPerMm gives for the zoom. It marks that page's hits, which ReportPreview keeps
 * in m_hits with m_hit as the current one. After anything that changes the report's pages or
 * setup, reportChanged must run: it redoes the search, clamps the page, sets up the printer again
 * and invalidates the view. Writes go through written(), which turns errors into prompts, and
 * saved prepared reports open in a nested preview of their own.
 */
#include "reportpreview.h"
#include "report/reporttemplates.h"

#include "chartpainter.h"
#include "reportprinting.h"
#include "templateeditor.h"

#include "core/prompter.h"
#include "ui/busyprogress.h"
#include "ui/filedialogs.h"
#include "ui/modalrun.h"

#include <functional>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Draws the current page as an image rendered by the engine at the zoom's resolution,
// with the search hits of that page marked over it. Only the page on view is laid out and
// rendered; no other page is kept.
class PreviewPageView : public QWidget
{
public:
    explicit PreviewPageView(ReportPreview &preview) : QWidget(nullptr), m_preview(preview)
    {
        // A grey window colour fills the area round the page, so the white page stands out.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        setPalette(pal);
    }

    // Drops the rendered image and resizes the widget to the page at the current zoom, plus the
    // border on each side. An A4 page 210 mm wide at 4 px/mm gives 840 + 24 = 864 px. The image is
    // rendered again on the next paint.
    void invalidate()
    {
        m_image = QImage();
        const QSizeF mm = m_preview.report().pageSizeMm();
        const double ppm = m_preview.pixelsPerMm();
        resize(int(mm.width() * ppm) + 2 * kBorder, int(mm.height() * ppm) + 2 * kBorder);
        update();
    }

    // Renders the page first if it has no image yet.
    const QImage &image() { ensureImage(); return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ensureImage();
        QPainter p(this);
        // Centres the page horizontally when the widget is wider than the image; a dark rectangle
        // 3 px down and right acts as its shadow.
        const QPoint origin(qMax(kBorder, (width() - m_image.width()) / 2), kBorder);
        p.fillRect(QRect(origin + QPoint(3, 3), m_image.size()), QColor(60, 60, 60));
        p.drawImage(origin, m_image);
        const double ppm = m_preview.pixelsPerMm();
        const Report &report = m_preview.report();
        if (!report.isPrepared())
            return;
        // Hits hold item indexes into the prepared page; each item's rectangle in millimetres is
        // scaled by the same pixels per millimetre as the image.
        const auto hits = m_preview.hitsOnPage(m_preview.currentPage());
        if (hits.empty())
            return;
        const auto page = report.prepared().page(m_preview.currentPage());
        const auto &items = page->items;
        const int current = m_preview.currentHit();
        for (const auto &hit : hits) {
            const QRectF mm = items.at(hit.item).rect;
            const QRectF r(origin.x() + mm.x() * ppm, origin.y() + mm.y() * ppm,
                           mm.width() * ppm, mm.height() * ppm);
            // The current hit is found by item index alone, using m_currentItem, which
            // ReportPreview sets from its current hit.
            const bool isCurrent = current >= 0 && hit.item == m_currentItem;
            p.fillRect(r, isCurrent ? QColor(255, 140, 0, 110) : QColor(255, 230, 0, 90));
            p.setPen(QPen(isCurrent ? QColor(220, 90, 0) : QColor(200, 170, 0), 1));
            p.drawRect(r);
        }
    }

public:
    static constexpr int kBorder = 12;
    // Item index of the current search hit on the page on view; -1 when there is none.
    // ReportPreview writes it directly.
    int m_currentItem = -1;

private:

    // Renders only when there is no image, so repeated paints reuse it until invalidate is called.
    void ensureImage()
    {
        if (!m_image.isNull())
            return;
        const Report &report = m_preview.report();
        const QSizeF mm = report.pageSizeMm();
        const double ppm = m_preview.pixelsPerMm();
        // The size is at least 1 px, so the image is never null and is not rendered again on every
        // paint.
        m_image = QImage(qMax(1, int(mm.width() * ppm)), qMax(1, int(mm.height() * ppm)),
                         QImage::Format_RGB32);
        // Dots per metre are the pixels per millimetre times 1000 (4 px/mm gives 4000), so the
        // painter works at the zoom's resolution.
        m_image.setDotsPerMeterX(qRound(ppm * 1000));
        m_image.setDotsPerMeterY(qRound(ppm * 1000));
        m_image.fill(Qt::white);
        // With no prepared pages, or a page past the end, the page stays blank white.
        if (report.isPrepared() && m_preview.currentPage() < report.pageCount()) {
            QPainter painter(&m_image);
            report.paintPage(m_preview.currentPage(), painter);
        }
    }

    ReportPreview &m_preview;
    QImage m_image;
};

ReportPreview::ReportPreview(Report &report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_printer(QPrinter::HighResolution)
{
    // The chart painter is installed before the first page is rendered in reportChanged.
    installQtChartPainter();
    setWindowTitle(QStringLiteral("Просмотр: %1").arg(ReportTemplates::title(report.name())));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    ReportPrinting::setUpPrinter(m_printer, report);
    // buildUi must run before reportChanged, which uses the widgets it creates.
    buildUi();
    resize(1120, 760); // wide enough for every tool of the toolbar
    if (report.hasTemplate() && report.reportTemplate().previewMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    reportChanged();
}

ReportPreview::~ReportPreview() = default;

QWidget *ReportPreview::pageView() const
{
    return m_view;
}

void ReportPreview::buildUi()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Adds a toolbar action wired to slot. When there is a shortcut, the tooltip names it, and
    // iconOnly drops the text on that one button.
    auto addTool = [&](const QString &text, QKeySequence key, QStyle::StandardPixmap icon,
                       auto slot, bool iconOnly = false) {
        QAction *a = toolbar->addAction(style()->standardIcon(icon), text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(
                                                                  QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, slot);
        if (iconOnly) {
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(a)))
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        return a;
    };
    addTool(QStringLiteral("Печать"), QKeySequence::Print, QStyle::SP_DialogOkButton,
              [this] { printReport(); });
    // Short texts on the buttons (the whole names in their tips), so that a window of normal
    // size shows every tool, "Закрыть" included.
    m_pageSetupAction = addTool(QStringLiteral("Параметры страницы"), QKeySequence(),
              QStyle::SP_FileDialogDetailedView, [this] { pageSetup(); });
    // The icon text shortens the button label, and the full name stays in the tooltip.
    m_pageSetupAction->setIconText(QStringLiteral("Страница"));
    addTool(QStringLiteral("Сохранить в PDF"), QKeySequence::Save,
              QStyle::SP_DialogSaveButton, [this] { saveAsPdfAsked(); })
        ->setIconText(QStringLiteral("PDF"));
    addTool(QStringLiteral("Сохранить в CSV"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
            QStyle::SP_FileDialogListView, [this] { saveAsCsvAsked(); })
        ->setIconText(QStringLiteral("CSV"));
    addTool(QStringLiteral("Экспорт в Excel"), QKeySequence(Qt::CTRL | Qt::Key_E),
            QStyle::SP_FileDialogContentsView, [this] { saveAsXlsxAsked(); })
        ->setIconText(QStringLiteral("Excel"));
    addPreparedFileTools(toolbar);
    toolbar->addSeparator();
    addTool(QStringLiteral("Первая"), QKeySequence(Qt::CTRL | Qt::Key_Home),
              QStyle::SP_MediaSkipBackward, [this] { goToPage(0); }, true);
    addTool(QStringLiteral("Назад"), QKeySequence(Qt::Key_PageUp),
              QStyle::SP_MediaSeekBackward, [this] { previousPage(); }, true);
    // Page numbers in the spin box start at 1, and goToPage subtracts 1.
    m_pageSpin = new QSpinBox(this);
    m_pageSpin->setMinimum(1);
    toolbar->addWidget(m_pageSpin);
    m_pageCountLabel = new QLabel(this);
    toolbar->addWidget(m_pageCountLabel);
    // updateControls sets this value with signals blocked, so only the user's changes reach
    // goToPage.
    connect(m_pageSpin, &QSpinBox::valueChanged, this, [this](int v) { goToPage(v - 1); });
    addTool(QStringLiteral("Вперед"), QKeySequence(Qt::Key_PageDown),
              QStyle::SP_MediaSeekForward, [this] { nextPage(); }, true);
    // With no pages this asks for page -1, which goToPage ignores because it returns on a count of
    // 0.
    addTool(QStringLiteral("Последняя"), QKeySequence(Qt::CTRL | Qt::Key_End),
              QStyle::SP_MediaSkipForward, [this] { goToPage(m_report.pageCount() - 1); },
            true);
    toolbar->addSeparator();
    m_zoomBox = new QComboBox(this);
    m_zoomBox->addItem(QStringLiteral("По ширине страницы"));
    m_zoomBox->addItem(QStringLiteral("Страница целиком"));
    // Only the percent entries carry data; entries 0 and 1 are the two fitting modes.
    for (int p : {50, 75, 100, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(p), p);
    // activated fires only on the user's choice, not when updateControls sets the index.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            setZoom(ZoomMode::PageWidth);
        else if (index == 1)
            setZoom(ZoomMode::WholePage);
        else
            setZoom(ZoomMode::Percent, m_zoomBox->itemData(index).toInt());
    });
    toolbar->addWidget(m_zoomBox);
    toolbar->addSeparator();
    // The search sits in a bar under the page, so the toolbar fits a narrow screen.
    m_findEdit = new QLineEdit(this);
    m_findEdit->setPlaceholderText(QStringLiteral("Найти текст"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setMaximumWidth(260);
    connect(m_findEdit, &QLineEdit::returnPressed, this,
            [this] { findNext(m_findEdit->text()); });
    auto *findBar = new QToolBar(this);
    findBar->setIconSize(QSize(16, 16));
    findBar->addWidget(new QLabel(QStringLiteral(" Найти: "), this));
    findBar->addWidget(m_findEdit);
    auto addFind = [&](const QString &text, QKeySequence key, QStyle::StandardPixmap icon,
                       bool forward) {
        QAction *a = findBar->addAction(style()->standardIcon(icon), text);
        a->setShortcut(key);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        connect(a, &QAction::triggered, this, [this, forward] {
            forward ? findNext(m_findEdit->text()) : findPrevious(m_findEdit->text());
        });
    };
    addFind(QStringLiteral("Найти далее"), QKeySequence::FindNext, QStyle::SP_ArrowDown, true);
    addFind(QStringLiteral("Найти назад"), QKeySequence::FindPrevious, QStyle::SP_ArrowUp,
            false);
    // Added to the dialog rather than to a toolbar, so Ctrl+F focuses the search field from
    // anywhere in the window.
    QAction *findAction = new QAction(this);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, [this] {
        m_findEdit->setFocus();
        m_findEdit->selectAll();
    });
    QWidget::addAction(findAction);
    toolbar->addSeparator();
    m_templateAction = addTool(QStringLiteral("Шаблон"), QKeySequence(),
                               QStyle::SP_FileDialogContentsView,
              [this] { editTemplate(); });
    addTool(QStringLiteral("Закрыть"), QKeySequence(), QStyle::SP_DialogCloseButton,
              [this] { reject(); });

    // The scroll area does not resize the view; the view sizes itself in invalidate.
    m_view = new PreviewPageView(*this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_status = new QLabel(this);
    findBar->addSeparator();
    findBar->addWidget(m_status);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(findBar);
}

void ReportPreview::reportChanged()
{
    // The old hits point into pages that may have changed, so the search is run again for the same
    // text.
    m_hits.clear();
    m_hit = -1;
    m_view->m_currentItem = -1;
    if (!m_searchText.isEmpty() && m_report.isPrepared())
        m_hits = m_report.prepared().find(m_searchText);
    // Keeps the page in range: on page 9 of a report now 4 pages long, it moves to page 3; with no
    // pages it is 0.
    m_page = qBound(0, m_page, qMax(0, m_report.pageCount() - 1));
    ReportPrinting::setUpPrinter(m_printer, m_report);
    updateControls();
    m_view->invalidate();
}

void ReportPreview::updateControls()
{
    const int count = m_report.pageCount();
    {
        // Blocks the spin box's signal so that setting its range and value does not call goToPage
        // again.
        const QSignalBlocker block(m_pageSpin);
        m_pageSpin->setMaximum(qMax(1, count));
        m_pageSpin->setValue(m_page + 1);
    }
    m_pageCountLabel->setText(QStringLiteral(" из %1 ").arg(count));
    // A percent not in the list falls back to index 2, the first percent entry.
    m_zoomBox->setCurrentIndex(m_zoomMode == ZoomMode::PageWidth ? 0
                               : m_zoomMode == ZoomMode::WholePage
                                   ? 1
                                   : qMax(2, m_zoomBox->findData(m_percent)));
    QString status = QStringLiteral("Страница %1 из %2").arg(m_page + 1).arg(count);
    if (!m_searchText.isEmpty()) {
        // With no hit chosen yet, m_hit + 1 shows 0 of the hit count.
        status += m_hits.empty()
                      ? QStringLiteral("   «%1» не найдено").arg(m_searchText)
                      : QStringLiteral("   «%1»: %2 из %3").arg(m_searchText).arg(m_hit + 1)
                            .arg(m_hits.size());
    }
    m_status->setText(status);
    m_pageSetupAction->setEnabled(m_report.hasTemplate());
    m_templateAction->setEnabled(m_report.hasTemplate());
}

void ReportPreview::goToPage(int page)
{
    const int count = m_report.pageCount();
    // With no pages there is nothing to show, and m_page stays as reportChanged left it.
    if (count == 0)
        return;
    page = qBound(0, page, count - 1);
    // Staying on the same page only refreshes the controls, keeping the image and the scroll
    // position.
    if (page == m_page && !m_view->image().isNull()) {
        updateControls();
        return;
    }
    m_page = page;
    updateControls();
    m_view->invalidate();
    // A new page starts at its top.
    m_scroll->verticalScrollBar()->setValue(0);
}

void ReportPreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Only the fitting zooms depend on the window's size.
    if (m_zoomMode != ZoomMode::Percent)
        m_view->invalidate();
}

double ReportPreview::pixelsPerMm() const
{
    // The screen's pixels per millimetre; 96 dpi gives about 3.78, which is the 100% zoom.
    const double screen = logicalDpiX() / 25.4;
    const QSizeF mm = m_report.pageSizeMm();
    // Room left by the frame, a vertical scroll bar and the grey border round the page.
    const int spare = 2 * m_scroll->frameWidth() + 2 * PreviewPageView::kBorder + 4;
    const QSize avail(m_scroll->width() - spare
                          - m_scroll->verticalScrollBar()->sizeHint().width(),
                      m_scroll->height() - spare);
    switch (m_zoomMode) {
    case ZoomMode::PageWidth:
        // Never below 0.5 px/mm, so a tiny window still gives a page that can be drawn.
        return qMax(0.5, avail.width() / mm.width());
    case ZoomMode::WholePage:
        return qMax(0.5, qMin(avail.width() / mm.width(), avail.height() / mm.height()));
    case ZoomMode::Percent:
        return screen * m_percent / 100.0;
    }
    return screen;
}

void ReportPreview::setZoom(ZoomMode mode, int percent)
{
    m_zoomMode = mode;
    // Keeps the percent between 10 and 800 even when a fitting mode is set.
    m_percent = qBound(10, percent, 800);
    updateControls();
    m_view->invalidate();
}

// Copies the hits of one page, in the order they were found.
std::vector<PreparedReport::Hit> ReportPreview::hitsOnPage(int page) const
{
    std::vector<PreparedReport::Hit> out;
    for (const auto &h : m_hits) {
        if (h.page == page)
            out.push_back(h);
    }
    return out;
}

void ReportPreview::search(const QString &text, bool forward)
{
    // A new text is searched across every page; the same text just steps to the next or previous
    // hit.
    if (text != m_searchText) {
        // Every page is laid out once to be searched: a long report shows how far it got.
        std::vector<PreparedReport::Hit> hits;
        if (m_report.isPrepared()) {
            BusyProgress progress(windowTitle(), this);
            try {
                hits = m_report.prepared().find(text, Qt::CaseInsensitive, &progress);
            } catch (const WorkStopped &) {
                // A stop leaves the previous text, hits and current hit unchanged.
                return; // the search as it was
            }
        }
        m_searchText = text;
        m_hits = std::move(hits);
        m_hit = -1;
    }
    if (m_hits.empty()) {
        m_view->m_currentItem = -1;
        updateControls();
        m_view->update();
        return;
    }
    const int n = int(m_hits.size());
    // The first step goes to the first hit at or after the page on view, or, going back, the last
    // hit at or before it. If there is none, it wraps to the other end. With hits on pages 1, 3
    // and 5 and page 4 on view, forward picks the page 5 hit and backward the page 3 hit.
    if (m_hit < 0) {
        // Start from the page on view.
        m_hit = forward ? 0 : n - 1;
        for (int i = 0; i < n; ++i) {
            const int k = forward ? i : n - 1 - i;
            if (forward ? m_hits[k].page >= m_page : m_hits[k].page <= m_page) {
                m_hit = k;
                break;
            }
        }
    } else {
        // Going back adds n - 1 instead of subtracting 1, so the index stays non-negative: from 0
        // with 3 hits it gives 2.
        m_hit = (m_hit + (forward ? 1 : n - 1)) % n;
    }
    // The current item is set before the page changes, so the new page is painted with that hit
    // marked.
    m_view->m_currentItem = m_hits[m_hit].item;
    goToPage(m_hits[m_hit].page);
    updateControls();
    m_view->update();
    // Bring the hit into view.
    const QRectF mm = m_report.prepared().page(m_page)->items[m_hits[m_hit].item].rect;
    // Scrolls so the hit's centre, in page pixels at the current zoom, is visible with margins of
    // 50 and 80 px.
    m_scroll->ensureVisible(int(mm.center().x() * pixelsPerMm()),
                            int(mm.center().y() * pixelsPerMm()), 50, 80);
}

bool ReportPreview::findNext(const QString &text)
{
    search(text, true);
    // Returns whether the text has any hit at all, not whether the step moved.
    return !m_hits.empty();
}

bool ReportPreview::findPrevious(const QString &text)
{
    search(text, false);
    return !m_hits.empty();
}

namespace {

// Runs one write of the report; its failure is told through the Prompter, a stop is not.
bool written(const std::function<void()> &write)
{
    // A stop by the user returns false silently; a LirvenaError is shown through the Prompter.
    // Other exceptions pass on.
    try {
        write();
    } catch (const WorkStopped &) {
        return false;
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    return true;
}

} // namespace

bool ReportPreview::saveAsPdf(const QString &path)
{
    return written([&] {
        // The progress lives inside the lambda, so it is closed before an error is shown.
        BusyProgress progress(windowTitle(), this);
        m_report.exportPdf(path, &progress);
    });
}

bool ReportPreview::saveAsCsv(const QString &path)
{
    return written([&] { m_report.exportCsv(path); });
}

bool ReportPreview::saveAsXlsx(const QString &path)
{
    return written([&] { m_report.exportXlsx(path); });
}

QString ReportPreview::askSavePath(const QString &suffix, const QString &filter,
                                   const QString &caption)
{
    // The report's title, not its template's name, is what the user knows it by.
    return FileDialogs::askSavePath(this, caption, ReportTemplates::title(m_report.name()),
                                    suffix, filter);
}

void ReportPreview::saveAsPdfAsked()
{
    const QString path = askSavePath(QStringLiteral(".pdf"),
                                     QStringLiteral("Документ PDF (*.pdf)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        saveAsPdf(path);
}

void ReportPreview::saveAsCsvAsked()
{
    const QString path = askSavePath(QStringLiteral(".csv"),
                                     QStringLiteral("Таблица CSV (*.csv)"));
    if (!path.isEmpty())
        saveAsCsv(path);
}

void ReportPreview::saveAsXlsxAsked()
{
    const QString path = askSavePath(QStringLiteral(".xlsx"),
                                     QStringLiteral("Книга Excel (*.xlsx)"),
                                     QStringLiteral("Экспорт в Excel"));
    if (!path.isEmpty())
        saveAsXlsx(path);
}

void ReportPreview::printReport()
{
    // The printer is set up again from the report, so it matches any page setup changed since the
    // preview opened.
    ReportPrinting::setUpPrinter(m_printer, m_report);
    ReportPrinting::printWithDialog(m_report, m_printer, this);
}

void ReportPreview::pageSetup()
{
    if (!m_report.hasTemplate())
        return;
    ReportPrinting::setUpPrinter(m_printer, m_report);
    // The dialog starts from the template's margins; with full page off, they are shown as page
    // margins.
    const QMarginsF margins = m_report.reportTemplate().margins;
    m_printer.setPageMargins(margins, QPageLayout::Millimeter);
    m_printer.setFullPage(false);
    QPageSetupDialog dialog(&m_printer, this);
    const bool accepted = ModalRun::exec(&dialog) == QDialog::Accepted;
    // The layout is read before full page mode is turned back on, and full page mode is restored
    // even when the dialog is cancelled.
    const QPageLayout layout = m_printer.pageLayout();
    m_printer.setFullPage(true);
    if (!accepted)
        return;
    try {
        BusyProgress progress(windowTitle(), this);
        // Changing the page setup lays the report out again, which can take a while, hence the
        // progress.
        m_report.setPageSetup(layout.pageSize().size(QPageSize::Millimeter),
                              layout.orientation() == QPageLayout::Landscape,
                              layout.margins(QPageLayout::Millimeter), &progress);
    } catch (const WorkStopped &) {
        // The pages as they were.
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
    // Runs after a stop or an error too, so the controls and page match the report as it now is.
    reportChanged();
}

void ReportPreview::editTemplate()
{
    if (!m_report.hasTemplate())
        return;
    TemplateEditor editor(m_report, this);
    // The editor can apply changes while it stays open; each one refreshes the preview.
    connect(&editor, &TemplateEditor::applied, this, [this] { reportChanged(); });
    ModalRun::exec(&editor);
}

// Prepared reports kept in files of the program's own: saved from the preview and opened
// in a preview of their own over it, without the database.

void ReportPreview::addPreparedFileTools(QToolBar *toolbar)
{
    auto *menu = new QMenu(this);
    QAction *save = menu->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                    QStringLiteral("Сохранить отчёт…"));
    connect(save, &QAction::triggered, this, [this] { savePreparedAsked(); });
    QAction *open = menu->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton),
                                    QStringLiteral("Открыть отчёт…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] { openPreparedAsked(); });
    QWidget::addAction(open); // the shortcut works with the menu closed
    auto *button = new QToolButton(this);
    button->setText(QStringLiteral("Файл отчёта"));
    button->setToolTip(QStringLiteral("Сохранить подготовленный отчёт или открыть сохранённый"));
    button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Icon only: the toolbar keeps room for every tool in a window of normal size.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A click opens the menu at once, since the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    toolbar->addWidget(button);
}

bool ReportPreview::savePrepared(const QString &path)
{
    return written([&] {
        BusyProgress progress(windowTitle(), this);
        m_report.savePrepared(path, &progress);
    });
}

std::unique_ptr<Report> ReportPreview::openPrepared(const QString &path)
{
    auto report = std::make_unique<Report>();
    try {
        // The file is read into a fresh Report. On failure the error is shown and null is
        // returned; a load has no progress, so there is no stop to catch.
        report->loadPrepared(path);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return nullptr;
    }
    return report;
}

namespace {

// Shared by the save and open dialogs of prepared reports.
const QString preparedFilter = QStringLiteral("Подготовленный отчёт (*.lrp)");

} // namespace

void ReportPreview::savePreparedAsked()
{
    const QString path = askSavePath(QStringLiteral(".lrp"), preparedFilter);
    if (!path.isEmpty())
        savePrepared(path);
}

void ReportPreview::openPreparedAsked()
{
    const QString path =
        FileDialogs::askOpenPath(this, QStringLiteral("Открыть отчёт"), preparedFilter);
    if (path.isEmpty())
        return;
    // The loaded report lives until its own preview, opened over this one, is closed.
    if (const auto report = openPrepared(path))
        showReportPreview(*report, this);
}

void showReportPreview(Report &report, QWidget *parent)
{
    // Runs modally and returns when the preview closes, so the report must outlive the call.
    ReportPreview preview(report, parent);
    ModalRun::exec(&preview);
}
