#pragma once
// A progress for tests: records every stage with the units reported in it, and asks to stop
// at the advance a test chooses, as the stop button would; like the window, it stops only a
// stage that may be stopped.
#include "core/workprogress.h"

#include <QList>
#include <QString>
#include <memory>

struct ProgressLog {
    struct Stage {
        QString text;
        qint64 total = 0;
        bool stoppable = false;
        QList<qint64> done;
    };
    QList<Stage> stages;
    int stopAt = -1;   // the advance (counted from 0 over all stages) that asks to stop; -1 never
    int advances = 0;

    QStringList texts() const
    {
        QStringList out;
        for (const Stage &s : stages)
            out << s.text;
        return out;
    }
};

class RecordedProgress : public WorkProgress
{
public:
    explicit RecordedProgress(ProgressLog &log) : m_log(log) {}

    void stage(const QString &text, qint64 total, bool stoppable) override
    {
        m_log.stages.append(ProgressLog::Stage{text, total, stoppable, {}});
    }

    bool advance(qint64 done) override
    {
        if (m_log.stages.isEmpty())
            m_log.stages.append(ProgressLog::Stage());
        ProgressLog::Stage &s = m_log.stages.last();
        s.done.append(done);
        const bool stop = m_log.stopAt >= 0 && m_log.advances >= m_log.stopAt;
        ++m_log.advances;
        return !(stop && s.stoppable);
    }

    // A hook for TFReport::setProgressHook writing into log.
    static auto hook(ProgressLog &log)
    {
        return [&log](const QString &) -> std::unique_ptr<WorkProgress> {
            return std::make_unique<RecordedProgress>(log);
        };
    }

private:
    ProgressLog &m_log;
};
