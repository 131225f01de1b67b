#pragma once
// The client directory's commands without its window: adding and editing a client through
// the card with the duplicate-code rule, deleting with the re-hang of his clients, sorting
// the client lists, the count text. The window only forwards its menu clicks here.
#include "clients/clientcard.h"

#include <QString>
#include <optional>

class Database;
class Dataset;
class Prompter;

// Shows the card modally; true when the user closed it with "Ввести". The card keeps the
// values the user left in it, so a refused code shows them again.
class CardEditor
{
public:
    virtual ~CardEditor() = default;
    virtual bool exec(ClientCard &card) = 0;
};

class ClientDirectory
{
public:
    static constexpr const char *DuplicateText = "Клиент с таким кодом уже существует.";
    static constexpr const char *DeleteQuestion = "Удалить?";
    static constexpr const char *ConsultantWarning =
        "ВНИМАНИЕ! Клиент является консультантом.\n\rУдалить его и перестроить дерево ?";
    static constexpr const char *NotFoundText = "Клиент не найден ->...";
    static constexpr const char *NewClientName = "-> Новый клиент";

    // Renumbered: stored, under the next free code, because the proposed one was taken.
    enum class StoreResult { Stored, Duplicate, Renumbered };
    enum class DeleteResult { Cancelled, Deleted, Kept };

    // list: the client list this directory works on; companion: the other client list of
    // the data module, re-read after a re-hang and sorted together with list.
    ClientDirectory(Database &db, Dataset &list, Dataset *companion = nullptr);

    static QString countText(int count);
    QString countText() const;

    // "SELECT Max(IDKlient)" + 1; an empty table proposes 1.
    qint64 proposedCode();
    // The one line that tells the user a proposed code gave way.
    static QString renumberedText(qint64 proposed, qint64 stored);
    ClientCard newCard();
    // The card of the current row, with the consultant looked up.
    ClientCard cardOfCurrent();
    static ConsultantLookup lookupConsultant(Database &db, qint64 code);

    // One attempt to store the card, in one write transaction with the check of its code;
    // Duplicate leaves the list on the client holding the code (adding) or back on the
    // edited client (editing) and stores nothing. When the card still holds proposed, the
    // code the directory offered, and another client has taken it meanwhile, the client is
    // stored under the next free code instead, card.code becomes it, and the result is
    // Renumbered. A code or consultant code out of range throws LirvenaError.
    StoreResult storeNew(ClientCard &card, std::optional<qint64> proposed = std::nullopt);
    StoreResult storeCurrent(const ClientCard &card);
    // The refusal of a card whose code or consultant code is not 0..Limits::MaxCode, naming
    // the field; empty when the card is fine.
    static QString refusalOf(const ClientCard &card);

    // The whole commands with their messages; true when something was stored.
    bool add(CardEditor &editor, Prompter &prompter);
    bool open(CardEditor &editor, Prompter &prompter);
    // Asks "Удалить?" and, for a consultant, the warning; the re-hang and the delete are
    // one transaction. The window refreshes the count text unless the result is Cancelled.
    DeleteResult removeCurrent(Prompter &prompter);

    // Sorts both lists ascending on IDKlient, KlienteName or DateLastSale.
    void sortBy(const QString &field);
    static bool isSortField(const QString &field);

private:
    bool holdsCode(qint64 code);
    bool codeHeldByOther(qint64 code, qint64 rowId);
    void rereadAfterRollback();
    void resort();
    void writeCard(const ClientCard &card);

    Database &m_db;
    Dataset &m_list;
    Dataset *m_companion;
};

// A whole number as the card's whole-number fields show it: halves go to the even neighbour.
Currency roundToWhole(Currency value);
