/*
 * Loads Qt's Russian catalogue into a translator that is a named child of the application, then
 * installs OwnWords after it so that OwnWords is asked first. The name lets a later call find the
 * earlier install instead of adding translators again.
 */
#include "russiantexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The few words Qt's catalogue leaves in English or in Latin letters. Installed after it, so
// asked first.
class OwnWords : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // With no file loaded this translator would report empty; it answers from code instead.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(sourceText, "OK") == 0 || qstrcmp(sourceText, "&OK") == 0) {
            if (qstrcmp(context, "QPlatformTheme") == 0 || qstrcmp(context, "QMessageBox") == 0
                || qstrcmp(context, "QDialogButtonBox") == 0)
                return RussianTexts::ok();
        }
        // The file dialog's "Тип" column.
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            static const struct { const char *source; const char *text; } types[] = {
                {"Folder", "Папка"}, {"File Folder", "Папка"}, {"Drive", "Диск"},
                {"Shortcut", "Ярлык"}, {"Unknown", "Неизвестно"}};
            for (const auto &t : types)
                if (qstrcmp(sourceText, t.source) == 0)
                    return QString::fromUtf8(t.text);
        }
        // An empty answer passes the text on to Qt's catalogue.
        return {};
    }
};

} // namespace

namespace RussianTexts {

QString ok()
{
    return QStringLiteral("ОК"); // Cyrillic letters
}

bool install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    const auto marker = QStringLiteral("lirvena-qt-ru");
    // A repeat call returns the first call's result: a catalogue that failed to load stays empty.
    if (QTranslator *done = app->findChild<QTranslator *>(marker, Qt::FindDirectChildrenOnly))
        return !done->isEmpty();
    auto *qt = new QTranslator(app);
    qt->setObjectName(marker);
    const bool loaded = qt->load(QLocale(QLocale::Russian, QLocale::Russia),
                                 QStringLiteral("qtbase"), QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // A failed catalogue stays a child but is not installed; OwnWords goes in either way.
    if (loaded)
        QCoreApplication::installTranslator(qt);
    QCoreApplication::installTranslator(new OwnWords(app));
    return loaded;
}

} // namespace RussianTexts
