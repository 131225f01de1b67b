#include "appsetup.h"
#include "ui/russiantexts.h"

#include <QApplication>
#include <QLocale>

namespace AppSetup {

QString applicationName()
{
    return QStringLiteral("ВЕРДИНА - Сетевой маркетинг");
}

void setupApplication()
{
    // Dates, times and numbers appear as a Russian user reads them, whatever the system's
    // own locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Only the name: a display name would be appended by Qt to every window's caption.
    QApplication::setApplicationName(applicationName());
    QApplication::setApplicationVersion(QStringLiteral(LIRVENA_VERSION));
    // Qt's own dialogs and standard buttons in Russian; without the catalogue they stay
    // usable in English.
    RussianTexts::install();
}

} // namespace AppSetup
