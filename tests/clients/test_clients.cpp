// The client registry without windows: the directory's add, open and delete with their
// messages, sorting, the consultant tree text and its files, the data check, and the
// command-line faces of the tree and the check.
#include "clients/checker.h"
#include "clients/clientcommands.h"
#include "clients/clientdirectory.h"
#include "clients/clienttestdb.h"
#include "clients/treetext.h"
#include "core/cp1251.h"
#include "core/error.h"
#include "db/dataset.h"
#include "support/scriptedprompter.h"

#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

namespace {

// Plays the user at the card: each step edits the card and answers "Ввести" (true) or the
// close box (false); every card shown is kept.
class ScriptedCard : public CardEditor
{
public:
    // Queue of user actions, one per showing of the card: exec pops the front step, lets it edit
    // the card in place, and returns the step's answer. Tests push exactly as many steps as the
    // showings they expect.
    std::deque<std::function<bool(ClientCard &)>> steps;
    // Copies of the card as the directory handed it to exec, taken before the step edits it. This
    // shows what was offered, including values kept from a refused attempt.
    QList<ClientCard> shown;

    // Records the card first and then runs the next step. With the queue empty it warns and
    // answers false, the close box, so an extra showing ends the directory's loop like a cancel.
    bool exec(ClientCard &card) override
    {
        shown << card;
        if (steps.empty()) {
            qWarning("ScriptedCard: the card was shown once too often");
            return false;
        }
        // Copied out before pop_front, because pop_front destroys the front element and a
        // reference to it would dangle.
        const auto step = steps.front();
        steps.pop_front();
        return step(card);
    }
};

// Opens a Dataset over table SprKlient keyed by IDKlient under the given name. The default name is
// the main list; tests pass ADOTSprKlientTOP to get the companion list. The caller owns the
// result, and ClientDirectory only receives a reference, so each test declares the list before the
// directory that uses it.
std::unique_ptr<Dataset> clientList(Database &db, const QString &name = "ADOTSprKlient")
{
    auto list = std::make_unique<Dataset>(db, name);
    list->setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    list->open();
    return list;
}

// "code:consultant" of every client in code order, null shown as null.
QString layoutOf(Database &db)
{
    // Ordering by IDKlient makes the string independent of insertion order. Rows (2,1) and
    // (1,NULL) give "1:null 2:1", the same "code:consultant" form the tests use to seed clients.
    QStringList parts;
    Statement st(db, "SELECT IDKlient, IDTopKlient FROM SprKlient ORDER BY IDKlient");
    while (st.step())
        parts << QStringLiteral("%1:%2").arg(st.int64(0)).arg(
            st.isNull(1) ? QStringLiteral("null") : QString::number(st.int64(1)));
    return parts.join(u' ');
}

// Reads KlienteName row by row in the Dataset's own order, so it reflects the list's current sort
// rather than the table's order.
QStringList namesInListOrder(Dataset &list)
{
    QStringList names;
    for (int r = 0; r < list.rowCount(); ++r)
        names << list.value(r, QStringLiteral("KlienteName")).toString();
    return names;
}

QString pad(const QString &text, int width)
{
    // Appends spaces up to width. Text already at or past width comes back unchanged through
    // max(0, …); "abc" at width 5 gives "abc  ". The cast is needed because size() returns
    // qsizetype.
    return text + QString(std::max<int>(0, width - int(text.size())), u' ');
}

// The Prompter the operations see is the one passed in; this keeps the default one quiet too.
struct PrompterScope {
    ScriptedPrompter prompter;
    // Installation happens in the constructor, so the prompter must be fully built first; as a
    // member it is constructed before the constructor body runs.
    PrompterScope() { Prompter::install(&prompter); }
    ~PrompterScope() { Prompter::install(nullptr); }
};

} // namespace

