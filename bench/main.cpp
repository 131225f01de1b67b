// lirvena-bench: speed and memory figures of the program at the size of a large month.
#include "bench_startup.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--measure-startup"))
        return measureStartupInThisProcess(args[2], out);
    if (args.size() == 3 && args[1] == QLatin1String("--startup"))
        return benchStartup(args[2], out), 0;
    out << "usage: lirvena-bench [--startup DIR]" << Qt::endl;
    return 2;
}
