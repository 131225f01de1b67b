/*
 * Carries out the client directory's commands on the list dataset and the database. Adding and
 * editing loop through the card editor, refusalOf, then storeNew or storeCurrent, which check the
 * code inside a write transaction, write the row through writeCard and re-sort the list. On any
 * exception the transaction is left and the list is re-read before the error goes on. Deleting a
 * consultant re-hangs his clients onto his own consultant in the same transaction. add, open,
 * removeCurrent and sortBy first call LongOperation::refuseWhileRunning.
 */
#include "clientdirectory.h"

#include "core/codes.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "db/database.h"
#include "db/dataset.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace {

const QString kCode = QStringLiteral("IDKlient");
const QString kTop = QStringLiteral("IDTopKlient");

} // namespace

Currency roundToWhole(Currency value)
{
    // The raw fixed-point value is divided by Currency::Scale with rounding and multiplied back,
    // so the result keeps the scale with a zero fraction.
    return Currency::fromRaw(roundedDivide(value.raw(), Currency::Scale) * Currency::Scale);
}

ClientDirectory::ClientDirectory(Database &db, Dataset &list, Dataset *companion)
    : m_db(db), m_list(list), m_companion(companion)
{
}

QString ClientDirectory::countText(int count)
{
    return QStringLiteral("Всего человек - ") + QString::number(count);
}

QString ClientDirectory::countText() const
{
    // A closed list counts as 0.
    return countText(m_list.isOpen() ? m_list.rowCount() : 0);
}

qint64 ClientDirectory::proposedCode()
{
    const QString sql = QStringLiteral("SELECT Max(IDKlient) as MaxKod FROM SprKlient");
    return Codes::next(m_db.scalar(sql), QStringLiteral("код клиента"));
}

QString ClientDirectory::renumberedText(qint64 proposed, qint64 stored)
{
    return QStringLiteral("Код %1 тем временем занял другой клиент; клиент записан с кодом %2.")
        .arg(proposed)
        .arg(stored);
}

QString ClientDirectory::refusalOf(const ClientCard &card)
{
    // An empty consultant reads as 0 through consultantOrZero and is judged like that value.
    if (!Codes::inRange(card.code))
        return Codes::refusal(QStringLiteral("Код"));
    if (!Codes::inRange(card.consultantOrZero()))
        return Codes::refusal(QStringLiteral("Консультант"));
    return {};
}

ClientCard ClientDirectory::newCard()
{
    ClientCard card;
    card.code = proposedCode();
    card.name = QString::fromUtf8(NewClientName);
    return card;
}

ClientCard ClientDirectory::cardOfCurrent()
{
    ClientCard card;
    card.code = m_list.integer(kCode);
    card.name = m_list.text(QStringLiteral("KlienteName"));
    card.address = m_list.text(QStringLiteral("KlienteAdress"));
    card.passport = m_list.text(QStringLiteral("Passport"));
    card.info = m_list.text(QStringLiteral("info"));
    // integer always gives a number, so a card read from the list never has an empty consultant.
    card.consultant = m_list.integer(kTop);
    // Volume is rounded for display, and writeCard stores volumeOrZero, so saving a card unchanged
    // writes the rounded volume; the reward is never written back.
    card.volume = roundToWhole(m_list.currency(QStringLiteral("PV")));
    card.reward = roundToWhole(m_list.currency(QStringLiteral("Grand")));
    const ConsultantLookup found = lookupConsultant(m_db, card.consultantOrZero());
    card.consultantName = found.text;
    card.consultantFound = found.found;
    return card;
}

ConsultantLookup ClientDirectory::lookupConsultant(Database &db, qint64 code)
{
    // Read afresh so that a client added since the card opened is found.
    Statement st(db,
                 QStringLiteral("SELECT KlienteName FROM SprKlient WHERE IDKlient=:k LIMIT 1"));
    st.bind(QStringLiteral("k"), code);
    if (st.step())
        return {true, st.text(0)};
    return {false, QString::fromUtf8(NotFoundText)};
}

