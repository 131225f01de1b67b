/*
 * Creates the main window, the data module, the report service and every other window, and wires
 * them to each other through callbacks and commands. Each window is reachable through a global
 * pointer and is listed by name in m_windows, which the destructor deletes. The main window comes
 * first, because every later window is kept above it, and the data module comes before the windows
 * and report that use it. Commands of the main window are lambdas over these globals or over
 * helper objects owned by AppWindows.
 */
#include "appwindows.h"
#include "loadingline.h"
#include "tfzastav.h"
#include "core/error.h"
#include "core/prompter.h"
#include "bonus/bonusreports.h"
#include "bonus/ui/grandrun.h"
#include "bonus/ui/tfprobgrand.h"
#include "data/dmn.h"
#include "maint/leftovers.h"
#include "report/freport.h"
#include "report/ui/reportpreview.h"
#include "sales/salereports.h"
#include "ui/busyprogress.h"
#include "ui/windowplacement.h"
#include "warehouse/warehousereports.h"

TFZastav *FZastav = nullptr;
TFCheckers *FCheckers = nullptr;
TFInsertMatSklad *FInsertMatSklad = nullptr;
TFPrihInMatSklad *FPrihInMatSklad = nullptr;
TFMatSklad *FMatSklad = nullptr;
TFSprKlient *FSprKlient = nullptr;
TFSprInsEdit *FSprInsEdit = nullptr;
TFProgress *FProgress = nullptr;
TFOptions *FOptions = nullptr;
TFSprFirm *FSprFirm = nullptr;
TFMatSkladPrihCard *FMatSkladPrihCard = nullptr;
TFMatSkladRasxCard *FMatSkladRasxCard = nullptr;
TFGurPrih *FGurPrih = nullptr;
TFGurRasx *FGurRasx = nullptr;
TFSPO *FSPO = nullptr;
TFSprGroup *FSprGroup = nullptr;
TFProSledMes *FProSledMes = nullptr;
TFViewTree *FViewTree = nullptr;
TFStructure *FStructure = nullptr;
TFReal *FReal = nullptr;
TFProbGrand *FProbGrand = nullptr;
TFArxMonths *FArxMonths = nullptr;

namespace {

// Every window but the main one stays above the main window.
template <typename T>
T *create(T *&instance, const char *name, std::vector<NamedWindow> &list)
{
    // Sets the caller's global pointer, keeps the window above FZastav, and records it under the
    // same name for window() and the destructor.
    instance = new T;
    WindowPlacement::keepAboveMainWindow(instance, FZastav);
    instance->setObjectName(QString::fromLatin1(name));
    list.push_back({QString::fromLatin1(name), instance});
    return instance;
}

} // namespace

