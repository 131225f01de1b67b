#pragma once
// Where the program and lirvena-cli keep their data, and where the program finds kondens.
// The data directory is the folder named by --data-dir or LIRVENA_DATA_DIR, else the
// program's own folder; installed from the package, where that folder is not the user's to
// write, it is the user's data folder, ~/.local/share/lirvena.
#include <QString>

namespace DataLocation {

// The folders the package installs the executables and kondens into.
inline constexpr const char *InstalledBinDir = "/usr/bin";
inline constexpr const char *InstalledLibexecDir = "/usr/libexec/lirvena";

struct Choice {
    QString path;            // absolute
    bool userFolder = false; // the user's data folder, taken for an unusable program folder
};

// named: the --data-dir value or else LIRVENA_DATA_DIR, empty when neither is given.
Choice choose(const QString &named, const QString &programDir,
              const QString &installedDir = QString::fromLatin1(InstalledBinDir));

// The user's data folder of the program ($XDG_DATA_HOME or ~/.local/share, then lirvena).
QString userFolder();

// kondens beside the program when it is there, else the installed one; beside the program
// when neither exists, so that starting it fails and is ignored like any other failure.
QString kondensProgram(const QString &programDir,
                       const QString &libexecDir = QString::fromLatin1(InstalledLibexecDir));

} // namespace DataLocation
