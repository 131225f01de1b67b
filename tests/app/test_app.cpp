// Start-up, the main window, the single-copy guard and the two ini files.
#include "app/appsetup.h"
#include "app/appwindows.h"
#include "app/singlecopy.h"
#include "app/tfzastav.h"
#include "bonus/bonuscalc.h"
#include "bonus/ui/grandrun.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/datasetmodel.h"
#include "db/schema.h"
#include "maint/onerow.h"
#include "maint/ui/tfarxmonths.h"
#include "report/freport.h"
#include "sales/ui/tfreal.h"
#include "support/scriptedprompter.h"
#include "ui/dbgrid.h"
#include "ui/gridheader.h"
#include "app/loadingline.h"
#include "ui/numberedit.h"
#include "warehouse/ui/tfmatsklad.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QHeaderView>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QMenu>
#include <QTimer>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QCursor>
#include <QtTest>

namespace {

// Creates a new database in dir, builds the schema, sets the firm name through a bound parameter
// (so "O'Brien & Co" is stored unchanged), and adds one goods row. Later inserts refer to that row
// as IDMatSklad 1.
void makeDatabase(const QString &dir, const QString &firmName = QStringLiteral("Ромашка"))
{
    Database db;
    db.open(dir + QStringLiteral("/Lirvena.mde"), Database::Mode::CreateNew);
    Schema::create(db);
    db.exec(QStringLiteral("UPDATE Firm SET Name = :n"), {{QStringLiteral("n"), firmName}});
    db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) "
                           "VALUES ('Мыло', 10000, 50000)"));
}

// SHA-256 of the file's bytes, or an empty array if it cannot be opened. Used to prove that a
// damaged database was left untouched.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The display name Qt was given explicitly, or empty. Unset, applicationDisplayName() merely
// follows the application name, and Qt adds nothing to captions.
QString explicitDisplayName()
{
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("probe-name"));
    const QString display = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    // For example, after setApplicationDisplayName("D") the display name stays "D" while the probe
    // name is set, so "D" is returned. If no display name was set, it follows the probe and an
    // empty string comes back.
    return display == QLatin1String("probe-name") ? QString() : display;
}

// The title Qt hands the window manager for a window: its caption followed by " — " and the
// explicit display name, unless the caption already ends with it.
QString titleShownByWindowManager(QWidget *w)
{
    // A widget has a window handle only once it has been created (here, after show). Before that,
    // its own title is used.
    const QString title = w->windowHandle() ? w->windowHandle()->title() : w->windowTitle();
    const QString display = explicitDisplayName();
    if (display.isEmpty() || title.endsWith(display))
        return title;
    // With an explicit display name "D", "Реализация" becomes "Реализация — D", an empty title
    // becomes "D", and a title already ending in "D" is kept as is.
    return title.isEmpty() ? display : title + QStringLiteral(" \u2014 ") + display;
}

// Path of a built program under the folder named by LIRVENA_BIN_DIR.
QString binary(const char *name)
{
    return qEnvironmentVariable("LIRVENA_BIN_DIR") + u'/' + QString::fromLatin1(name);
}

} // namespace

