/*
 * Measures the sales journal printout on a large month. A bare row-by-row read of the journal's
 * printed fields comes first, as a reference. The report's preparation is then timed by wall clock
 * and processor time, given as a multiple of that read, with the kernel's peak resident memory.
 * Next the report is shown in a preview window: the first page is timed, twenty more pages and the
 * last one are grabbed, and memory is read again once the preview and report are gone. The peak
 * covers only this work because resetPeak runs just before preparation.
 */
#include "bench_longwork.h"

#include "data/dmn.h"
#include "report/freport.h"
#include "report/datasetsource.h"
#include "report/ui/reportpreview.h"
#include "warehouse/warehousereports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <sys/resource.h>

namespace {

// User plus system time of this process in milliseconds. For example, 1 s 600 000 µs user and 0 s
// 500 000 µs system gives 1000 + 1100 = 2100.
qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
           + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// A line of /proc/self/status in megabytes: VmRSS now, VmHWM the peak since the last reset.
double statusMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    // A file of /proc has no size: read it whole rather than line by line to its end.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The kernel writes the value in kB after spaces, so the first word is divided by 1024:
        // "VmRSS:   204800 kB" gives 200. The result is -1 when the file cannot be opened or the
        // key is absent.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// Starts a new peak: the kernel sets VmHWM back to the present VmRSS.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QString mb(double v)
{
    return QStringLiteral("%1 MB").arg(v, 0, 'f', 0);
}

QString sec(qint64 wallMs, qint64 cpu)
{
    return QStringLiteral("%1 s (cpu %2 s)").arg(wallMs / 1000.0, 0, 'f', 2).arg(cpu / 1000.0, 0, 'f', 2);
}

} // namespace

void benchLongWork(QTextStream &out, const QString &dbPath)
{
    out << "Long work on the large month" << Qt::endl;
    // The preview is a widget, so a QGuiApplication alone is not enough; the run reports itself
    // skipped rather than failing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        out << "  skipped: the preview needs a QApplication" << Qt::endl;
        return;
    }
    TDMN dmn;
    dmn.connectOnly(QFileInfo(dbPath).absolutePath());
    // The sales journal window shows these; they are open before its printout starts.
    dmn.openDatasets({dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTRasxSklad, dmn.ADOTFirm});
    TFReport module(dmn);
    // A reference into dmn's dataset, opened above; it is valid only while dmn lives.
    const Dataset &rows = *dmn.ADOTRasxSklad;

    // Reference: one read of the fields the journal prints, row by row.
    QElapsedTimer timer;
    timer.start();
    qint64 cpu = cpuMs();
    {
        DatasetSource source(rows);
        QStringList fields{QStringLiteral("NewNameMatSklad"), QStringLiteral("Kol"),
                           QStringLiteral("Price"), QStringLiteral("Sum")};
        std::vector<int> index;
        for (const QString &f : fields)
            index.push_back(source.fieldIndex(f));
        qint64 chars = 0;
        // Each printed value is turned into text and its length summed, so the read costs as much
        // as fetching and converting every field.
        for (int r = 0; r < source.rowCount(); ++r)
            for (int i : index)
                chars += source.value(r, i).toString().size();
        Q_UNUSED(chars);
    }
    const qint64 readMs = timer.elapsed();
    const qint64 readCpu = cpuMs() - cpu;
    out << QStringLiteral("  reference: one read of the journal's printed fields, %1 lines: %2")
               .arg(rows.rowCount())
               .arg(sec(readMs, readCpu))
        << Qt::endl;

    // Compared with the peak after preparation and with what is left after the report is
    // destroyed.
    const double before = statusMb("VmRSS");
    resetPeak();
    timer.restart();
    cpu = cpuMs();
    auto report = prepareRGurRasx(module, dmn);
    const qint64 prepareMs = timer.elapsed();
    const qint64 prepareCpu = cpuMs() - cpu;
    const double peakPrepared = statusMb("VmHWM");
    // qMax keeps a 0 ms reference read from dividing by zero.
    out << QStringLiteral("  sales journal RGurRasx, prepare: %1 = %2 x the reference read "
                          "(%3 pages); memory %4 before, peak %5")
               .arg(sec(prepareMs, prepareCpu))
               .arg(double(prepareMs) / qMax<qint64>(1, readMs), 0, 'f', 1)
               .arg(report->pageCount())
               .arg(mb(before), mb(peakPrepared))
        << Qt::endl;

    qint64 shownMs = 0;
    {
        QElapsedTimer shown;
        shown.start();
        // The preview lives only in this block, so it is destroyed before the memory left after
        // closing is read. shownMs covers construction, show and the first grab.
        ReportPreview preview(*report);
        preview.show();
        preview.pageView()->grab();
        shownMs = shown.elapsed();
        // Pages looked at one after the other, as a user leafs through the start.
        for (int i = 0; i < 20; ++i) {
            preview.nextPage();
            preview.pageView()->grab();
        }
        preview.goToPage(report->pageCount() - 1);
        preview.pageView()->grab();
        // Lets queued events run while the preview still exists, before the peak is read.
        QCoreApplication::processEvents();
    }
    const double peakShown = statusMb("VmHWM");
    // The report is freed and pending events run before VmRSS is read.
    report.reset();
    QCoreApplication::processEvents();
    const double after = statusMb("VmRSS");
    // 22 pages are the first, the twenty from nextPage and the last.
    out << QStringLiteral("  the preview's first page shown %1 ms after the report was prepared "
                          "(command to first page: %2 ms); peak with 22 pages looked at %3; "
                          "%4 after the preview closed and the report was destroyed "
                          "(%5 before it was prepared)")
               .arg(shownMs)
               .arg(prepareMs + shownMs)
               .arg(mb(peakShown), mb(after), mb(before))
        << Qt::endl;
}
