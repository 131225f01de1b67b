#include "goodsgroups.h"

#include "core/codes.h"
#include "core/error.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/transaction.h"

namespace GoodsGroups {

namespace {

const QString kCode = QStringLiteral("IDGroup");

void checkCode(Dataset &groups)
{
    Database &db = groups.database();
    const QVariant code = groups.value(kCode);
    const qint64 rowId =
        groups.state() == Dataset::State::Insert ? -1 : groups.currentRowId();
    if (rowId >= 0) {
        // A row whose code is not being changed is left alone, whatever it holds.
        const QVariant stored = db.scalar(
            QStringLiteral("SELECT IDGroup FROM SprGroup WHERE rowid = :r"), {{"r", rowId}});
        if (stored.isNull() == code.isNull()
            && (code.isNull() || stored.toLongLong() == code.toLongLong()))
            return;
    }
    const QString title = QString::fromUtf8(CodeTitle);
    if (code.isNull() || !Codes::inRange(code.toLongLong()))
        throw LirvenaError(Codes::refusal(title));
    const QVariant holder = db.scalar(
        QStringLiteral("SELECT NameGroup FROM SprGroup WHERE IDGroup = :g AND rowid <> :r "
                       "LIMIT 1"),
        {{"g", code.toLongLong()}, {"r", rowId}});
    if (holder.isValid())
        throw LirvenaError(QStringLiteral("Поле «%1»: код %2 уже есть у группы «%3».")
                               .arg(title)
                               .arg(code.toLongLong())
                               .arg(holder.toString()));
}

} // namespace

qint64 proposedCode(Database &db)
{
    return Codes::next(db.scalar(QStringLiteral("SELECT Max(IDGroup) as MaxKod FROM SprGroup")),
                       QStringLiteral("код группы"));
}

bool add(Dataset &groups, const QString &name)
{
    Database &db = groups.database();
    // The largest code is read in the transaction that writes the group, so a group added
    // by anyone else meanwhile cannot take the same code.
    Transaction tx(db);
    // The whole name, letter for letter: the database's own comparison of texts.
    const QVariant found = db.scalar(
        QStringLiteral("SELECT 1 FROM SprGroup WHERE NameGroup = :n LIMIT 1"),
        {{QStringLiteral("n"), name}});
    if (found.isValid())
        return false;
    const qint64 code = proposedCode(db);
    groups.append();
    try {
        groups.setValue(kCode, code);
        groups.setValue(QStringLiteral("NameGroup"), name);
        groups.post();
        tx.commit();
    } catch (...) {
        if (groups.state() == Dataset::State::Insert) {
            groups.cancel();
        } else {
            try {
                groups.requery(); // posted, then rolled back
            } catch (const LirvenaError &) {
            }
        }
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

void guardCodes(Dataset &groups)
{
    groups.setBeforePost([&groups] { checkCode(groups); });
}

} // namespace GoodsGroups
