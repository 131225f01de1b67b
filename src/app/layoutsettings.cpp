/*
 * Keeps two ini files in QSettings IniFormat: group "fcong" holds each NamedWindow's state under
 * its name, and the goods grid file holds the grid's column layout and its "Grid/Row" height. The
 * restore functions change nothing when the file is missing or could not be read. The save
 * functions always write, then sync so the file is flushed before they return.
 */
#include "layoutsettings.h"
#include "ui/dbgrid.h"

#include <QFileInfo>
#include <QSettings>

namespace LayoutSettings {

void restoreWindowStates(const QString &fcongPath, const std::vector<NamedWindow> &windows)
{
    // No file means no saved states, so every window keeps the state it was created with.
    if (!QFileInfo::exists(fcongPath))
        return;
    QSettings ini(fcongPath, QSettings::IniFormat);
    // A file QSettings could not access or parse is ignored as a whole; no window gets part of its
    // entries.
    if (ini.status() != QSettings::NoError)
        return;
    ini.beginGroup(QStringLiteral("fcong"));
    for (const auto &w : windows) {
        const QString value = ini.value(w.name).toString().trimmed();
        // Both branches change only the maximised and minimised bits and keep every other state
        // bit. "1" clears both bits. "2" clears minimised and sets maximised, and showWindow later
        // turns that into showMaximized.
        if (value == QLatin1String("1"))
            w.widget->setWindowState(w.widget->windowState()
                                     & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        else if (value == QLatin1String("2"))
            w.widget->setWindowState((w.widget->windowState() & ~Qt::WindowMinimized)
                                     | Qt::WindowMaximized);
    }
    ini.endGroup();
}

void saveWindowStates(const QString &fcongPath, const std::vector<NamedWindow> &windows)
{
    QSettings ini(fcongPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("fcong"));
    for (const auto &w : windows) {
        const Qt::WindowStates state = w.widget->windowState();
        // QSettings keeps the file's existing keys, so skipping a minimised window leaves its
        // earlier "1" or "2" in place.
        if (state & Qt::WindowMinimized)
            continue;
        // Any state without the maximised bit, including a full-screen one, is written as "1".
        ini.setValue(w.name, (state & Qt::WindowMaximized) ? QStringLiteral("2")
                                                           : QStringLiteral("1"));
    }
    ini.endGroup();
    ini.sync();
}

int readRowHeight(const QString &bazaGridPath)
{
    if (!QFileInfo::exists(bazaGridPath))
        return DefaultRowHeight;
    QSettings ini(bazaGridPath, QSettings::IniFormat);
    bool ok = false;
    // The value is read as text and trimmed: " 20 " gives 20, while "abc" makes ok false.
    const int row = ini.value(QStringLiteral("Grid/Row"), DefaultRowHeight).toString().trimmed()
                        .toInt(&ok);
    // For example, 999 is kept, but 0, negative values and 1000 or more all give DefaultRowHeight.
    return ok && row > 0 && row < 1000 ? row : DefaultRowHeight;
}

void restoreGoodsGrid(const QString &bazaGridPath, DBGrid *grid)
{
    if (!grid)
        return;
    if (QFileInfo::exists(bazaGridPath)) {
        QSettings ini(bazaGridPath, QSettings::IniFormat);
        if (ini.status() == QSettings::NoError)
            grid->restoreLayout(ini, QStringLiteral("BazaGrid"), DBGrid::LayoutColumns);
    }
    // This runs even with no file or an unreadable one, and then sets the default 15.
    // readRowHeight opens the file a second time.
    grid->setRowHeight(readRowHeight(bazaGridPath));
}

void saveGoodsGrid(const QString &bazaGridPath, DBGrid *grid)
{
    if (!grid)
        return;
    QSettings ini(bazaGridPath, QSettings::IniFormat);
    grid->saveLayout(ini, QStringLiteral("BazaGrid"));
    // Written as text so that the trimmed text read in readRowHeight parses it back.
    ini.setValue(QStringLiteral("Grid/Row"), QString::number(grid->rowHeight()));
    ini.sync();
}

} // namespace LayoutSettings
