#include "bench_analytics.h"

#include "bonus/bonusreports.h"
#include "bonus/grandmoney.h"
#include "data/dmn.h"
#include "report/freport.h"
#include "sales/salereports.h"
#include "warehouse/warehousereports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <functional>
#include <sys/resource.h>

namespace {

// Processor time of this process in milliseconds: on a machine shared with other work the
// wall clock says more about the neighbours than about the program.
qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
           + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Wall clock and processor time of one step.
struct Span {
    qint64 wallMs = 0;
    qint64 cpuMs = 0;
};

class Clock
{
public:
    Clock() { restart(); }
    void restart()
    {
        m_timer.start();
        m_cpu = cpuMs();
    }
    Span elapsed() const { return {m_timer.elapsed(), cpuMs() - m_cpu}; }

private:
    QElapsedTimer m_timer;
    qint64 m_cpu = 0;
};

QString seconds(Span s)
{
    return QStringLiteral("%1 s (cpu %2 s)")
        .arg(s.wallMs / 1000.0, 0, 'f', 2)
        .arg(s.cpuMs / 1000.0, 0, 'f', 2);
}

Span operator+(Span a, Span b)
{
    return {a.wallMs + b.wallMs, a.cpuMs + b.cpuMs};
}

struct Timed {
    Span prepare;
    Span pdf;
    int pages = 0;
    int rows = 0;
};

Timed timeReport(const std::function<std::unique_ptr<Report>()> &prepare,
                 const std::function<int()> &rows, const QString &pdf)
{
    Timed t;
    Clock clock;
    const auto report = prepare();
    t.prepare = clock.elapsed();
    clock.restart();
    report->exportPdf(pdf);
    t.pdf = clock.elapsed();
    t.pages = report->pageCount();
    t.rows = rows();
    return t;
}

// Milliseconds of a span per page, by the wall clock and by processor time.
QString perPage(Span s, int pages)
{
    return QStringLiteral("%1 ms a page (cpu %2 ms)")
        .arg(s.wallMs / double(qMax(1, pages)), 0, 'f', 2)
        .arg(s.cpuMs / double(qMax(1, pages)), 0, 'f', 2);
}

// The figures of a report written as PDF, its PDF per page also against the bare QPdfWriter
// measured in the same run.
QString withPdf(const Timed &t, const Span &reference, int referencePages, const QString &goal)
{
    const double ratio = (t.pdf.wallMs / double(qMax(1, t.pages)))
                         / qMax(1e-9, reference.wallMs / double(referencePages));
    return QStringLiteral("%1 pages: prepare %2, PDF %3 = %4, %5 x the bare QPdfWriter; "
                          "total %6 (goal: %7)")
        .arg(t.pages)
        .arg(seconds(t.prepare), seconds(t.pdf), perPage(t.pdf, t.pages))
        .arg(ratio, 0, 'f', 2)
        .arg(seconds(t.prepare + t.pdf), goal);
}

// The bare cost of QPdfWriter: pages of one line of text each.
Span referencePdf(const QString &path, int pages)
{
    Clock clock;
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(10);
    painter.setFont(font);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(600, 600), QStringLiteral("Страница %1").arg(i + 1));
    }
    painter.end();
    return clock.elapsed();
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(u' ', 0, 0)
                                       : QStringLiteral("?");
}

} // namespace

