// The client windows and the bonus run through the program's own windows, offscreen, with
// scripted answers: the directory with its card, picker and tree, the card's consultant
// look-up and choice, the tree window's text, saving and printing, the check window, and the
// bonus calculation through its progress window.
#include "app/appsetup.h"
#include "app/appwindows.h"
#include "app/tfzastav.h"
#include "bonus/ui/grandrun.h"
#include "clients/checker.h"
#include "clients/clientdirectory.h"
#include "clients/clienttestdb.h"
#include "clients/treetext.h"
#include "core/cp1251.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "support/scriptedprompter.h"
#include "support/whenmodal.h"
#include "ui/dbgrid.h"
#include "ui/menustrip.h"
#include "ui/numberedit.h"
#include "ui/russiantexts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Drives the client windows and the bonus run offscreen. Each test builds a fresh database through
// start (or builds the windows itself) and scripts every modal window through whenModal callbacks.
// Messages go to a ScriptedPrompter that init installs, which records what was said and hands out
// queued Yes/No answers. g_unexpectedModals counts modal windows a callback did not expect.
// cleanup reads and clears that count, destroys the windows before the database, and then fails
// the test if the count was nonzero or a wait cursor was left behind. The sound player hook counts
// finished bonus runs in m_sounds instead of playing anything.
int g_unexpectedModals = 0;

// True when the card is the modal window; anything else is counted and closed, so that a
// failing test ends instead of waiting for a window nobody closes.
bool cardIsUp(QWidget *w)
{
    // Both checks are needed. A picker or a message box can also be the active modal widget, and
    // only the card carries the object name FSprInsEdit, so neither is taken for the card.
    if (w && w == QApplication::activeModalWidget()
        && w->objectName() == QLatin1String("FSprInsEdit"))
        return true;
    // The stray window is counted rather than failed on the spot, so the test unwinds normally and
    // cleanup reports it. Closing it ends its exec loop, so the command under test returns.
    ++g_unexpectedModals;
    if (w)
        w->close();
    return false;
}

// Reads the stored name straight from the table, not from the directory's list. Checks therefore
// see what was written, whatever the list currently shows.
QString nameOf(Database &db, qint64 code)
{
    return db.scalar(QStringLiteral("SELECT KlienteName FROM SprKlient WHERE IDKlient=:k"),
                     {{"k", code}})
        .toString();
}

// Only the code is bound as a parameter. The column name is pasted into the SQL text, so callers
// pass fixed column names such as "PV" or "Grand".
QVariant columnOf(Database &db, qint64 code, const QString &column)
{
    return db.scalar(QStringLiteral("SELECT %1 FROM SprKlient WHERE IDKlient=:k").arg(column),
                     {{"k", code}});
}

// Counts every row of the table, so tests can tell whether a command stored, deleted or left rows
// alone.
qint64 countOf(Database &db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM SprKlient")).toLongLong();
}

// A real double-click: press and release, then the second press that the system reports as
// a double-click.
void doubleClickRow(DBGrid *grid, int row)
{
    // Column 1 is the name column. The click lands in the middle of that cell in the given row, so
    // it hits a real cell whatever the column widths are.
    const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// The card marks a consultant look-up by the text colour of its name field. The tests expect black
// when the consultant is found and red when not, so only the palette's Text role is read.
QColor textColour(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Text);
}

// Hidden actions are left out, so the list matches what the user can see. The picker, for example,
// shows only "Закрыть".
QStringList visibleCommands(const MenuStrip *strip)
{
    QStringList out;
    for (QAction *a : strip->actions())
        if (a->isVisible())
            out << a->text();
    return out;
}

} // namespace

// QtTest runs each private slot as one test, calling init before it and cleanup after it. The
// private helpers and fields hold the per-test database, the program's windows, the prompter and
// the count of sounds played.
class TestClientsUi : public QObject
{
    Q_OBJECT
private:
    // A database laid out by prepare, then every window of the program over it.
    void start(const std::function<void(ClientTestDb &)> &prepare = {})
    {
        // A new database for each test. prepare runs before the windows are built, so the windows
        // see the prepared rows when they first load.
        m_db = std::make_unique<ClientTestDb>();
        if (prepare)
            prepare(*m_db);
        // Building the windows over the data directory is what connects the global DMN. The next
        // line checks that the connection succeeded.
        m_windows = std::make_unique<AppWindows>(m_db->dataDir());
        // QVERIFY returns only from start itself. A failure here is recorded, but the calling test
        // carries on.
        QVERIFY(DMN && DMN->isConnected());
        // The counter is reset and the player replaced in one place, so a finished bonus run adds
        // one to m_sounds instead of playing a sound.
        m_sounds = 0;
        m_windows->grandRun()->setSoundPlayer([this] { ++m_sounds; });
    }
    // The directory's list, read as the directory reads it when shown.
    Dataset &clients()
    {
        // ensureLoaded makes the list read the way the directory reads it. The returned dataset is
        // the one the grid shows, so locate or setCurrentRow here also move the directory's
        // current row.
        DMN->ensureLoaded({DMN->ADOTSprKlient});
        return *DMN->ADOTSprKlient;
    }
    Database &db() { return m_db->db; }

