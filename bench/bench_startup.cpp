// The data module's start-up at the size of a large month: connect, open every shared
// dataset, derived goods fields. Measured in a child process so that its peak memory is
// its own and not the generator's.
#include "bench_startup.h"
#include "data/dmn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int measureStartupInThisProcess(const QString &dataDir, QTextStream &out)
{
    QElapsedTimer timer;
    timer.start();
    TDMN dmn;
    DMN = &dmn;
    QString status;
    dmn.DataModuleCreate(dataDir, [&status](const QString &text) { status = text; });
    // Touch every derived figure once, as the goods list does when it paints.
    Currency total;
    Dataset *goods = dmn.ADOTMatSklad;
    const int sumEnd = goods->fieldIndex(QStringLiteral("NewSumOstEnd"));
    for (int r = 0; r < goods->rowCount(); ++r) {
        const QVariant v = goods->value(r, sumEnd);
        if (v.isValid())
            total += v.value<Currency>();
    }
    const qint64 ms = timer.elapsed();
    out << "startup_ms=" << ms << " peak_kb=" << peakKilobytes()
        << " clients=" << dmn.ADOTSprKlient->rowCount()
        << " goods=" << goods->rowCount() << " issues=" << dmn.ADOTRasxSklad->rowCount()
        << " receipts=" << dmn.ADOTPrihSklad->rowCount()
        << " stock_value=" << total.toString(Currency::Format::Plain4) << Qt::endl;
    DMN = nullptr;
    return status.startsWith(QStringLiteral("Путь")) ? 0 : 1;
}

void benchStartup(const QString &dataDir, QTextStream &out)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure-startup"), dataDir});
    child.waitForFinished(-1);
    const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    out << "data module start-up (large month): " << line << Qt::endl;
}
