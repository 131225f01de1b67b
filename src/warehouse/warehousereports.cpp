/*
 * Builds the warehouse reports from the data module's datasets. Each prepare function checks that
 * its dataset is open and creates the named report from the module. It then sets the report's
 * variables, binds the dataset as its data source and prepares it with the module's progress.
 * registerWarehouseReports ties the three report names to these functions, together with the
 * datasets each one needs.
 */
#include "warehousereports.h"

#include "core/error.h"
#include "data/dmn.h"
#include "report/datasetsource.h"
#include "report/freport.h"

std::unique_ptr<Report> prepareROborot(TFReport &module, TDMN &dmn, const QDate &printDate)
{
    // An unopened goods dataset is reported as an unopened database before any figures are
    // checked.
    if (!dmn.ADOTMatSklad->isOpen())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    // No statement printed with figures that do not add up.
    dmn.checkStockFigures();
    auto report = module.createReport(QStringLiteral("ROborot"));
    // Over a closed month the statement is titled with that month; otherwise it takes the month
    // and year of printDate, so a printDate in March gives March and its year.
    const QDate titled = dmn.closedMonth() ? dmn.closedMonth()->month() : printDate;
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(dmn.firmName()));
    report->setVariable(QStringLiteral("Month"),
                        ReportValue::text(module.MonthName.value(titled.month())));
    report->setVariable(QStringLiteral("Year"), ReportValue::integer(titled.year()));
    // The data source reads ADOTMatSklad as it stands, so the statement follows the dataset's
    // current order.
    report->setDataSource(QStringLiteral("frxDBOborot"),
                          std::make_shared<DatasetSource>(*dmn.ADOTMatSklad));
    report->prepare(module.progress());
    return report;
}

namespace {

std::unique_ptr<Report> prepareJournal(TFReport &module, TDMN &dmn, const char *name,
                                       const char *datasetName, Dataset *rows)
{
    if (!rows->isOpen())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    auto report = module.createReport(QString::fromLatin1(name));
    // The organisation heads the journals as it heads every other printout.
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(dmn.firmName()));
    // The journal dataset itself is the source, so a filter and order already set on it carry into
    // the printout.
    report->setDataSource(QString::fromLatin1(datasetName),
                          std::make_shared<DatasetSource>(*rows));
    report->prepare(module.progress());
    return report;
}

} // namespace

std::unique_ptr<Report> prepareRGurPrih(TFReport &module, TDMN &dmn)
{
    return prepareJournal(module, dmn, "RGurPrih", "frxDBGurPrih", dmn.ADOTPrihSklad);
}

std::unique_ptr<Report> prepareRGurRasx(TFReport &module, TDMN &dmn)
{
    return prepareJournal(module, dmn, "RGurRasx", "frxDBGurRasx", dmn.ADOTRasxSklad);
}

void registerWarehouseReports(TFReport &module, TDMN &dmn)
{
    module.registerReport(
        QStringLiteral("ROborot"),
        [&module, &dmn](const ReportRequest &r) {
            // The statement is titled by the request's end date when that is valid, else by
            // today's date.
            return prepareROborot(module, dmn, r.to.isValid() ? r.to : r.today);
        },
        {dmn.ADOTSprGroup, dmn.ADOQSumPrih, dmn.ADOQSumRasx, dmn.ADOTMatSklad, dmn.ADOTFirm});
    module.registerReport(QStringLiteral("RGurPrih"),
                          [&module, &dmn](const ReportRequest &) {
                              // The journal lambdas ignore the request entirely; their rows are
                              // whatever the dataset holds at printing.
                              return prepareRGurPrih(module, dmn);
                          },
                          {dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTPrihSklad, dmn.ADOTFirm});
    module.registerReport(QStringLiteral("RGurRasx"),
                          [&module, &dmn](const ReportRequest &) {
                              return prepareRGurRasx(module, dmn);
                          },
                          {dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTRasxSklad, dmn.ADOTFirm});
    module.setPeriodUse(QStringLiteral("RGurPrih"), TFReport::PeriodUse::Refused);
    module.setPeriodUse(QStringLiteral("RGurRasx"), TFReport::PeriodUse::Refused);
}
