#pragma once
// The temporary files of a backup or a restore carry the number of the process that made
// them, so that what a killed process left behind (a database snapshot, an unpacked archive,
// a half-written archive and the zip library's own temporary file beside it) can be told
// apart from the work of one still running, and removed.
#include <QString>
#include <QStringList>

namespace Leftovers {

// Templates for QTemporaryFile / QTemporaryDir (their XXXXXX is filled in).
QString snapshotTemplate(const QString &dir);          // dir/.Lirvena-snapshot-PID-XXXXXX
QString restoreTemplate(const QString &dataDir);       // dataDir/.Lirvena-restore-PID-XXXXXX
QString partTemplate(const QString &archive);          // archive.PID-XXXXXX.part

// The number of the process that made a file of that name, or 0 when no backup or restore
// names its files so. The zip library writes a half-written archive through a file of its
// own, named after it with six more characters (archive.PID-XXXXXX.part.XXXXXX).
qint64 ownerOf(const QString &fileName);

// Removes what backups and restores of ended processes left behind in dataDir and
// dataDir/backups, and their snapshots in the system's temporary folder (where a backup
// makes its snapshot when the data directory may not be written); returns the paths
// removed. Failures to remove are skipped: the next start tries again.
QStringList removeFrom(const QString &dataDir);
// Removes the half-written archives of ended processes from a folder archives are written
// to; a backup calls it for its own folder, wherever the user chose it.
QStringList removeParts(const QString &folder);
// Removes the snapshots of ended processes from the system's temporary folder.
QStringList removeTempSnapshots();

} // namespace Leftovers
