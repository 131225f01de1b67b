// lirvena: the desktop program. main only assembles: guard, windows, message loop.
#include "appsetup.h"
#include "appwindows.h"
#include "singlecopy.h"
#include "tfzastav.h"
#include "core/prompter.h"
#include "ui/messageboxprompter.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Answered before the toolkit starts, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h") {
            std::fputs(AppSetup::usage().toUtf8().constData(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("lirvena %s\n", LIRVENA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    AppSetup::setupApplication();

    // A second copy ends here, silently, before it touches the database or an ini file.
    SingleCopyGuard guard;
    if (!guard.acquire())
        return 0;

    const DataLocation::Choice data =
        AppSetup::chooseDataDirectory(app.arguments(), QCoreApplication::applicationDirPath());
    const QString dataDir = data.path;
    AppSetup::chooseBooks(app.arguments());

    MessageBoxPrompter prompter;
    Prompter::install(&prompter);
    AppSetup::makeMissingDatabase(data);
    int result = 0;
    {
        AppWindows windows(dataDir);
        FZastav->show();
        result = app.exec();
    }
    Prompter::install(nullptr);
    return result;
}