    // Records every message the program shows and answers its questions from a queue. It is
    // recreated in init, so both start empty in each test.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<ClientTestDb> m_db;
    std::unique_ptr<AppWindows> m_windows;
    // Bumped by the sound player that start installs. It counts bonus runs that ended with the
    // sound.
    int m_sounds = 0;

private Q_SLOTS:
    void init()
    {
        // A new prompter per test and install, so every program message in this test goes to it
        // instead of a real box.
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
    }
    void cleanup()
    {
        // The count is read and cleared first, so the next test starts at zero even if a
        // comparison below fails.
        const int unexpected = g_unexpectedModals;
        g_unexpectedModals = 0;
        // Windows go before the database they read, and the prompter is uninstalled before init
        // replaces the object it points to.
        m_windows.reset();
        m_db.reset();
        Prompter::install(nullptr);
        // Checked after teardown, so the state is already reset when a failure returns early. A
        // long operation that left the wait cursor on shows up as a non-null override cursor.
        QCOMPARE(unexpected, 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Without a database: the windows are built over an empty temporary folder, so DMN stays
    // disconnected. start is not used because it requires a connection.
    void commandsWithoutDatabase()
    {
        QTemporaryDir empty;
        m_windows = std::make_unique<AppWindows>(empty.path());
        QVERIFY(!DMN->isConnected());
        m_windows->grandRun()->setSoundPlayer([this] { ++m_sounds; });
        m_sounds = 0;
        const QString noConnection = QStringLiteral("Нет соединения с базой данных");

        // The directory still opens and counts 0. Open, delete and tree have no current row to act
        // on, so they say nothing at all.
        FZastav->button(QStringLiteral("Клиенты"))->click();
        QCOMPARE(FSprKlient->countText(), QStringLiteral("Всего человек - 0"));
        FSprKlient->N3Click();
        FSprKlient->N2Click();
        FSprKlient->rr1Click();
        QVERIFY(m_prompter->shown.empty()); // nothing to open, delete or show
        // These five commands each need the database: add, Enter in the consultant field, the dots
        // button, the data check and the bonus run. Each one reports the lost connection exactly
        // once, giving five equal messages.
        FSprKlient->N1Click();
        FSprInsEdit->IDKlientTopKeyPress();
        FSprInsEdit->BitBtn2Click();
        FZastav->action(TFZastav::Command::DataCheck)->trigger();
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QCOMPARE(m_prompter->texts(), QStringList(5, noConnection));
        // None of the refused commands started a run, opened the progress or tree window, or left
        // a long operation marked as running.
        QCOMPARE(m_sounds, 0);
        QVERIFY(!FProgress->isVisible());
        QVERIFY(!FViewTree->isVisible());
        QVERIFY(!GrandRun::isRunning() && !TFCheckers::isChecking());
    }

    // ---- The directory ------------------------------------------------------------------

    void clientsButtonShowsDirectory()
    {
        // Each "code:consultant" pair is one client. Here client 1 is a root and clients 2 and 3
        // hang under 1.
        start([](ClientTestDb &t) { t.clients("1:0 2:1 3:1"); });
        QVERIFY(!FSprKlient->isVisible());
        FZastav->button(QStringLiteral("Клиенты"))->click();
        QVERIFY(FSprKlient->isVisible());
        // Opened from the main window's button, the directory is free-standing, not modal. Modal
        // use is reserved for picking.
        QVERIFY(!FSprKlient->isModal());
        QCOMPARE(FSprKlient->windowTitle(), QStringLiteral("Справочник получателей"));
        // The visible commands, in the order the strip shows them.
        QCOMPARE(visibleCommands(FSprKlient->menuStrip()),
                 QStringList({"Добавить", "Открыть", "Дерево", "Структура…", "Баллы", "Удалить",
                              "Закрыть"}));
        auto *status = FSprKlient->findChild<QStatusBar *>();
        // The first label in the status bar holds the count. For three clients it reads "Всего
        // человек - 3" in bold.
        auto *count = status->findChild<QLabel *>();
        QCOMPARE(count->text(), QStringLiteral("Всего человек - 3"));
        QVERIFY(count->font().bold());
        DBGrid *grid = FSprKlient->grid();
        QCOMPARE(grid->dataset(), DMN->ADOTSprKlient);
        // Exactly one frozen column, the code, so it stays in view when the grid scrolls sideways.
        QCOMPARE(grid->frozenColumns(), 1);
        QCOMPARE(grid->fieldOfColumn(0), QStringLiteral("IDKlient"));
        QCOMPARE(grid->fieldOfColumn(1), QStringLiteral("KlienteName"));
        QCOMPARE(grid->fieldOfColumn(2), QStringLiteral("DateLastSale"));
        // The code column holds nine digits whole.
        QVERIFY(grid->columnWidth(0) >= grid->cellWidthFor(QStringLiteral("999999999")));
        // The date column is given at least 73 pixels as designed. The data-driven date test
        // checks that real dates fit.
        QVERIFY(grid->columnWidth(2) >= 73);
        // The name column takes whatever width is left, so the window's width goes to names.
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        // The grid is read-only: the model's flags for a name cell carry no editable bit, and
        // editing goes through the card.
        QCOMPARE(grid->datasetModel()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable,
                 Qt::ItemFlags());
        // N4 is "Закрыть". It hides the directory.
        FSprKlient->N4Click();
        QVERIFY(!FSprKlient->isVisible());
    }

    // The date column shows every date whole under its whole two-line title, whatever the
    // window's width, a saved layout, a drag of the column's edge or the sort marker do.
    void dateColumnShowsWholeDate_data()
    {
        // Each row names one thing that could squeeze the date column. An empty string means the
        // layout as designed.
        QTest::addColumn<QString>("change");
        QTest::newRow("as designed") << "";
        QTest::newRow("maximised") << "maximise";
        QTest::newRow("narrow saved layout") << "layout";
        QTest::newRow("edge dragged") << "drag";
        QTest::newRow("sorted by date") << "sort";
    }
    void dateColumnShowsWholeDate()
    {
        QFETCH(QString, change);
        // Sets the locale, so the short date form becomes dd.MM.yyyy. The check below guards that
        // assumption before anything is measured.
        AppSetup::setupApplication(); // the Russian date form, as the program shows it
        start([](ClientTestDb &t) {
            t.clients("1:0 2:1");
            // Every client gets the same date, so any row's cell is the one measured.
            t.db.exec(QStringLiteral("UPDATE SprKlient SET DateLastSale='2026-12-07'"));
        });
        DBGrid *grid = FSprKlient->grid();
        const int column = grid->columnOfField(QStringLiteral("DateLastSale"));
        if (change == QLatin1String("layout")) {
            // A saved width of 30 pixels is restored before the window is shown. The grid must
            // widen the column back rather than keep the stored value.
            QSettings ini(QDir(m_db->dataDir()).filePath("layout.ini"), QSettings::IniFormat);
            ini.setValue("Grid/DateLastSale/Width", 30);
            grid->restoreLayout(ini, QStringLiteral("Grid"));
        }
        if (change == QLatin1String("maximise"))
            FSprKlient->showMaximized();
        else
            FSprKlient->show();
        // The drag is simulated after showing, by forcing the section down to 12 pixels.
        if (change == QLatin1String("drag"))
            grid->horizontalHeader()->resizeSection(column, 12);
        // Emitting the header's click signal sorts by the date as a title click would, which puts
        // the sort marker in the title.
        if (change == QLatin1String("sort"))
            grid->horizontalHeader()->sectionClicked(column);
        // Lets the pending resize and layout events run, so the widths measured are the ones on
        // screen.
        QCoreApplication::processEvents();

        // If the locale were not the Russian one, the widths would be measured for a different
        // string and prove nothing.
        const QString date = QLocale().toString(QDate(2026, 12, 7), QLocale::ShortFormat);
        QCOMPARE(date, QStringLiteral("07.12.2026"));
        const int width = grid->columnWidth(column);
        // The cell: the item delegate's margins on both sides and the grid line.
        const int margin =
            grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        QVERIFY2(width - 2 * margin - 1 >= QFontMetrics(grid->font()).horizontalAdvance(date),
                 qPrintable(QString::number(width)));
        // The title: the room the style leaves for the label beside the sort marker.
        QHeaderView *header = grid->horizontalHeader();
        // An option shaped like the date title, at the column's width and with a sort marker, so
        // the label rectangle excludes the room the marker takes.
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.rect = QRect(0, 0, width, header->height());
        opt.orientation = Qt::Horizontal;
        opt.sortIndicator = QStyleOptionHeader::SortDown;
        const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
        const QFontMetrics titleFont(header->font());
        // The title is split over two lines, spelt as the program shows them. Each line must fit
        // the label rectangle on its own.
        for (const QString &line : {QStringLiteral("Последенее"), QStringLiteral("обращение")})
            QVERIFY2(label.width() >= titleFont.horizontalAdvance(line),
                     qPrintable(QStringLiteral("%1 in %2").arg(line).arg(label.width())));
        // The header must be tall enough for both title lines.
        QVERIFY(header->height() >= 2 * titleFont.height());
    }

    void addProposesNextCodeAndStores_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<qint64>("proposed");
        // An empty table proposes code 1. With codes 1, 2 and 5 the proposal is 6: one past the
        // highest code, so the gap at 3 and 4 is not reused.
        QTest::newRow("empty table") << "" << qint64(1);
        QTest::newRow("gap kept") << "1:0 2:1 5:1" << qint64(6);
    }
    void addProposesNextCodeAndStores()
    {
        QFETCH(QString, layout);
        QFETCH(qint64, proposed);
        start([&](ClientTestDb &t) { t.clients(layout); });
        // The count before the add, so the check adds exactly one.
        const qint64 before = countOf(db());
        std::optional<ClientCard> shown;
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            // The card is captured before anything is typed, so the checks below see what the card
            // proposed.
            shown = FSprInsEdit->card();
            FSprInsEdit->Edit2->setText(QStringLiteral("Петров"));
            FSprInsEdit->Edit3->setText(QStringLiteral("Тверь"));
            FSprInsEdit->Edit4->setText(QStringLiteral("ab 123"));
            FSprInsEdit->Edit5->setText(QStringLiteral(" с пробелами "));
            // Consultant 77 does not exist, yet the card stores it as typed. The check below
            // expects IDTopKlient 77.
            FSprInsEdit->IDKlientTop->setText(QStringLiteral("77"));
            // Typed key by key with a comma as the decimal mark. It is stored as raw 125000, four
            // decimal places of 12.5.
            QTest::keyClicks(FSprInsEdit->PV->lineEdit(), QStringLiteral("12,5"));
            // BitBtn1 stores the card and closes it. The add command then returns.
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->show();
        FSprKlient->N1Click();
        QVERIFY(shown.has_value());
        // The proposal: the next code, the placeholder name, empty text fields and no consultant,
        // volume or reward.
        QCOMPARE(shown->code, proposed);
        QCOMPARE(shown->name, QStringLiteral("-> Новый клиент"));
        QVERIFY(shown->address.isEmpty() && shown->passport.isEmpty() && shown->info.isEmpty());
        QVERIFY(shown->consultantName.isEmpty());
        QVERIFY(!shown->consultant && !shown->volume && !shown->reward);

        QCOMPARE(countOf(db()), before + 1);
        QCOMPARE(nameOf(db(), proposed), QStringLiteral("Петров"));
        // The info text is stored with its leading and trailing spaces unchanged.
        QCOMPARE(columnOf(db(), proposed, "info").toString(), QStringLiteral(" с пробелами "));
        QCOMPARE(columnOf(db(), proposed, "IDTopKlient").toLongLong(), 77);
        QCOMPARE(columnOf(db(), proposed, "PV").toLongLong(), 125000); // 12.5 as typed
        // A new client's reward is left NULL, not zero.
        QVERIFY(columnOf(db(), proposed, "Grand").isNull());
        // The new client becomes the list's current row, and the count label follows the new
        // total.
        QCOMPARE(clients().integer("IDKlient"), proposed);
        QCOMPARE(FSprKlient->findChild<QStatusBar *>()->findChild<QLabel *>()->text(),
                 QStringLiteral("Всего человек - %1").arg(before + 1));
        // A successful add shows no message at all.
        QVERIFY(m_prompter->shown.empty());
    }

    void addWithTakenCodeShowsCardAgain()
    {
        // Codes 1, 2 and 5, so code 2 is taken.
        start([](ClientTestDb &t) { t.clients("1:0 2:1 5:1"); });
        int showings = 0;
        std::optional<ClientCard> second;
        qint64 currentAtSecond = -1;
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            ++showings;
            // Code 2 belongs to "Клиент 2". Storing the card under it must be refused.
            FSprInsEdit->IDKlient->setText(QStringLiteral("2"));
            FSprInsEdit->Edit2->setText(QStringLiteral("Дубль"));
            FSprInsEdit->IDKlientTop->setText(QStringLiteral("5"));
            // Registered before the click, so it catches the card's second showing after the error
            // message. The message itself goes to the prompter, not to a modal window.
            whenModal([&](QWidget *again) {
                if (!cardIsUp(again))
                    return;
                ++showings;
                second = FSprInsEdit->card();
                currentAtSecond = clients().integer("IDKlient");
                // Giving up on the second showing ends the add with nothing stored.
                FSprInsEdit->close(); // the close box: give up
            });
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N1Click();
        // The card was shown twice, with exactly one message of the program's own error kind
        // between the showings.
        QCOMPARE(showings, 2);
        QCOMPARE(m_prompter->texts(), QStringList({"Клиент с таким кодом уже существует."}));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::OwnError);
        QVERIFY(second.has_value());
        // The second showing keeps what was typed: code 2, the typed name and consultant 5.
        QCOMPARE(second->code, 2);
        QCOMPARE(second->name, QStringLiteral("Дубль"));
        QCOMPARE(second->consultant, std::optional<qint64>(5));
        QCOMPARE(currentAtSecond, 2);   // the list stands on the client holding the code
        // Still three rows, and client 2 kept its name.
        QCOMPARE(countOf(db()), 3);     // nothing stored
        QCOMPARE(nameOf(db(), 2), QStringLiteral("Клиент 2"));
    }

