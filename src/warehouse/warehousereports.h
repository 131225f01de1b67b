#pragma once
// The warehouse's reports: the turnover statement of the goods and the purchase and sales
// journals, prepared from the data module's datasets as the warehouse windows show them.
#include <memory>

class QDate;
class Report;
class TDMN;
class TFReport;

// Turnover statement of the goods dataset in its current order, titled with the month and
// year of printDate (over a closed month, with that month).
std::unique_ptr<Report> prepareROborot(TFReport &module, TDMN &dmn, const QDate &printDate);

// The purchase and sales journals: the receipts or issues dataset as the journal shows it,
// filtered and sorted, headed by the organisation's name.
std::unique_ptr<Report> prepareRGurPrih(TFReport &module, TDMN &dmn);
std::unique_ptr<Report> prepareRGurRasx(TFReport &module, TDMN &dmn);

// Registers ROborot, RGurPrih and RGurRasx with the module, over dmn.
void registerWarehouseReports(TFReport &module, TDMN &dmn);
