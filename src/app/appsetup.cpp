#include "appsetup.h"
#include "data/bookslocation.h"
#include "core/error.h"
#include "core/prompter.h"
#include "data/newdatabase.h"
#include "db/database.h"
#include "ui/russiantexts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

QString usage()
{
    return QStringLiteral(
        "Использование: lirvena [--data-dir ПАПКА] [--db АДРЕС]\n"
        "«Вердина» — учёт сетевого маркетинга: клиенты и их дерево консультантов, склад,\n"
        "реализация, расчёт премиальных, отчёты, переход на следующий месяц, сохранение.\n\n"
        "Параметры:\n"
        "  --data-dir ПАПКА  папка данных (Lirvena.mde, BazaGrid.ini, fcong.ini)\n"
        "  --db АДРЕС        книги в базе данных PostgreSQL: postgresql://…\n"
        "  --help            эта справка\n"
        "  --version         версия программы\n\n"
        "Папка данных: --data-dir, иначе переменная LIRVENA_DATA_DIR, иначе папка программы.\n"
        "Книги: --db, иначе переменная LIRVENA_DB, иначе строка Database=… в lirvena.ini\n"
        "папки данных, иначе файл Lirvena.mde в ней; ini-файлы окон всегда в папке данных.\n"
        "У программы, установленной из пакета, это ~/.local/share/lirvena; при первом\n"
        "запуске там создаётся пустая база данных.\n"
        "Одновременно работает одна копия программы.\n");
}

DataLocation::Choice chooseDataDirectory(const QStringList &arguments,
                                         const QString &programDir,
                                         const QString &installedDir)
{
    QString named = qEnvironmentVariable("LIRVENA_DATA_DIR");
    const int at = arguments.indexOf(QStringLiteral("--data-dir"));
    if (at >= 0 && at + 1 < arguments.size())
        named = arguments[at + 1];
    return DataLocation::choose(named, programDir, installedDir);
}

void chooseBooks(const QStringList &arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--db"));
    if (at >= 0 && at + 1 < arguments.size())
        BooksLocation::setOption(arguments[at + 1]);
}

QString createdText(const QString &path)
{
    return QStringLiteral("Создана новая пустая база данных: %1")
        .arg(QDir::toNativeSeparators(path));
}

bool makeMissingDatabase(const DataLocation::Choice &choice)
{
    if (!choice.userFolder
        || QFileInfo::exists(QDir(choice.path).filePath(QLatin1String(Database::FileName))))
        return false;
    // Books on a server need no file; a wrong address is said when the books are opened.
    try {
        if (!BooksLocation::server(choice.path).isEmpty())
            return false;
    } catch (const LirvenaError &) {
        return false;
    }
    try {
        const QString path = NewDatabase::create(choice.path, false);
        Prompter::instance().inform(createdText(path));
        return true;
    } catch (const LirvenaError &e) {
        // The start goes on and says that the database was not found.
        Prompter::instance().error(e.message());
        return false;
    }
}

} // namespace AppSetup