    // The code the card proposed is taken by another desk before "Ввести": the client is
    // stored under the next free code and the user is told which.
    void proposedCodeTakenMeanwhile()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:1"); });
        // Only a failure shows the card again; then it is closed, not left hanging. The
        // watch ends with the command, so it cannot touch a later card.
        auto again = std::make_shared<int>(0); // 0 watching, 1 shown again, -1 over
        // The first showing of the card proposes the code, and then another desk takes that code.
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            // Clients 1 and 2 exist, so 3 is proposed.
            QCOMPARE(FSprInsEdit->IDKlient->value(), std::optional<qint64>(3));
            // Written straight into the database while the card is open, the way another desk's
            // insert would arrive.
            m_db->client(3, 0, QStringLiteral("Чужой"));
            FSprInsEdit->Edit2->setText(QStringLiteral("Петров"));
            // The inner watch holds again by shared pointer and acts only while it is still 0 and
            // the window is the card. It then counts the card showing again, and closes it so the
            // command returns.
            whenModal([again](QWidget *card) {
                if (*again != 0 || !card || card->objectName() != QLatin1String("FSprInsEdit"))
                    return;
                *again = 1;
                FSprInsEdit->close();
            });
            // Storing now meets the taken code. Expected: stored under 4, one message naming both
            // codes, and no second card.
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N1Click();
        // The outcome is read first, then the watch is switched off, so it stays inert for any
        // later card.
        const bool shownAgain = *again == 1;
        *again = -1;
        QVERIFY(!shownAgain);
        QCOMPARE(m_prompter->texts(),
                 QStringList{"Код 3 тем временем занял другой клиент; клиент записан с кодом 4."});
        QCOMPARE(nameOf(db(), 3), QStringLiteral("Чужой"));
        QCOMPARE(nameOf(db(), 4), QStringLiteral("Петров"));
        // The client stored under the new code becomes current.
        QCOMPARE(clients().integer("IDKlient"), 4);
    }

    void cardRefusesCodesOutOfRange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        // The codes accept 0 to 999 999 999. A ten-digit number is over that range, and digits
        // from other scripts are refused too.
        QTest::newRow("negative code") << "IDKlient" << "-1" << "Код";
        QTest::newRow("code of ten digits") << "IDKlient" << "1000000000" << "Код";
        QTest::newRow("code in Arabic-Indic digits") << "IDKlient" << "٣" << "Код";
        QTest::newRow("consultant of ten digits") << "IDKlientTop" << "9999999999"
                                                  << "Консультант";
        QTest::newRow("consultant in Thai digits") << "IDKlientTop" << "๑" << "Консультант";
    }
    void cardRefusesCodesOutOfRange()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, title);
        start([](ClientTestDb &t) { t.clients("1:0"); });
        bool stayedOpen = false;
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            // The field is found by its object name, which is the row's field string, so one test
            // covers both number fields.
            auto *edit = FSprInsEdit->findChild<WholeNumberEdit *>(field);
            QVERIFY(edit);
            edit->setText(text);
            // After the refusal the card must still be open. The callback then closes it so the
            // command returns.
            FSprInsEdit->BitBtn1->click();
            stayedOpen = FSprInsEdit->isVisible();
            FSprInsEdit->close();
        });
        FSprKlient->N1Click();
        QVERIFY(stayedOpen);
        // One message naming the field's title and the allowed range.
        QCOMPARE(m_prompter->texts(),
                 QStringList{QStringLiteral("Поле «%1»: введите целое число от 0 до 999 999 999.")
                                 .arg(title)});
        // Only the prepared client is left, so nothing was stored.
        QCOMPARE(countOf(db()), 1);
    }

    void openShowsWholeVolumeAndStoresIt_data()
    {
        QTest::addColumn<QString>("pv");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("storedRaw");
        // The card shows the volume as a whole number rounded half to even: 12.5 to 12, 13.5 to 14
        // and 7.5 to 8. That shown value is what is stored back, for example 12 as raw 120000.
        QTest::newRow("12.5 to even 12") << "12.5" << "12" << qint64(120000);
        QTest::newRow("13.5 to even 14") << "13.5" << "14" << qint64(140000);
        QTest::newRow("7.5 to even 8") << "7.5" << "8" << qint64(80000);
    }
    void openShowsWholeVolumeAndStoresIt()
    {
        QFETCH(QString, pv);
        QFETCH(QString, shown);
        QFETCH(qint64, storedRaw);
        start([&](ClientTestDb &t) {
            t.clients("1:0 2:1");
            // Volume and reward are set in raw units. Grand 25000 is the raw form of 2.5.
            t.db.exec(QStringLiteral("UPDATE SprKlient SET PV=:p, Grand=:g WHERE IDKlient=2"),
                      {{"p", Currency::parseOrThrow(pv).raw()}, {"g", 25000}});
        });
        // Client 2 is made current, so Open edits client 2.
        QVERIFY(clients().locate("IDKlient", 2));
        QString pvText, consultantName;
        QColor consultantColour;
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            pvText = FSprInsEdit->PV->lineEdit()->text();
            consultantName = FSprInsEdit->Edit7->text();
            consultantColour = textColour(FSprInsEdit->Edit7);
            // The reward field is changed on purpose. The check below expects the stored Grand to
            // stay 25000.
            FSprInsEdit->Grand->setValue(Currency::fromInt(999)); // shown only, never stored
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N3Click();
        QCOMPARE(pvText, shown);
        // Client 2's consultant is client 1. The card looks him up when it opens and shows his
        // name in black, with no message.
        QCOMPARE(consultantName, QStringLiteral("Клиент 1"));
        QCOMPARE(consultantColour, QColor(Qt::black));
        QVERIFY(m_prompter->shown.empty()); // the search found the client himself
        QCOMPARE(columnOf(db(), 2, "PV").toLongLong(), storedRaw);
        QCOMPARE(columnOf(db(), 2, "Grand").toLongLong(), 25000);
    }

    void openWithOtherClientsCodeRefused()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:1 3:1"); });
        // Client 1 is current, and his consultant code is 0.
        QVERIFY(clients().locate("IDKlient", 1));
        QString consultantName;
        QColor consultantColour;
        qint64 currentAtSecond = -1;
        whenModal([&](QWidget *w) {
            if (!cardIsUp(w))
                return;
            consultantName = FSprInsEdit->Edit7->text();
            consultantColour = textColour(FSprInsEdit->Edit7);
            // Changing the code to one that client 3 already holds must be refused.
            FSprInsEdit->IDKlient->setText(QStringLiteral("3"));
            // The card's second showing: the current row is recorded, then the card is closed to
            // give up.
            whenModal([&](QWidget *) {
                currentAtSecond = clients().integer("IDKlient");
                FSprInsEdit->close();
            });
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N3Click();
        // Consultant 0 is nobody.
        QCOMPARE(consultantName, QStringLiteral("Клиент не найден ->..."));
        QCOMPARE(consultantColour, QColor(Qt::red));
        QCOMPARE(m_prompter->texts(), QStringList({"Клиент с таким кодом уже существует."}));
        // Unlike a refused add, a refused open leaves the list on the client being edited.
        QCOMPARE(currentAtSecond, 1);
        QCOMPARE(clients().integer("IDKlient"), 1);
        // Neither client changed.
        QCOMPARE(nameOf(db(), 1), QStringLiteral("Клиент 1"));
        QCOMPARE(nameOf(db(), 3), QStringLiteral("Клиент 3"));
    }

    void deleteAsksAndReHangs_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("after");
        // The second question, asked only when the client to delete is someone's consultant.
        const QString warning = QString::fromUtf8(ClientDirectory::ConsultantWarning);
        // 17 (consultant 3) has clients 20 and 21; 30 hangs under 20.
        QTest::newRow("consultant re-hung")
            << qint64(17) << QList<bool>{true, true} << QStringList{"Удалить?", warning}
            << "3:0 20:3 21:3 30:20";
        // Yes to the first question but No to the warning keeps every row.
        QTest::newRow("warning answered No")
            << qint64(17) << QList<bool>{true, false} << QStringList{"Удалить?", warning}
            << "3:0 17:3 20:17 21:17 30:20";
        // Client 30 is nobody's consultant, so only the first question is asked.
        QTest::newRow("nobody's consultant") << qint64(30) << QList<bool>{true}
                                             << QStringList{"Удалить?"}
                                             << "3:0 17:3 20:17 21:17";
        // Deleting root 3 makes its client 17 a root (consultant 0).
        QTest::newRow("root's clients become roots")
            << qint64(3) << QList<bool>{true, true} << QStringList{"Удалить?", warning}
            << "17:0 20:17 21:17 30:20";
        QTest::newRow("No to Удалить?") << qint64(17) << QList<bool>{false}
                                        << QStringList{"Удалить?"}
                                        << "3:0 17:3 20:17 21:17 30:20";
    }
    void deleteAsksAndReHangs()
    {
        QFETCH(qint64, code);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QString, after);
        start([](ClientTestDb &t) { t.clients("3:0 17:3 20:17 21:17 30:20"); });
        FSprKlient->show();
        QVERIFY(clients().locate("IDKlient", code));
        auto *count = FSprKlient->findChild<QStatusBar *>()->findChild<QLabel *>();
        // A stale label, so the check can tell whether the delete rewrote the count.
        count->setText(QStringLiteral("stale"));
        // Answers are queued in the order the questions come.
        for (bool a : answers)
            m_prompter->answers.push_back(a);
        FSprKlient->N2Click();
        QCOMPARE(m_prompter->texts(), asked);
        QStringList layout;
        // Read from the table in code order, in the same "code:consultant" form as the prepared
        // layout.
        Statement st(db(), "SELECT IDKlient, IDTopKlient FROM SprKlient ORDER BY 1");
        while (st.step())
            layout << QStringLiteral("%1:%2").arg(st.int64(0)).arg(st.int64(1));
        QCOMPARE(layout.join(u' '), after);
        // The count follows every confirmed delete, also when the warning said No.
        const bool confirmed = answers.first();
        // A confirmed delete rewrites the label even when nothing was deleted. Only No to the
        // first question leaves it stale.
        QCOMPARE(count->text(), confirmed ? QStringLiteral("Всего человек - %1").arg(countOf(db()))
                                          : QStringLiteral("stale"));
        // The list holds as many rows as the table, so it was re-read after the delete.
        QCOMPARE(clients().rowCount(), int(countOf(db())));
        // Only when 17 was deleted and its clients re-hung: client 20 must show consultant 3 in
        // the list as well.
        if (after.contains(QStringLiteral("20:3"))) {
            // The re-hung clients show their new consultant when opened.
            QVERIFY(clients().locate("IDKlient", 20));
            QCOMPARE(clients().integer("IDTopKlient"), 3);
        }
    }

    // After a delete the row after the deleted one is current, or the last row when the
    // deleted one was last; the grid shows the same row.
    void deleteSelectsNextRow_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("lastIsConsultant");
        QTest::addColumn<qint64>("current");
        // Deleting 14 makes 15 current and deleting 1 makes 2 current. Deleting the last, 21,
        // falls back to 20.
        QTest::newRow("middle") << qint64(14) << QList<bool>{true} << false << qint64(15);
        QTest::newRow("first") << qint64(1) << QList<bool>{true} << false << qint64(2);
        QTest::newRow("last") << qint64(21) << QList<bool>{true} << false << qint64(20);
        // Client 5 is 7's consultant, so a second Yes answers the warning. 6 becomes current.
        QTest::newRow("consultant re-hung") << qint64(5) << QList<bool>{true, true} << false
                                            << qint64(6);
        // With 3 hung under 21, deleting the last row also asks the warning, and 20 becomes
        // current.
        QTest::newRow("last, a consultant") << qint64(21) << QList<bool>{true, true} << true
                                            << qint64(20);
        // No to the first question keeps 14 current.
        QTest::newRow("No keeps the row") << qint64(14) << QList<bool>{false} << false
                                          << qint64(14);
    }
    void deleteSelectsNextRow()
    {
        QFETCH(qint64, code);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, lastIsConsultant);
        QFETCH(qint64, current);
        start([lastIsConsultant](ClientTestDb &t) {
            // Clients 1 to 21; 7 hangs under 5, and 3 under 21 when the last is a consultant.
            QStringList layout;
            // Every client is a root, except that 7 hangs under 5 and, in the consultant case, 3
            // hangs under 21.
            for (int c = 1; c <= 21; ++c)
                layout << QStringLiteral("%1:%2").arg(c).arg(c == 7   ? 5
                                                            : c == 3 && lastIsConsultant ? 21
                                                                                         : 0);
            t.clients(layout.join(u' '));
        });
        FSprKlient->show();
        DBGrid *grid = FSprKlient->grid();
        // Sorted by code, so row order is code order and "the next row" means the next code.
        grid->sortByColumn(grid->columnOfField(QStringLiteral("IDKlient")), true);
        QVERIFY(clients().locate("IDKlient", code));
        // The grid and the list agree before the delete.
        QCOMPARE(grid->currentIndex().row(), clients().currentRow());
        for (bool a : answers)
            m_prompter->answers.push_back(a);
        FSprKlient->N2Click();
        QCoreApplication::processEvents();
        // Every queued answer was used, so exactly as many questions were asked as the row
        // expects.
        QCOMPARE(m_prompter->answers.size(), size_t(0));
        QCOMPARE(clients().integer("IDKlient"), current);
        QCOMPARE(grid->currentIndex().row(), clients().currentRow());
        // When the last row was deleted, the current row is the new last row.
        if (code == 21 && answers.first())
            QCOMPARE(clients().currentRow(), clients().rowCount() - 1);
    }

    void titleClickSortsBothListsAndAddKeepsOrder()
    {
        start([](ClientTestDb &t) {
            // Names in reverse alphabetical order in code order, so sorting by name visibly
            // reorders them.
            t.client(1, 0, QStringLiteral("Яковлев"));
            t.client(2, 0, QStringLiteral("Андреев"));
            t.client(3, 0, QStringLiteral("Петров"));
        });
        // The consultant list is opened too, because a title click must sort it along with the
        // directory.
        DMN->ADOTSprKlientTOP->open();
        FSprKlient->show();
        DBGrid *grid = FSprKlient->grid();
        // The name column's title, in header viewport coordinates, so the click lands on it.
        const QRect title(grid->horizontalHeader()->sectionViewportPosition(1), 0,
                          grid->columnWidth(1), grid->horizontalHeader()->height());
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          title.center());
        // The sort field is set on both lists.
        QCOMPARE(clients().sortField(), QStringLiteral("KlienteName"));
        QCOMPARE(DMN->ADOTSprKlientTOP->sortField(), QStringLiteral("KlienteName"));
        QVERIFY(clients().sortAscending());
        // Clicking again keeps it ascending.
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          title.center());
        // The second click does not toggle to descending.
        QVERIFY(clients().sortAscending());

        // The card as opened by add: only the name is set before storing.
        whenModal([&](QWidget *) {
            FSprInsEdit->Edit2->setText(QStringLiteral("Борисов"));
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N1Click();
        QStringList names;
        // The names in the list's row order.
        for (int r = 0; r < clients().rowCount(); ++r)
            names << clients().value(r, "KlienteName").toString();
        // The new client is placed by its name in the sorted list, at row 1 with code 4, and
        // becomes current.
        QCOMPARE(names, QStringList({"Андреев", "Борисов", "Петров", "Яковлев"}));
        QCOMPARE(clients().currentRow(), 1);
        QCOMPARE(clients().integer("IDKlient"), 4);
    }

    // ---- The picker ---------------------------------------------------------------------

    void pickerReturnsChosenClient()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:1 3:1"); });
        FSprKlient->show(); // open free-standing: a double-click there chooses nothing
        DBGrid *grid = FSprKlient->grid();
        // Free-standing, a double-click on row 1 keeps the window open, and its result stays 0.
        doubleClickRow(grid, 1);
        QVERIFY(FSprKlient->isVisible());
        QCOMPARE(FSprKlient->result(), 0);

        bool modalSeen = false;
        // pick runs the directory modally. The callback checks that the modal widget is the
        // directory itself, then double-clicks row 2 (client 3).
        whenModal([&](QWidget *w) {
            modalSeen = w == FSprKlient && FSprKlient->isModal();
            doubleClickRow(grid, 2);
            if (FSprKlient->isVisible())
                FSprKlient->close(); // the double-click did not close it: end the test
        });
        // pick returns true when a client was chosen and leaves him current.
        QVERIFY(FSprKlient->pick());
        QVERIFY(modalSeen);
        QCOMPARE(clients().integer("IDKlient"), 3);
        QCOMPARE(clients().text("KlienteName"), QStringLiteral("Клиент 3"));
        // Back as it was: open free-standing.
        QVERIFY(FSprKlient->isVisible());
        QVERIFY(!FSprKlient->isModal());

        // Closing without choosing makes pick return false.
        whenModal([&](QWidget *) {
            QVERIFY(clients().locate("IDKlient", 1));
            FSprKlient->N4Click(); // "Закрыть": nothing chosen
        });
        QVERIFY(!FSprKlient->pick());

        // Enter on the grid chooses, as a double-click does; free-standing it chooses nothing.
        FSprKlient->show();
        // Enter free-standing chooses nothing, so the window stays open.
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(FSprKlient->isVisible());
        bool enterChose = false;
        whenModal([&](QWidget *) {
            QVERIFY(clients().locate("IDKlient", 2));
            // The grid needs focus for the key to reach it.
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
            // Read inside the callback, while the window's state is still that of the modal run.
            enterChose = !FSprKlient->isVisible() && FSprKlient->result() == QDialog::Accepted;
            if (FSprKlient->isVisible())
                FSprKlient->close();
        });
        // Enter chose client 2, accepted the modal run, and the directory reopened free-standing.
        QVERIFY(FSprKlient->pick());
        QVERIFY(enterChose);
        QCOMPARE(clients().integer("IDKlient"), 2);
        QVERIFY(FSprKlient->isVisible());
        FSprKlient->hide();
    }

    // ---- The card -----------------------------------------------------------------------

    void cardKeyboardOrder()
    {
        // An empty database is enough: only the card's widgets are inspected.
        start();
        // The Tab order: the fields in order, then the two buttons, then the reward field and the
        // structure button.
        const QList<QWidget *> expected = {
            FSprInsEdit->IDKlient,          FSprInsEdit->Edit2, FSprInsEdit->Edit3,
            FSprInsEdit->Edit4,             FSprInsEdit->Edit5, FSprInsEdit->IDKlientTop,
            FSprInsEdit->Edit7,             FSprInsEdit->PV->lineEdit(),
            FSprInsEdit->BitBtn1,           FSprInsEdit->BitBtn2,
            FSprInsEdit->Grand->lineEdit(), FSprInsEdit->structureButton};
        QList<QWidget *> order;
        // Walks the whole focus chain once, starting and ending at the code field.
        QWidget *w = FSprInsEdit->IDKlient;
        do {
            // As Tab moves: a widget that hands its focus on is passed over.
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled()
                && w->isVisibleTo(FSprInsEdit) && FSprInsEdit->isAncestorOf(w)
                && !order.contains(w))
                order << w;
            w = w->nextInFocusChain();
        } while (w != FSprInsEdit->IDKlient);
        QCOMPARE(order, expected);
        QCOMPARE(FSprInsEdit->windowTitle(), QStringLiteral("Карточка клиента"));
        // BitBtn1 is neither default nor auto-default, so Enter in a field never stores the card.
        QVERIFY(!FSprInsEdit->BitBtn1->autoDefault() && !FSprInsEdit->BitBtn1->isDefault());
    }

    void consultantLookUpOnEnter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("black");
        // Code 2 is found. Code 9 is not, and an empty field looks up code 0, which is nobody.
        QTest::newRow("found") << "2" << "Клиент 2" << true;
        QTest::newRow("not found") << "9" << "Клиент не найден ->..." << false;
        QTest::newRow("empty searches 0") << "" << "Клиент не найден ->..." << false;
        // Client 40 is inserted only after the card is open, so the look-up reads the database
        // when Enter is pressed.
        QTest::newRow("added after opening") << "40" << "Поздний" << true;
    }
    void consultantLookUpOnEnter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(bool, black);
        start([](ClientTestDb &t) { t.clients("1:0 2:1"); });
        bool stillOpen = false;
        QString shownName;
        QColor colour;
        whenModal([&](QWidget *) {
            // Inserted inside the callback, after the card opened.
            db().exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName) "
                                     "VALUES (40, 'Поздний')"));
            FSprInsEdit->IDKlientTop->setFocus();
            FSprInsEdit->IDKlientTop->setText(typed);
            // Enter runs the look-up and fills the name field next to the code.
            QTest::keyClick(FSprInsEdit->IDKlientTop, Qt::Key_Return);
            stillOpen = FSprInsEdit->isVisible(); // Enter does not close the card
            shownName = FSprInsEdit->Edit7->text();
            colour = textColour(FSprInsEdit->Edit7);
            // Typing without Enter leaves the name as it was.
            QTest::keyClicks(FSprInsEdit->IDKlientTop, QStringLiteral("7"));
            if (FSprInsEdit->Edit7->text() != shownName)
                shownName = QStringLiteral("changed without Enter");
            FSprInsEdit->close();
        });
        ClientCard card;
        // The card run directly. Closing it makes execCard return false.
        QVERIFY(!FSprInsEdit->execCard(card));
        QVERIFY(stillOpen);
        QCOMPARE(shownName, name);
        QCOMPARE(colour, black ? QColor(Qt::black) : QColor(Qt::red));
        // The two prepared clients plus the inserted one.
        QCOMPARE(countOf(db()), 3); // only the client the test inserted
    }

    void consultantChosenWithDots()
    {
        start([](ClientTestDb &t) {
            t.client(1, 0, QStringLiteral("Яковлев"));
            t.client(2, 1, QStringLiteral("Андреев"));
        });
        FZastav->button(QStringLiteral("Клиенты"))->click();
        // The directory is sorted by name through its own title handler, and the picker is
        // expected to follow that order.
        FSprKlient->DBGridEh1TitleBtnClick(1, QStringLiteral("KlienteName"));
        // A client stored since the lists were read must be offered.
        db().exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                                 "VALUES (3, 'Борисов', 1)"));
        // Client 2 is current, so the card edits client 2.
        QVERIFY(clients().locate("IDKlient", 2));
        QStringList offered;
        QStringList pickerCommands;
        bool pickerIsOwn = false;
        whenModal([&](QWidget *card) {
            if (!cardIsUp(card))
                return;
            whenModal([&](QWidget *w) {
                // The picker must be its own directory window over the consultant list, not the
                // main directory.
                auto *picker = qobject_cast<TFSprKlient *>(w);
                pickerIsOwn = picker && picker != FSprKlient
                              && picker->clientList() == DMN->ADOTSprKlientTOP;
                // Any other modal window is closed so the card's command goes on.
                if (!picker) {
                    w->close();
                    return;
                }
                pickerCommands = visibleCommands(picker->menuStrip());
                Dataset *top = picker->clientList();
                for (int r = 0; r < top->rowCount(); ++r)
                    offered << top->value(r, "KlienteName").toString();
                // Борисов (code 3) is chosen by double-click.
                QVERIFY(top->locate("IDKlient", 3));
                picker->DBGrid1DblClick();
            });
            // BitBtn2 opens the picker, and after the choice BitBtn1 stores the card.
            FSprInsEdit->BitBtn2->click();
            FSprInsEdit->BitBtn1->click();
        });
        FSprKlient->N3Click();
        QVERIFY(pickerIsOwn);
        QCOMPARE(pickerCommands, QStringList({"Закрыть"}));
        QCOMPARE(offered, QStringList({"Андреев", "Борисов", "Яковлев"})); // the chosen order
        // The chosen code and name appear in the card, the name in black.
        QCOMPARE(FSprInsEdit->IDKlientTop->value(), std::optional<qint64>(3));
        QCOMPARE(FSprInsEdit->Edit7->text(), QStringLiteral("Борисов"));
        QCOMPARE(textColour(FSprInsEdit->Edit7), QColor(Qt::black));
        // Stored into the client being edited, not into the one chosen.
        QCOMPARE(columnOf(db(), 2, "IDTopKlient").toLongLong(), 3);
        QCOMPARE(columnOf(db(), 3, "IDTopKlient").toLongLong(), 1);
        // The directory is still on the client that was edited.
        QCOMPARE(clients().integer("IDKlient"), 2);
    }

    void consultantChosenThenCardClosed()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:1 3:1"); });
        QVERIFY(clients().locate("IDKlient", 2));
        // The callback picks client 3 in the picker, then closes the card instead of storing it.
        whenModal([&](QWidget *) {
            whenModal([&](QWidget *w) {
                auto *picker = qobject_cast<TFSprKlient *>(w);
                if (picker && picker->clientList()->locate("IDKlient", 3))
                    picker->DBGrid1DblClick();
                else
                    w->close();
            });
            FSprInsEdit->BitBtn2->click();
            FSprInsEdit->close();
        });
        FSprKlient->N3Click();
        // The field keeps the choice after the run, but the database still holds the old
        // consultant 1.
        QCOMPARE(FSprInsEdit->IDKlientTop->value(), std::optional<qint64>(3));
        QCOMPARE(columnOf(db(), 2, "IDTopKlient").toLongLong(), 1); // nothing stored
        QCOMPARE(clients().integer("IDKlient"), 2);
    }

    void calculatorOfVolume()
    {
        start();
        // The calculator popup belongs to the volume field.
        CalcEdit *pv = FSprInsEdit->PV;
        CalculatorPopup *calc = pv->calculator();
        pv->setValue(Currency::fromInt(10));
        // The calculator starts from the field's value, 10.
        calc->start(pv->value());
        // 10 × 2,5 = 25, then 25 + 1 = 26. The comma is the decimal mark.
        for (QChar c : QStringLiteral("*2,5+1="))
            calc->press(c);
        QCOMPARE(calc->result(), std::optional<Currency>(Currency::parseOrThrow(u"26")));
        // Accepting writes the result into the field.
        calc->accept();
        QCOMPARE(pv->value(), std::optional<Currency>(Currency::fromInt(26)));
        calc->start(Currency::fromInt(1));
        // Dividing by zero shows "Ошибка", and accepting then changes nothing.
        for (QChar c : QStringLiteral("/0="))
            calc->press(c);
        QCOMPARE(calc->displayText(), QStringLiteral("Ошибка"));
        calc->accept(); // refused: the field keeps its value
        QCOMPARE(pv->value(), std::optional<Currency>(Currency::fromInt(26)));
        // Its "ОК" is spelt as in every other box of the program, and hands the result over.
        calc->start(Currency::fromInt(2));
        calc->press(u'+');
        calc->press(u'5');
        QPushButton *ok = nullptr;
        // No button may read the Latin "OK". The one spelt with RussianTexts::ok() is the one
        // pressed.
        for (QPushButton *b : calc->findChildren<QPushButton *>()) {
            QVERIFY(b->text() != QLatin1String("OK"));
            if (b->text() == RussianTexts::ok())
                ok = b;
        }
        QVERIFY(ok);
        ok->click();
        QCOMPARE(pv->value(), std::optional<Currency>(Currency::fromInt(7)));
    }

    // ---- The tree -----------------------------------------------------------------------

    void treeShownAndSaved()
    {
        start([](ClientTestDb &t) {
            // Sales are given as "code=amount": client 1 sold 100 and client 2 sold 12.5.
            t.clients("1:0 2:1 3:1 4:2");
            t.sales("1=100 2=12.5");
        });
        FSprKlient->show();
        QVERIFY(clients().locate("IDKlient", 1));
        // The tree command builds the tree for the current client and shows it.
        FSprKlient->rr1Click();
        QVERIFY(FViewTree->isVisible());
        QCOMPARE(FViewTree->windowTitle(), QStringLiteral("Отображение дерева"));
        // Built independently from the database, so the window's text is compared against the same
        // builder.
        const QStringList lines = TreeText::buildLines(db(), 1, QStringLiteral("Клиент 1"));
        QCOMPARE(lines.size(), 7); // root, 2, 4, spacer, spacer, 3, spacer
        QCOMPARE(FViewTree->shownText(), lines.join(u'\n'));
        QCOMPARE(FViewTree->treeLines(), lines);
        // The lines are fixed-width. On the first line, the characters starting at position 69
        // hold client 1's sales, 100.
        QCOMPARE(FViewTree->shownText().section(u'\n', 0, 0).mid(69, 3), QStringLiteral("100"));
        // The transfer file in the data directory is not left behind after showing the tree.
        QVERIFY(!QFile::exists(QDir(m_db->dataDir()).filePath("TREELINE.TXT")));
        QVERIFY(FViewTree->textArea()->isReadOnly());
        QCOMPARE(FViewTree->textArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(FViewTree->textArea()->font().fixedPitch());

        QTemporaryDir out;
        QString chosen = out.filePath("tree");
        // The chooser returns the path, and ".txt" is appended to it: "tree" becomes tree.txt, and
        // "tree.txt" becomes tree.txt.txt.
        FViewTree->setFileChooser([&chosen] { return chosen; });
        FViewTree->N3Click();
        QFile saved(out.filePath("tree.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The saved bytes are in the single-byte Cyrillic encoding. Seven CRLF pairs and seven
        // newlines in all means every line, the last included, ends with CRLF and none with a bare
        // newline.
        QCOMPARE(bytes, TreeText::fileBytes(lines));
        QVERIFY(bytes.contains(Cp1251::encode(QStringLiteral("Клиент 4"))));
        QCOMPARE(bytes.count("\r\n"), 7);
        QCOMPARE(bytes.count('\n'), 7);
        chosen = out.filePath("tree.txt");
        FViewTree->N3Click();
        QVERIFY(QFile::exists(out.filePath("tree.txt.txt")));
        // An empty path means cancel: nothing is written, so the folder still holds the two files.
        chosen.clear(); // cancel
        FViewTree->N3Click();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
        QVERIFY(m_prompter->shown.empty());

        // A second build replaces both the text and what is saved.
        QVERIFY(clients().locate("IDKlient", 4));
        FSprKlient->rr1Click();
        QCOMPARE(FViewTree->treeLines(),
                 TreeText::buildLines(db(), 4, QStringLiteral("Клиент 4")));
        QCOMPARE(FViewTree->treeLines().size(), 1);
    }

    void treeSaveDialogInRussian()
    {
        AppSetup::setupApplication(); // as the program starts: Qt's Russian texts loaded
        start([](ClientTestDb &t) { t.clients("1:0 2:1"); });
        FSprKlient->show();
        QVERIFY(clients().locate("IDKlient", 1));
        FSprKlient->rr1Click();
        QVERIFY(FViewTree->isVisible());
        // With no chooser set, the window opens Qt's own save dialog.
        FViewTree->setFileChooser({}); // Qt's own save dialog
        QStringList labels, buttons;
        bool seen = false;
        // Only the save dialog is expected. Anything else is counted and closed.
        whenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                ++g_unexpectedModals;
                if (w)
                    w->close();
                return;
            }
            seen = true;
            // Mnemonic ampersands are removed, so the labels and buttons compare as plain text.
            for (const QLabel *l : dialog->findChildren<QLabel *>())
                labels << l->text().remove(u'&');
            for (const QPushButton *b : dialog->findChildren<QPushButton *>())
                buttons << b->text().remove(u'&');
            // Rejecting the dialog cancels the save, so no message may follow.
            dialog->reject();
        });
        FViewTree->N3Click();
        QVERIFY(seen);
        for (const char *label : {"Перейти к:", "Имя файла:", "Типы файлов:"})
            QVERIFY2(labels.contains(QString::fromUtf8(label)), qPrintable(labels.join(" | ")));
        // Sorted, because the order of the dialog's children is not fixed.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Отмена", "Сохранить"}));
        QVERIFY(m_prompter->shown.empty());
    }

    void treeWithReadOnlyDataDirectory()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:1"); });
        const QString dir = m_db->dataDir();
        // The data directory loses its write bits, so the transfer file cannot be created there.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::ExeGroup);
        const QString transfer = QDir(dir).filePath("TREELINE.TXT");
        {
            // If a probe file can still be written, the permissions were ignored.
            QFile probe(QDir(dir).filePath("probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                // Permissions do not stop the superuser: block the name with a folder.
                probe.close();
                probe.remove();
                QVERIFY(QDir(dir).mkdir("TREELINE.TXT"));
            }
        }
        FSprKlient->show();
        QVERIFY(clients().locate("IDKlient", 1));
        // The tree build must fail with exactly one error message naming the transfer file, no
        // wait cursor left, no window shown and no lines kept.
        FSprKlient->rr1Click();
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Error);
        QVERIFY(m_prompter->shown[0].text.contains("TREELINE.TXT"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!FViewTree->isVisible());
        QVERIFY(FViewTree->treeLines().isEmpty());
        // Write access is restored so the temporary folder can be removed.
        QDir(dir).rmdir("TREELINE.TXT");
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No regular file by that name was created.
        QVERIFY(!QFileInfo(transfer).isFile());
    }

    void treePrintedWithProductTitle()
    {
        // The printed PDF is read back with the poppler tools, and the test is skipped without
        // them.
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
        if (pdftotext.isEmpty() || pdfinfo.isEmpty())
            QSKIP("poppler-utils not installed");
        start([](ClientTestDb &t) {
            // A root with 89 clients under it, enough for more than one page.
            t.client(1, 0, QStringLiteral("Корень"));
            for (int i = 2; i <= 90; ++i)
                t.client(i, 1, QStringLiteral("Клиент номер %1").arg(i));
        });
        QVERIFY(clients().locate("IDKlient", 1));
        FSprKlient->rr1Click();
        QTemporaryDir out;
        const QString pdf = out.filePath("tree.pdf");
        // Printed straight into a PDF file, bypassing any print dialog.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        FViewTree->printTo(printer);
        QProcess info;
        // The PDF's metadata must carry the product title.
        info.start(pdfinfo, {pdf});
        QVERIFY(info.waitForFinished());
        const QString meta = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(meta.contains(QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг")),
                 qPrintable(meta));
        // 90 clients and their spacers do not fit one page.
        QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(meta);
        QVERIFY(pages.hasMatch());
        QVERIFY(pages.captured(1).toInt() >= 2);
        QProcess text;
        // -layout keeps the columns in place, and "-" writes the text to standard output.
        text.start(pdftotext, {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished());
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        // The root's line and the last client's branch both appear in the printed text.
        QVERIFY(printed.contains(QStringLiteral("1 Корень")));
        QVERIFY(printed.contains(QStringLiteral("|--90 Клиент номер 90")));
        // Only when there is no default printer: the print command then says just that, once.
        if (QPrinterInfo::defaultPrinter().isNull()) {
            FViewTree->N1Click(); // no printer at all: said so, nothing else
            QCOMPARE(m_prompter->texts(), QStringList({"Принтер по умолчанию не установлен."}));
        }
    }

    // ---- The data check -----------------------------------------------------------------

    void dataCheckFromMenu()
    {
        start([](ClientTestDb &t) {
            // Client 3 hangs under 9 and client 7 under 40, and neither of those exists. The test
            // expects no error line for consultant -2, a NULL consultant, or a client who is his
            // own consultant.
            t.clients("1:0 2:1 3:9 4:-2 5:null 6:6");
            t.client(7, 40, QStringLiteral("Иванов"));
        });
        QVERIFY(FZastav->action(TFZastav::Command::DataCheck)->isEnabled());
        // A line from an earlier check must not survive: the window starts over.
        FCheckers->addLine(QStringLiteral("прежняя строка"));
        FZastav->action(TFZastav::Command::DataCheck)->trigger();
        QVERIFY(FCheckers->isVisible());
        QCOMPARE(FCheckers->windowTitle(), QStringLiteral("Проверка данных"));
        const QStringList lines = FCheckers->lines();
        // Header, blank line, one line per error, a rule of 102 dashes, the closing line and the
        // total.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].startsWith(QStringLiteral("Анализ информации ")));
        QCOMPARE(lines[1], QString());
        const QString missing = QStringLiteral("- Отсутствует установленный консультант");
        QCOMPARE(lines[2], QStringLiteral("ОШИБКА-> 3-Клиент 3") + missing);
        QCOMPARE(lines[3], QStringLiteral("ОШИБКА-> 7-Иванов") + missing);
        QCOMPARE(lines[4], QString(102, u'-'));
        QVERIFY(lines[5].startsWith(QStringLiteral("Анализ завершен.  ")));
        QCOMPARE(lines[6], QStringLiteral("Всего ошибок.     2"));
        // The walk leaves the list on its last row.
        QCOMPARE(clients().integer("IDKlient"), 7); // left on the last row
        QVERIFY(m_prompter->shown.empty());
    }

    void dataCheckRefusedWhileRunning()
    {
        // Client 2's consultant 5 does not exist, so the check finds one error.
        start([](ClientTestDb &t) { t.clients("1:0 2:5 3:1"); });
        QAction *check = FZastav->action(TFZastav::Command::DataCheck);
        // Chosen again while the walk lets events through.
        QTimer::singleShot(0, check, &QAction::trigger);
        check->trigger();
        QCOMPARE(m_prompter->texts(), QStringList({QString::fromUtf8(TFCheckers::BusyText)}));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Warning);
        const QStringList lines = FCheckers->lines();
        // The running check still finished with its one error.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[2], Checker::errorLine(2, QStringLiteral("Клиент 2")));
        QCOMPARE(lines[5], QStringLiteral("Всего ошибок.     1"));
        QVERIFY(!TFCheckers::isChecking());
    }

    void dataCheckKeepsItsPlaceWhenCursorMoves()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:5 3:0 4:0"); });
        FZastav->button(QStringLiteral("Клиенты"))->click();
        bool moved = false;
        // When the walk reaches row 2, one queued move back to row 0 is scheduled, as a click
        // would be.
        connect(&clients(), &Dataset::currentChanged, this, [&](int row) {
            if (row == 2 && !moved) {
                moved = true; // a click on the first row while the walk lets events through
                QTimer::singleShot(0, this, [this] { clients().setCurrentRow(0); });
            }
        });
        FZastav->action(TFZastav::Command::DataCheck)->trigger();
        QVERIFY(moved);
        const QStringList lines = FCheckers->lines();
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[2], Checker::errorLine(2, QStringLiteral("Клиент 2")));
        QCOMPARE(lines[5], QStringLiteral("Всего ошибок.     1"));
        // The walk kept its own place despite the move and ended on the last row, code 4, with the
        // one error found once.
        QCOMPARE(clients().integer("IDKlient"), 4);
    }

    // Commands that change the clients or their order wait for a long operation to end.
    void commandsRefusedDuringDataCheck()
    {
        start([](ClientTestDb &t) { t.clients("1:0 2:5 3:1"); });
        FZastav->button(QStringLiteral("Клиенты"))->click();
        // Row 1 is current and the sort field is noted, so any change by a refused command would
        // show.
        clients().setCurrentRow(1);
        const QString sortBefore = clients().sortField();
        QString busy;
        // Runs during the check's walk. Each of the five commands must be refused with the busy
        // message read at that moment.
        QTimer::singleShot(0, this, [&] {
            busy = LongOperation::busyMessage();
            FZastav->action(TFZastav::Command::Grand)->trigger();
            FSprKlient->N2Click();
            FSprKlient->N1Click();
            FSprKlient->N3Click();
            FSprKlient->DBGridEh1TitleBtnClick(1, QStringLiteral("KlienteName"));
        });
        FZastav->action(TFZastav::Command::DataCheck)->trigger();
        // The busy message names the operation that is running.
        QVERIFY(busy.contains(QStringLiteral("проверка данных")));
        QCOMPARE(m_prompter->texts(), QStringList(5, busy));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Warning);
        // No bonus run ended, no row was deleted or added, the sort is unchanged and nothing is
        // left running.
        QCOMPARE(m_sounds, 0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM SprKlient")).toInt(), 3);
        QCOMPARE(clients().sortField(), sortBefore);
        QVERIFY(!LongOperation::running());
    }

    void commandsRefusedDuringGrand()
    {
        start([](ClientTestDb &t) {
            // With this configuration each client's points come out as a tenth of his sales, as
            // the expected "1=1 2=2 3=3 4=4" shows.
            t.config("0 0 10 0 0 0");
            t.clients("1:0 2:0 3:0 4:0");
            t.sales("1=10 2=20 3=30 4=40");
        });
        // A yield interval of 0 lets events through after each client, so the advanced signal
        // handlers can act mid-run.
        m_windows->grandRun()->setYieldIntervalMs(0);
        FZastav->button(QStringLiteral("Клиенты"))->click();
        QString busy;
        // After the second client, a data check and a delete are attempted once each.
        connect(FProgress, &TFProgress::advanced, this, [&](int processed) {
            if (processed == 2 && busy.isEmpty()) {
                busy = LongOperation::busyMessage();
                FZastav->action(TFZastav::Command::DataCheck)->trigger();
                FSprKlient->N2Click();
            }
        });
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QVERIFY(busy.contains(QStringLiteral("расчет премиальных")));
        // Both were refused, the check wrote no lines, and the run finished for all four clients.
        QCOMPARE(m_prompter->texts(), QStringList(2, busy));
        QVERIFY(FCheckers->lines().isEmpty());
        QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM SprKlient")).toInt(), 4);
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=1 2=2 3=3 4=4")));
        QVERIFY(!LongOperation::running());
    }

    void dataCheckFollowsDirectoryOrder()
    {
        start([](ClientTestDb &t) {
            // Both consultants are absent, so both clients are errors, and the names sort in the
            // opposite order to the codes.
            t.client(1, 50, QStringLiteral("Яковлев"));
            t.client(2, 60, QStringLiteral("Андреев"));
        });
        FZastav->button(QStringLiteral("Клиенты"))->click();
        FSprKlient->DBGridEh1TitleBtnClick(1, QStringLiteral("KlienteName"));
        FZastav->action(TFZastav::Command::DataCheck)->trigger();
        const QStringList lines = FCheckers->lines();
        QCOMPARE(lines.size(), 7);
        // The errors come in the directory's name order, not in code order.
        QVERIFY(lines[2].contains(QStringLiteral("Андреев")));
        QVERIFY(lines[3].contains(QStringLiteral("Яковлев")));
    }

    // ---- The bonus calculation ----------------------------------------------------------

    void grandFromMenuCompletePass()
    {
        start([](ClientTestDb &t) {
            // The configuration and the six clients give the expected points below.
            t.config("100 200 5 3 2 1");
            t.clients("1:0 2:1 3:1 4:2 5:4 6:5");
            t.sales("1=250 2=120 3=40 4=80 5=60 6=500");
            // Every client starts with volume 777 and reward 888, so the pass's reset and its
            // writes are both visible.
            t.db.exec(QStringLiteral("UPDATE SprKlient SET PV=777, Grand=888"));
        });
        QAction *grand = FZastav->action(TFZastav::Command::Grand);
        QVERIFY(grand->isEnabled());
        QCOMPARE(grand->text(), QStringLiteral("Расчет премиальных"));
        QVERIFY(clients().locate("IDKlient", 1));
        grand->trigger();
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=19.5 2=9.6 3=0 4=0 5=0 6=25")));
        // Every reward was reset to zero.
        QCOMPARE(db().scalar("SELECT count(*) FROM SprKlient WHERE Grand<>0").toInt(), 0);
        // The progress window stays up after the run, not modal and kept above other windows.
        QVERIFY(FProgress->isVisible());
        QVERIFY(!FProgress->isModal());
        QVERIFY(FProgress->windowFlags() & Qt::WindowStaysOnTopHint);
        // 100% in the title, the last client's name in the label, and the bar full at 6, one step
        // per client.
        QCOMPARE(FProgress->windowTitle(), QStringLiteral("100% - выполнено"));
        QCOMPARE(FProgress->Klient0->text(), QStringLiteral("Клиент 6"));
        QCOMPARE(FProgress->ProgressBar1->value(), FProgress->ProgressBar1->maximum());
        QCOMPARE(FProgress->ProgressBar1->maximum(), 6);
        QCOMPARE(m_sounds, 1);
        // The directory's list was re-read and shows the points.
        QVERIFY(clients().locate("IDKlient", 1));
        // The directory's list was re-read, so client 1 shows his new volume of 19.5.
        QCOMPARE(clients().currency("PV"), Currency::parseOrThrow(u"19.5"));
        QVERIFY(m_prompter->shown.empty());

        // Shown again for the next run, the window starts from an empty bar and label.
        FProgress->close();
        FProgress->show();
        QCOMPARE(FProgress->ProgressBar1->value(), 0);
        QVERIFY(FProgress->Klient0->text().isEmpty());
    }

    void grandStoppedByClosingProgress()
    {
        start([](ClientTestDb &t) {
            t.config("0 0 10 0 0 0");
            t.clients("1:0 2:0 3:0 4:0 5:0 6:0");
            t.sales("1=10 2=10 3=10 4=10 5=10 6=10");
            t.db.exec(QStringLiteral("UPDATE SprKlient SET PV=777"));
        });
        m_windows->grandRun()->setYieldIntervalMs(0);
        QList<int> seen;
        // Each processed count is recorded. Closing the window after the third client stops the
        // pass.
        connect(FProgress, &TFProgress::advanced, this, [&](int processed) {
            seen << processed;
            if (processed == 3)
                FProgress->close(); // the close box after the third client
        });
        FZastav->action(TFZastav::Command::Grand)->trigger();
        // The first three clients got their point, and the others were reset from 777 to 0 and not
        // reached.
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=1 2=1 3=1 4=0 5=0 6=0")));
        QVERIFY(!FProgress->isVisible());
        // The title shows the fourth client's share: 4 of 6 is 66.7%, rounded to 67.
        QCOMPARE(FProgress->windowTitle(), QStringLiteral("67% - выполнено")); // the fourth's
        QCOMPARE(m_sounds, 1); // a stopped pass still ends with the sound
        QVERIFY(m_prompter->shown.empty());
        QVERIFY(clients().locate("IDKlient", 3));
        QCOMPARE(clients().currency("PV"), Currency::fromInt(1));
        QVERIFY(!GrandRun::isRunning());
        // No client after the third was processed.
        QVERIFY(seen.contains(3) && !seen.contains(4));
    }

    void grandRefusedWhileRunning()
    {
        start([](ClientTestDb &t) {
            t.config("0 0 10 0 0 0");
            t.clients("1:0 2:0 3:0 4:0");
            t.sales("1=10 2=20 3=30 4=40");
        });
        m_windows->grandRun()->setYieldIntervalMs(0);
        bool again = false;
        connect(FProgress, &TFProgress::advanced, this, [&](int processed) {
            // A second start is tried once, during the run.
            if (processed == 2 && !again) {
                again = true;
                FZastav->action(TFZastav::Command::Grand)->trigger();
            }
        });
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QVERIFY(again);
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Warning);
        // One warning with the bonus run's busy text.
        QCOMPARE(m_prompter->shown[0].text, QString::fromUtf8(GrandRun::BusyText));
        // The refused start neither reset nor disturbed the running pass.
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=1 2=2 3=3 4=4")));
        // The running pass ended normally, with one sound.
        QCOMPARE(m_sounds, 1);
        QVERIFY(!GrandRun::isRunning());
    }

    void grandDatabaseErrorNoSound()
    {
        start([](ClientTestDb &t) {
            t.config("0 0 10 0 0 0");
            t.clients("1:0 2:0 3:0 4:0 5:0");
            t.sales("1=10 2=10 3=10 4=10 5=10");
            // Writing client 4's points fails; the reset (which changes Grand) does not.
            t.db.exec(QStringLiteral("UPDATE SprKlient SET Grand=50000 WHERE IDKlient=4"));
            // The trigger refuses an update of client 4 only when Grand stays the same, as in the
            // points write. The reset changes Grand from 50000 to 0, so it passes.
            t.db.exec(QStringLiteral(
                "CREATE TRIGGER refuse_points BEFORE UPDATE ON SprKlient "
                "WHEN NEW.IDKlient=4 AND OLD.Grand IS NEW.Grand "
                "BEGIN SELECT RAISE(ABORT, 'отказ записи'); END"));
        });
        m_windows->grandRun()->setYieldIntervalMs(0);
        FZastav->action(TFZastav::Command::Grand)->trigger();
        // One error message carrying the trigger's text, and no sound.
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Error);
        QVERIFY2(m_prompter->shown[0].text.contains(QStringLiteral("отказ записи")),
                 qPrintable(m_prompter->shown[0].text));
        QCOMPARE(m_sounds, 0);
        // Nothing of the failed run stays: the reset is undone with the pass.
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=0 2=0 3=0 4=0 5=0")));
        // Client 4's reward is back at 50000, so the reset's change was rolled back as well.
        QCOMPARE(db().scalar(QStringLiteral("SELECT Grand FROM SprKlient WHERE IDKlient=4"))
                     .toLongLong(),
                 50000);
        QVERIFY(!GrandRun::isRunning());

        // Mended data: the next run goes through and ends with the sound.
        db().exec(QStringLiteral("DROP TRIGGER refuse_points"));
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QCOMPARE(m_sounds, 1);
        QCOMPARE(describe(m_db->points()),
                 describe(ClientTestDb::parsePoints("1=1 2=1 3=1 4=1 5=1")));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn.
QTEST_MAIN(TestClientsUi)
#include "test_clientsui.moc"
