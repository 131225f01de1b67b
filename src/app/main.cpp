// lirvena: the desktop program. main only assembles: guard, windows, message loop.
#include "appsetup.h"
#include "appwindows.h"
#include "singlecopy.h"
#include "tfzastav.h"
#include "core/prompter.h"
#include "ui/messageboxprompter.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppSetup::setupApplication();

    // A second copy ends here, silently, before it touches the database or an ini file.
    SingleCopyGuard guard;
    if (!guard.acquire())
        return 0;

    QString dataDir = qEnvironmentVariable("LIRVENA_DATA_DIR");
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--data-dir"));
    if (at >= 0 && at + 1 < args.size())
        dataDir = args[at + 1];
    if (dataDir.isEmpty())
        dataDir = QCoreApplication::applicationDirPath();
    dataDir = QDir(dataDir).absolutePath();

    MessageBoxPrompter prompter;
    Prompter::install(&prompter);
    int result = 0;
    {
        AppWindows windows(dataDir);
        FZastav->show();
        result = app.exec();
    }
    Prompter::install(nullptr);
    return result;
}
