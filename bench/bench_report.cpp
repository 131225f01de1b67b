/*
 * Builds a throwaway database of a given number of goods, each with receipts and issues, then
 * opens it through the data module and times the turnover statement in two phases. The first
 * phase, preparing the report, is timed by wall clock. The second, writing the PDF, is timed by
 * wall clock and by this process's processor time. fillGoods must finish and close the file before
 * TDMN opens the directory. Each size gets its own QTemporaryDir, which is removed at the end of
 * its loop pass, so the 10 000 run starts empty.
 */
#include "bench_report.h"

#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "report/freport.h"
#include "warehouse/warehousereports.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

// Processor time of this process in milliseconds, which says more than the wall clock on a
// machine shared with other work.
qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // The microsecond parts are summed before dividing, so carries come out right: 1 s 600000 us
    // user plus 0 s 700000 us system gives 1000 + 1300000/1000 = 2300 ms.
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
           + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

void fillGoods(const QString &path, int goods)
{
    Database db;
    db.open(path, Database::Mode::CreateNew);
    Schema::create(db);
    Transaction tr(db);
    for (int i = 1; i <= goods; ++i) {
        // The price steps by 2500 and repeats every 500 goods, so the 10 000-goods run reuses the
        // same 500 prices.
        const qint64 price = 100000 + (i % 500) * 2500;           // 10,00 .. 1257,50
        db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, "
                               "OstKolVo, OstSum, PriceZakup) VALUES (:n, :p, 'шт', 10000, "
                               ":q, :s, :z)"),
                {{QStringLiteral("n"), QStringLiteral("Товар %1").arg(i, 6, 10, QChar(u'0'))},
                 {QStringLiteral("p"), price},
                 {QStringLiteral("q"), qint64(i % 40) * 10000},
                 {QStringLiteral("s"), qint64(i % 40) * price},
                 {QStringLiteral("z"), price * 7 / 10}});
        // The new row's id ties the receipt and issue rows below to this item.
        const qint64 id = db.lastInsertId();
        // Two receipts and three issues per item, as a busy month has.
        for (int k = 1; k <= 2; ++k)
            db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, "
                                   "NoDoc) VALUES (:i, :k, :p, :s, '2026-03-02', :d)"),
                    {{QStringLiteral("i"), id}, {QStringLiteral("k"), qint64(k) * 50000},
                     {QStringLiteral("p"), price * 7 / 10},
                     {QStringLiteral("s"), qint64(k) * 5 * price * 7 / 10},
                     {QStringLiteral("d"), k}});
        // Each item's three issues share document number i, while its two receipts are numbered 1
        // and 2.
        for (int k = 1; k <= 3; ++k)
            db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, "
                                   "NoDoc, IDKlient, PV) VALUES (:i, :k, :p, :s, '2026-03-05', "
                                   ":d, 1, :k)"),
                    {{QStringLiteral("i"), id}, {QStringLiteral("k"), qint64(k) * 10000},
                     {QStringLiteral("p"), price}, {QStringLiteral("s"), qint64(k) * price},
                     {QStringLiteral("d"), i}});
    }
    // Everything is written under one transaction, and the file is closed so the data module can
    // open it itself.
    tr.commit();
    db.close();
}

} // namespace

void benchReport(QTextStream &out)
{
    out << "Turnover statement (ROborot): prepare and write PDF" << Qt::endl;
    // Without a QGuiApplication the report's fonts are unavailable, so a plain core application
    // skips the whole benchmark.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        out << "  skipped: fonts need a QGuiApplication" << Qt::endl;
        return;
    }
    double perThousand[2] = {0, 0};
    int run = 0;
    // Normalising to 1000 goods shows linearity: 150 ms at 1 000 and 1500 ms at 10 000 both give
    // 150.
    for (int goods : {1000, 10000}) {
        QTemporaryDir dir;
        fillGoods(dir.filePath(QLatin1String(Database::FileName)), goods);
        TDMN dmn;
        dmn.openOrThrow(dir.path());
        TFReport module(dmn);
        const QString pdf = dir.filePath(QStringLiteral("ROborot.pdf"));

        QElapsedTimer timer;
        timer.start();
        // Only the PDF step is also measured in processor time.
        const auto report = prepareROborot(module, dmn, QDate::currentDate());
        const qint64 prepareMs = timer.elapsed();
        timer.restart();
        // Processor time is sampled after the timer restart, so both figures cover only exportPdf.
        const qint64 cpu = cpuMs();
        report->exportPdf(pdf);
        const qint64 pdfMs = timer.elapsed();
        const qint64 pdfCpuMs = cpuMs() - cpu;
        const qint64 total = prepareMs + pdfMs;
        // qMax keeps the per-page division off zero; the printed page count stays the raw value.
        const int pages = qMax(1, report->pageCount());
        // For example, a 1500 ms total over 10 000 goods stores 150.
        perThousand[run++] = total * 1000.0 / goods;
        out << QStringLiteral("  %1 goods: prepare %2 ms, PDF %3 ms (cpu %4 ms) = %5 ms a page "
                              "(cpu %6 ms), total %7 ms (%8 pages, %9 KB)")
                   .arg(goods, 6)
                   .arg(prepareMs)
                   .arg(pdfMs)
                   .arg(pdfCpuMs)
                   .arg(pdfMs / double(pages), 0, 'f', 2)
                   .arg(pdfCpuMs / double(pages), 0, 'f', 2)
                   .arg(total)
                   .arg(report->pageCount())
                   .arg(QFileInfo(pdf).size() / 1024)
            << Qt::endl;
    }
    // The two normalised figures are printed side by side against the stated goal.
    out << QStringLiteral("  per 1000 goods: %1 ms at 1 000, %2 ms at 10 000 (goal: total "
                          "<= 2000 ms at 10 000, linear; PDF <= 1.5 ms a page)")
               .arg(perThousand[0], 0, 'f', 0)
               .arg(perThousand[1], 0, 'f', 0)
        << Qt::endl;
}
