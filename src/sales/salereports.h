#pragma once
// The sales' reports: the printouts of a sale document, and the period documents of the
// sales (the profitability of every issue line, the sales per day and per goods group).
#include <QObject>
#include <memory>

class Dataset;
class MemorySource;
class QDate;
class Report;
class TDMN;
class TFReport;

// The sale window's printouts "RCopyCheck" and "RNaklad" of the document being edited: the
// lines of _Mat with a positive quantity, the number and date shown in the window and the
// organisation's data, handed over as values.
std::unique_ptr<Report> prepareSaleDocument(TFReport &module, TDMN &dmn, const QString &name,
                                            qint64 noDoc, const QDate &date);

// The period documents over one report module, with the queries they keep open until the
// next launch of their report. An invalid bound, or a period outside the closed month the
// data module shows, throws LirvenaError.
class SalesAnalytics : public QObject
{
public:
    SalesAnalytics(TFReport &module, TDMN &dmn);

    // One row per issue line dated within [from, to].
    std::unique_ptr<Report> prepareRAnalizRent(const QDate &from, const QDate &to);
    // The sales per day and per goods group within [from, to].
    std::unique_ptr<Report> prepareRChart(const QDate &from, const QDate &to);

    Dataset *ADOQAnalizRent = nullptr;
    // The sales chart's rows, summed in one pass over the period's lines: Date and SumRasx
    // per day; SSum, IDGroup and NameGroup per goods group.
    std::shared_ptr<MemorySource> ADOQChart;
    std::shared_ptr<MemorySource> ADOQChart2;

private:
    void readChartRows(const QDate &from, const QDate &to);

    TFReport &m_module;
    TDMN &m_dmn;
};

// Registers RCopyCheck and RNaklad (for the sale window), RAnalizRent and RChart with the
// module, over dmn; the period documents' queries live as long as the module.
SalesAnalytics &registerSalesReports(TFReport &module, TDMN &dmn);
