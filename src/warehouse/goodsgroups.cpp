#include "goodsgroups.h"

#include "db/database.h"
#include "db/dataset.h"

namespace GoodsGroups {

qint64 proposedCode(Database &db)
{
    const QVariant max = db.scalar(QStringLiteral("SELECT Max(IDGroup) as MaxKod FROM SprGroup"));
    return (max.isNull() ? 0 : max.toLongLong()) + 1;
}

bool add(Dataset &groups, const QString &name)
{
    const qint64 code = proposedCode(groups.database());
    // The whole name, letter for letter: the database's own comparison of texts.
    const QVariant found = groups.database().scalar(
        QStringLiteral("SELECT 1 FROM SprGroup WHERE NameGroup = :n LIMIT 1"),
        {{QStringLiteral("n"), name}});
    if (found.isValid())
        return false;
    groups.append();
    try {
        groups.setValue(QStringLiteral("IDGroup"), code);
        groups.setValue(QStringLiteral("NameGroup"), name);
        groups.post();
    } catch (...) {
        groups.cancel();
        throw;
    }
    return true;
}

bool exists(Database &db, qint64 code)
{
    return db.scalar(QStringLiteral("SELECT 1 FROM SprGroup WHERE IDGroup = :g LIMIT 1"),
                     {{QStringLiteral("g"), code}})
        .isValid();
}

} // namespace GoodsGroups
