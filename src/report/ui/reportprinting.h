#pragma once
// Printing a prepared report: the printer starts on the report's paper, the print dialog
// chooses the printer, pages and copies, and every page is painted by the engine.
#include "report/report.h"

class QPrinter;
class QWidget;
class WorkProgress;

namespace ReportPrinting {

// Paper and orientation of the report's pages, no margins: the engine places everything.
void setUpPrinter(QPrinter &printer, const Report &report);
// Shows the print dialog and prints; false when cancelled or when the printer failed
// (the failure is told through the Prompter).
bool printWithDialog(const Report &report, QPrinter &printer, QWidget *parent);
// Prints the pages the printer's range selects; throws LirvenaError when printing fails,
// WorkStopped (the print job abandoned) when stopped through progress.
void print(const Report &report, QPrinter &printer, WorkProgress *progress = nullptr);

} // namespace ReportPrinting
