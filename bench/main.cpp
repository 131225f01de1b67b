// lirvena-bench: speed and memory figures of the program at the size of a large month.
//   lirvena-bench                  everything, on a large month generated in a temporary folder
//   lirvena-bench --dir DIR        the same on DIR/Lirvena.mde (generated there when missing)
//   lirvena-bench --startup DIR    only the start-up on DIR: the main window answering, the
//                                  stock window after it, against the data module reading
//                                  every list at once
//   lirvena-bench --grand DIR      only the bonus calculation on DIR/Lirvena.mde
//   lirvena-bench --whatif DIR     only the what-if bonus runs on DIR/Lirvena.mde
//   lirvena-bench --warehouse DIR  only the warehouse figures on DIR/Lirvena.mde
//   lirvena-bench --analytics DIR  only the analytics on DIR/Lirvena.mde, after the bonus
//                                  calculation when no client has points yet
//   lirvena-bench --longwork DIR   only the long work on DIR/Lirvena.mde: the sales journal
//                                  printout of every issue line and its preview
//   lirvena-bench --report         only the turnover statement of 1 000 and 10 000 goods
//   lirvena-bench --sales DIR      only the sale document on DIR (generated there when missing)
//   lirvena-bench --maintenance DIR  only the month close, backup and restore on copies of
//                                  DIR/Lirvena.mde
//   lirvena-bench --structure DIR  only the structure window and downline on DIR/Lirvena.mde
// A large month missing in DIR is generated there first.
#include "bench_analytics.h"
#include "bench_grand.h"
#include "bench_whatif.h"
#include "bench_longwork.h"
#include "bench_maint.h"
#include "bench_report.h"
#include "bench_sales.h"
#include "bench_startup.h"
#include "bench_structure.h"
#include "bench_warehouse.h"
#include "largemonth.h"
#include "bonus/bonuscommands.h"
#include "core/error.h"
#include "db/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

// DIR/Lirvena.mde, generated there first when it is missing.
QString largeMonthIn(const QString &dir, QTextStream &out)
{
    QDir().mkpath(dir);
    const QString dbPath = QDir(dir).filePath(QStringLiteral("Lirvena.mde"));
    if (!QFileInfo::exists(dbPath)) {
        QElapsedTimer t;
        t.start();
        generateLargeMonth(dbPath);
        out << "generated large month in " << t.elapsed() << " ms" << Qt::endl;
    }
    return dbPath;
}

// The analytics read the points of the month: a month without any gets them first.
void ensurePoints(const QString &dbPath, QTextStream &out)
{
    Database db;
    db.open(dbPath);
    if (db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE PV <> 0")).toLongLong() > 0)
        return;
    QString ignored;
    QTextStream quiet(&ignored);
    runGrandCommand(db, quiet);
    out << "bonus calculation run first: the month had no points" << Qt::endl;
}

int run(const QStringList &args, QTextStream &out);

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTextStream out(stdout);
    // The program's own start, windows and all, in a child process.
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--measure-window-startup") == 0) {
        QApplication app(argc, argv);
        try {
            return measureWindowStartupInThisProcess(app.arguments().at(2), out, argc == 4);
        } catch (const LirvenaError &e) {
            out << "failed: " << e.message() << Qt::endl;
            return 1;
        }
    }
    QApplication app(argc, argv); // fonts for the reports, widgets for the windows
    try {
        return run(app.arguments(), out);
    } catch (const LirvenaError &e) {
        out << "failed: " << e.message() << Qt::endl;
        return 1;
    }
}

namespace {

int run(const QStringList &args, QTextStream &out)
{
    if (args.size() == 3 && args[1] == QLatin1String("--measure-startup"))
        return measureStartupInThisProcess(args[2], out);
    if (args.size() == 3 && args[1] == QLatin1String("--measure-structure-data"))
        return measureStructureDataInThisProcess(args[2], out);
    if (args.size() == 3 && args[1] == QLatin1String("--structure")) {
        benchStructure(out, largeMonthIn(args[2], out));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--startup")) {
        largeMonthIn(args[2], out);
        benchStartup(QDir(args[2]).absolutePath(), out);
        return 0;
    }

    if (args.size() == 3 && args[1] == QLatin1String("--warehouse")) {
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchWarehouse(out, largeMonthIn(args[2], out));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--grand")) {
        const QString dbPath = largeMonthIn(args[2], out);
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchGrand(out, dbPath);
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--whatif")) {
        const QString dbPath = largeMonthIn(args[2], out);
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchWhatIf(out, dbPath);
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--maintenance")) {
        const QString dbPath = largeMonthIn(args[2], out);
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchMaintenance(out, dbPath);
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--longwork")) {
        const QString dbPath = largeMonthIn(args[2], out);
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchLongWork(out, dbPath);
        return 0;
    }
    if (args.size() == 2 && args[1] == QLatin1String("--report")) {
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchReport(out);
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--analytics")) {
        const QString dbPath = largeMonthIn(args[2], out);
        ensurePoints(dbPath, out);
        out << "cores: " << QThread::idealThreadCount() << Qt::endl;
        benchAnalytics(out, dbPath);
        benchLongWork(out, dbPath);
        return 0;
    }

    QTemporaryDir temp;
    QString dir = temp.path();
    const bool salesOnly = args.size() == 3 && args[1] == QLatin1String("--sales");
    if (args.size() == 3 && (args[1] == QLatin1String("--dir") || salesOnly))
        dir = QDir(args[2]).absolutePath();
    else if (args.size() != 1) {
        out << "usage: lirvena-bench [--dir DIR | --startup DIR | --grand DIR | --warehouse DIR | "
               "--analytics DIR | --longwork DIR | --report | --sales DIR | --maintenance DIR | "
               "--whatif DIR | --structure DIR]" << Qt::endl;
        return 2;
    }
    out << "cores: " << QThread::idealThreadCount() << Qt::endl;
    const QString dbPath = largeMonthIn(dir, out);
    if (salesOnly) {
        benchSales(out, dir);
        return 0;
    }
    benchStartup(dir, out);
    benchGrand(out, dbPath);
    benchAnalytics(out, dbPath);
    benchLongWork(out, dbPath);
    benchReport(out);
    benchWarehouse(out, dbPath);
    benchSales(out, dir);
    benchStructure(out, dbPath);
    benchMaintenance(out, dbPath);
    return 0;
}

} // namespace
