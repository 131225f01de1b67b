#pragma once
// The temporary files of a backup or a restore carry the number of the process that made
// them, so that what a killed process left behind (a database snapshot, an unpacked archive,
// a half-written archive) can be told apart from the work of one still running, and removed.
#include <QString>
#include <QStringList>

namespace Leftovers {

// Templates for QTemporaryFile / QTemporaryDir (their XXXXXX is filled in).
QString snapshotTemplate(const QString &dir);          // dir/.Lirvena-snapshot-PID-XXXXXX
QString restoreTemplate(const QString &dataDir);       // dataDir/.Lirvena-restore-PID-XXXXXX
QString partTemplate(const QString &archive);          // archive.PID-XXXXXX.part

// Removes from dataDir and dataDir/backups what backups and restores of ended processes
// left behind; returns the paths removed. Failures to remove are skipped: the next start
// tries again.
QStringList removeFrom(const QString &dataDir);

} // namespace Leftovers
