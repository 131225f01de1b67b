#pragma once
// The bonus subsystem's reports: the page of the summary indicators and the statements of
// personal volume, bonus points and money of the clients.
#include <QObject>
#include <memory>

class Dataset;
class MemorySource;
class Report;
class TDMN;
class TFReport;
struct GrandMoneyResult;

// The summary page of the figures of a money calculation.
std::unique_ptr<Report> prepareRGrandManey(TFReport &module, const GrandMoneyResult &figures);

// The statements of the documents dialog over one report module, with the queries they keep
// open until the next launch of their report. They read the current tables and change
// nothing.
class BonusStatements : public QObject
{
public:
    BonusStatements(TFReport &module, TDMN &dmn);

    // Personal volume from the issue lines, bonus points and money of the clients.
    std::unique_ptr<Report> prepareRVedLinePV();
    std::unique_ptr<Report> prepareRVedPV();
    std::unique_ptr<Report> prepareRVedGrand();

    // The volume statement's rows, summed in one pass over the issue lines: IDKlient, SumPV
    // and the client's name NameKlient, ordered by the client's code, the lines without a
    // client first; the lines with no positive volume are left out.
    std::shared_ptr<MemorySource> ADOQVedLinePV;
    Dataset *ADOQVedPV = nullptr;

private:
    void readVolumeRows();

    TFReport &m_module;
    TDMN &m_dmn;
};

// Registers the statements RVedLinePV, RVedPV and RVedGrand, and the summary indicators
// RGrandManey for the main window's command: its launch computes and writes every client's
// money (one transaction), re-reads the client list and shows the summary page; a stop while
// the sales are read writes nothing, and over a closed month it writes nothing and shows the
// month's figures. The statements' queries live as long as the module.
BonusStatements &registerBonusReports(TFReport &module, TDMN &dmn);