// Every test gets a fresh recording prompter and a fresh temporary data folder from init(). Many
// tests create AppWindows on that folder, which sets the globals (FZastav, DMN, FReport and the
// windows) that the checks use.
class TestApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and every data row. Messages go to the scripted prompter,
    // which records them in `shown` and answers questions from `answers`.
    void init()
    {
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
        // emplace replaces any earlier folder with a new one; isValid is false if it could not be
        // created.
        QVERIFY(m_dir.emplace().isValid());
    }
    void cleanup()
    {
        // The prompter is uninstalled before init() replaces and frees it, so the global never
        // points at a freed object. Resetting the folder deletes it with everything the test
        // wrote.
        Prompter::install(nullptr);
        m_dir.reset();
    }

    // The window names must come out in exactly this order, one entry per window. The archive
    // command is then checked in the Operations menu, and the state of the datasets and messages
    // just after start-up.
    void windowsCreatedOnceInOrder()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        const QStringList expected = {
            "FZastav", "FCheckers", "FInsertMatSklad", "FPrihInMatSklad", "FMatSklad",
            "FSprKlient", "FSprInsEdit", "FProgress", "FOptions", "FSprFirm",
            "FMatSkladPrihCard", "FMatSkladRasxCard", "FGurPrih", "FGurRasx", "FSPO",
            "FSprGroup", "FProSledMes", "FViewTree", "FStructure", "FReal", "FProbGrand",
            "FArxMonths"};
        QStringList names;
        for (const auto &w : windows.windows())
            names << w.name;
        QCOMPARE(names, expected);
        QCOMPARE(windows.window("FSprKlient")->windowTitle(),
                 QStringLiteral("Справочник получателей"));
        QCOMPARE(windows.window("FReal")->windowTitle(), QStringLiteral("Реализация"));
        // "Операции" → "Архив месяцев" opens the closed months, after the month close.
        QAction *archive = FZastav->action(TFZastav::Command::ClosedMonths);
        QCOMPARE(archive->text(), QStringLiteral("Архив месяцев"));
        auto *menu = qobject_cast<QMenu *>(archive->parent());
        QVERIFY(menu);
        const QList<QAction *> operations = menu->actions();
        QCOMPARE(operations.indexOf(archive),
                 operations.indexOf(FZastav->action(TFZastav::Command::MonthClose)) + 1);
        archive->trigger();
        QVERIFY(windows.window("FArxMonths")->isVisible());
        QCOMPARE(windows.window("FArxMonths")->windowTitle(), QStringLiteral("Архив месяцев"));
        windows.window("FArxMonths")->close();
        // After start-up the connection is open and the Firm table is read, but ADOT_Mat is not,
        // and no message was shown.
        QVERIFY(DMN && DMN->isConnected());
        QVERIFY(DMN->ADOTFirm->isOpen());
        QVERIFY(!DMN->ADOT_Mat->isOpen());
        QVERIFY(m_prompter->shown.empty());
    }

    // An archive window left open lists the month closed meanwhile, without being chosen again.
    void archiveFollowsMonthClose()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        auto *archive = qobject_cast<TFArxMonths *>(windows.window("FArxMonths"));
        QVERIFY(archive);
        FZastav->action(TFZastav::Command::ClosedMonths)->trigger();
        QCOMPARE(archive->monthsGrid()->model()->rowCount(), 0);
        // The single scripted answer, yes, goes to the question the month close asks. The open
        // archive window then has one row, and month 1 is current.
        m_prompter->answers = {true};
        FZastav->action(TFZastav::Command::MonthClose)->trigger();
        QCOMPARE(archive->monthsGrid()->model()->rowCount(), 1);
        QCOMPARE(archive->shownMonth(), 1);
    }

    // The program's report module holds every report: those the command line produces by
    // name, and those only a window launches (the summary from the main window's command).
    void everyReportRegistered()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        QVERIFY(FReport);
        // The names are sorted. RCopyCheck, RNaklad and RGrandManey are missing from the list yet
        // are shown below, because only windows or the main window's command launch them.
        QCOMPARE(FReport->reportNames(),
                 (QStringList{"RAnalizRent", "RChart", "RGurPrih", "RGurRasx", "ROborot",
                              "RVedGrand", "RVedLinePV", "RVedPV"}));
        QStringList shown;
        FReport->setShowHook([&shown](Report &report) { shown << report.name(); });
        // The sale window prints the document it holds; the goods window its list.
        FReal->show();
        FReport->OnRCopyCheck(1, QDate(2026, 3, 1));
        FReport->OnRNaklad(1, QDate(2026, 3, 1));
        FReal->close();
        FZastav->action(TFZastav::Command::Summary)->trigger();
        FMatSklad->show();
        FReport->OnROborot();
        FReport->OnRVedLinePV();
        FReport->OnRChart(QDate(2026, 3, 1), QDate(2026, 3, 31));
        // No message was shown, and the reports appear in the order they were launched.
        QCOMPARE(m_prompter->texts(), QStringList());
        QCOMPARE(shown, (QStringList{"RCopyCheck", "RNaklad", "RGrandManey", "ROborot",
                                     "RVedLinePV", "RChart"}));
    }

    // What a killed backup or restore left in the data directory goes when the program starts.
    void startRemovesLeftovers()
    {
        // /bin/true is started and waited for, which yields the pid of a process known to have
        // ended. The leftover names below carry that pid.
        makeDatabase(m_dir->path());
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"), {});
        QVERIFY(ended.waitForStarted());
        const QString pid = QString::number(ended.processId());
        QVERIFY(ended.waitForFinished());
        const QString stage =
            m_dir->filePath(QStringLiteral(".Lirvena-restore-%1-Zz9yY8").arg(pid));
        const QString snapshot =
            m_dir->filePath(QStringLiteral(".Lirvena-snapshot-%1-a1B2c3").arg(pid));
        // The restore stage is a folder holding a nested file and the snapshot is a plain file;
        // both, including the non-empty folder, must be gone after start-up.
        QVERIFY(QDir().mkpath(stage + QStringLiteral("/sub")));
        for (const QString &path : {stage + QStringLiteral("/sub/Lirvena.mde"), snapshot}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("left over");
        }
        AppWindows windows(m_dir->path());
        QVERIFY(!QFileInfo::exists(stage));
        QVERIFY(!QFileInfo::exists(snapshot));
        QVERIFY(DMN && DMN->isConnected());
    }

    void statusAndCaption_data()
    {
        QTest::addColumn<QString>("firm");
        QTest::addColumn<QString>("caption");
        QTest::newRow("name") << "Ромашка" << "\"ВЕРДИНА\" - Сетевой маркетинг (Ромашка)";
        QTest::newRow("apostrophe")
            << "O'Brien & Co" << "\"ВЕРДИНА\" - Сетевой маркетинг (O'Brien & Co)";
        // An empty firm name still yields the parentheses, with nothing inside.
        QTest::newRow("empty") << "" << "\"ВЕРДИНА\" - Сетевой маркетинг ()";
    }
    void statusAndCaption()
    {
        QFETCH(QString, firm);
        QFETCH(QString, caption);
        makeDatabase(m_dir->path(), firm);
        AppWindows windows(m_dir->path());
        QCOMPARE(FZastav->statusText(), QStringLiteral("Путь к базе данных: ")
                                            + QDir(m_dir->path()).filePath("Lirvena.mde"));
        // Until the window is shown, the caption stays as designed; the firm name is applied on
        // show.
        QCOMPARE(FZastav->windowTitle(), TFZastav::designCaption());
        FZastav->show();
        QCOMPARE(FZastav->windowTitle(), caption);

        // A name saved in the organisation window shows in the caption at once; one typed
        // and dropped with Esc does not.
        FSprFirm->show();
        // Esc throws away the typed name, so the caption is unchanged. BitBtn1Click saves it, and
        // the main caption updates at once without the main window being shown again.
        FSprFirm->edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        QTest::keyClick(FSprFirm, Qt::Key_Escape);
        QCOMPARE(FZastav->windowTitle(), caption);
        FSprFirm->show();
        FSprFirm->edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        FSprFirm->BitBtn1Click();
        QCOMPARE(FZastav->windowTitle(), QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг (Лютик)"));
    }

    // A right click on the organisation window's background opens the main window's about
    // menu; a right click in a box keeps the box's own menu.
    void organisationWindowOpensAboutMenu()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        FSprFirm->show();
        QStringList opened;
        // The timer is queued before the event is sent. If the menu runs its own event loop, the
        // callback runs inside it; otherwise processEvents runs it. Either way it records the
        // items of every visible menu and closes them.
        const auto rightClick = [&](QWidget *at) {
            QTimer::singleShot(0, this, [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible()) {
                        for (QAction *a : menu->actions())
                            opened << a->text();
                        menu->close();
                    }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    at->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(at, &event);
            QApplication::processEvents();
        };
        rightClick(FSprFirm);
        // The background gives exactly one item, the same as the first item of the main window's
        // about menu.
        QCOMPARE(opened, QStringList{QStringLiteral("О программе")});
        QCOMPARE(FZastav->aboutMenu()->actions().first()->text(), QStringLiteral("О программе"));
        opened.clear();
        // Inside the line edit, its own non-empty menu appears, without the about item.
        rightClick(FSprFirm->edit(QStringLiteral("Name")));
        QVERIFY(!opened.isEmpty());
        QVERIFY(!opened.contains(QStringLiteral("О программе")));
    }

    // A menu whose item opened a dialog leaves its button plain once the pointer is elsewhere;
    // a button still under the pointer keeps its hover.
    void menuButtonPlainAfterItsMenu_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("pointerStays");
        QTest::newRow("saving, pointer away") << "Сохранение" << false;
        QTest::newRow("operations, pointer away") << "Операции" << false;
        QTest::newRow("about, pointer stays") << "О программе" << true;
    }
    void menuButtonPlainAfterItsMenu()
    {
        QFETCH(QString, caption);
        QFETCH(bool, pointerStays);
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        QVERIFY(QTest::qWaitForWindowExposed(FZastav));
        QToolButton *b = FZastav->button(caption);
        QVERIFY(b && b->menu());
        const QPoint on = b->mapToGlobal(b->rect().center());
        // 300 px below the button's centre is taken as outside the button.
        QCursor::setPos(pointerStays ? on : on + QPoint(0, 300));
        // Set by hand, as a hover would set it, so the test can see whether closing the menu
        // clears it.
        b->setAttribute(Qt::WA_UnderMouse, true);
        b->menu()->popup(on);
        QTRY_VERIFY(b->menu()->isVisible());
        b->menu()->hide();
        // A short wait lets the events of the menu's closing be handled before the hover flag is
        // read.
        QTest::qWait(20);
        QCOMPARE(b->underMouse(), pointerStays);
    }

    // setupApplication must set no display name, so Qt adds nothing to captions. Every window's
    // title is then non-empty and equal to its own windowTitle. The known ones must match exactly,
    // and no other window may carry the program's name "ВЕРДИНА".
    void captionIsTheWindowsOwn()
    {
        AppSetup::setupApplication();
        QCOMPARE(explicitDisplayName(), QString());
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        const QHash<QString, QString> known = {
            {"FZastav", "\"ВЕРДИНА\" - Сетевой маркетинг (Ромашка)"},
            {"FSprKlient", "Справочник получателей"},
            {"FSprInsEdit", "Карточка клиента"},
            {"FCheckers", "Проверка данных"},
            {"FViewTree", "Отображение дерева"},
            {"FProgress", "Ход операции"},
        };
        for (const auto &w : windows.windows()) {
            w.widget->show();
            const QString shown = titleShownByWindowManager(w.widget);
            QVERIFY2(!shown.isEmpty(), qPrintable(w.name));
            QCOMPARE(shown, w.widget->windowTitle());
            if (known.contains(w.name))
                QCOMPARE(shown, known.value(w.name));
            else
                QVERIFY2(!shown.contains(QStringLiteral("ВЕРДИНА")), qPrintable(shown));
        }
    }

    // The main window has no transient parent. Every other window keeps its window type when
    // shown, is top-level, and gets the main window's handle as its transient parent.
    void windowsStayAboveMainWindow()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        QVERIFY(FZastav->windowHandle());
        QCOMPARE(FZastav->windowHandle()->transientParent(), nullptr);
        for (const auto &w : windows.windows()) {
            if (w.widget == FZastav)
                continue;
            const Qt::WindowType type = w.widget->windowType();
            w.widget->show();
            QVERIFY2(w.widget->isWindow(), qPrintable(w.name));
            QCOMPARE(w.widget->windowType(), type);
            QVERIFY2(w.widget->windowHandle(), qPrintable(w.name));
            // The window manager is told the main window owns it (WM_TRANSIENT_FOR on X11).
            QVERIFY2(w.widget->windowHandle()->transientParent() == FZastav->windowHandle(),
                     qPrintable(w.name));
            w.widget->close();
        }
    }

    // Without a database file, start-up reports it in the status line, opens nothing, shows no
    // message and creates no file; the caption keeps its design text.
    void missingDatabase()
    {
        AppWindows windows(m_dir->path());
        QCOMPARE(FZastav->statusText(), QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
        QVERIFY(!DMN->isConnected());
        QVERIFY(!DMN->ADOTSprKlient->isOpen());
        QVERIFY(!QFile::exists(m_dir->filePath("Lirvena.mde")));
        FZastav->show();
        QCOMPARE(FZastav->windowTitle(), TFZastav::designCaption());
        QVERIFY(m_prompter->shown.empty());
    }

    // Where the program's folder is not the user's to write (read-only, or the folder the
    // package installs into), the first start makes an empty database in the user's data
    // folder and says so; the next start opens it without a word. A folder the user may
    // write, or one named by --data-dir, without a database is "not found" as always.
    void dataDirectoryOfTheStart_data()
    {
        QTest::addColumn<QString>("programFolder"); // readonly, installed or writable
        QTest::addColumn<bool>("namedByArgument");
        QTest::addColumn<bool>("madeInUserFolder");
        QTest::newRow("read-only program folder") << "readonly" << false << true;
        QTest::newRow("installed program folder") << "installed" << false << true;
        QTest::newRow("writable program folder") << "writable" << false << false;
        QTest::newRow("--data-dir, installed") << "installed" << true << false;
    }
    // HOME points at a temporary folder and XDG_DATA_HOME is unset, so the user data folder is
    // expected at ~/.local/share/lirvena inside it. The scope guard restores all three variables;
    // LIRVENA_DATA_DIR is put back only if it was set before.
    void dataDirectoryOfTheStart()
    {
        QFETCH(QString, programFolder);
        QFETCH(bool, namedByArgument);
        QFETCH(bool, madeInUserFolder);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        const QByteArray oldNamed = qgetenv("LIRVENA_DATA_DIR");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("LIRVENA_DATA_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            oldXdg.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldXdg);
            if (!oldNamed.isNull())
                qputenv("LIRVENA_DATA_DIR", oldNamed);
        });
        const QString program = m_dir->filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(program));
        const QString named = m_dir->filePath(QStringLiteral("named"));
        QVERIFY(QDir().mkpath(named));
        // The original permissions are restored when the scope ends, so the temporary folder can
        // be deleted. If the folder stays writable after dropping write permission (as for a user
        // who writes anywhere), the row is skipped.
        const auto writable = QFile::permissions(program);
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(program, writable); });
        if (programFolder == QLatin1String("readonly")) {
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
            if (QFileInfo(program).isWritable())
                QSKIP("this user writes into read-only folders");
        }
        QStringList args = {QStringLiteral("lirvena")};
        if (namedByArgument)
            args << QStringLiteral("--data-dir") << named;
        // In the "installed" row, the program folder itself is passed as the install folder; in
        // the other rows, the real install constant, which is a different folder.
        const QString installed = programFolder == QLatin1String("installed")
                                      ? program
                                      : QString::fromLatin1(DataLocation::InstalledBinDir);
        const DataLocation::Choice choice =
            AppSetup::chooseDataDirectory(args, program, installed);
        const QString userFolder = home.filePath(QStringLiteral(".local/share/lirvena"));
        const QString expected =
            namedByArgument ? named : (madeInUserFolder ? userFolder : program);
        QCOMPARE(choice.path, expected);
        QCOMPARE(choice.userFolder, madeInUserFolder);

        // Two starts in a row: makeMissingDatabase returns true only on the first start of a
        // user-folder case, and the second start finds the file it made.
        for (int start = 0; start < 2; ++start) {
            m_prompter->shown.clear();
            QCOMPARE(AppSetup::makeMissingDatabase(choice), madeInUserFolder && start == 0);
            AppWindows windows(choice.path);
            const QString mde = QDir(choice.path).filePath(QStringLiteral("Lirvena.mde"));
            // In the "not found" cases, no database, no message and not even the user folder may
            // appear.
            if (!madeInUserFolder) {
                QCOMPARE(FZastav->statusText(), QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
                QVERIFY(!QFile::exists(mde));
                QVERIFY(m_prompter->shown.empty());
                QVERIFY(!QFile::exists(userFolder));
                continue;
            }
            QVERIFY(DMN->isConnected());
            QCOMPARE(FZastav->statusText(), QStringLiteral("Путь к базе данных: ") + mde);
            // An empty database: the settings and the organisation, no client, no goods.
            QCOMPARE(DMN->db().scalar(QStringLiteral("SELECT COUNT(*) FROM Config")).toInt(), 1);
            QCOMPARE(DMN->db().scalar(QStringLiteral("SELECT COUNT(*) FROM SprKlient")).toInt(),
                     0);
            QCOMPARE(DMN->db().scalar(QStringLiteral("SELECT COUNT(*) FROM MatSklad")).toInt(), 0);
            // The first start shows one Information message, createdText(mde), which names the
            // database's path.
            if (start == 0) {
                QCOMPARE(m_prompter->shown.size(), size_t(1));
                QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Information);
                QCOMPARE(m_prompter->shown[0].text, AppSetup::createdText(mde));
                QVERIFY(m_prompter->shown[0].text.contains(mde));
            } else {
                QVERIFY(m_prompter->shown.empty());
            }
        }
    }

    // "Сжать данные" starts the kondens beside the program, else the installed one.
    void kondensFound_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        // A kondens beside the program wins. With only the installed one, libexec is chosen. With
        // neither, the path beside the program is still returned.
        QTest::addColumn<QString>("expected"); // folder of the kondens started
        QTest::newRow("both") << true << true << "bin";
        QTest::newRow("installed only") << false << true << "libexec";
        QTest::newRow("neither") << false << false << "bin";
    }
    void kondensFound()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        for (const char *folder : {"bin", "libexec"}) {
            QVERIFY(QDir().mkpath(m_dir->filePath(QLatin1String(folder))));
            // folder is a const char*, so it is compared through string_view; == on the bare
            // pointers would compare addresses.
            if ((beside && folder == std::string_view("bin"))
                || (installed && folder == std::string_view("libexec"))) {
                QFile f(m_dir->filePath(QLatin1String(folder) + QStringLiteral("/kondens")));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.setPermissions(f.permissions() | QFile::ExeOwner);
            }
        }
        QCOMPARE(DataLocation::kondensProgram(m_dir->filePath(QStringLiteral("bin")),
                                              m_dir->filePath(QStringLiteral("libexec"))),
                 m_dir->filePath(expected + QStringLiteral("/kondens")));
    }

    void damagedOrForeignDatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray noise(8192, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise") << noise;
        QTest::newRow("text file") << QByteArray("Это не база данных\r\n").repeated(300);
        // A text header followed by filler bytes in place of a valid first page.
        QByteArray header("SQLite format 3");
        header.append('\0');
        header.append(QByteArray(4080, '\x7f'));
        QTest::newRow("broken header") << header;
        // A sound SQLite database of another program.
        QTemporaryDir other;
        {
            Database db;
            db.open(other.filePath("other.db"), Database::Mode::CreateNew);
            // DELETE journal mode keeps all the data in the one file read below, with no -wal file
            // beside it. The inner scope closes the database before the file is read.
            db.exec("PRAGMA journal_mode=DELETE");
            db.exec("CREATE TABLE Contacts (Name TEXT)");
            db.exec("INSERT INTO Contacts VALUES ('Анна')");
        }
        QFile foreign(other.filePath("other.db"));
        QVERIFY(foreign.open(QIODevice::ReadOnly));
        QTest::newRow("another program's database") << foreign.readAll();
    }
    // Each content gives exactly one Error message, no usable client directory, an unwritten
    // status line, and every window still created. After AppWindows is destroyed, the file's bytes
    // must be unchanged and no -wal file created.
    void damagedOrForeignDatabase()
    {
        QFETCH(QByteArray, content);
        const QString path = m_dir->filePath("Lirvena.mde");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QByteArray before = fileHash(path);
        {
            AppWindows windows(m_dir->path());
            QCOMPARE(m_prompter->shown.size(), size_t(1));
            QCOMPARE(m_prompter->shown[0].kind, Prompter::Kind::Error);
            QVERIFY(!m_prompter->shown[0].text.isEmpty());
            QVERIFY(!DMN->isConnected() || !DMN->ADOTSprKlient->isOpen());
            QCOMPARE(FZastav->statusText(), QString()); // the status line is not written
            QVERIFY(windows.window("FReal")); // the other windows are still created
        }
        QCOMPARE(fileHash(path), before);
        QVERIFY(!QFile::exists(path + "-wal"));
    }

    void missingTableOrColumn_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("table") << "DROP TABLE RasxSklad" << "RasxSklad";
        QTest::newRow("column") << "ALTER TABLE MatSklad DROP COLUMN Ves" << "Ves";
    }
    void missingTableOrColumn()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        makeDatabase(m_dir->path());
        {
            // Opened in its own scope, so the change is written and the connection closed before
            // AppWindows opens the file.
            Database db;
            db.open(m_dir->filePath("Lirvena.mde"));
            db.exec(sql);
        }
        AppWindows windows(m_dir->path());
        QCOMPARE(m_prompter->shown.size(), size_t(1));
        QVERIFY2(m_prompter->shown[0].text.contains(expected),
                 qPrintable(m_prompter->shown[0].text));
        // Opened, or checked and waiting for its first use, before the failing one.
        QVERIFY(DMN->ADOTSprKlient->isOpen() || DMN->isDeferred(DMN->ADOTSprKlient));
        // The ones after it stay closed, and are not read later either.
        QVERIFY(!DMN->ADOTFirm->isOpen() && !DMN->isDeferred(DMN->ADOTFirm));
        QCOMPARE(FZastav->statusText(), QString());
    }

    // Answering no keeps the main window open and writes neither ini file. Answering yes closes it
    // and writes fcong.ini.
    void exitQuestionNoSavesNothing()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        m_prompter->answers = {false};
        FZastav->close();
        QVERIFY(FZastav->isVisible());
        QCOMPARE(m_prompter->texts(), QStringList{"Вы хотите выйти из программы ?"});
        QVERIFY(!QFile::exists(m_dir->filePath("fcong.ini")));
        QVERIFY(!QFile::exists(m_dir->filePath("BazaGrid.ini")));

        m_prompter->answers = {true};
        FZastav->close();
        QVERIFY(!FZastav->isVisible());
        QVERIFY(QFile::exists(m_dir->filePath("fcong.ini")));
    }

    // States are stored as strings: "2" for a maximised window and "1" for one shown normally.
    // When read back, the main window always starts normal, FReal's "2" maximises it, and the
    // values "7" and "abc" leave those windows in their design state.
    void windowStatesRoundTrip()
    {
        makeDatabase(m_dir->path());
        {
            AppWindows windows(m_dir->path());
            FZastav->show();
            windows.window("FMatSklad")->showMaximized();
            windows.window("FSprKlient")->show();
            FZastav->FormClose();
        }
        QSettings ini(m_dir->filePath("fcong.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("fcong/FMatSklad").toString(), QStringLiteral("2"));
        QCOMPARE(ini.value("fcong/FSprKlient").toString(), QStringLiteral("1"));
        QCOMPARE(ini.value("fcong/FZastav").toString(), QStringLiteral("1"));
        ini.setValue("fcong/FZastav", "2");     // the main window must start normal anyway
        ini.setValue("fcong/FReal", "2");
        ini.setValue("fcong/FGurPrih", "7");    // garbage leaves the design state
        ini.setValue("fcong/FGurRasx", "abc");
        ini.sync();

        AppWindows windows(m_dir->path());
        FZastav->show();
        QVERIFY(windows.window("FMatSklad")->windowState() & Qt::WindowMaximized);
        QVERIFY(windows.window("FReal")->windowState() & Qt::WindowMaximized);
        QVERIFY(!(windows.window("FSprKlient")->windowState() & Qt::WindowMaximized));
        QVERIFY(!(windows.window("FGurPrih")->windowState() & Qt::WindowMaximized));
        QVERIFY(!(windows.window("FGurRasx")->windowState() & Qt::WindowMaximized));
        QCOMPARE(FZastav->windowState(), Qt::WindowNoState);
    }

    // A minimised window does not overwrite the state it had, so FSprGroup keeps its "2".
    // FCheckers, never shown, is written as "1".
    void minimisedWindowKeepsEarlierEntry()
    {
        makeDatabase(m_dir->path());
        {
            QSettings ini(m_dir->filePath("fcong.ini"), QSettings::IniFormat);
            ini.setValue("fcong/FSprGroup", "2");
        }
        AppWindows windows(m_dir->path());
        FZastav->show();
        QWidget *w = windows.window("FSprGroup");
        w->show();
        w->setWindowState(Qt::WindowMinimized);
        FZastav->FormClose();
        QSettings ini(m_dir->filePath("fcong.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("fcong/FSprGroup").toString(), QStringLiteral("2"));
        QCOMPARE(ini.value("fcong/FCheckers").toString(), QStringLiteral("1"));
    }

    // Only a whole number is taken as the row height; an absent entry, a word or a fraction all
    // fall back to 15.
    void rowHeight_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QString() << 15;
        QTest::newRow("number") << "22" << 22;
        QTest::newRow("garbage") << "высокий" << 15;
        QTest::newRow("fraction") << "17.5" << 15;
    }
    void rowHeight()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        const QString path = m_dir->filePath("BazaGrid.ini");
        // A null string means no file is written at all, unlike an empty value.
        if (!stored.isNull()) {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue("Grid/Row", stored);
        }
        QCOMPARE(LayoutSettings::readRowHeight(path), expected);
    }

    // Unparsable bytes in both ini files must leave the defaults: a normal main window, an
    // unmaximised FMatSklad and a row height of 15.
    void unreadableIniKeepsDefaults()
    {
        makeDatabase(m_dir->path());
        QFile f(m_dir->filePath("fcong.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02[[[fcong\n=====\n\xff\xfe garbage");
        f.close();
        QFile g(m_dir->filePath("BazaGrid.ini"));
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("[Grid\nRow=\xff\n");
        g.close();
        AppWindows windows(m_dir->path());
        FZastav->show();
        QCOMPARE(FZastav->windowState(), Qt::WindowNoState);
        QVERIFY(!(windows.window("FMatSklad")->windowState() & Qt::WindowMaximized));
        QCOMPARE(LayoutSettings::readRowHeight(m_dir->filePath("BazaGrid.ini")), 15);
    }

    // First start: the goods are read and the layout is changed (column 0 width 333, logical
    // column 3 moved to visual position 1, rows 21 high, sorted on column 0 with ascending false).
    // Second start: the goods stay unread, and closing must not overwrite that layout. Third
    // start: the layout returns once the rows are read.
    void goodsGridLayoutRoundTrip()
    {
        makeDatabase(m_dir->path());
        const std::vector<GridColumn> columns = {
            {"NameSklad", "Наименование", 200}, {"OstKolVo", "Остатки на 1-е|Кол-во", 70},
            {"OstSum", "Остатки на 1-е|Сумма", 70}, {"NewKolOstEnd", "Остаток|Кол-во", 70}};
        {
            AppWindows windows(m_dir->path());
            DBGrid grid;
            grid.setDataset(DMN->ADOTMatSklad, columns);
            FZastav->setGoodsGrid(&grid);
            FZastav->show();
            DMN->ensureLoaded({DMN->ADOTMatSklad}); // as the stock window does
            QCOMPARE(grid.rowHeight(), 15);
            grid.horizontalHeader()->resizeSection(0, 333);
            grid.horizontalHeader()->moveSection(3, 1);
            grid.setRowHeight(21);
            grid.sortByColumn(0, false);
            FZastav->FormClose();
        }
        // Closed without the goods ever read: the file keeps what it holds.
        {
            AppWindows windows(m_dir->path());
            DBGrid grid;
            grid.setDataset(DMN->ADOTMatSklad, columns);
            FZastav->setGoodsGrid(&grid);
            FZastav->show();
            QVERIFY(DMN->isDeferred(DMN->ADOTMatSklad));
            FZastav->FormClose();
        }
        AppWindows windows(m_dir->path());
        DBGrid grid;
        grid.setDataset(DMN->ADOTMatSklad, columns);
        FZastav->setGoodsGrid(&grid);
        FZastav->show();
        // The layout, with its sort, comes with the goods' rows.
        DMN->ensureLoaded({DMN->ADOTMatSklad});
        QCOMPARE(grid.horizontalHeader()->sectionSize(0), 333);
        QCOMPARE(grid.horizontalHeader()->visualIndex(3), 1);
        QCOMPARE(grid.rowHeight(), 21);
        // Column 0 is NameSklad, so the restored sort is on that field, descending, with the
        // header's marker on section 0.
        QCOMPARE(DMN->ADOTMatSklad->sortField(), QStringLiteral("NameSklad"));
        QVERIFY(!DMN->ADOTMatSklad->sortAscending());
        QCOMPARE(grid.gridHeader()->sortMarkerSection(), 0);
    }

    // The main window comes up with the large lists unread; each window reads what it shows
    // when it is first shown, and while rows are read a line says what is read.
    void windowsReadTheirRowsWhenFirstShown()
    {
        // Two clients (Петров under Иванов), one receipt and one issue for the single goods row,
        // so each window below has rows to read.
        makeDatabase(m_dir->path());
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("Lirvena.mde"));
        {
            Database db;
            db.open(path);
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                                   "VALUES (1, 'Иванов', 0), (2, 'Петров', 1)"));
            db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, NoDoc, "
                                   "Date) VALUES (1, 20000, 40000, 80000, 1, '2026-03-01')"));
            db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, IDKlient, Kol, Price, "
                                   "Sum, PV, NoDoc, Date) VALUES (1, 2, 10000, 50000, 50000, 0, "
                                   "1, '2026-03-02')"));
        }
        AppWindows windows(m_dir->path());
        DMN->setBusyRows(0); // every read announced, so that the line is seen at this size
        QStringList seen;
        // At each progress signal, records the loading line's text, or "not shown" if it is hidden
        // at that moment.
        connect(DMN, &TDMN::loadProgress, this, [&] {
            LoadingLine *line = windows.loadingLine();
            seen << (line->isVisible() ? line->text() : QStringLiteral("not shown"));
        });
        FZastav->show();
        QCOMPARE(FZastav->statusText(), QStringLiteral("Путь к базе данных: ") + path);
        const std::vector<Dataset *> large = {DMN->ADOTSprKlient, DMN->ADOTMatSklad,
                                              DMN->ADOTPrihSklad, DMN->ADOTRasxSklad,
                                              DMN->ADOQSumPrih, DMN->ADOQSumRasx};
        // After show, none of the six large datasets is open and no read was announced.
        for (Dataset *ds : large)
            QVERIFY2(!ds->isOpen(), qPrintable(ds->name()));
        QVERIFY(seen.isEmpty());

        const auto cell = [](DBGrid *grid, int row, const char *field) {
            return grid->model()
                ->index(row, grid->columnOfField(QString::fromLatin1(field)))
                .data()
                .toString();
        };
        FZastav->button(QStringLiteral("Склад"))->click();
        // Opening the stock window reads its rows and shows the announcement; the issues and
        // clients stay closed until their windows are shown.
        QCOMPARE(FMatSklad->grid()->model()->rowCount(), 1);
        QCOMPARE(cell(FMatSklad->grid(), 0, "NewKolOstEnd"), QStringLiteral("2,00"));
        QVERIFY(seen.contains(QStringLiteral("Чтение данных: товары на складе…")));
        QVERIFY(!windows.loadingLine()->isVisible());
        QVERIFY(!DMN->ADOTRasxSklad->isOpen() && !DMN->ADOTSprKlient->isOpen());

        FGurRasx->show();
        QCOMPARE(FGurRasx->grid()->model()->rowCount(), 1);
        // The issue row shows names looked up from its ids: client 2 is Петров and goods row 1 is
        // Мыло.
        QCOMPARE(cell(FGurRasx->grid(), 0, "NewNameKlient"), QStringLiteral("Петров"));
        QCOMPARE(cell(FGurRasx->grid(), 0, "NewNameMatSklad"), QStringLiteral("Мыло"));
        FGurPrih->show();
        QCOMPARE(FGurPrih->grid()->model()->rowCount(), 1);
        FZastav->button(QStringLiteral("Клиенты"))->click();
        QCOMPARE(FSprKlient->grid()->model()->rowCount(), 2);
        for (Dataset *ds : large)
            QVERIFY2(ds->isOpen(), qPrintable(ds->name()));
        QVERIFY2(!seen.contains(QStringLiteral("not shown")), qPrintable(seen.join(u'|')));
        QVERIFY(seen.contains(QStringLiteral("Чтение данных: журнал расхода…")));
        QVERIFY(!windows.loadingLine()->isVisible());
        // Nothing is read twice: shown again, the windows announce no read.
        seen.clear();
        FZastav->button(QStringLiteral("Склад"))->click();
        FGurRasx->hide();
        FGurRasx->show();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u'|')));
    }

    // Each step waits for what the copies do (the lock file naming its holder, a copy
    // ending), never for a time: the limits below only end a hang.
    void singleCopyGuardWithRealProcesses()
    {
        // The lock file's path is given through the environment, and each copy runs on the
        // offscreen platform with the same data folder.
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString lock = data.filePath("guard.lock");
        env.insert("LIRVENA_LOCK_FILE", lock);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QStringList args = {"--data-dir", data.path()};
        // The process the lock file names, 0 while there is none.
        const auto holder = [&lock] {
            QLockFile file(lock);
            qint64 pid = 0;
            // getLockInfo fails while no lock file exists, and then 0 is returned.
            return file.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
        };

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(binary("lirvena"), args);
        QVERIFY(first.waitForStarted());
        // Waits until the first copy has written its own pid into the lock, that is, until it
        // holds the guard.
        QTRY_COMPARE_WITH_TIMEOUT(holder(), first.processId(), 60000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(binary("lirvena"), args);
        // The second copy must end by itself with code 0 and print nothing, while the first keeps
        // running and keeps the lock. Neither ini file exists, because the second copy wrote none
        // and the first has not closed.
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().isEmpty());
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(holder(), first.processId());
        QVERIFY(!QFile::exists(data.filePath("fcong.ini")));
        QVERIFY(!QFile::exists(data.filePath("BazaGrid.ini")));

        // A copy that crashed does not block the next start: the next copy takes the lock
        // over and goes on running.
        first.kill();
        QVERIFY(first.waitForFinished(60000));
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(binary("lirvena"), args);
        QVERIFY(third.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(holder(), third.processId(), 60000);
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(60000));
    }

    // The caption shows the organisation as the database holds it whenever the main window
    // is shown again or comes back to the front, after lirvena-cli firm changed it.
    void captionFollowsTheDatabase()
    {
        makeDatabase(m_dir->path());
        AppWindows windows(m_dir->path());
        FZastav->show();
        // Writes the name through a second connection, as the command-line program does.
        const auto rename = [&](const QString &name) {
            Database cli;
            cli.open(QDir(m_dir->path()).filePath(QStringLiteral("Lirvena.mde")));
            OneRow::write(cli, QStringLiteral("Firm"), {QStringLiteral("Name=") + name});
        };
        rename(QStringLiteral("Лютик"));
        FZastav->hide();
        FZastav->show();
        QCOMPARE(FZastav->windowTitle(),
                 QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг (Лютик)"));
        // The user goes to another window, and lirvena-cli is run meanwhile.
        FSprKlient->show();
        FSprKlient->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FSprKlient));
        rename(QStringLiteral("Одуванчик"));
        FZastav->activateWindow();
        // QTRY_COMPARE keeps polling, because the activation reaches the window through events.
        QTRY_COMPARE(FZastav->windowTitle(),
                     QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг (Одуванчик)"));
        // Documents print the name as it is now, too.
        QCOMPARE(DMN->firmName(), QStringLiteral("Одуванчик"));
    }

    // The calculation started from the menu uses the percentages as they are stored when it
    // starts, after lirvena-cli settings changed them.
    void grandUsesTheSettingsOfNow()
    {
        makeDatabase(m_dir->path());
        {
            Database db;
            db.open(QDir(m_dir->path()).filePath(QStringLiteral("Lirvena.mde")));
            db.exec(QStringLiteral("UPDATE Config SET Kval1Stav = 0, Kva2Stav = 0, "
                                   "ProcMain = 100000, ProcOf1Level = 0"));
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                                   "VALUES (1, 'А', 0)"));
            db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, IDKlient, Kol, Sum, PV, "
                                   "NoDoc, Date) VALUES (1, 1, 10000, 50000, 1000000, 1, "
                                   "'2026-03-02')"));
        }
        AppWindows windows(m_dir->path());
        // The sound is replaced by an empty function, so the run plays nothing.
        windows.grandRun()->setSoundPlayer([] {});
        Database cli;
        cli.open(QDir(m_dir->path()).filePath(QStringLiteral("Lirvena.mde")));
        // The percentage is written through a second connection after the windows were created;
        // the run must use this value.
        OneRow::write(cli, QStringLiteral("Config"), {QStringLiteral("ProcMain=20")});
        // trigger returns when the calculation has ended, so the checks below see its result.
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QVERIFY(m_prompter->shown.empty());
        // 20 % of a volume of 100.
        QCOMPARE(cli.scalar(QStringLiteral("SELECT PV FROM SprKlient")).toLongLong(),
                 Currency::fromInt(20).raw());
        // The directory, never shown, was left unread by the run; shown now, it has the points.
        QVERIFY(DMN->isDeferred(DMN->ADOTSprKlient));
        FZastav->button(QStringLiteral("Клиенты"))->click();
        QVERIFY(DMN->ADOTSprKlient->locate(QStringLiteral("IDKlient"), 1));
        QCOMPARE(DMN->ADOTSprKlient->currency(QStringLiteral("PV")), Currency::fromInt(20));
    }

    // Another window writes while the bonus calculation holds its transaction: a price typed
    // into the goods list, the settings window, the organisation window, a journal row
    // deleted. Each is refused with the busy message, so the books after are exactly the
    // calculation's: every client's points, or those of the clients done before the stop.
    void writesRefusedDuringGrand_data()
    {
        // Three kinds of write, each once with the calculation completing and once with it
        // stopped: six rows.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("stop");
        for (const char *edit : {"goods", "settings", "journal"}) {
            QTest::addRow("%s, completed", edit) << QString::fromLatin1(edit) << false;
            QTest::addRow("%s, stopped", edit) << QString::fromLatin1(edit) << true;
        }
    }
    void writesRefusedDuringGrand()
    {
        QFETCH(QString, edit);
        QFETCH(bool, stop);
        makeDatabase(m_dir->path());
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("Lirvena.mde"));
        QString points;
        {
            Database db;
            db.open(path);
            db.exec(QStringLiteral("UPDATE MatSklad SET PriceSklad = 50000"));
            db.exec(QStringLiteral("UPDATE Config SET Kval1Stav = 0, Kva2Stav = 0, "
                                   "ProcMain = 100000, ProcOf1Level = 50000"));
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient) "
                                   "VALUES (1, 'А', 0), (2, 'Б', 1), (3, 'В', 1), (4, 'Г', 3)"));
            db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, IDKlient, Kol, Sum, PV, "
                                   "NoDoc, Date) SELECT 1, IDKlient, 10000, 50000, "
                                   "IDKlient * 100000, 1, '2026-03-02' FROM SprKlient"));
            // What the calculation alone writes, on a copy.
            db.backupTo(m_dir->filePath(QStringLiteral("alone.mde")));
            Database alone;
            alone.open(m_dir->filePath(QStringLiteral("alone.mde")));
            GrandCalculation(alone).run();
            points = books(alone, stop ? 2 : 4);
        }
        AppWindows windows(m_dir->path());
        windows.grandRun()->setSoundPlayer([] {});
        windows.grandRun()->setYieldIntervalMs(0);
        // The goods and issues before the run are kept, to be compared with the state after it.
        const QString before = books(DMN->db(), 0);
        const QString settingsBefore =
            DMN->db().scalar(QStringLiteral("SELECT Kval1Stav FROM Config")).toString();
        FZastav->show();
        // The list typed into is on screen, as the user sees it.
        if (edit == QLatin1String("settings"))
            FOptions->show();
        else if (edit == QLatin1String("goods"))
            FMatSklad->show();
        else
            FGurRasx->show();
        QString busy;
        QStringList refusals;
        QString shownPrice;
        // Once 2 clients have been processed, and only once (busy still empty), the write is
        // queued from the event loop while the calculation holds its transaction; the busy message
        // is read at that moment.
        connect(FProgress, &TFProgress::advanced, this, [&](int processed) {
            if (processed != 2 || !busy.isEmpty())
                return;
            QTimer::singleShot(0, this, [&] {
                busy = LongOperation::busyMessage();
                if (edit == QLatin1String("goods")) {
                    // Typed into the stock window's grid.
                    DBGrid *grid = FMatSklad->grid();
                    const QModelIndex cell = grid->model()->index(
                        0, grid->columnOfField(QStringLiteral("PriceSklad")));
                    const QString stored = cell.data().toString();
                    // A refused setData records the model's last error. shownPrice records what
                    // the cell shows, with " instead of" and the stored text appended if the two
                    // differ.
                    if (!grid->model()->setData(cell, QStringLiteral("75"), Qt::EditRole))
                        refusals << grid->datasetModel()->lastError();
                    shownPrice = cell.data().toString();
                    if (shownPrice != stored)
                        shownPrice += QStringLiteral(" instead of ") + stored;
                } else if (edit == QLatin1String("settings")) {
                    // Closing the settings window and pressing the Settings and Organisation
                    // buttons each give a refusal, three in all, and neither window stays open.
                    FOptions->Kval1Stav->setValue(Currency::parseOrThrow(QStringLiteral("7")));
                    FOptions->close();
                    FZastav->button(QStringLiteral("Настройки"))->click();
                    FZastav->button(QStringLiteral("Организация"))->click();
                } else {
                    // Deleting a journal row throws LirvenaError, and its message is recorded.
                    try {
                        DMN->ADOTRasxSklad->first();
                        DMN->ADOTRasxSklad->remove();
                    } catch (const LirvenaError &e) {
                        refusals << e.message();
                    }
                }
                // Closing the progress window stops the run after these 2 clients.
                if (stop)
                    FProgress->close();
            });
        });
        FZastav->action(TFZastav::Command::Grand)->trigger();
        QVERIFY(busy.contains(QStringLiteral("расчет премиальных")));
        refusals << m_prompter->texts();
        // Every refusal carries exactly the busy message: three for the settings row, one for the
        // others.
        QCOMPARE(refusals, QStringList(edit == QLatin1String("settings") ? 3 : 1, busy));
        QVERIFY(!FOptions->isVisible());
        QVERIFY(!FSprFirm->isVisible());
        if (edit == QLatin1String("goods"))
            QVERIFY2(shownPrice.startsWith(u'5') && shownPrice.size() == 4,
                     qPrintable(shownPrice));
        QCOMPARE(windows.grandRun()->lastResult().processed, stop ? 2 : 4);
        Database after;
        after.open(path);
        // The file must pass the integrity check after the refused writes, whether the run ended
        // or was stopped.
        QCOMPARE(after.integrityCheck(), QStringLiteral("ok"));
        // The goods and issues are as before the run, and the clients' points are those of the run
        // on the copy.
        QCOMPARE(books(after, 0).section(u'#', 1), before.section(u'#', 1));
        QCOMPARE(books(after, 0).section(u'#', 0, 0), points.section(u'#', 0, 0));
        QCOMPARE(after.scalar(QStringLiteral("SELECT Kval1Stav FROM Config")).toString(),
                 settingsBefore);
    }

