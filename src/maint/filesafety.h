#pragma once
// File steps that keep a file either old or new across a crash: data forced to disk before
// a rename, the rename itself replacing the target atomically, the folder entry forced too.
#include <QString>

namespace FileSafety {

// Forces the file's data to disk; throws LirvenaError naming the file.
void syncFile(const QString &path);
// Forces the folder's entries (a rename into it) to disk; failures are ignored.
void syncDir(const QString &dir);
// Renames from onto to, replacing to atomically; throws LirvenaError.
void renameReplacing(const QString &from, const QString &to);

} // namespace FileSafety
