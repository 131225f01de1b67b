#pragma once
// The client directory's commands without its window: adding and editing a client through
// the card with the duplicate-code rule, deleting with the re-hang of his clients, sorting
// the client lists, the count text. The window only forwards its menu clicks here.
#include "clients/clientcard.h"

#include <QString>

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

    enum class StoreResult { Stored, Duplicate };
    enum class DeleteResult { Cancelled, Deleted, Kept };

    // list: the client list this directory works on; companion: the other client list of
    // the data module, re-read after a re-hang and sorted together with list.
    ClientDirectory(Database &db, Dataset &list, Dataset *companion = nullptr);

    static QString countText(int count);
    QString countText() const;

    // "SELECT Max(IDKlient)" + 1; an empty table proposes 1.
    qint64 proposedCode();
    ClientCard newCard();
    // The card of the current row, with the consultant looked up.
    ClientCard cardOfCurrent();
    static ConsultantLookup lookupConsultant(Database &db, qint64 code);

    // One attempt to store the card; Duplicate leaves the list on the client holding the
    // code (adding) or back on the edited client (editing) and stores nothing.
    StoreResult storeNew(const ClientCard &card);
    StoreResult storeCurrent(const ClientCard &card);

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
    void resort();
    void writeCard(const ClientCard &card);

    Database &m_db;
    Dataset &m_list;
    Dataset *m_companion;
};

// A whole number as the card's whole-number fields show it: halves go to the even neighbour.
Currency roundToWhole(Currency value);
