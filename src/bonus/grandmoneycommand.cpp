/*
 * Builds a report module when the global FReport is absent, then either reads a closed month's
 * figures or runs the money update with the file export as its pre-commit step. After either path
 * it prints the figures to out.
 */
#include "grandmoneycommand.h"

#include "bonus/bonusreports.h"
#include "bonus/grandmoney.h"
#include "core/error.h"
#include "data/dmn.h"
#include "report/freport.h"

#include <QTextStream>

void runGrandMoneyCommand(TDMN &dmn, const QString &pdfFile, const QString &csvFile,
                          const QString &xlsxFile, QTextStream &out)
{
    // Owns the report module only when FReport is null. It lives until the function returns, so
    // the module stays valid through every export.
    std::unique_ptr<TFReport> local;
    TFReport *module = FReport;
    if (!module) {
        local = std::make_unique<TFReport>(dmn);
        module = local.get();
    }
    // Passed to runGrandMoney as beforeCommit, so a failed export throws and the money update
    // rolls back. With no file named, the summary page is never prepared.
    const auto write = [&](const GrandMoneyResult &f) {
        if (pdfFile.isEmpty() && csvFile.isEmpty() && xlsxFile.isEmpty())
            return;
        const auto report = prepareRGrandManey(*module, f);
        if (!csvFile.isEmpty())
            report->exportCsv(csvFile);
        if (!xlsxFile.isEmpty())
            report->exportXlsx(xlsxFile);
        if (!pdfFile.isEmpty())
            report->exportPdf(pdfFile);
    };
    GrandMoneyResult r;
    // A closed month's figures are read as they stood; nothing is written.
    if (dmn.closedMonth()) {
        r = grandMoneyFigures(dmn.db());
        write(r);
    } else {
        r = runGrandMoney(dmn.db(), write);
    }
    auto plain = [](Currency c) { return c.toString(Currency::Format::Plain4); };
    out << "Dohod=" << plain(r.dohod) << '\n'
        << "SumPV=" << plain(r.sumPV) << '\n'
        << "RasxFirm=" << plain(r.rasxFirm) << '\n'
        << "Koeff=" << plain(r.koeff) << '\n'
        << "SumGrand=" << plain(r.sumGrand) << '\n';
}
