// The structure window through the program's own windows, offscreen, with scripted answers:
// opened from the directory and from the card at their client, search with reveal and the
// next hit, a view from a client with its breadcrumb, the question before expanding
// everything, three generations, the order of children, the figures following a sale, a
// card, a bonus run and a deletion in place, the card from a double-click, the files of the
// shown part, an empty register and the busy guard.
#include "app/appwindows.h"
#include "app/tfzastav.h"
#include "bonus/bonuscalc.h"
#include "clients/clientdirectory.h"
#include "clients/clienttestdb.h"
#include "clients/structureexport.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/transaction.h"
#include "sales/saledocument.h"
#include "support/scriptedprompter.h"
#include "support/whenmodal.h"
#include "ui/menustrip.h"
#include "ui/numberedit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// A chain 1-2-3-4 under root 1 with side branches, and a second root.
const char *const kTree = "1:0 2:1 3:2 4:3 5:1 6:5 7:0 8:7 9:2";

// Plays the user at the card: changes the name and presses "Ввести".
class RenamingCard : public CardEditor
{
public:
    bool exec(ClientCard &card) override
    {
        card.name = QStringLiteral("Переименованный");
        return true;
    }
};

} // namespace

class TestStructureUi : public QObject
{
    Q_OBJECT
private:
    // The database is filled by prepare before AppWindows is built on its data directory, so the
    // program opens onto the prepared register; the check then confirms the global data module
    // came up connected.
    void start(const std::function<void(ClientTestDb &)> &prepare)
    {
        m_db = std::make_unique<ClientTestDb>();
        prepare(*m_db);
        m_windows = std::make_unique<AppWindows>(m_db->dataDir());
        QVERIFY(DMN && DMN->isConnected());
    }
    // Shows the window (at a client) and waits until its data are there.
    void open(std::optional<qint64> code = std::nullopt)
    {
        // The spy is created before showClient so that a loaded signal sent during the call itself
        // is still counted.
        QSignalSpy loaded(FStructure, &TFStructure::loaded);
        FStructure->showClient(code);
        QVERIFY(loaded.wait(20000));
        // The helpers below dereference the structure without checks, so a reading that produced
        // none has to stop the test here.
        QVERIFY(FStructure->model()->structure());
    }
    // Waits for the next reading after a write of the program.
    void waitReading()
    {
        // Called after the test has made its write; it spins the event loop for up to 20 seconds
        // until the window's next reading reports in.
        QSignalSpy loaded(FStructure, &TFStructure::loaded);
        QVERIFY(loaded.wait(20000));
    }
    // The directory's lists, read as the directory reads them when it is shown: the program
    // starts without them.
    void readClientLists()
    {
        // Tests that locate a client in ADOTSprKlient without first showing the directory need
        // this call, or the list they search would be empty.
        DMN->ensureLoaded({DMN->ADOTSprKlient, DMN->ADOTSprKlientTOP});
    }
    // The deletion case expects find to give -1 for a code that is not in the structure.
    int node(qint64 code) const { return FStructure->model()->structure()->find(code); }
    QModelIndex indexOf(qint64 code) const { return FStructure->model()->indexOf(node(code)); }
    bool expanded(qint64 code) const { return FStructure->view()->isExpanded(indexOf(code)); }
    qint64 currentCode() const
    {
        const int v = FStructure->currentNode();
        // No current node (-1) maps to code -1, which the tests compare like any other code.
        return v < 0 ? -1 : FStructure->model()->structure()->code(v);
    }
    // Collects codes in node order, not in row order, and only for nodes the model shows. Nodes
    // outside a part shown from some client are skipped even if the view once expanded them. For
    // example, revealing client 4 of kTree gives 1, 2, 3.
    QStringList expandedCodes() const
    {
        QStringList out;
        const ClientStructure &s = *FStructure->model()->structure();
        for (int v = 0; v < s.size(); ++v)
            if (FStructure->model()->isShown(v)
                && FStructure->view()->isExpanded(FStructure->model()->indexOf(v)))
                out << QString::number(s.code(v));
        return out;
    }