AppWindows::AppWindows(const QString &dataDir)
{
    // Made directly rather than through create(), since no window above it exists yet and later
    // windows need it as their owner.
    FZastav = new TFZastav;
    m_windows.push_back({QStringLiteral("FZastav"), FZastav});
    FZastav->setDataDir(dataDir);

    // What a backup or a restore killed last time left in the data directory goes now.
    Leftovers::removeFrom(dataDir);
    // DMN is a global that the windows and lambdas below read; this object owns it.
    m_dmn = std::make_unique<TDMN>();
    DMN = m_dmn.get();
    m_loadingLine = std::make_unique<LoadingLine>(*DMN, FZastav);
    // Status text goes to the main window while the lists are read.
    DMN->DataModuleCreate(dataDir, [](const QString &text) { FZastav->setStatusText(text); });

    create(FCheckers, "FCheckers", m_windows);
    create(FInsertMatSklad, "FInsertMatSklad", m_windows);
    create(FPrihInMatSklad, "FPrihInMatSklad", m_windows);
    create(FMatSklad, "FMatSklad", m_windows);
    create(FSprKlient, "FSprKlient", m_windows);
    create(FSprInsEdit, "FSprInsEdit", m_windows);
    // Made after the directory windows; the three register calls add the warehouse, sales and
    // bonus reports.
    m_report = std::make_unique<TFReport>(*DMN);
    FReport = m_report.get();
    registerWarehouseReports(*FReport, *DMN);
    registerSalesReports(*FReport, *DMN);
    registerBonusReports(*FReport, *DMN);
    FReport->setShowHook([](Report &report) { showReportPreview(report, FZastav); });
    // Over the window the report was asked for from.
    FReport->setProgressHook([](const QString &title) -> std::unique_ptr<WorkProgress> {
        return std::make_unique<BusyProgress>(title);
    });
    create(FProgress, "FProgress", m_windows);
    create(FOptions, "FOptions", m_windows);
    create(FSprFirm, "FSprFirm", m_windows);
    create(FMatSkladPrihCard, "FMatSkladPrihCard", m_windows);
    create(FMatSkladRasxCard, "FMatSkladRasxCard", m_windows);
    create(FGurPrih, "FGurPrih", m_windows);
    create(FGurRasx, "FGurRasx", m_windows);
    create(FSPO, "FSPO", m_windows);
    create(FSprGroup, "FSprGroup", m_windows);
    create(FProSledMes, "FProSledMes", m_windows);
    create(FViewTree, "FViewTree", m_windows);
    create(FStructure, "FStructure", m_windows);
    create(FReal, "FReal", m_windows);
    create(FProbGrand, "FProbGrand", m_windows);
    // Takes the data module before its progress factory, which builds the dialog over FProbGrand
    // itself.
    FProbGrand->setDataModule(DMN);
    FProbGrand->setProgressFactory([]() -> std::unique_ptr<WorkProgress> {
        return std::make_unique<BusyProgress>(QStringLiteral("Пробный расчет премиальных"),
                                              FProbGrand);
    });
    create(FArxMonths, "FArxMonths", m_windows);

    // Called once every window is in the list, so the main window sees them all.
    FZastav->setWindows(m_windows);

    // The warehouse windows open one another; the stock list's layout is BazaGrid.ini's.
    FInsertMatSklad->setGroupsWindow(FSprGroup);
    FMatSklad->setWindows({FSprGroup, FInsertMatSklad, FPrihInMatSklad, FMatSkladPrihCard,
                           FMatSkladRasxCard, FGurPrih, FGurRasx});
    FZastav->setGoodsGrid(FMatSklad->grid());
    FGurRasx->setClientPicker(FSprKlient);

    // The client directory opens the card and the tree window, created after it.
    FSprKlient->setCardWindow(FSprInsEdit);
    FSprKlient->setTreeWindow(FViewTree);
    FSprKlient->setStructureWindow(FStructure);
    FSprKlient->setPointsExplainer([](qint64 code) {
        auto *dialog = new TFPointsExplanation(DMN->db(), code, FSprKlient);
        dialog->show();
    });
    FReal->setClientPicker([] { return FSprKlient->pick(); });
    // Only RNaklad prints the invoice; any other report name prints the copy of the check.
    FReal->setPrintHook([](const QString &report, qint64 noDoc, const QDate &date) {
        if (report == QLatin1String("RNaklad"))
            FReport->OnRNaklad(noDoc, date);
        else
            FReport->OnRCopyCheck(noDoc, date);
    });
    m_grandRun = std::make_unique<GrandRun>(*DMN, *FProgress);
    // Captures this, so the command uses m_grandRun and stays valid only while AppWindows lives.
    FZastav->setCommand(TFZastav::Command::Grand, [this] { m_grandRun->run(); });
    FZastav->setCommand(TFZastav::Command::WhatIf, [] {
        FProbGrand->show();
        FProbGrand->raise();
        FProbGrand->activateWindow();
    });
    FZastav->setCommand(TFZastav::Command::Summary, [] { FReport->grandManey(); });
    // If the directory's list cannot be read, the error is shown and the check does not run.
    FZastav->setCommand(TFZastav::Command::DataCheck, [] {
        // The check walks the directory's list, read first if it still waits.
        try {
            DMN->ensureLoaded({DMN->ADOTSprKlient});
        } catch (const LirvenaError &e) {
            Prompter::instance().error(e.message());
            return;
        }
        FCheckers->runCheck(DMN->db(), *DMN->ADOTSprKlient);
    });

    FOptions->setDataset(DMN->ADOTConfig);
    FSprFirm->setDataset(DMN->ADOTFirm);
    FSprFirm->setAboutMenu(FZastav->aboutMenu());
    QObject::connect(FSprFirm, &TFSprFirm::saved, FZastav, &TFZastav::showFirmInCaption);
    m_maintenance = std::make_unique<MaintenanceRun>(*DMN, *FProSledMes, FZastav);
    m_maintenance->exeDir = FZastav->ExeDir;
    m_maintenance->endProgram = [] { FZastav->endWithoutQuestion(); };
    // Before maintenance works on the books, the archive and structure windows drop their own
    // connections.
    m_maintenance->closeOtherConnections = [] {
        FArxMonths->releaseBooks();
        FStructure->releaseBooks();
    };
    MaintenanceRun *maintenance = m_maintenance.get();
    FZastav->setCommand(TFZastav::Command::MonthClose, [maintenance] { maintenance->monthClose(); });
    // An open archive lists a month as soon as it is closed.
    QObject::connect(DMN, &TDMN::booksChanged, FArxMonths, [](const BooksChange &change) {
        if (change.touches(BooksChange::ClosedMonths) && FArxMonths->isVisible())
            FArxMonths->refreshMonths();
    });
    FZastav->setCommand(TFZastav::Command::ClosedMonths, [] {
        // Shown again, it lists a month closed since.
        if (FArxMonths->isVisible())
            FArxMonths->refreshMonths();
        FArxMonths->show();
        FArxMonths->raise();
        FArxMonths->activateWindow();
    });
    FZastav->setCommand(TFZastav::Command::Backup, [maintenance] { maintenance->backup(); });
    FZastav->setCommand(TFZastav::Command::Restore, [maintenance] { maintenance->restore(); });
    FZastav->setCommand(TFZastav::Command::Compact, [maintenance] { maintenance->compact(); });
}

// Windows are deleted in reverse creation order, so FZastav goes last of them. The global pointers
// FZastav, FReport and DMN are set to null before their objects are released.
AppWindows::~AppWindows()
{
    // Windows first: they may still refer to the data module's datasets.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        delete it->widget;
    m_windows.clear();
    m_grandRun.reset();
    m_maintenance.reset();
    m_loadingLine.reset();
    FZastav = nullptr;
    FReport = nullptr;
    m_report.reset();
    DMN = nullptr;
    m_dmn.reset();
}

// Linear search by the name given at creation; returns the first match or nullptr if no window has
// that name.
QWidget *AppWindows::window(const QString &instanceName) const
{
    for (const auto &w : m_windows)
        if (w.name == instanceName)
            return w.widget;
    return nullptr;
}
