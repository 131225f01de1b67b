#include "clientdirectory.h"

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
    return countText(m_list.isOpen() ? m_list.rowCount() : 0);
}

qint64 ClientDirectory::proposedCode()
{
    const QVariant max =
        m_db.scalar(QStringLiteral("SELECT Max(IDKlient) as MaxKod FROM SprKlient"));
    return (max.isNull() ? 0 : max.toLongLong()) + 1;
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
    card.consultant = m_list.integer(kTop);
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
    if (m_list.locate(kCode, code))
        return true;
    // The list is a snapshot; another command may have stored the code meanwhile.
    const QVariant n = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDKlient=:k"), {{"k", code}});
    if (n.toLongLong() == 0)
        return false;
    m_list.requery();
    m_list.locate(kCode, code);
    return true;
}

void ClientDirectory::resort()
{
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
        m_list.cancel();
        throw;
    }
    resort();
}

ClientDirectory::StoreResult ClientDirectory::storeNew(const ClientCard &card)
{
    if (holdsCode(card.code))
        return StoreResult::Duplicate;
    m_list.append();
    writeCard(card);
    return StoreResult::Stored;
}

ClientDirectory::StoreResult ClientDirectory::storeCurrent(const ClientCard &card)
{
    if (m_list.currentRow() < 0)
        throw LirvenaError(QStringLiteral("Нет записи для изменения"));
    const qint64 orig = m_list.integer(kCode);
    const qint64 rowId = m_list.currentRowId();
    if (card.code != orig) {
        bool taken = m_list.locate(kCode, card.code);
        if (!taken) {
            const QVariant n = m_db.scalar(
                QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDKlient=:k AND rowid<>:r"),
                {{"k", card.code}, {"r", rowId}});
            taken = n.toLongLong() > 0;
            if (taken)
                m_list.requery();
        }
        if (taken) {
            m_list.locate(kCode, orig);
            return StoreResult::Duplicate;
        }
    }
    m_list.edit();
    writeCard(card);
    return StoreResult::Stored;
}

bool ClientDirectory::add(CardEditor &editor, Prompter &prompter)
{
    LongOperation::refuseWhileRunning();
    ClientCard card = newCard();
    for (;;) {
        if (!editor.exec(card))
            return false;
        if (storeNew(card) == StoreResult::Stored)
            return true;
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
    const bool isConsultant =
        !codeIsNull
        && m_db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient WHERE IDTopKlient=:k"),
                       {{"k", code}})
                   .toLongLong()
               > 0;
    if (!isConsultant) {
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
        m_db.exec(QStringLiteral("UPDATE SprKlient SET IDTopKlient=:top WHERE IDTopKlient=:k"),
                  {{"top", top}, {"k", code}});
        m_list.remove();
        tx.commit();
    } catch (...) {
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
    if (!isSortField(field))
        return;
    m_list.setSort(field, true);
    if (m_companion && m_companion->isOpen())
        m_companion->setSort(field, true);
}
