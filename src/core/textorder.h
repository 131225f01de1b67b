#pragma once
// The order of names in lists: alphabetical without regard to case, Ё beside Е, the same on
// every machine whatever its locale (sorted grids and the database's ORDER BY agree).
#include <QStringView>

namespace TextOrder {

// Negative, zero or positive as a sorts before, with or after b.
int compare(QStringView a, QStringView b);

} // namespace TextOrder
