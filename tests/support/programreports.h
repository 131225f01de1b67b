#pragma once
// A report module with every report of the program registered, as the program makes it,
// and the subsystems' report objects for the tests that prepare a report directly.
#include "bonus/bonusreports.h"
#include "report/freport.h"
#include "sales/salereports.h"
#include "warehouse/warehousereports.h"

struct ProgramReports : TFReport {
    explicit ProgramReports(TDMN &books)
        : TFReport(books)
        , dmn(books)
        , sales(registerSalesReports(*this, books))
        , bonus(registerBonusReports(*this, books))
    {
        registerWarehouseReports(*this, books);
    }

    TDMN &dmn;
    SalesAnalytics &sales;
    BonusStatements &bonus;
};