private:
    // Each client's points (those after the first `kept` read as 0, as a stopped pass
    // leaves them), then the goods' prices and the issues.
    static QString books(Database &db, int kept)
    {
        // Builds one string "id=PV/Grand" per client in id order, with 'n' for NULL. %1 appears
        // twice and both are filled by arg; when kept is 0, every client's PV is shown. The goods
        // give "id:price", the issues "count/total of Kol", and the three parts are joined by '#'
        // so section() can compare them separately.
        const QString clients = db.scalar(QStringLiteral(
            "SELECT group_concat(IDKlient || '=' || CASE WHEN IDKlient <= %1 OR %1 = 0 "
            "THEN ifnull(PV, 'n') ELSE 0 END || '/' || ifnull(Grand, 'n'), ' ') "
            "FROM (SELECT * FROM SprKlient ORDER BY IDKlient)").arg(kept)).toString();
        const QString goods = db.scalar(QStringLiteral(
            "SELECT group_concat(IDMatSklad || ':' || ifnull(PriceSklad, 'n'), ' ') "
            "FROM MatSklad")).toString();
        const QString issues = db.scalar(QStringLiteral(
            "SELECT count(*) || '/' || total(Kol) FROM RasxSklad")).toString();
        return clients + u'#' + goods + u'#' + issues;
    }

    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Optional so that init() can make a fresh folder with emplace and cleanup() can delete it
    // with reset.
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
