/*
 * Sets a printer up from a report's page size and prints the report's pages one by one through a
 * QPainter, under a progress that can stop the job. setUpPrinter should run before the print
 * dialog so the dialog starts on the report's paper. printWithDialog shows the dialog, calls print
 * and turns its exceptions into a false result, with errors shown through the Prompter. print maps
 * the dialog's page numbers, counted from 1, onto the engine's pages, counted from 0.
 */
#include "reportprinting.h"

#include "core/error.h"
#include "core/outputguard.h"
#include "core/prompter.h"
#include "core/workprogress.h"
#include "report/reporttemplates.h"
#include "ui/busyprogress.h"
#include "ui/modalrun.h"

#include <QPrintDialog>
#include <QPrinter>

namespace ReportPrinting {

void setUpPrinter(QPrinter &printer, const Report &report)
{
    const QSizeF size = report.pageSizeMm();
    // QPageSize gets the portrait dimensions and the orientation carries the rest: a 297 × 210
    // page becomes 210 × 297 with Landscape.
    const QSizeF portrait(qMin(size.width(), size.height()), qMax(size.width(), size.height()));
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                                      size.width() > size.height() ? QPageLayout::Landscape
                                                                   : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
    printer.setDocName(ReportTemplates::title(report.name()));
    // Clears any range left from an earlier job, so the dialog opens on all pages.
    printer.setFromTo(0, 0);
}

void print(const Report &report, QPrinter &printer, WorkProgress *progress)
{
    const int count = report.pageCount();
    int from = 1;
    int to = count;
    // A range whose first page is 0 prints everything; an end of 0 means up to the last page, so
    // with 5 pages the range 2 to 0 prints pages 2 to 5.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = qMax(1, printer.fromPage());
        to = qMin(count, printer.toPage() > 0 ? printer.toPage() : count);
    } else if (printer.printRange() == QPrinter::CurrentPage && printer.fromPage() > 0) {
        from = to = qMin(count, printer.fromPage());
    }
    // An empty report gives from 1 and to 0, so nothing is printed and no painter is begun.
    if (from > to)
        return;
    // "Print to file" of the print dialog is an output file like any other.
    if (!printer.outputFileName().isEmpty())
        OutputGuard::refuse(printer.outputFileName());
    QPainter painter;
    if (!painter.begin(&printer))
        throw LirvenaError(QStringLiteral("Не удалось начать печать на принтере «%1»")
                               .arg(printer.printerName().isEmpty()
                                        ? printer.outputFileName()
                                        : printer.printerName()));
    Progress::stage(progress, QStringLiteral("Печать"), to - from + 1, true);
    for (int page = from; page <= to; ++page) {
        // begin() already opened the first page, so a new page is asked for only between pages.
        if (page > from && !printer.newPage())
            throw LirvenaError(QStringLiteral("Печать прервана на странице %1").arg(page));
        report.paintPage(page - 1, painter);
        // advance gets the count of pages done; false stops the job and abort() drops what was
        // already sent.
        if (progress && !progress->advance(page - from + 1)) {
            printer.abort();
            throw WorkStopped();
        }
    }
    if (!painter.end())
        throw LirvenaError(QStringLiteral("Печать не завершена"));
}

bool printWithDialog(const Report &report, QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, qMax(1, report.pageCount()));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (ModalRun::exec(&dialog) != QDialog::Accepted)
        return false;
    try {
        BusyProgress progress(QStringLiteral("Печать"), parent);
        print(report, printer, &progress);
    } catch (const WorkStopped &) {
        return false;
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    return true;
}

} // namespace ReportPrinting
