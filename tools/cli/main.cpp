// lirvena-cli: the program's operations without windows, for batch work and scripted checks.
#include "clicommands.h"
#include "core/error.h"
#include "data/dmn.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>

namespace {

const char *kUsage =
    "usage: lirvena-cli [--data-dir DIR] COMMAND [ARGS]\n"
    "commands:\n"
    "  init [--demo]     create a new database (with a small demo business)\n"
    "  stock             goods with their month figures as CSV\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
        err << "неизвестная команда: " << command << "\n" << kUsage;
        return 2;
    } catch (const LirvenaError &e) {
        err << command << ": " << e.message() << Qt::endl;
        return 1;
    }
}
