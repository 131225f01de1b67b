#pragma once
// The goods groups directory without its window: the code of a new group is the largest
// code plus one, taken inside the transaction that writes the group; a name that is
// already there adds nothing; a group's code is its key, so no two groups share one.
#include <QString>

class Database;
class Dataset;

namespace GoodsGroups {

inline constexpr const char *CodeTitle = "Код";

// "SELECT Max(IDGroup)" + 1; an empty directory gives 1.
qint64 proposedCode(Database &db);
// Adds a group named name to the groups dataset (open on SprGroup) and leaves it current.
// Returns false, changing nothing, when a group of exactly that name exists.
bool add(Dataset &groups, const QString &name);
// True when a group with this code exists.
bool exists(Database &db, qint64 code);
// Makes every post of the groups dataset refuse a code that is empty, out of
// 0..Limits::MaxCode or held by another group, with one line naming the field "Код".
void guardCodes(Dataset &groups);

} // namespace GoodsGroups