    // Created fresh in init and installed as the program's prompter, so questions and errors are
    // answered from its answers list and recorded in shown instead of appearing on screen.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<ClientTestDb> m_db;
    std::unique_ptr<AppWindows> m_windows;

private Q_SLOTS:
    void init()
    {
        // Each slot gets an empty prompter, so answers and shown entries from one test cannot leak
        // into the next.
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
    }
    void cleanup()
    {
        // Windows go first because they were built on the database's data directory. The prompter
        // is uninstalled last. The cursor check catches a busy cursor that some operation left
        // behind.
        m_windows.reset();
        m_db.reset();
        Prompter::install(nullptr);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void directoryOpensItAtItsClient()
    {
        start([](ClientTestDb &t) { t.clients(kTree); });
        FZastav->button(QStringLiteral("Клиенты"))->click();
        // Making client 4 the directory's current row is what the Структура… command opens the
        // window at.
        QVERIFY(DMN->ADOTSprKlient->locate("IDKlient", 4));
        QAction *command = FSprKlient->command(QStringLiteral("Структура…"));
        QVERIFY(command && command->isVisible());
        // Armed before the trigger so that a reading that finishes during the command is not
        // missed.
        QSignalSpy loaded(FStructure, &TFStructure::loaded);
        command->trigger();
        QVERIFY(loaded.wait(20000));
        QVERIFY(FStructure->isVisible());
        QVERIFY(!FStructure->isModal());
        QCOMPARE(FStructure->windowTitle(), QStringLiteral("Структура сети"));
        // Revealed by expanding his ancestors only.
        QCOMPARE(currentCode(), qint64(4));
        // In kTree, 4 hangs under 3, 3 under 2 and 2 under 1. These ancestors are expanded, while
        // 5 under 1 and 9 under 2 stay closed.
        QCOMPARE(expandedCodes(), QStringList({"1", "2", "3"}));
        QCOMPARE(FStructure->model()->rowCount(), 2);  // roots 1 and 7
        // kTree holds nine clients, and two of them (1 and 7) have parent 0.
        QVERIFY(FStructure->statusText().startsWith(QStringLiteral("Клиентов: 9, вершин сети: 2")));
        // Every column is as wide as its title and its widest number.
        QHeaderView *header = FStructure->view()->header();
        const QFontMetrics fm(FStructure->view()->font());
        // Loops over the figure columns from Own up to ColumnCount and checks only that each is at
        // least as wide as its title.
        for (int c = StructureModel::Own; c < StructureModel::ColumnCount; ++c)
            QVERIFY2(header->sectionSize(c)
                         >= fm.horizontalAdvance(StructureModel::columnTitle(c)),
                     qPrintable(StructureModel::columnTitle(c)));
    }

    void searchRevealsAndFindsNext()
    {
        start([](ClientTestDb &t) {
            // Three names contain "Петр" with case ignored: Петров (2), Петренко (4) and петрова
            // (6). The lowercase one shows that the match is case-insensitive.
            t.client(1, 0, "Иванов");
            t.client(2, 1, "Петров");
            t.client(3, 2, "Сидоров");
            t.client(4, 3, "Петренко");
            t.client(5, 0, "Козлов");
            t.client(6, 5, "петрова");
            t.client(17, 5, "Орлов");
            t.client(170, 6, "Смирнов");
        });
        open();
        // Typed letter by letter (the test keyboard knows no Cyrillic keys).
        for (QChar c : QStringLiteral("Петр"))
            FStructure->searchEdit()->insert(QString(c));
        QCOMPARE(FStructure->hits().size(), size_t(3));
        QCOMPARE(FStructure->hitsLabel()->text(), QStringLiteral("Найдено: 3 · 1-й: 2 Петров"));
        QVERIFY(expandedCodes().isEmpty());  // typing reveals nothing yet
        // Return moves to the first hit and expands only the ancestors it needs, here root 1 for
        // client 2.
        QTest::keyClick(FStructure->searchEdit(), Qt::Key_Return);
        QCOMPARE(currentCode(), qint64(2));
        QCOMPARE(expandedCodes(), QStringList({"1"}));
        // F3 moves to the next hit. Client 4 needs 1, 2 and 3 open, and the earlier expansion of 1
        // stays.
        QTest::keyClick(FStructure->searchEdit(), Qt::Key_F3);
        QCOMPARE(currentCode(), qint64(4));
        QCOMPARE(expandedCodes(), QStringList({"1", "2", "3"}));
        // The same key works with focus in the tree, not only in the search field.
        QTest::keyClick(FStructure->view(), Qt::Key_F3);
        QCOMPARE(currentCode(), qint64(6));
        QTest::keyClick(FStructure->searchEdit(), Qt::Key_F3);
        QCOMPARE(currentCode(), qint64(2));  // round again
        // A code: the client himself first, then the codes that start with it.
        FStructure->searchEdit()->setText(QStringLiteral("17"));
        // No name contains "17", so the hits are the exact code 17 and the code 170, which starts
        // with it.
        QCOMPARE(FStructure->hits().size(), size_t(2));
        FStructure->findNext();
        QCOMPARE(currentCode(), qint64(17));
        FStructure->findNext();
        QCOMPARE(currentCode(), qint64(170));
        FStructure->searchEdit()->setText(QStringLiteral("Нет такого"));
        QCOMPARE(FStructure->hitsLabel()->text(), QStringLiteral("Не найдено"));
        // With no hits, revealing leaves the current client where it was.
        FStructure->revealHit();
        QCOMPARE(currentCode(), qint64(170));  // nothing moved
    }

    void viewFromAClientAndBack()
    {
        start([](ClientTestDb &t) {
            // A chain of 14 under root 1, so that the breadcrumb leaves steps out.
            QString layout = QStringLiteral("1:0 50:0");
            for (int i = 2; i <= 14; ++i)
                layout += QStringLiteral(" %1:%2").arg(i).arg(i - 1);
            layout += QStringLiteral(" 20:14 21:14");
            t.clients(layout);
        });
        open(14);
        QCOMPARE(currentCode(), qint64(14));
        // Showing from client 14 makes him the single top row. The status counts him and his two
        // clients, which gives 3.
        FStructure->showFromCurrent();
        StructureModel *m = FStructure->model();
        QCOMPARE(m->top(), node(14));
        QCOMPARE(m->rowCount(), 1);
        QVERIFY(expanded(14));  // the new top shows his first line
        QVERIFY(FStructure->statusText().contains(QStringLiteral("в показанной структуре: 3")));
        const QString crumbs = FStructure->breadcrumb()->text();
        QVERIFY(crumbs.contains(QStringLiteral("href=\"all\"")));
        QVERIFY(crumbs.contains(QStringLiteral("href=\"more\"")));
        QVERIFY(crumbs.contains(QStringLiteral("<b>14 Клиент 14</b>")));
        // The breadcrumb keeps the two steps nearest the root (1, 2) and the four nearest the
        // client (10 to 13) as links. The steps 3 to 9 sit behind the "more" link, as the check
        // for 5 shows.
        for (int shown : {1, 2, 10, 11, 12, 13})
            QVERIFY2(crumbs.contains(QStringLiteral("href=\"n:%1\"").arg(node(shown))),
                     qPrintable(crumbs));
        QVERIFY(!crumbs.contains(QStringLiteral("href=\"n:%1\"").arg(node(5))));
        // The ellipsis offers the steps it hides, nearest first.
        QStringList offered;
        // Queued so that it runs once the emit below has put up the popup. It records each entry's
        // first word (its code), picks the third entry, which is code 7, and closes the menu.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                offered << a->text().section(u' ', 0, 0);
            menu->actions().at(2)->trigger();
            menu->close();
        });
        Q_EMIT FStructure->breadcrumb()->linkActivated(QStringLiteral("more"));
        QCOMPARE(offered, QStringList({"9", "8", "7", "6", "5", "4", "3"}));
        QCOMPARE(m->top(), node(7));
        QCOMPARE(currentCode(), qint64(14));  // the client it came from, in sight
        // Going up to client 2 makes the previous top, 7, the current client.
        Q_EMIT FStructure->breadcrumb()->linkActivated(QStringLiteral("n:%1").arg(node(2)));
        QCOMPARE(m->top(), node(2));
        QCOMPARE(currentCode(), qint64(7));
        // Back to the whole network: the top is -1 again, both roots are rows, and the previous
        // top 2 becomes current.
        Q_EMIT FStructure->breadcrumb()->linkActivated(QStringLiteral("all"));
        QCOMPARE(m->top(), -1);
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(currentCode(), qint64(2));
        QCOMPARE(FStructure->breadcrumb()->text(), QStringLiteral("<b>Вся сеть</b>"));
        // Search keeps to the part shown.
        FStructure->showFrom(node(12));
        FStructure->searchEdit()->setText(QStringLiteral("Клиент 5"));
        QCOMPARE(FStructure->hits().size(), size_t(0));
        QCOMPARE(FStructure->hitsLabel()->text(),
                 QStringLiteral("Не найдено в показанной структуре"));
    }

    void expandingEverythingAsksFirst_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answer");
        // Exactly AskAboveRows clients expands without a question. One more asks, and both answers
        // are checked.
        QTest::newRow("up to the limit") << TFStructure::AskAboveRows << false << false;
        QTest::newRow("beyond it, answered No") << TFStructure::AskAboveRows + 1 << true << false;
        QTest::newRow("beyond it, answered Yes") << TFStructure::AskAboveRows + 1 << true << true;
    }
    void expandingEverythingAsksFirst()
    {
        QFETCH(int, clients);
        QFETCH(bool, asked);
        QFETCH(bool, answer);
        start([clients](ClientTestDb &t) {
            // One transaction around all the inserts, which run into the thousands in the larger
            // rows.
            Transaction tx(t.db);
            // Ten roots, one of them with a first line longer than a chunk, and a tree of
            // three under each client after them.
            for (int i = 1; i <= clients; ++i)
                t.client(i, i <= 10 ? 0 : i <= 30 ? 3 : (i - 1) / 3);
            tx.commit();
        });
        // Set before open so that 3's twenty children exceed a chunk of 7. This shows that
        // expanding everything also expands rows the model held back.
        FStructure->model()->setChunkSize(7);  // rows held back are expanded too
        open();
        if (asked)
            m_prompter->answers.push_back(answer);
        FStructure->expandEverything();
        QCOMPARE(m_prompter->shown.size(), size_t(asked ? 1 : 0));
        if (asked) {
            QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Warning);
            QCOMPARE(m_prompter->shown[0].text,
                     QStringLiteral("Развернуть всю структуру? Будет показано строк: 5 001."));
        }
        const bool all = !asked || answer;
        const ClientStructure &s = *FStructure->model()->structure();
        int deepest = 0;
        // Finds the first node of greatest depth. Its parent is expanded only if everything was
        // expanded.
        for (int v = 0; v < s.size(); ++v)
            if (s.depth(v) > s.depth(deepest))
                deepest = v;
        QCOMPARE(FStructure->view()->isExpanded(FStructure->model()->indexOf(s.parent(deepest))),
                 all);
        QCOMPARE(expanded(3), all);  // roots 1 and 2 have nobody below them
        if (all) {
            // All of 3's children are rows after expanding everything, not just the first chunk.
            QCOMPARE(FStructure->model()->rowCount(indexOf(3)), s.childCount(node(3)));
            QVERIFY(s.childCount(node(3)) > 7);  // more than a chunk
            FStructure->collapseEverything();
            QVERIFY(!expanded(3));
        }
    }

    void expandsThreeGenerations()
    {
        // Chains 1→2→3→4→5 and 1→6→7, plus the separate root 8 with 9 under it.
        start([](ClientTestDb &t) { t.clients("1:0 2:1 3:2 4:3 5:4 6:1 7:6 8:0 9:8"); });
        open(1);
        // From 1 this opens 1, its children 2 and 6, and their children 3 and 7. 7 has nobody
        // below him, so only 3 of the grandchildren appears as expanded, and 4 is visible but
        // closed.
        FStructure->expandThreeGenerations();
        // Clients 2 and 6, 3 and 7, and 4 in sight; 4's own clients not.
        QCOMPARE(expandedCodes(), QStringList({"1", "2", "3", "6"}));
        QVERIFY(!expanded(8));
        FStructure->collapseEverything();
        FStructure->view()->setCurrentIndex(indexOf(8));
        FStructure->expandThreeGenerations();
        // From 8 only 8 itself can be expanded, because 9 has no clients.
        QCOMPARE(expandedCodes(), QStringList({"8"}));
    }

    void childrenInTheChosenOrderKeepWhatIsOpen()
    {
        start([](ClientTestDb &t) {
            t.client(1, 0, "Корень");
            t.client(2, 1, "Яковлев");
            t.client(3, 1, "Абрамов");
            t.client(4, 2, "Внук");
            t.client(5, 1, "Борисов");
            // Own volumes 2=1, 3=30, 4=100, 5=20. Group volumes of the root's children: 2 has
            // 1+100=101 through 4, 3 has 30 and 5 has 20.
            t.sales("2=1 3=30 4=100 5=20");
        });
        open(4);
        QComboBox *sort = FStructure->sortBox();
        const auto children = [] {
            QStringList out;
            StructureModel *m = FStructure->model();
            const QModelIndex root = m->index(0, 0);
            for (int r = 0; r < m->rowCount(root); ++r)
                out << m->index(r, 0, root).data().toString();
            return out;
        };
        QCOMPARE(children(), QStringList({"2", "3", "5"}));
        sort->setCurrentIndex(sort->findText(QStringLiteral("по наименованию")));
        // By name: Абрамов (3), Борисов (5), Яковлев (2). Re-sorting keeps client 4 current and 1
        // and 2 open.
        QCOMPARE(children(), QStringList({"3", "5", "2"}));
        QCOMPARE(currentCode(), qint64(4));
        QCOMPARE(expandedCodes(), QStringList({"1", "2"}));
        sort->setCurrentIndex(sort->findText(QStringLiteral("по личному объему")));
        // Own volume sorts from largest to smallest: 30, 20, 1.
        QCOMPARE(children(), QStringList({"3", "5", "2"}));
        // Emitting the header's click signal on the Group column switches the sort box as well and
        // orders by 101, 30, 20.
        FStructure->view()->header()->sectionClicked(StructureModel::Group);
        QCOMPARE(sort->currentText(), QStringLiteral("по групповому объему"));
        QCOMPARE(children(), QStringList({"2", "3", "5"}));
        QCOMPARE(FStructure->view()->header()->sortIndicatorSection(), int(StructureModel::Group));
        QCOMPARE(expandedCodes(), QStringList({"1", "2"}));
    }

    // After each write of the program the figures change where they stand: nothing
    // collapses, the current client stays current.
    void followsWritesInPlace_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("sale") << "sale";
        QTest::newRow("sale from another connection") << "outside sale";
        QTest::newRow("card") << "card";
        QTest::newRow("bonus run") << "bonus";
        QTest::newRow("deletion with re-hang") << "delete";
    }
    void followsWritesInPlace()
    {
        QFETCH(QString, write);
        start([](ClientTestDb &t) {
            t.clients(kTree);
            // Own volumes of 10 for client 4 and 5 for client 6 are the base that the sale and
            // bonus cases check against.
            t.sales("4=10 6=5");
            t.config("0 0 10 5 0 0");
            // A single good in stock, for the sale made through the program's sale document.
            t.db.exec(QStringLiteral(
                "INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum, "
                "IDGroup, PriceZakup) VALUES ('Чай', 1000000, 'шт', 20000, 0, 0, 1, 0)"));
        });
        open(4);
        // Clients 5 and 7 are opened beyond the path revealed to 4, so the check also covers
        // expansions off that path.
        FStructure->view()->expand(indexOf(7));
        FStructure->view()->expand(indexOf(5));
        const QStringList before = expandedCodes();
        QCOMPARE(before, QStringList({"1", "2", "3", "5", "7"}));
        // Kept only to prove later that a new structure replaced it.
        const ClientStructure *old = FStructure->model()->structure();
        // An update in place must not reset the model, since a reset would collapse the view.
        QSignalSpy resets(FStructure->model(), &QAbstractItemModel::modelReset);

        if (write.endsWith(QLatin1String("sale"))) {
            // Started lazily, the program has not read the month's sales: nothing announces
            // the new lines through the data module's lists.
            QVERIFY(DMN->isDeferred(DMN->ADOTRasxSklad));
        }
        if (write == QLatin1String("outside sale")) {
            // This write goes through the test's own connection, so the window has to notice it
            // without any announcement from the program.
            Transaction t(m_db->db);
            m_db->sale(4, Currency::fromInt(6));
            m_db->db.exec(QStringLiteral("UPDATE SprKlient SET DateLastSale = '2026-03-05' "
                                         "WHERE IDKlient = 4"));
            t.commit();
        } else if (write == QLatin1String("sale")) {
            // A program-side sale to client 4. Both sale cases are expected to raise his own
            // volume from 10 to 16.
            SaleDocument doc(*DMN, SaleDocument::Scratch::Private);
            doc.start();
            doc.setQuantity(1, Currency::fromInt(3));
            SaleDocument::Header h;
            h.clientField = 4;
            h.chosenClient = 4;
            h.noDoc = doc.proposedNumber();
            h.proposed = true;
            h.date = QDate::currentDate();
            doc.post(h);
        } else if (write == QLatin1String("card")) {
            readClientLists();
            // Client 3 is opened in the directory with RenamingCard, whose accepted card carries
            // the new name.
            QVERIFY(DMN->ADOTSprKlient->locate("IDKlient", 3));
            ClientDirectory directory(DMN->db(), *DMN->ADOTSprKlient, DMN->ADOTSprKlientTOP);
            RenamingCard card;
            QVERIFY(directory.open(card, *m_prompter));
        } else if (write == QLatin1String("bonus")) {
            // A bonus run over the program's client list, whose points appear in the Points
            // column.
            GrandCalculation calc(DMN->db());
            calc.setClientList(DMN->ADOTSprKlient);
            calc.run();
        } else {
            readClientLists();
            QVERIFY(DMN->ADOTSprKlient->locate("IDKlient", 2));
            // Two yes answers are queued for the questions the deletion asks. Client 2 has clients
            // below him (3 and 9), which are expected to move up to 1.
            m_prompter->answers = {true, true};
            ClientDirectory directory(DMN->db(), *DMN->ADOTSprKlient, DMN->ADOTSprKlientTOP);
            QCOMPARE(directory.removeCurrent(*m_prompter), ClientDirectory::DeleteResult::Deleted);
        }
        waitReading();
        // A new structure was read, yet the spy recorded no reset and client 4 stayed current.
        QVERIFY(FStructure->model()->structure() != old);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(currentCode(), qint64(4));
        const ClientStructure &s = *FStructure->model()->structure();
        StructureModel &m = *FStructure->model();
        const auto cell = [&](qint64 code, int column) {
            return m.data(m.indexOf(s.find(code), column)).toString();
        };
        if (write.endsWith(QLatin1String("sale"))) {
            QCOMPARE(expandedCodes(), before);
            QCOMPARE(cell(4, StructureModel::Own), QStringLiteral("16,00"));
            // Root 1's group holds 4 and 6: 10+5 was 15, and adding 6 gives 21.
            QCOMPARE(cell(1, StructureModel::Group), QStringLiteral("21,00"));
            QVERIFY(!cell(4, StructureModel::LastSale).isEmpty());
        } else if (write == QLatin1String("card")) {
            QCOMPARE(expandedCodes(), before);
            QCOMPARE(cell(3, StructureModel::Name), QStringLiteral("Переименованный"));
        } else if (write == QLatin1String("bonus")) {
            QCOMPARE(expandedCodes(), before);
            // Own share 10 % of 10, level 1 share 5 % of nothing for 4; 6: 10 % of 5.
            QCOMPARE(cell(4, StructureModel::Points), QStringLiteral("1,00"));
            QCOMPARE(cell(6, StructureModel::Points), QStringLiteral("0,50"));
            // Client 5 has no own volume; his 0,25 is the 5 % level-1 share of client 6's 5.
            QCOMPARE(cell(5, StructureModel::Points), QStringLiteral("0,25"));
        } else {
            // Client 2 is gone and 3 hangs under 1. The expanded list loses 2 but keeps 3 open.
            QCOMPARE(s.find(2), -1);
            QCOMPARE(s.code(s.parent(s.find(3))), qint64(1));
            QCOMPARE(expandedCodes(), QStringList({"1", "3", "5", "7"}));
        }
    }

    void minimisedItWaitsUntilRestored()
    {
        start([](ClientTestDb &t) {
            t.clients(kTree);
            t.sales("4=10");
        });
        open(4);
        // Minimised but still visible: the window stays shown, and the check below shows it does
        // no reading while in that state.
        FStructure->setWindowState(Qt::WindowMinimized);
        QVERIFY(FStructure->isMinimized());
        QVERIFY(FStructure->isVisible());
        QSignalSpy loaded(FStructure, &TFStructure::loaded);
        m_db->sale(4, Currency::fromInt(5));
        // Four watch intervals pass with a new sale in the database and no reading; restoring the
        // window brings the reading, with 10+5=15.
        QTest::qWait(4 * TFStructure::WatchIntervalMs);
        QCOMPARE(loaded.size(), 0);
        FStructure->setWindowState(Qt::WindowNoState);
        QVERIFY(loaded.wait(20000));
        const ClientStructure &s = *FStructure->model()->structure();
        QCOMPARE(s.own(s.find(4)), Currency::fromInt(15));
        QCOMPARE(currentCode(), qint64(4));
    }

    void doubleClickOpensTheCard()
    {
        start([](ClientTestDb &t) { t.clients(kTree); });
        open(6);
        qint64 shown = -1;
        // Records which client the modal card shows and closes every modal window, so the key
        // press below returns instead of blocking.
        whenModal([&](QWidget *w) {
            if (w == FSprInsEdit)
                shown = FSprInsEdit->IDKlient->value().value_or(-1);
            if (w)
                w->close();
        });
        // Return in the tree opens the card of the current client, 6.
        QTest::keyClick(FStructure->view(), Qt::Key_Return);
        QCOMPARE(shown, qint64(6));
        shown = -1;
        // The click aims at the Name column of client 7, away from the expand arrow, and scrolls
        // it into sight first so visualRect is on screen.
        const QModelIndex at = indexOf(7).siblingAtColumn(StructureModel::Name);
        FStructure->view()->scrollTo(at);
        const QPoint point = FStructure->view()->visualRect(at).center();
        whenModal([&](QWidget *w) {
            if (w == FSprInsEdit)
                shown = FSprInsEdit->IDKlient->value().value_or(-1);
            if (w)
                w->close();
        });
        // A single click first makes 7 current, so the double-click opens his card. The check
        // after it shows the double-click did not expand the row.
        QTest::mouseClick(FStructure->view()->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(FStructure->view()->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(shown, qint64(7));
        QVERIFY(!expanded(7));  // a double-click opens, it does not expand
    }

    void cardShowsItsClientInTheStructure()
    {
        start([](ClientTestDb &t) { t.clients(kTree); });
        readClientLists();
        QVERIFY(DMN->ADOTSprKlient->locate("IDKlient", 8));
        bool overCard = false;
        qint64 revealed = -1;
        // Modal windows other than the client card are closed unseen. Inside the card the test
        // presses its structure button and waits for the reading while the card is still up.
        whenModal([&](QWidget *w) {
            if (w != FSprInsEdit) {
                if (w)
                    w->close();
                return;
            }
            QVERIFY(FSprInsEdit->structureButton->isVisible());
            QSignalSpy loaded(FStructure, &TFStructure::loaded);
            FSprInsEdit->structureButton->click();
            QVERIFY(loaded.wait(20000));
            // A window of the card while the card is up, so the modal card leaves it usable.
            overCard = FStructure->isVisible() && FStructure->windowHandle()
                       && FStructure->windowHandle()->transientParent()
                              == FSprInsEdit->windowHandle();
            revealed = currentCode();
            FSprInsEdit->close();
        });
        // The directory's command is expected to bring up the card for client 8, the row located
        // above. Everything checked happens in the handler while that card is modal.
        FSprKlient->N3Click();
        QVERIFY(overCard);
        QCOMPARE(revealed, qint64(8));
        QVERIFY(FStructure->isVisible());
        // Once the card has closed, the window stays open but is no longer tied to the card.
        QVERIFY(FStructure->windowHandle()->transientParent() != FSprInsEdit->windowHandle());
    }

    void filesOfTheShownPart()
    {
        start([](ClientTestDb &t) {
            t.clients(kTree);
            // Own volumes of 2.5 for 3 and 10 for 4. The part from client 2 holds 2, 3, 4 and 9.
            t.sales("3=2.5 4=10");
        });
        open(2);
        FStructure->showFromCurrent();
        QTemporaryDir out;
        QString asked;
        QString target = out.filePath(QStringLiteral("part.csv"));
        // Stands in for the file dialog: it records the title asked for and returns whatever
        // target currently holds.
        FStructure->setFileChooser([&](const QString &title, const QString &, const QString &,
                                       const QString &) {
            asked = title;
            return target;
        });
        FStructure->saveCsv();
        QCOMPARE(asked, QStringLiteral("Сохранение структуры в CSV"));
        QFile csv(target);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Depth counts from the shown top (2 is 0). 2's group is 2.5+10=12.5. 2 has two direct
        // clients (3, 9) and three below him in all. 3's group is also 12.5.
        QCOMPARE(csv.readAll(),
                 QByteArray("IDKlient,KlienteName,Depth,IDTopKlient,Own,Group,Children,"
                            "Downline,Points\r\n")
                     + QStringLiteral("2,Клиент 2,0,1,0.0000,12.5000,2,3,0.0000\r\n"
                                      "3,Клиент 3,1,2,2.5000,12.5000,1,1,0.0000\r\n"
                                      "4,Клиент 4,2,3,10.0000,10.0000,0,0,0.0000\r\n"
                                      "9,Клиент 9,1,2,0.0000,0.0000,0,0,0.0000\r\n")
                           .toUtf8());
        QVERIFY(FStructure->statusText().contains(QStringLiteral("Записан файл")));
        target = out.filePath(QStringLiteral("part.pdf"));
        FStructure->savePdf();
        QCOMPARE(asked, QStringLiteral("Сохранение структуры в PDF"));
        QVERIFY(QFileInfo(target).size() > 0);
        // The PDF text check runs only where pdftotext is installed; otherwise only the file's
        // size is checked.
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
            QVERIFY(p.waitForFinished());
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(text.contains(QStringLiteral("От клиента 2 Клиент 2")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Клиент 9")));
        }
        // Never onto the books.
        const QByteArray books = [&] {
            QFile f(m_db->path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Choosing the database's own file for both saves gives two prompts, and the first is an
        // error.
        target = m_db->path();
        FStructure->saveCsv();
        FStructure->savePdf();
        QCOMPARE(m_prompter->shown.size(), size_t(2));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Error);
        QFile f(m_db->path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), books);
        // A cancelled dialog writes nothing.
        target.clear();
        FStructure->saveCsv();
        QCOMPARE(m_prompter->shown.size(), size_t(2));
    }

    void emptyRegister()
    {
        start([](ClientTestDb &) {});
        open();
        QCOMPARE(FStructure->model()->rowCount(), 0);
        QCOMPARE(FStructure->statusText(), QStringLiteral("В справочнике нет ни одного клиента"));
        // Even with a path to write to, nothing is saved from an empty register. The commands
        // below raise no prompt either; they only ask for a client in the status line.
        FStructure->setFileChooser([](const QString &, const QString &, const QString &,
                                      const QString &) { return QStringLiteral("/tmp/x.csv"); });
        FStructure->saveCsv();
        FStructure->expandEverything();
        FStructure->expandThreeGenerations();
        FStructure->showFromCurrent();
        FStructure->openCard();
        QVERIFY(m_prompter->shown.empty());
        QVERIFY(FStructure->statusText().contains(QStringLiteral("Выберите клиента")));
        // A client added meanwhile shows up.
        readClientLists();
        // A client stored through the directory after the window opened must appear on the
        // window's next reading.
        ClientDirectory directory(DMN->db(), *DMN->ADOTSprKlient, DMN->ADOTSprKlientTOP);
        ClientCard card = directory.newCard();
        card.name = QStringLiteral("Первый");
        QCOMPARE(directory.storeNew(card), ClientDirectory::StoreResult::Stored);
        waitReading();
        QCOMPARE(FStructure->model()->rowCount(), 1);
    }

    void readingWaitsForALongOperation()
    {
        start([](ClientTestDb &t) { t.clients(kTree); });
        open();
        {
            // While busy lives, reload does not start a reading. Once the scope ends the reading
            // follows, and loading is over when it reports in.
            LongOperation busy(QStringLiteral("расчет премиальных"));
            FStructure->reload();
            QVERIFY(!FStructure->isLoading());
        }
        waitReading();
        QVERIFY(!FStructure->isLoading());
    }
};

// QTEST_MAIN builds the application and runs every private slot of the class as a test, with init
// and cleanup around each.
QTEST_MAIN(TestStructureUi)
#include "test_structureui.moc"
