#pragma once
// Every window of the program, created once at start in the fixed order (the main window
// first, the data module second) and kept until the program ends.
#include "frames.h"
#include "layoutsettings.h"
#include "bonus/ui/tfprogress.h"
#include "bonus/ui/tfprobgrand.h"
#include "bonus/ui/tfspo.h"
#include "clients/ui/tfcheckers.h"
#include "clients/ui/tfsprinsedit.h"
#include "clients/ui/tfsprklient.h"
#include "clients/ui/tfstructure.h"
#include "clients/ui/tfviewtree.h"
#include "maint/ui/maintenancerun.h"
#include "maint/ui/tfarxmonths.h"
#include "maint/ui/tfoptions.h"
#include "maint/ui/tfprosledmes.h"
#include "maint/ui/tfsprfirm.h"
#include "sales/ui/tfreal.h"
#include "warehouse/ui/tfgur.h"
#include "warehouse/ui/tfinsertmatsklad.h"
#include "warehouse/ui/tfmatskladcard.h"
#include "warehouse/ui/tfmatsklad.h"
#include "warehouse/ui/tfprihinmatsklad.h"
#include "warehouse/ui/tfsprgroup.h"

#include <QString>
#include <memory>
#include <vector>

class TFZastav;
class TDMN;
class TFReport;
class GrandRun;
class LoadingLine;

class AppWindows
{
public:
    // Creates the main window, runs the data module's start-up on dataDir, then the rest.
    explicit AppWindows(const QString &dataDir);
    ~AppWindows();

    const std::vector<NamedWindow> &windows() const { return m_windows; }
    QWidget *window(const QString &instanceName) const;
    // The run of "Расчет премиальных" behind the main window's menu item.
    GrandRun *grandRun() const { return m_grandRun.get(); }
    // The month close, backup, restore and compaction behind the main window's menus.
    MaintenanceRun *maintenance() const { return m_maintenance.get(); }
    // The line that shows while rows a window asked for are read.
    LoadingLine *loadingLine() const { return m_loadingLine.get(); }

private:
    std::vector<NamedWindow> m_windows;
    std::unique_ptr<TDMN> m_dmn;
    std::unique_ptr<TFReport> m_report; // the never-shown report module
    std::unique_ptr<GrandRun> m_grandRun;
    std::unique_ptr<MaintenanceRun> m_maintenance;
    std::unique_ptr<LoadingLine> m_loadingLine;
};

extern TFZastav *FZastav;
extern TFCheckers *FCheckers;
extern TFInsertMatSklad *FInsertMatSklad;
extern TFPrihInMatSklad *FPrihInMatSklad;
extern TFMatSklad *FMatSklad;
extern TFSprKlient *FSprKlient;
extern TFSprInsEdit *FSprInsEdit;
extern TFProgress *FProgress;
extern TFOptions *FOptions;
extern TFSprFirm *FSprFirm;
extern TFMatSkladPrihCard *FMatSkladPrihCard;
extern TFMatSkladRasxCard *FMatSkladRasxCard;
extern TFGurPrih *FGurPrih;
extern TFGurRasx *FGurRasx;
extern TFSPO *FSPO;
extern TFSprGroup *FSprGroup;
extern TFProSledMes *FProSledMes;
extern TFViewTree *FViewTree;
extern TFStructure *FStructure;
extern TFArxMonths *FArxMonths;
extern TFReal *FReal;
extern TFProbGrand *FProbGrand;