bool ClientDirectory::holdsCode(qint64 code)
{
    // locate makes the holder the current row, which is where a Duplicate result leaves the list.
    if (m_list.locate(kCode, code))
        return true;
    // The list is a snapshot; another command may have stored the code meanwhile.
    const QVariant n = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDKlient=:k"), {{"k", code}});
    if (n.toLongLong() == 0)
        return false;
    // The list is re-read so it shows the row stored elsewhere, then moved onto it.
    m_list.requery();
    m_list.locate(kCode, code);
    return true;
}

void ClientDirectory::resort()
{
    // Re-applying the current sort puts a new or changed row in its place; with no sort field
    // nothing happens.
    if (!m_list.sortField().isEmpty())
        m_list.setSort(m_list.sortField(), m_list.sortAscending());
}

void ClientDirectory::writeCard(const ClientCard &card)
{
    // The row is in edit or insert already; a refusal leaves nothing half-written.
    try {
        m_list.setValue(kCode, card.code);
        m_list.setValue(QStringLiteral("KlienteName"), card.name);
        m_list.setValue(QStringLiteral("KlienteAdress"), card.address);
        m_list.setValue(QStringLiteral("Passport"), card.passport);
        m_list.setValue(QStringLiteral("info"), card.info);
        m_list.setValue(QStringLiteral("PV"), QVariant::fromValue(card.volumeOrZero()));
        m_list.setValue(kTop, card.consultantOrZero());
        m_list.post();
    } catch (...) {
        // Cancel takes the row out of edit or insert state; the rethrow lets the caller leave the
        // transaction and re-read.
        m_list.cancel();
        throw;
    }
    resort();
}

ClientDirectory::StoreResult ClientDirectory::storeNew(ClientCard &card,
                                                      std::optional<qint64> proposed)
{
    // A refusal throws before any transaction starts.
    if (const QString refusal = refusalOf(card); !refusal.isEmpty())
        throw LirvenaError(refusal);
    StoreResult result = StoreResult::Stored;
    try {
        // The check and the insert in one write transaction: another process storing a
        // client at the same moment waits, so the code checked free is still free.
        Transaction tx(m_db);
        if (holdsCode(card.code)) {
            // Only the unchanged proposed code is renumbered; a code the user typed that is taken
            // gives Duplicate. Example: proposed 101 is stored meanwhile by another client, so
            // proposedCode gives 102, card.code becomes 102 and the result is Renumbered.
            if (!proposed || card.code != *proposed)
                return StoreResult::Duplicate;
            card.code = proposedCode();
            result = StoreResult::Renumbered;
        }
        // append puts the list in insert state for writeCard.
        m_list.append();
        writeCard(card);
        tx.commit();
    } catch (...) {
        rereadAfterRollback();
        throw;
    }
    return result;
}

ClientDirectory::StoreResult ClientDirectory::storeCurrent(const ClientCard &card)
{
    if (m_list.currentRow() < 0)
        throw LirvenaError(QStringLiteral("Нет записи для изменения"));
    if (const QString refusal = refusalOf(card); !refusal.isEmpty())
        throw LirvenaError(refusal);
    // Code and rowid are read before any locate can move the current row.
    const qint64 orig = m_list.integer(kCode);
    const qint64 rowId = m_list.currentRowId();
    try {
        Transaction tx(m_db);
        // Keeping the client's own code needs no check; otherwise a match on his own rowid does
        // not count.
        if (card.code != orig && codeHeldByOther(card.code, rowId)) {
            // codeHeldByOther may have moved the list to the holder, so it is moved back to the
            // edited client.
            m_list.locate(kCode, orig);
            return StoreResult::Duplicate;
        }
        m_list.edit();
        writeCard(card);
        tx.commit();
    } catch (...) {
        rereadAfterRollback();
        throw;
    }
    return StoreResult::Stored;
}

bool ClientDirectory::codeHeldByOther(qint64 code, qint64 rowId)
{
    if (m_list.locate(kCode, code))
        return true;
    const QVariant n = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDKlient=:k AND rowid<>:r"),
        {{"k", code}, {"r", rowId}});
    if (n.toLongLong() == 0)
        return false;
    // The list is re-read to show the other row; storeCurrent then locates the original code.
    m_list.requery();
    return true;
}

void ClientDirectory::rereadAfterRollback()
{
    // The list may show a row, or values of one, that the rollback took back.
    try {
        // A failure of the re-read is dropped so the original exception is the one that
        // propagates.
        m_list.requery();
    } catch (const LirvenaError &) {
    }
}

