#include "grandrun.h"
#include "tfprogress.h"

#include "bonus/endsound.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/dataset.h"
#include "db/transaction.h"

namespace {

bool g_running = false;

} // namespace

GrandRun::GrandRun(TDMN &dmn, TFProgress &progress) : m_dmn(dmn), m_progress(progress) {}

GrandRun::~GrandRun() = default;

bool GrandRun::isRunning()
{
    return g_running || GrandCalculation::isRunning();
}

void GrandRun::run()
{
    // The pass lets events through, so the menu item can be chosen again meanwhile.
    if (isRunning()) {
        Prompter::instance().warn(QString::fromUtf8(BusyText));
        return;
    }
    // The data check or the month close walks the same clients.
    if (LongOperation::refusedWithMessage())
        return;
    LongOperation busy(QString::fromUtf8(GrandCalculation::OperationName));
    struct Running {
        Running() { g_running = true; }
        ~Running() { g_running = false; }
    } running;

    m_last = GrandResult();
    try {
        // The reset and the pass commit together, at the end or at a confirmed stop (keeping
        // the clients already processed); an error or a crash leaves the previous figures.
        Transaction tx(m_dmn.db());
        GrandCalculation calc(m_dmn.db());
        m_progress.show();
        m_progress.raise();
        calc.setObserver(&m_progress);
        // The thresholds as the settings list holds them, read again inside the transaction:
        // lirvena-cli settings may have changed them since the program started.
        if (m_dmn.ADOTConfig && m_dmn.ADOTConfig->isOpen()) {
            if (m_dmn.ADOTConfig->state() == Dataset::State::Browse) {
                m_dmn.ADOTConfig->requery();
                m_dmn.ADOTConfig->first();
            }
            calc.setSettings(BonusSettings::fromConfig(*m_dmn.ADOTConfig));
        }
        if (m_yieldMs >= 0)
            calc.setYieldIntervalMs(m_yieldMs);
        m_last = calc.run();
        tx.commit();
    } catch (const LirvenaError &e) {
        // Nothing was written; no re-read and no sound.
        Prompter::instance().error(e.message());
        return;
    } catch (const std::exception &e) {
        Prompter::instance().error(QString::fromUtf8(e.what()));
        return;
    }
    // The directory shows the new points, also those of the first clients of a stopped pass.
    try {
        m_dmn.apply(BooksChange().table(BooksChange::Clients));
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
    if (m_play) {
        m_play();
    } else {
        if (!m_sound)
            m_sound = std::make_unique<EndSound>();
        m_sound->play(m_dmn.WorkDir);
    }
}
