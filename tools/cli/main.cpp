// lirvena-cli: the program's operations without windows, for batch work and scripted checks.
#include "clicommand.h"
#include "report/ui/chartpainter.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>

namespace {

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
    // Reports need fonts, and their charts Qt Charts, and so a widget application; no
    // display is needed for them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The same chart painter as the windows', so that a report's file shows its preview.
    installQtChartPainter();

    CliRunner cli;
    addFoundationCommands(cli);
    addClientCommands(cli);
    addBonusCommands(cli);
    addReportCommands(cli);
    addWarehouseCommands(cli);
    addSalesCommands(cli);
    addMaintCommands(cli);
    return cli.exec(app.arguments());
}
