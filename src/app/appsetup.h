#pragma once
// What the program sets on its application object before the first window exists: its name
// and version, the Russian locale and Qt's Russian texts.
#include "core/datalocation.h"

#include <QString>
#include <QStringList>

namespace AppSetup {

// The program's name as applications list it. It is never added to window captions: each
// window shows exactly its own caption.
QString applicationName();

// Call once, after the QApplication is made and before any window is created.
void setupApplication();

// The Russian usage that lirvena --help prints.
QString usage();

// The data directory of this start: --data-dir, else LIRVENA_DATA_DIR, else the program's
// folder, or the user's data folder where the program's folder is not the user's to write.
DataLocation::Choice chooseDataDirectory(
    const QStringList &arguments, const QString &programDir,
    const QString &installedDir = QString::fromLatin1(DataLocation::InstalledBinDir));

// Where the books live when --db names a server (see BooksLocation).
void chooseBooks(const QStringList &arguments);

// The first start in the user's data folder makes the folder and an empty database there
// and says where; any other data directory without a database is left as it is. Returns
// true when it made one. A failure is said through the Prompter.
bool makeMissingDatabase(const DataLocation::Choice &choice);

// The text that says where the new database was made.
QString createdText(const QString &path);

} // namespace AppSetup
