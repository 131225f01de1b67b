#pragma once
// The goods groups directory without its window: the code of a new group is the largest
// code plus one, and a name that is already there adds nothing.
#include <QString>

class Database;
class Dataset;

namespace GoodsGroups {

// "SELECT Max(IDGroup)" + 1; an empty directory gives 1.
qint64 proposedCode(Database &db);
// Adds a group named name to the groups dataset (open on SprGroup) and leaves it current.
// Returns false, changing nothing, when a group of exactly that name exists.
bool add(Dataset &groups, const QString &name);
// True when a group with this code exists.
bool exists(Database &db, qint64 code);

} // namespace GoodsGroups
