#pragma once
// A report module for tests of the commands that show reports: the preview is replaced by a
// flag that says whether a report would have been shown, and a scripted prompter answers
// the questions and takes the messages while the fixture lives.
#include "support/programreports.h"
#include "support/scriptedprompter.h"

class TDMN;

struct ReportLaunch {
    explicit ReportLaunch(TDMN &dmn) : module(dmn)
    {
        Prompter::install(&prompter);
        module.setShowHook([this](Report &) { shown = true; });
    }
    ~ReportLaunch() { Prompter::install(nullptr); }
    ReportLaunch(const ReportLaunch &) = delete;
    ReportLaunch &operator=(const ReportLaunch &) = delete;

    ScriptedPrompter prompter;
    ProgramReports module;
    bool shown = false;
};