bool ClientDirectory::add(CardEditor &editor, Prompter &prompter)
{
    LongOperation::refuseWhileRunning();
    ClientCard card = newCard();
    const qint64 proposed = card.code;
    // The editor keeps the user's values, so a refusal or duplicate shows the card again as left;
    // only closing without "Ввести" ends the loop.
    for (;;) {
        if (!editor.exec(card))
            return false;
        if (const QString refusal = refusalOf(card); !refusal.isEmpty()) {
            prompter.warn(refusal);
            continue;
        }
        switch (storeNew(card, proposed)) {
        case StoreResult::Stored:
            return true;
        case StoreResult::Renumbered:
            prompter.inform(renumberedText(proposed, card.code));
            return true;
        case StoreResult::Duplicate:
            // break leaves the switch for the duplicate message below, then the card is shown
            // again.
            break;
        }
        prompter.tell(Prompter::Kind::OwnError, QString::fromUtf8(DuplicateText));
    }
}

bool ClientDirectory::open(CardEditor &editor, Prompter &prompter)
{
    LongOperation::refuseWhileRunning();
    if (m_list.isEmpty() || m_list.currentRow() < 0)
        return false;
    ClientCard card = cardOfCurrent();
    for (;;) {
        if (!editor.exec(card))
            return false;
        if (const QString refusal = refusalOf(card); !refusal.isEmpty()) {
            prompter.warn(refusal);
            continue;
        }
        // storeCurrent returns only Stored or Duplicate.
        if (storeCurrent(card) == StoreResult::Stored)
            return true;
        prompter.tell(Prompter::Kind::OwnError, QString::fromUtf8(DuplicateText));
    }
}

ClientDirectory::DeleteResult ClientDirectory::removeCurrent(Prompter &prompter)
{
    LongOperation::refuseWhileRunning();
    if (m_list.isEmpty() || m_list.currentRow() < 0)
        return DeleteResult::Cancelled;
    if (!prompter.confirm(QString::fromUtf8(DeleteQuestion)))
        return DeleteResult::Cancelled;
    const bool codeIsNull = m_list.isNull(kCode);
    const qint64 code = m_list.integer(kCode);
    const qint64 top = m_list.integer(kTop); // a consultant stored as null reads as 0
    // A null code cannot be anyone's consultant; otherwise he is one when any client names his
    // code.
    const bool isConsultant =
        !codeIsNull
        && m_db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDTopKlient=:k"),
                       {{"k", code}})
                   .toLongLong()
               > 0;
    if (!isConsultant) {
        // A plain delete; the companion list is re-read so it drops the row too.
        m_list.remove();
        if (m_companion && m_companion->isOpen())
            m_companion->requery();
        return DeleteResult::Deleted;
    }
    if (!prompter.ask(Prompter::Kind::Warning, QString::fromUtf8(ConsultantWarning)))
        return DeleteResult::Kept;
    try {
        // Re-hang and delete together: a failure leaves the tree as it was.
        Transaction tx(m_db);
        // Example: deleting client 7 whose consultant is 3 makes every client with consultant 7
        // name 3; with top 0 they are left with consultant 0, which counts as none.
        m_db.exec(QStringLiteral("UPDATE SprKlient SET IDTopKlient=:top WHERE IDTopKlient=:k"),
                  {{"top", top}, {"k", code}});
        m_list.remove();
        tx.commit();
    } catch (...) {
        // The list is re-read to show the rolled-back rows before the error goes on.
        m_list.requery();
        throw;
    }
    // The re-hung clients must show their new consultant when opened.
    m_list.requery();
    if (m_companion && m_companion->isOpen())
        m_companion->requery();
    return DeleteResult::Deleted;
}

bool ClientDirectory::isSortField(const QString &field)
{
    return field == kCode || field == QLatin1String("KlienteName")
           || field == QLatin1String("DateLastSale");
}

void ClientDirectory::sortBy(const QString &field)
{
    LongOperation::refuseWhileRunning();
    // An unknown field is ignored without a message; both lists are sorted ascending.
    if (!isSortField(field))
        return;
    m_list.setSort(field, true);
    if (m_companion && m_companion->isOpen())
        m_companion->setSort(field, true);
}