// Qt Test class: each private slot is a test, and a slot named X_data supplies the rows for slot
// X. Every test builds its own ClientTestDb, so no test sees another's rows, files or prompts.
class TestClients : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- Directory ----------------------------------------------------------------------

    void proposedCode_data()
    {
        // Seed clients as space-separated "code:consultant" pairs; an empty string leaves the
        // table empty.
        QTest::addColumn<QString>("clients");
        QTest::addColumn<qint64>("proposed");
        QTest::newRow("empty table") << "" << qint64(1);
        // The proposal is one past the highest code, not the first gap: codes 1, 2, 5 propose 6,
        // not 3.
        QTest::newRow("codes 1, 2, 5") << "1:0 2:0 5:0" << qint64(6);
        // Codes run from 0; a negative one left in the books proposes the first code.
        QTest::newRow("only negative codes") << "-3:0" << qint64(1);
    }
    void proposedCode()
    {
        QFETCH(QString, clients);
        QFETCH(qint64, proposed);
        ClientTestDb t;
        t.clients(clients);
        auto list = clientList(t.db);
        ClientDirectory dir(t.db, *list);
        // The proposal and the code prefilled on a new card must agree.
        QCOMPARE(dir.proposedCode(), proposed);
        QCOMPARE(dir.newCard().code, proposed);
    }

    void addStoresTheCard()
    {
        ClientTestDb t;
        auto list = clientList(t.db);
        ClientDirectory dir(t.db, *list);
        // The count text is read before the add to show that it starts from an empty table.
        QCOMPARE(dir.countText(), QStringLiteral("Всего человек - 0"));
        ScriptedCard card;
        // One showing: fill every editable field and press "Ввести". The volume goes through
        // Currency parsing, as typed text would.
        card.steps.push_back([](ClientCard &c) {
            c.name = QStringLiteral("Иванов И.И.");
            c.address = QStringLiteral("Самара");
            c.passport = QStringLiteral("36 01 123456");
            c.info = QStringLiteral("VIP");
            c.volume = Currency::parseOrThrow(u"12.5");
            return true;
        });
        ScriptedPrompter prompter;
        QVERIFY(dir.add(card, prompter));
        // A successful add raises no message at all.
        QVERIFY(prompter.shown.empty());

        // The first showing is the blank card as offered: the proposed code, the placeholder name,
        // and every optional value empty.
        const ClientCard &fresh = card.shown.first();
        QCOMPARE(fresh.code, 1);
        QCOMPARE(fresh.name, QStringLiteral("-> Новый клиент"));
        QVERIFY(fresh.address.isEmpty() && fresh.passport.isEmpty() && fresh.info.isEmpty());
        QVERIFY(fresh.consultantName.isEmpty());
        QVERIFY(!fresh.consultant && !fresh.volume && !fresh.reward);

        QCOMPARE(dir.countText(), QStringLiteral("Всего человек - 1"));
        // After storing, the list's current row is the new client.
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 1);
        // Reads the stored row straight from the table, so the check does not depend on the list's
        // cached values.
        Statement st(t.db, "SELECT IDKlient, KlienteName, KlienteAdress, Passport, info, "
                                    "IDTopKlient, PV, Grand, DateLastSale FROM SprKlient");
        QVERIFY(st.step());
        QCOMPARE(st.text(1), QStringLiteral("Иванов И.И."));
        QCOMPARE(st.text(2), QStringLiteral("Самара"));
        QCOMPARE(st.text(3), QStringLiteral("36 01 123456"));
        QCOMPARE(st.text(4), QStringLiteral("VIP"));
        QVERIFY(!st.isNull(5));
        QCOMPARE(st.int64(5), 0);  // empty consultant field
        QCOMPARE(st.currency(6), Currency::parseOrThrow(u"12.5"));
        // Grand and DateLastSale are not written by an add; only the volume (PV) is taken from the
        // card.
        QVERIFY(st.isNull(7));
        QVERIFY(st.isNull(8));
    }

    void addWithATakenCodeShowsTheCardAgain()
    {
        ClientTestDb t;
        // Code 2 is already taken, so the first attempt must be refused.
        t.clients("1:0 2:0 3:0");
        auto list = clientList(t.db);
        ClientDirectory dir(t.db, *list);
        ScriptedCard card;
        // Starts at -1 so that a missing second showing would be caught.
        qint64 currentWhenShownAgain = -1;
        card.steps.push_back([](ClientCard &c) {
            c.code = 2;
            c.name = QStringLiteral("Дубль");
            c.consultant = 3;
            return true;
        });
        // While the card is shown again, records which client the list points at. The expected 2
        // means the list was moved to the holder of the taken code.
        card.steps.push_back([&](ClientCard &) {
            currentWhenShownAgain = list->integer(QStringLiteral("IDKlient"));
            return false;  // the close box
        });
        ScriptedPrompter prompter;
        QVERIFY(!dir.add(card, prompter));
        // The refusal is reported with the directory's own error kind, before the card reopens.
        QCOMPARE(prompter.texts(), QStringList{"Клиент с таким кодом уже существует."});
        QCOMPARE(prompter.shown.front().kind, Prompter::Kind::OwnError);
        QCOMPARE(card.shown.size(), 2);
        QCOMPARE(card.shown[1].code, 2);
        QCOMPARE(card.shown[1].name, QStringLiteral("Дубль"));
        // All three typed values survive into the second showing, so the user need not type them
        // again.
        QCOMPARE(card.shown[1].consultant, std::optional<qint64>(3));
        QCOMPARE(currentWhenShownAgain, 2);
        // Closing the second showing writes nothing and leaves the list at three rows.
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 2:0 3:0"));
        QCOMPARE(list->rowCount(), 3);
    }

    void addSeesACodeStoredBehindTheList()
    {
        ClientTestDb t;
        t.clients("1:0");
        auto list = clientList(t.db);
        // Inserted after the list was opened, so the list does not hold client 5. The proposal of
        // 6 shows the highest code is read from the database, not from the list.
        t.client(5, 0, QStringLiteral("Записан мимо списка"));
        ClientDirectory dir(t.db, *list);
        ClientCard c = dir.newCard();
        QCOMPARE(c.code, 6);
        c.code = 5;
        // storeNew is the card-free step: it reports Duplicate without prompting and leaves the
        // list on the existing client 5, as the name read from the current row shows.
        QCOMPARE(dir.storeNew(c), ClientDirectory::StoreResult::Duplicate);
        QCOMPARE(list->text(QStringLiteral("KlienteName")), QStringLiteral("Записан мимо списка"));
        c.code = 6;
        QCOMPARE(dir.storeNew(c), ClientDirectory::StoreResult::Stored);
        // With a free code the same card stores, and client 5's row is untouched.
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 5:0 6:0"));
    }

    // Another desk stores a client under the proposed code while the card is open: the new
    // client gives way to the next free code, and the user is told; a code the user typed
    // is refused as taken.
    void proposedCodeTakenMeanwhile_data()
    {
        // false keeps the proposed code 3 on the card; true replaces it with 9, as a user would
        // type.
        QTest::addColumn<bool>("typed");
        QTest::newRow("proposed code") << false;
        QTest::newRow("typed code") << true;
    }
    void proposedCodeTakenMeanwhile()
    {
        QFETCH(bool, typed);
        ClientTestDb t;
        t.clients("1:0 2:0");
        auto list = clientList(t.db);
        ClientDirectory dir(t.db, *list);
        ScriptedCard card;
        // The step runs inside exec, that is after the code was proposed and before the directory
        // stores. A second connection to the same file inserts under the card's code, so the
        // collision exists only in the database, not in the list.
        card.steps.push_back([&](ClientCard &c) {
            if (typed)
                c.code = 9;
            Database other;
            other.open(t.path());
            other.exec("INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (:k, 'Чужой')",
                       {{"k", c.code}});
            c.name = QStringLiteral("Новый");
            return true;
        });
        card.steps.push_back([](ClientCard &) { return false; });
        ScriptedPrompter prompter;
        // Only the proposed code is reassigned; a typed code is refused, and the second step's
        // close box makes add return false.
        QCOMPARE(dir.add(card, prompter), !typed);
        if (typed) {
            QCOMPARE(prompter.texts(), QStringList{"Клиент с таким кодом уже существует."});
            // Row 9 is the other desk's. Its consultant is null because the insert named no
            // IDTopKlient, and no row of the user's was added.
            QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 2:0 9:null"));
            return;
        }
        // The proposed-code case stores on the first showing, under 4, the next code after the one
        // taken. The user gets an Information message rather than an error.
        QCOMPARE(card.shown.size(), 1);
        QCOMPARE(prompter.texts(),
                 QStringList{"Код 3 тем временем занял другой клиент; клиент записан с кодом 4."});
        QCOMPARE(prompter.shown.front().kind, Prompter::Kind::Information);
        QCOMPARE(t.db.scalar("SELECT KlienteName FROM SprKlient WHERE IDKlient = 4").toString(),
                 QStringLiteral("Новый"));
        QCOMPARE(t.db.scalar("SELECT KlienteName FROM SprKlient WHERE IDKlient = 3").toString(),
                 QStringLiteral("Чужой"));
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 4);
    }

    // Both the client code and the consultant code must lie in 0..999 999 999; 1000000000 is the
    // smallest ten-digit value. The field column names the card field quoted in the message.
    void codesOutOfRangeShowTheCardAgain_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("consultant");
        QTest::addColumn<QString>("field");
        QTest::newRow("adding, negative code") << true << qint64(-1) << qint64(0) << "Код";
        QTest::newRow("adding, ten digits") << true << qint64(1000000000) << qint64(0) << "Код";
        QTest::newRow("adding, negative consultant") << true << qint64(3) << qint64(-1)
                                                     << "Консультант";
        QTest::newRow("opening, ten digits") << false << qint64(1000000000) << qint64(0)
                                             << "Код";
        QTest::newRow("opening, consultant of ten digits")
            << false << qint64(1) << qint64(1000000000) << "Консультант";
    }
    void codesOutOfRangeShowTheCardAgain()
    {
        QFETCH(bool, adding);
        QFETCH(qint64, code);
        QFETCH(qint64, consultant);
        QFETCH(QString, field);
        ClientTestDb t;
        t.clients("1:0 2:0");
        auto list = clientList(t.db);
        // Puts the list on client 1, so the opening rows edit an existing client.
        QVERIFY(list->locate(QStringLiteral("IDKlient"), 1));
        ClientDirectory dir(t.db, *list);
        ScriptedCard card;
        card.steps.push_back([&](ClientCard &c) {
            c.code = code;
            c.consultant = consultant;
            return true;
        });
        card.steps.push_back([](ClientCard &) { return false; });
        ScriptedPrompter prompter;
        // The first showing enters the bad values, and the second closes, so both operations
        // return false.
        QVERIFY(!(adding ? dir.add(card, prompter) : dir.open(card, prompter)));
        QCOMPARE(prompter.texts(),
                 QStringList{QStringLiteral("Поле «%1»: введите целое число от 0 до 999 999 999.")
                                 .arg(field)});
        QCOMPARE(card.shown.size(), 2);
        // The refused card comes back holding the bad code, so the user sees what was rejected.
        QCOMPARE(card.shown[1].code, code);
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 2:0"));
        ClientCard direct = card.shown[1];
        // The same range check guards storeNew directly, with an exception, so bypassing the card
        // loop cannot write a bad code either.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, dir.storeNew(direct));
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 2:0"));
    }

    void openAndStoreUnchanged_data()
    {
        // pv is the stored volume (empty means NULL), and shown is what the card shows and what is
        // written back. Halves round to even: 12.5 to 12, 13.5 to 14, 7.5 to 8.
        QTest::addColumn<QString>("pv");
        QTest::addColumn<QString>("shown");
        QTest::newRow("12.5 goes down to the even 12") << "12.5" << "12";
        QTest::newRow("13.5 goes up to the even 14") << "13.5" << "14";
        QTest::newRow("7.5 shows and stores 8") << "7.5" << "8";
        QTest::newRow("null shows 0") << "" << "0";
    }
    void openAndStoreUnchanged()
    {
        QFETCH(QString, pv);
        QFETCH(QString, shown);
        ClientTestDb t;
        t.client(1, 0, QStringLiteral("Петров"));
        t.client(2, 1, QStringLiteral("Сидоров"));
        // Grand is written as a raw Currency value; the reward check expects 35000 to read as 3.5
        // and show as 4.
        t.db.exec("UPDATE SprKlient SET KlienteAdress='Тверь', Grand=35000, PV=:pv "
                  "WHERE IDKlient=2",
                  {{"pv", pv.isEmpty() ? QVariant() : Currency::parseOrThrow(pv).raw()}});
        auto list = clientList(t.db);
        QVERIFY(list->locate(QStringLiteral("IDKlient"), 2));
        ClientDirectory dir(t.db, *list);
        ScriptedCard card;
        // Accepts the card unchanged except for the reward. Since the reward is display-only,
        // Grand must keep 35000.
        card.steps.push_back([](ClientCard &c) {
            c.reward = Currency::fromInt(99);  // shown only
            return true;
        });
        ScriptedPrompter prompter;
        // Opening and storing an unchanged card raises no message.
        QVERIFY(dir.open(card, prompter));
        QVERIFY(prompter.shown.empty());
        const ClientCard &c = card.shown.first();
        QCOMPARE(c.code, 2);
        QCOMPARE(c.name, QStringLiteral("Сидоров"));
        QCOMPARE(c.address, QStringLiteral("Тверь"));
        QCOMPARE(c.consultant, std::optional<qint64>(1));
        QCOMPARE(c.consultantName, QStringLiteral("Петров"));
        // Consultant 1 exists, so his name is looked up and shown on the card.
        QVERIFY(c.consultantFound);
        QCOMPARE(c.volume, std::optional<Currency>(Currency::parseOrThrow(shown)));
        QCOMPARE(c.reward, std::optional<Currency>(Currency::fromInt(4)));  // 3.5, to even
        // Storing an unchanged card still writes PV back rounded, so a fractional half in the
        // database is replaced by the value the card showed.
        QCOMPARE(t.db.scalar("SELECT PV FROM SprKlient WHERE IDKlient=2").toLongLong(),
                 Currency::parseOrThrow(shown).raw());
        QCOMPARE(t.db.scalar("SELECT Grand FROM SprKlient WHERE IDKlient=2").toLongLong(), 35000);
        // The consultant link of client 2 is untouched by the round trip.
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 2:1"));
    }

    void consultantLookUp_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");
        QTest::newRow("existing client") << qint64(1) << true << "Петров";
        // Code 0 means "no consultant" elsewhere, yet the lookup reports it as not found, just
        // like an unknown code.
        QTest::newRow("no client 0") << qint64(0) << false << "Клиент не найден ->...";
        QTest::newRow("nobody") << qint64(40) << false << "Клиент не найден ->...";
    }
    void consultantLookUp()
    {
        QFETCH(qint64, code);
        QFETCH(bool, found);
        QFETCH(QString, text);
        ClientTestDb t;
        t.client(1, 0, QStringLiteral("Петров"));
        // The lookup is static and needs only the database, so no list or directory is built.
        const ConsultantLookup r = ClientDirectory::lookupConsultant(t.db, code);
        QCOMPARE(r.found, found);
        QCOMPARE(r.text, text);
    }

    void editToAnotherClientsCode()
    {
        ClientTestDb t;
        // Client 2 is the consultant of client 4, so the test can show that renaming a code does
        // not follow the references to it.
        t.clients("1:0 2:1 3:1 4:2");
        auto list = clientList(t.db);
        QVERIFY(list->locate(QStringLiteral("IDKlient"), 2));
        ClientDirectory dir(t.db, *list);
        ScriptedCard card;
        qint64 currentWhenShownAgain = -1;
        card.steps.push_back([](ClientCard &c) {
            c.code = 3;
            return true;
        });
        // The second showing records where the list stands and then moves to the free code 7,
        // which is accepted.
        card.steps.push_back([&](ClientCard &c) {
            currentWhenShownAgain = list->integer(QStringLiteral("IDKlient"));
            c.code = 7;
            return true;
        });
        ScriptedPrompter prompter;
        QVERIFY(dir.open(card, prompter));
        QCOMPARE(prompter.texts(), QStringList{"Клиент с таким кодом уже существует."});
        // While the refused card is reshown, the list still stands on the client being edited (2),
        // not on the holder of code 3.
        QCOMPARE(currentWhenShownAgain, 2);
        QCOMPARE(card.shown[1].code, 3);
        // Only the row changes: client 4 still names the old code.
        QCOMPARE(layoutOf(t.db), QStringLiteral("1:0 3:1 4:2 7:1"));
        // After the accepted change the list follows the renamed row to code 7.
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 7);
    }

    void remove_data()
    {
        QTest::addColumn<QString>("clients");
        QTest::addColumn<qint64>("target");
        // Answers fed to the prompter in order: the first answers "Удалить?", the second the
        // consultant warning when it is asked.
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("questions");
        // DeleteResult kept as int so the value can travel through the data table.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("after");
        using R = ClientDirectory::DeleteResult;
        QTest::newRow("nobody's consultant: one question")
            << "1:0 2:1 3:1" << qint64(3) << QList<bool>{true} << 1 << int(R::Deleted)
            << "1:0 2:1";
        // Deleting consultant 17: his direct clients 20 and 21 take his own consultant 3, while 30
        // stays under 20.
        QTest::newRow("consultant: his clients move up, theirs stay")
            << "3:0 17:3 20:17 21:17 30:20" << qint64(17) << QList<bool>{true, true} << 2
            << int(R::Deleted) << "3:0 20:3 21:3 30:20";
        // A root consultant's clients get 0 and become roots themselves.
        QTest::newRow("root consultant: his clients become roots")
            << "1:0 2:1 3:2" << qint64(1) << QList<bool>{true, true} << 2 << int(R::Deleted)
            << "2:0 3:2";
        QTest::newRow("consultant stored as null reads as 0")
            << "1:null 2:1" << qint64(1) << QList<bool>{true, true} << 2 << int(R::Deleted)
            << "2:0";
        // Client 1 with consultant 1 counts as his own client, so the warning is asked even though
        // no other client names him.
        QTest::newRow("own consultant is found as his own client")
            << "1:1 2:0" << qint64(1) << QList<bool>{true, true} << 2 << int(R::Deleted)
            << "2:0";
        // Answering No to the warning keeps the client and reports Kept, which differs from
        // Cancelled after No to the first question.
        QTest::newRow("No to the warning keeps everything")
            << "1:0 2:1" << qint64(1) << QList<bool>{true, false} << 2 << int(R::Kept)
            << "1:0 2:1";
        QTest::newRow("No to Удалить?")
            << "1:0 2:1" << qint64(1) << QList<bool>{false} << 1 << int(R::Cancelled)
            << "1:0 2:1";
    }
    void remove()
    {
        QFETCH(QString, clients);
        QFETCH(qint64, target);
        QFETCH(QList<bool>, answers);
        QFETCH(int, questions);
        QFETCH(int, result);
        QFETCH(QString, after);
        ClientTestDb t;
        t.clients(clients);
        auto list = clientList(t.db);
        // A second list over the same table. Passing it to the directory means a deletion must
        // refresh both lists, which the loop below checks.
        auto companion = clientList(t.db, QStringLiteral("ADOTSprKlientTOP"));
        QVERIFY(list->locate(QStringLiteral("IDKlient"), target));
        ClientDirectory dir(t.db, *list, companion.get());
        ScriptedPrompter prompter;
        // Queued answers are consumed one per question; the later check that none remain proves
        // exactly the expected questions were asked.
        for (bool a : answers)
            prompter.answers.push_back(a);
        QCOMPARE(int(dir.removeCurrent(prompter)), result);
        QCOMPARE(layoutOf(t.db), after);
        QCOMPARE(int(prompter.shown.size()), questions);
        QCOMPARE(prompter.shown[0].text, QStringLiteral("Удалить?"));
        QCOMPARE(prompter.shown[0].kind, Prompter::Kind::Confirm);
        if (questions > 1) {
            QCOMPARE(prompter.shown[1].text,
                     QStringLiteral("ВНИМАНИЕ! Клиент является консультантом.\n\r"
                                    "Удалить его и перестроить дерево ?"));
            QCOMPARE(prompter.shown[1].kind, Prompter::Kind::Warning);
        }
        QVERIFY(prompter.answers.empty());
        // The list is reloaded after deletion, so its row count matches the table.
        QCOMPARE(list->rowCount(), t.db.scalar("SELECT count(*) FROM SprKlient").toInt());
        QCOMPARE(companion->rowCount(), list->rowCount());
        // Both lists show the re-hung consultants at once.
        for (Dataset *ds : {list.get(), companion.get()}) {
            for (int r = 0; r < ds->rowCount(); ++r) {
                const qint64 code = ds->value(r, QStringLiteral("IDKlient")).toLongLong();
                // Each row's cached consultant is compared with the table, so a list still showing
                // the old link fails.
                const QVariant top = t.db.scalar("SELECT IDTopKlient FROM SprKlient "
                                                 "WHERE IDKlient=:c", {{"c", code}});
                QCOMPARE(ds->value(r, QStringLiteral("IDTopKlient")).toLongLong(),
                         top.toLongLong());
            }
        }
    }

    void failedDeleteChangesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        // The re-hang updates run before the deletion. These rows make the database refuse either
        // the re-hang or the deletion that follows it.
        QTest::newRow("re-hang refused")
            << "CREATE TRIGGER refuse BEFORE UPDATE ON SprKlient "
               "BEGIN SELECT RAISE(ABORT, 'отказ базы'); END";
        QTest::newRow("delete refused after the re-hang")
            << "CREATE TRIGGER refuse BEFORE DELETE ON SprKlient "
               "BEGIN SELECT RAISE(ABORT, 'отказ базы'); END";
    }
    void failedDeleteChangesNothing()
    {
        QFETCH(QString, trigger);
        ClientTestDb t;
        t.clients("3:0 17:3 20:17 21:17");
        // The trigger exists before the list opens, so opening is unaffected and only
        // removeCurrent hits it.
        t.db.exec(trigger);
        auto list = clientList(t.db);
        QVERIFY(list->locate(QStringLiteral("IDKlient"), 17));
        ClientDirectory dir(t.db, *list);
        ScriptedPrompter prompter;
        // Yes to both questions, so the operation reaches the database step that fails.
        prompter.answers = {true, true};
        QVERIFY_THROWS_EXCEPTION(LirvenaError, dir.removeCurrent(prompter));
        // Even when the deletion fails after the re-hang succeeded, the links of 20 and 21 are
        // back under 17. Both steps therefore stand or fall together, and the list keeps its rows
        // and its position.
        QCOMPARE(layoutOf(t.db), QStringLiteral("3:0 17:3 20:17 21:17"));
        QCOMPARE(list->rowCount(), 4);
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 17);
    }

    void sortThenAdd()
    {
        ClientTestDb t;
        t.client(1, 0, QStringLiteral("Яковлев"));
        t.client(2, 0, QStringLiteral("Антонов"));
        t.client(3, 0, QStringLiteral("Борисов"));
        auto list = clientList(t.db);
        auto companion = clientList(t.db, QStringLiteral("ADOTSprKlientTOP"));
        ClientDirectory dir(t.db, *list, companion.get());
        // Sorting through the directory orders both lists. A column outside the grid is ignored,
        // so the name order stays.
        dir.sortBy(QStringLiteral("KlienteName"));
        dir.sortBy(QStringLiteral("info"));  // not a column of the grid: ignored
        QCOMPARE(namesInListOrder(*list), QStringList({"Антонов", "Борисов", "Яковлев"}));
        QCOMPARE(namesInListOrder(*companion), QStringList({"Антонов", "Борисов", "Яковлев"}));

        ScriptedCard card;
        card.steps.push_back([](ClientCard &c) {
            c.name = QStringLiteral("Васильев");
            return true;
        });
        ScriptedPrompter prompter;
        // The new client is placed by the active name sort, third, and becomes current with code
        // 4, the next free code.
        QVERIFY(dir.add(card, prompter));
        QCOMPARE(namesInListOrder(*list),
                 QStringList({"Антонов", "Борисов", "Васильев", "Яковлев"}));
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 4);

        // Code order puts the late-added Васильев (code 4) last.
        dir.sortBy(QStringLiteral("IDKlient"));
        QCOMPARE(namesInListOrder(*list),
                 QStringList({"Яковлев", "Антонов", "Борисов", "Васильев"}));
    }

    // ---- Tree text ----------------------------------------------------------------------

    void lineComposition()
    {
        // First-level client 12 named Петров with volume 50.
        const QString line = TreeText::clientLine(TreeText::level1Prefix(), 12,
                                                  QStringLiteral("Петров"), QStringLiteral("50"));
        // The head is padded to 150 characters and the volume is inserted at index 69. The line
        // therefore measures 150 plus the volume's length: 150 + 2 = 152.
        QCOMPARE(line.size(), 152);
        QCOMPARE(line.left(22), QStringLiteral("          |--12 Петров"));
        // The head "          |--12 Петров" is 22 characters; 47 spaces bring the volume's start
        // to index 22 + 47 = 69.
        QCOMPARE(line.mid(22, 47), QString(47, u' '));
        QCOMPARE(line.mid(69, 2), QStringLiteral("50"));
        // The rest of the padding moves to the right of the volume: 152 - 71 = 81 spaces.
        QCOMPARE(line.mid(71), QString(81, u' '));

        QCOMPARE(TreeText::rootPrefix(), QString(10, u' '));
        QCOMPARE(TreeText::level2Prefix(), QStringLiteral("          |  |--"));
        QCOMPARE(TreeText::level3Prefix(), QStringLiteral("          |  |  |--"));
        QCOMPARE(TreeText::spacer(), QStringLiteral("          |  |"));

        // An empty volume leaves the padded line alone.
        const QString bare = TreeText::clientLine(TreeText::level2Prefix(), 5,
                                                  QStringLiteral("Орлов"), QString());
        // With no volume, nothing is inserted and the line is exactly the 150-character padded
        // head.
        QCOMPARE(bare, pad(QStringLiteral("          |  |--5 Орлов"), 150));

        // A name pushing past column 70 takes the volume inside it.
        const QString name = QStringLiteral("Очень-длинное-наименование-клиента-"
                                            "общества-с-ограниченной-ответственностью");
        const QString head = QStringLiteral("          |  |  |--123 ") + name;
        QVERIFY(head.size() > 69);
        const QString inside = TreeText::clientLine(TreeText::level3Prefix(), 123, name,
                                                    QStringLiteral("12,5"));
        // The cut at index 69 falls inside the name, so the name is split around the volume rather
        // than the volume being moved further right.
        QCOMPARE(inside, head.left(69) + QStringLiteral("12,5") + pad(head, 150).mid(69));
        const QString huge(200, u'Ж');
        // A 212-character head is longer than 150, so padding adds nothing. The line is the head
        // plus the one-character volume: 10 + 2 + 200 + 1.
        QCOMPARE(TreeText::clientLine(TreeText::rootPrefix(), 1, huge, QStringLiteral("7")).size(),
                 10 + 2 + 200 + 1);
    }

    void volumeText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction") << "12.5" << "12,5";
        // Trailing zeros are dropped, the separator is a comma, and no thousands grouping is added
        // (last row). Up to four decimals survive, as 0.0001 shows.
        QTest::newRow("whole") << "100.0000" << "100";
        QTest::newRow("below one") << "0.25" << "0,25";
        QTest::newRow("four digits") << "0.0001" << "0,0001";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("negative") << "-3" << "-3";
        QTest::newRow("no grouping") << "1234567.5" << "1234567,5";
    }
    void volumeText()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(TreeText::volumeText(Currency::parseOrThrow(value)), text);
    }

    void treeLines_data()
    {
        QTest::addColumn<QString>("clients");
        // Sales given as "code=amount" pairs; a client may appear more than once, and his amounts
        // are summed.
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QStringList>("expected");  // "level code volume" or "spacer"
        // Client 2 is a separate root, so only client 1's subtree is built; a root with no clients
        // gets no spacer.
        QTest::newRow("client without clients") << "1:0 2:0" << "1=5" << QStringList{"0 1 5"};
        QTest::newRow("one client without clients")
            << "1:0 2:1" << "" << QStringList{"0 1 0", "1 2 0", "spacer"};
        // Levels 0 and 1 show 0 without sales, while levels 2 and 3 show an empty volume ("-")
        // without sales. A spacer follows each level-1 and each level-2 client's block, and
        // clients below level 3 (client 8) are left out.
        QTest::newRow("three generations, the fourth not listed")
            << "1:0 2:1 3:1 4:2 7:4 8:7 5:3" << "1=100 2=12.5 4=0.25 8=9 3=0"
            << QStringList{"0 1 100", "1 2 12,5", "2 4 0,25", "3 7 -", "spacer", "spacer",
                           "1 3 0", "2 5 -", "spacer", "spacer"};
        // Children are listed in code order at every level, whatever the insertion order: 3 before
        // 9, 4 before 5, 2 before 6.
        QTest::newRow("several on each level, in code order")
            << "1:0 9:1 3:1 5:3 4:3 6:4 2:4" << "6=1 2=2"
            << QStringList{"0 1 0", "1 3 0", "2 4 -", "3 2 2", "3 6 1", "spacer", "2 5 -",
                           "spacer", "spacer", "1 9 0", "spacer"};
        // Client 3 at level 2 has sales that sum to zero. He shows 0 rather than the empty volume
        // of a client without sales.
        QTest::newRow("sales summing to 0 show 0 below too")
            << "1:0 2:1 3:2" << "3=5 3=-5" << QStringList{"0 1 0", "1 2 0", "2 3 0", "spacer",
                                                         "spacer"};
        // A client who is his own consultant is listed again at each level, down to level 3, where
        // the nesting stops.
        QTest::newRow("own consultant repeats down to the third level")
            << "1:1" << "1=2" << QStringList{"0 1 2", "1 1 2", "2 1 2", "3 1 2", "spacer",
                                             "spacer"};
    }
    void treeLines()
    {
        QFETCH(QString, clients);
        QFETCH(QString, sales);
        QFETCH(QStringList, expected);
        ClientTestDb t;
        t.clients(clients);
        t.sales(sales);
        // Indexed by the level number of the expected entries.
        const QString prefixes[] = {TreeText::rootPrefix(), TreeText::level1Prefix(),
                                    TreeText::level2Prefix(), TreeText::level3Prefix()};
        QStringList want;
        for (const QString &e : expected) {
            if (e == QLatin1String("spacer")) {
                want << TreeText::spacer();
                continue;
            }
            const QStringList p = e.split(u' ');
            const int level = p[0].toInt();
            // Only the root line takes the name passed to buildLines; other lines expect the names
            // ClientTestDb gives, "Клиент N".
            const QString name = level == 0 ? QStringLiteral("Имя из списка")
                                            : QStringLiteral("Клиент %1").arg(p[1]);
            const QString head = prefixes[level] + p[1] + u' ' + name;
            const QString volume = p[2] == QLatin1String("-") ? QString() : p[2];
            // Rebuilds each expected line by the rule lineComposition checks: head padded to 150,
            // volume inserted at index 69.
            want << pad(head, 150).left(69) + volume + pad(head, 150).mid(69);
        }
        QCOMPARE(TreeText::buildLines(t.db, 1, QStringLiteral("Имя из списка")), want);
    }

    void transferFileIsWrittenReadAndRemoved()
    {
        ClientTestDb t;
        t.clients("1:0 2:1");
        t.sales("2=12.5");
        const QString transfer = t.dir.filePath(QStringLiteral("TREELINE.TXT"));
        // A leftover transfer file with other content must not leak into the result.
        QFile old(transfer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier tree\r\n");
        old.close();
        const TreeText::Built built = TreeText::CreateTreeView(t.db, t.dataDir(), 1,
                                                               QStringLiteral("Корень Ёж"));
        // The transfer file is gone afterwards, the earlier copy included.
        QVERIFY(!QFile::exists(transfer));
        // Root, one level-1 client and its spacer: three lines.
        QCOMPARE(built.lines.size(), 3);
        QCOMPARE(built.text, built.lines.join(u'\n'));
        // The root line carries the name passed in, not a name read from the table.
        QVERIFY(built.text.contains(QStringLiteral("1 Корень Ёж")));
    }

    void transferFileFailure()
    {
        ClientTestDb t;
        t.clients("1:0");
        // A data "directory" that is a file: nothing can be created in it.
        const QString notADir = t.dir.filePath(QStringLiteral("plain-file"));
        QFile f(notADir);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY_THROWS_EXCEPTION(LirvenaError,
                                 TreeText::CreateTreeView(t.db, notADir, 1, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(
            LirvenaError, TreeText::CreateTreeView(t.db, t.dir.filePath("missing/dir"), 1, "x"));
    }

    void savedFile()
    {
        // savedFileName always appends ".txt", even to a name that already ends in it.
        QCOMPARE(TreeText::savedFileName(QStringLiteral("/tmp/tree")),
                 QStringLiteral("/tmp/tree.txt"));
        QCOMPARE(TreeText::savedFileName(QStringLiteral("tree.txt")),
                 QStringLiteral("tree.txt.txt"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tree"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x'));
        old.close();
        // save writes to the given path itself, replacing the 1000 bytes already there, and
        // creates no ".txt" sibling.
        TreeText::save({QStringLiteral("  1 Петров  50"), TreeText::spacer()}, path);
        QVERIFY(!QFile::exists(path + QStringLiteral(".txt")));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // "Петров" in code page 1251, and every line ended by CR LF.
        QCOMPARE(in.readAll(),
                 QByteArray("  1 \xCF\xE5\xF2\xF0\xEE\xE2  50\r\n          |  |\r\n"));
        // An empty list gives no bytes, not a lone line end.
        QCOMPARE(TreeText::fileBytes({}), QByteArray());
        // Splitting on CR LF keeps an empty line between two line ends but yields no entry after
        // the final one.
        QCOMPARE(TreeText::linesFromBytes("a\r\n\r\nb\r\n"), QStringList({"a", "", "b"}));
    }

    // ---- Data check ---------------------------------------------------------------------

    void check_data()
    {
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("empty table") << "" << QStringList{};
        // One error line per client whose consultant code names no client, in the form "ОШИБКА->
        // code-name- text".
        QTest::newRow("consultant 9 held by nobody")
            << "1:0 2:1 3:9" << QStringList{"ОШИБКА-> 3-Клиент 3- Отсутствует установленный "
                                            "консультант"};
        // Only a positive consultant code that matches no client is an error; negative, null and
        // self-referencing codes pass.
        QTest::newRow("negative, empty and own consultants are no errors")
            << "1:-5 2:null 3:3" << QStringList{};
        // Clients 20 and 21 still name consultant 1, which no longer exists, so each gets its own
        // line.
        QTest::newRow("clients of a consultant whose code changed")
            << "7:0 20:1 21:1" << QStringList{
                   "ОШИБКА-> 20-Клиент 20- Отсутствует установленный консультант",
                   "ОШИБКА-> 21-Клиент 21- Отсутствует установленный консультант"};
    }
    void check()
    {
        QFETCH(QString, clients);
        QFETCH(QStringList, errors);
        ClientTestDb t;
        t.clients(clients);
        // A fixed clock through hooks.now makes the times in the header and footer predictable.
        const QDateTime at(QDate(2026, 3, 31), QTime(14, 5, 9));
        // The stale line must be removed by the clear hook before the report is written.
        QStringList lines{"stale line"};
        Checker::Hooks hooks;
        hooks.clear = [&] { lines.clear(); };
        hooks.addLine = [&](const QString &l) { lines << l; };
        hooks.now = [&] { return at; };
        // run returns the number of errors, which must match the error lines written.
        QCOMPARE(Checker::run(t.db, hooks), int(errors.size()));

        // Report layout: header, blank line, the errors, a rule of 102 dashes, a completion line
        // and a total line, so 5 lines plus one per error.
        QCOMPARE(lines.size(), 5 + errors.size());
        QVERIFY(lines[0].startsWith(QStringLiteral("Анализ информации ")));
        // The date follows the current locale's short format, so the expected text is built
        // through QLocale rather than written out.
        QVERIFY(lines[0].contains(QLocale().toString(at.date(), QLocale::ShortFormat)));
        QVERIFY(lines[0].contains(QStringLiteral("14:05:09")));
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines.mid(2, errors.size()), errors);
        QCOMPARE(lines[2 + errors.size()], QString(102, u'-'));
        QVERIFY(lines[3 + errors.size()].startsWith(QStringLiteral("Анализ завершен.  14:05:09")));
        QCOMPARE(lines[4 + errors.size()],
                 QStringLiteral("Всего ошибок.     ") + QString::number(errors.size()));
    }

    void checkWalksTheListInItsOrder()
    {
        ClientTestDb t;
        // Every client has a positive consultant code except client 2, so all three others are
        // errors.
        t.client(1, 50, QStringLiteral("Яковлев"));
        t.client(2, 0, QStringLiteral("Антонов"));
        t.client(3, 60, QString());
        // A NULL name is written directly, so the check meets a client without a name and prints
        // it as empty ("3--").
        t.db.exec("UPDATE SprKlient SET KlienteName=NULL WHERE IDKlient=3");
        t.client(4, 70, QStringLiteral("Борисов"));
        auto list = clientList(t.db);
        // Sorting by name puts the NULL name first and Яковлев last. The errors must come in this
        // list order, not in code order.
        list->setSort(QStringLiteral("KlienteName"));
        list->first();
        QStringList lines;
        QStringList order;
        int events = 0;
        Checker::Hooks hooks;
        hooks.addLine = [&](const QString &l) {
            lines << l;
            order << QStringLiteral("line");
        };
        hooks.show = [&] { order << QStringLiteral("show"); };
        hooks.processEvents = [&] { ++events; };
        // This overload walks the given list rather than querying the table.
        QCOMPARE(Checker::run(t.db, *list, hooks), 3);
        // The header and blank line are written before the show hook is called.
        QCOMPARE(order.mid(0, 3), QStringList({"line", "line", "show"}));
        QCOMPARE(lines.mid(2, 3),
                 QStringList({"ОШИБКА-> 3-- Отсутствует установленный консультант",
                              "ОШИБКА-> 4-Борисов- Отсутствует установленный консультант",
                              "ОШИБКА-> 1-Яковлев- Отсутствует установленный консультант"}));
        // processEvents runs 1 + 4 times, which matches one call plus one per row of the four-row
        // list.
        QCOMPARE(events, 1 + 4);
        // The walk leaves the list on its last row, client 1, instead of restoring the first row.
        QCOMPARE(list->currentRow(), list->rowCount() - 1);
        QCOMPARE(list->integer(QStringLiteral("IDKlient")), 1);
    }

    // ---- Command line -------------------------------------------------------------------

    void treeCommand()
    {
        ClientTestDb t;
        t.client(1, 0, QStringLiteral("Петров"));
        t.clients("2:1 3:2");
        t.sales("1=12.5 3=100");
        // Reference output built by the same routine, so the command's output is compared with it
        // byte for byte.
        const TreeText::Built built =
            TreeText::CreateTreeView(t.db, t.dataDir(), 1, QStringLiteral("Петров"));

        QString out;
        QTextStream o(&out);
        // With an empty file name the tree goes to the stream, ended by a newline, and no transfer
        // file is left behind.
        runTreeCommand(t.db, 1, {}, o);
        o.flush();
        QCOMPARE(out, built.text + u'\n');
        QVERIFY(!QFile::exists(t.dir.filePath(QStringLiteral("TREELINE.TXT"))));

        out.clear();
        const QString file = t.dir.filePath(QStringLiteral("tree"));
        // With a file name nothing is printed. The exact path receives fileBytes of the lines, and
        // no ".txt" name is added, unlike savedFileName.
        runTreeCommand(t.db, 1, file, o);
        o.flush();
        QCOMPARE(out, QString());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), TreeText::fileBytes(built.lines));
        QVERIFY(!QFile::exists(file + QStringLiteral(".txt")));

        try {
            // An unknown client code raises LirvenaError whose message names the code, and prints
            // nothing before failing.
            runTreeCommand(t.db, 99, {}, o);
            QFAIL("an unknown client was accepted");
        } catch (const LirvenaError &error) {
            QVERIFY(error.message().contains(QStringLiteral("99")));
        }
        o.flush();
        QCOMPARE(out, QString());
    }

    void checkCommand()
    {
        ClientTestDb t;
        // Client 3 names consultant 9, who does not exist: exactly one error.
        t.clients("1:0 2:1 3:9");
        QString out;
        QTextStream o(&out);
        // The report is written line by line to the stream, each line ended by '\n'.
        runCheckCommand(t.db, o);
        o.flush();
        const QStringList lines = out.split(u'\n');
        QCOMPARE(lines.size(), 7);  // six lines and the empty rest after the last line end
        // Header, blank line, then the single error at index 2.
        QCOMPARE(lines[2],
                 QStringLiteral("ОШИБКА-> 3-Клиент 3- Отсутствует установленный консультант"));
        QCOMPARE(lines[5], QStringLiteral("Всего ошибок.     1"));
    }
};

// Builds a main that runs every test slot under a QCoreApplication, with no GUI application
// object.
QTEST_GUILESS_MAIN(TestClients)
#include "test_clients.moc"
