// lirvena-cli: the program's operations without windows, for batch work and scripted checks.
#include "clicommands.h"
#include "core/error.h"
#include "data/dmn.h"
#include "report/reportcommand.h"
#include "bonus/bonuscommands.h"
#include "bonus/grandmoneycommand.h"
#include "clients/clientcommands.h"
#include "warehouse/warehousecommands.h"

#include <QGuiApplication>
#include <QDir>
#include <QLocale>
#include <QTextStream>
#include <cstdio>

namespace {

const char *kUsage =
    "usage: lirvena-cli [--data-dir DIR] COMMAND [ARGS]\n"
    "commands:\n"
    "  init [--demo]     create a new database (with a small demo business)\n"
    "  stock             goods with their month figures as CSV\n"
    "  grand             the bonus calculation; prints the clients and the total points\n"
    "  tree CODE [--out FILE]  the consultant tree of a client (FILE: CP1251, CRLF)\n"
    "  check             clients whose consultant does not exist\n"
    "  grand-money [--pdf FILE] [--csv FILE]\n"
    "                    the summary indicators: each client's money; prints the figures\n"
    "  report NAME [--from YYYY-MM-DD --to YYYY-MM-DD] (--pdf FILE | --csv FILE)\n"
    "                    prepare a report and write it as PDF or its rows as CSV\n"
    "  report RGurPrih|RGurRasx [--docs FROM TO | --dates FROM TO | --client CODE]\n"
    "         [--sort FIELD] (--pdf FILE | --csv FILE)   a journal printout, filtered and\n"
    "                    sorted, or its rows as CSV\n"
    "  new-item --name TEXT --group CODE [--unit TEXT] [--supplier TEXT] [--maker TEXT]\n"
    "         [--purchase-price P] [--price P] [--pv V] [--qty Q] [--sum S]\n"
    "         (--opening | [--doc N] [--date YYYY-MM-DD])   a new goods item; prints its code\n"
    "  receive ITEM --qty Q --price P [--sum S] [--doc N] [--date D] [--supplier TEXT]\n"
    "                    a receipt with re-pricing; prints the purchase price\n"
    "  journal purchases|sales [--docs FROM TO | --dates FROM TO | --client CODE]\n"
    "         [--sort FIELD]   the journal's rows as CSV\n";

// Scripts read one line of error text; the toolkit's own warnings (no runtime directory on
// a headless machine, say) would only add noise to it.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    // Reports need fonts, and so a GUI application; no display is needed for them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);

    QString dataDir = qEnvironmentVariable("LIRVENA_DATA_DIR");
    if (args.size() >= 2 && args[0] == QLatin1String("--data-dir")) {
        dataDir = args[1];
        args = args.mid(2);
    }
    if (dataDir.isEmpty())
        dataDir = QCoreApplication::applicationDirPath();
    if (args.isEmpty()) {
        err << kUsage;
        return 2;
    }
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("init"))
            return Cli::init(args, dataDir, out, err);

        TDMN dmn;
        DMN = &dmn;
        if (command == QLatin1String("stock"))
            return Cli::stock(args, dataDir, dmn, out, err);
        using Check = int (*)(const QStringList &, QTextStream &);
        using Run = int (*)(const QStringList &, Database &, QTextStream &, QTextStream &);
        const struct {
            const char *name;
            Check check;
            Run run;
        } dbCommands[] = {{"grand", checkGrandArgs, runGrandCommand},
                          {"tree", checkTreeArgs, runTreeCommand},
                          {"check", checkCheckArgs, runCheckCommand}};
        for (const auto &c : dbCommands) {
            if (command != QLatin1String(c.name))
                continue;
            // Arguments first: a bad call never opens, let alone changes, the database.
            if (const int rc = c.check(args, err); rc != 0)
                return rc;
            dmn.connectOnly(dataDir);
            return c.run(args, dmn.db(), out, err);
        }
        if (command == QLatin1String("grand-money")) {
            if (const int rc = checkGrandMoneyArgs(args, err); rc != 0)
                return rc;
            dmn.connectOnly(dataDir);
            return runGrandMoneyCommand(args, dmn, out, err);
        }
        using WarehouseCheck = int (*)(const QStringList &, QTextStream &);
        using WarehouseRun = int (*)(const QStringList &, TDMN &, QTextStream &, QTextStream &);
        const struct {
            const char *name;
            WarehouseCheck check;
            WarehouseRun run;
        } warehouseCommands[] = {
            {"new-item", WarehouseCommands::checkNewItemArgs, WarehouseCommands::runNewItem},
            {"receive", WarehouseCommands::checkReceiveArgs, WarehouseCommands::runReceive},
            {"journal", WarehouseCommands::checkJournalArgs, WarehouseCommands::runJournal}};
        for (const auto &c : warehouseCommands) {
            if (command != QLatin1String(c.name))
                continue;
            if (const int rc = c.check(args, err); rc != 0)
                return rc;
            dmn.connectOnly(dataDir);
            return c.run(args, dmn, out, err);
        }
        if (command == QLatin1String("report") && WarehouseCommands::isJournalReport(args)) {
            if (const int rc = WarehouseCommands::checkJournalReportArgs(args, err); rc != 0)
                return rc;
            dmn.connectOnly(dataDir);
            return WarehouseCommands::runJournalReport(args, dmn, out, err);
        }
        if (command == QLatin1String("report")) {
            dmn.connectOnly(dataDir); // the report opens only the data it reads
            return runReportCommand(args, dmn, out, err);
        }
        err << "неизвестная команда: " << command << "\n" << kUsage;
        return 2;
    } catch (const LirvenaError &e) {
        err << command << ": " << e.message() << Qt::endl;
        return 1;
    }
}
