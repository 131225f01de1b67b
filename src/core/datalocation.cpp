/*
 * Picks the data folder and the kondens path from the paths the caller passes, checking the file
 * system through QFileInfo.
 */
#include "datalocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace DataLocation {

Choice choose(const QString &named, const QString &programDir, const QString &installedDir)
{
    if (!named.isEmpty())
        return {QDir(named).absolutePath(), false};
    const QString own = QDir(programDir).absolutePath();
    // Root may write /usr/bin, but the installed program's data never belongs there.
    const bool installed = QDir(installedDir).absolutePath() == own;
    if (!installed && QFileInfo(own).isWritable())
        return {own, false};
    return {userFolder(), true};
}

QString userFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("lirvena"));
}

QString kondensProgram(const QString &programDir, const QString &libexecDir)
{
    const QString beside = QDir(programDir).filePath(QStringLiteral("kondens"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed = QDir(libexecDir).filePath(QStringLiteral("kondens"));
    if (QFileInfo(installed).isExecutable())
        return installed;
    return beside;
}

} // namespace DataLocation
