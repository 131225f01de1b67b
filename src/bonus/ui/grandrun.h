#pragma once
// The command "Расчет премиальных": the reset, the progress window shown non-modally, the
// pass, and the closing sound. A database error is shown in the error box and ends the run
// without the sound; a start while a pass runs is refused with a message.
#include "bonus/bonuscalc.h"

#include <functional>
#include <memory>

class EndSound;
class TDMN;
class TFProgress;

class GrandRun
{
public:
    static constexpr const char *BusyText =
        "Расчет премиальных уже выполняется. Чтобы прервать его, закройте окно "
        "\"Ход операции\".";

    GrandRun(TDMN &dmn, TFProgress &progress);
    ~GrandRun();

    // Plays EndGrand.wav from the data directory by default; tests count the calls.
    void setSoundPlayer(std::function<void()> play) { m_play = std::move(play); }
    // How often points are committed and the window updated; negative keeps the default.
    void setYieldIntervalMs(int ms) { m_yieldMs = ms; }

    void run();
    static bool isRunning();
    // What the last run did; clients == 0 and processed == 0 before any.
    const GrandResult &lastResult() const { return m_last; }

private:
    TDMN &m_dmn;
    TFProgress &m_progress;
    std::function<void()> m_play;
    std::unique_ptr<EndSound> m_sound;
    int m_yieldMs = -1;
    GrandResult m_last;
};
