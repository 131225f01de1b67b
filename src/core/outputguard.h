#pragma once
// Keeps output files off the books. Every writer of a report, a list, the tree text, a
// printout or a backup archive asks here before it creates its target; an open database
// registers its file. A target that is that file or one of its companions (-wal, -shm,
// -journal) is refused, whether it is named directly, through a symbolic link, or is a hard
// link to it: the file itself is compared, not its name.
#include <QString>

namespace OutputGuard {

// Marks the database file at path (and its companions) as not to be written over; each call
// is undone by one release().
void protect(const QString &databasePath);
void release(const QString &databasePath);

// True when writing to target would land on a protected file.
bool landsOnBooks(const QString &target);
// Throws LirvenaError with one Russian line when landsOnBooks(target).
void refuse(const QString &target);

} // namespace OutputGuard