void benchAnalytics(QTextStream &out, const QString &dbPath)
{
    out << "Analytics on the large month" << Qt::endl;
    TDMN dmn;
    dmn.connectOnly(QFileInfo(dbPath).absolutePath());
    TFReport module(dmn);
    registerWarehouseReports(module, dmn);
    SalesAnalytics &sales = registerSalesReports(module, dmn);
    BonusStatements &bonus = registerBonusReports(module, dmn);
    QTemporaryDir temp;

    // The summary indicators: computation and update in one transaction, without the page;
    // every Grand starts at 0, as the bonus calculation leaves it.
    dmn.db().exec(QStringLiteral("UPDATE SprKlient SET Grand=0"));
    Clock timer;
    const GrandMoneyResult money = runGrandMoney(dmn.db());
    out << QStringLiteral("  summary indicators (grandManey without the page): %1 "
                          "(Koeff %2, paid out %3; goal <= 1 s)")
               .arg(seconds(timer.elapsed()), money.koeff.toString(Currency::Format::Plain4),
                    money.sumGrand.toString(Currency::Format::Plain4))
        << Qt::endl;

    // The client list is open in the program from its start; opening it is not the report's.
    out << QStringLiteral("  (cores %1, load average %2)")
               .arg(QThread::idealThreadCount())
               .arg(loadAverage())
        << Qt::endl;
    timer.restart();
    dmn.openDatasets({dmn.ADOTSprKlient, dmn.ADOTFirm, dmn.ADOTSprGroup});
    out << QStringLiteral("  (client list opened in %1, %2 clients)")
               .arg(seconds(timer.elapsed()))
               .arg(dmn.ADOTSprKlient->rowCount())
        << Qt::endl;

    constexpr int referencePages = 500;
    const Span reference = referencePdf(temp.filePath(QStringLiteral("reference.pdf")),
                                        referencePages);
    out << QStringLiteral("  reference: bare QPdfWriter, %1 pages of one line of text: %2, %3")
               .arg(referencePages)
               .arg(seconds(reference), perPage(reference, referencePages))
        << Qt::endl;

    // The goods and their month's sums are open in the program, as the clients are.
    module.openDataFor(QStringLiteral("ROborot"));
    Timed t = timeReport([&] { return prepareROborot(module, dmn, QDate(2026, 3, 31)); },
                         [&] { return dmn.ADOTMatSklad->rowCount(); },
                         temp.filePath(QStringLiteral("ROborot.pdf")));
    out << QStringLiteral("  turnover statement ROborot, %1 goods, ").arg(t.rows)
        << withPdf(t, reference, referencePages, QStringLiteral("PDF <= 1.5 ms a page"))
        << Qt::endl;

    t = timeReport([&] { return bonus.prepareRVedLinePV(); },
                   [&] { return bonus.ADOQVedLinePV->rowCount(); },
                   temp.filePath(QStringLiteral("RVedLinePV.pdf")));
    out << QStringLiteral("  volume statement RVedLinePV, %1 clients, ").arg(t.rows)
        << withPdf(t, reference, referencePages, QStringLiteral("total <= 2 s")) << Qt::endl;

    // Three days of the generated month hold about 100 000 lines.
    const QDate from(2026, 3, 10), to(2026, 3, 12);
    t = timeReport([&] { return sales.prepareRAnalizRent(from, to); },
                   [&] { return sales.ADOQAnalizRent->rowCount(); },
                   temp.filePath(QStringLiteral("RAnalizRent.pdf")));
    out << QStringLiteral("  profitability analysis RAnalizRent, %1 lines, ").arg(t.rows)
        << withPdf(t, reference, referencePages,
                   QStringLiteral("PDF <= 1.5 ms a page, total <= 3.5 s"))
        << Qt::endl;
    out << QStringLiteral("  (load average %1 at the end)").arg(loadAverage()) << Qt::endl;

    t = timeReport([&] { return sales.prepareRChart(QDate(2026, 3, 1), QDate(2026, 3, 31)); },
                   [&] { return sales.ADOQChart->rowCount(); },
                   temp.filePath(QStringLiteral("RChart.pdf")));
    out << QStringLiteral("  sales chart RChart, whole month (%1 days, %2 groups): prepare %3, "
                          "PDF %4 (goal <= 1 s)")
               .arg(t.rows)
               .arg(sales.ADOQChart2->rowCount())
               .arg(seconds(t.prepare), seconds(t.pdf))
        << Qt::endl;
}
