#pragma once
// Writes a prepared report as PDF straight from the scenes of its pages: one compressed
// content stream per page, its glyphs placed where the painter places them, and the fonts
// embedded once as TrueType subsets with their widths and the characters of their glyphs.
// QPdfWriter, which costs several times as much a page, stays for what only a painter
// draws.
#include "preparedreport.h"

class QIODevice;
class WorkProgress;

namespace ReportPdf {

// Writes report to out. Returns false, out then holding nothing worth keeping, when the
// report holds what it leaves to QPdfWriter: a chart, or a font it cannot embed as it is.
// Each page written advances progress; a stop throws WorkStopped.
bool write(const PreparedReport &report, QIODevice &out, WorkProgress *progress = nullptr);

} // namespace ReportPdf
