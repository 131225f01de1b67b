// The maintenance windows offscreen with scripted answers: the month close with its progress
// window, its question and its stop; backup, restore and compaction as the main window runs
// them; the settings and organisation windows.
#include "maintdb.h"
#include "support/scriptedprompter.h"
#include "ziptestutil.h"
#include "maint/monthclose.h"
#include "maint/onerow.h"
#include "maint/ui/maintenancerun.h"
#include "maint/ui/tfarxmonths.h"
#include "maint/ui/tfoptions.h"
#include "maint/ui/tfprosledmes.h"
#include "maint/ui/tfsprfirm.h"
#include "maint/ui/workprogress.h"
#include "core/datalocation.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "report/freport.h"
#include "ui/dateedit.h"
#include "ui/dbgrid.h"
#include "ui/numberedit.h"
#include "warehouse/ui/tfgur.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

// A Qt Test class in which each private slot is a test case, run between init and cleanup with a
// new scripted prompter and a new database. Each _data slot supplies table rows to the test slot
// of the same name, which reads them with QFETCH.
class TestMaintUi : public QObject
{
    Q_OBJECT
private:
    // It records every message the code under test shows, and it answers questions in order from
    // its answers list. It is installed as the global prompter for the length of one test.
    std::unique_ptr<ScriptedPrompter> m_prompter;
    // Held in an optional so that init can build a new database in place and cleanup can destroy
    // it before the next test starts.
    std::optional<MaintDb> m_db;
    // The data module opened on the same data directory. It is reset in cleanup before the
    // database whose directory it opened.
    std::unique_ptr<TDMN> m_dmn;

    // After this the test's own handle is closed, so later checks go through m_dmn->db(), booksAt
    // or a separate Database such as cli.
    void openDmn()
    {
        m_db->db.close();
        m_dmn = std::make_unique<TDMN>();
        m_dmn->openOrThrow(m_db->dataDir());
    }

private Q_SLOTS:
    // The prompter is installed before anything can ask a question. Then the database is built and
    // month() is called on it; every test below inspects or closes the result.
    void init()
    {
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
        m_db.emplace();
        m_db->month();
    }
    // The order matters: the module goes before the database it opened, and the global prompter is
    // cleared last so that nothing still points at the freed ScriptedPrompter.
    void cleanup()
    {
        m_dmn.reset();
        m_db.reset();
        Prompter::install(nullptr);
    }

    // The first close is declined and the second is accepted; a third close, after the window is
    // closed, checks that lines accumulate in the same window.
    void monthCloseAsksAndShowsItsLines()
    {
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        // False answers the close question with no, so nothing runs: one message, the window stays
        // hidden and the books are unchanged.
        m_prompter->answers = {false};
        run.monthClose();
        const QString question = QString::fromUtf8(MaintenanceRun::CloseQuestion);
        QCOMPARE(m_prompter->texts(), QStringList{question});
        // Pins the exact line breaks inside the question, with "\n\r\n\r" between the two
        // sentences.
        QVERIFY(question.contains(QStringLiteral("сохранение.\n\r\n\rПосле")));
        QVERIFY(!window.isVisible());
        QCOMPARE(MaintDb::booksOf(m_dmn->db()), before);

        m_prompter->answers = {true};
        run.monthClose();
        QVERIFY(window.isVisible());
        // SledMesRun is expected to be false again once the close has finished.
        QVERIFY(!SledMesRun);
        const QStringList lines = window.lines();
        // Five lines in all: the archive line, one line for each of the two steps, a blank line
        // and the end line.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(QStringLiteral("Архив backups/Lirvena-")));
        QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("Расчет остатков      - Выполнено"),
                                            QStringLiteral("Удаление оборотов - Выполнено"),
                                            QString(), QStringLiteral("---Переход завершен---")}));
        // The progress bar is left full when the close completes.
        QCOMPARE(window.PrBar->value(), window.PrBar->maximum());
        // The open goods list shows the new month.
        QVERIFY(m_dmn->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Мыло")));
        QCOMPARE(m_dmn->ADOTMatSklad->currency(QStringLiteral("OstSum")),
                 Currency::parseOrThrow(QStringLiteral("60")));
        // The sales journal of the open month is empty after the turnovers are removed.
        QCOMPARE(m_dmn->ADOTRasxSklad->rowCount(), 0);
        // Closed without a question now; a second close adds its lines below.
        QVERIFY(window.close());
        m_prompter->answers = {true};
        run.monthClose();
        // The second close appends its own five lines to the five already shown, giving 10.
        QCOMPARE(window.lines().size(), 10);
    }

    // Four rows: the stop confirmed or declined, each by the close box or by the Esc key.
    void closingTheWindowStopsTheClose_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("escape");
        QTest::newRow("stop confirmed") << true << false;
        QTest::newRow("stop declined") << false << false;
        QTest::newRow("Esc, stop confirmed") << true << true;
        QTest::newRow("Esc, stop declined") << false << true;
    }
    // When stopping is confirmed, the books must be exactly as before. When it is declined, the
    // close must run to its end line.
    void closingTheWindowStopsTheClose()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, escape);
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        // Set inside the timer, so the check below proves the close was actually interrupted while
        // it ran.
        bool asked = false;
        // The close box (or Esc) is pressed while the first item is done.
        QTimer::singleShot(0, &window, [&] {
            asked = true;
            if (escape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.close();
        });
        // The first answer accepts the close. The second answers the stop question that the close
        // box or Esc raises from inside the running close.
        m_prompter->answers = {true, confirm};
        run.monthClose();
        QVERIFY(asked);
        // value(1) is the second message shown, which must be the stop question.
        QCOMPARE(m_prompter->texts().value(1), QString::fromUtf8(TFProSledMes::StopQuestion));
        const QString books = MaintDb::booksOf(m_dmn->db());
        if (confirm) {
            // A confirmed stop rolls back, so the stored books match the snapshot taken before
            // openDmn.
            QCOMPARE(books, before);
            QCOMPARE(window.lines().last(), QStringLiteral("Переход прерван, данные не изменены"));
            QVERIFY(!window.isVisible());
        } else {
            QVERIFY(books != before);
            QCOMPARE(window.lines().last(), QStringLiteral("---Переход завершен---"));
            QVERIFY(window.isVisible());
        }
    }

    // Another window writes while the close carries the goods forward inside its
    // transaction: a price typed into the goods list, the settings window saved, a journal
    // row deleted. Each is refused with the busy message and none joins the transaction, so
    // the books are exactly the close's (or as before, when the close is stopped).
    void writesRefusedDuringClose_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("stop");
        for (const char *edit : {"goods", "settings", "journal"}) {
            QTest::addRow("%s, completed", edit) << QString::fromLatin1(edit) << false;
            QTest::addRow("%s, stopped", edit) << QString::fromLatin1(edit) << true;
        }
    }
    void writesRefusedDuringClose()
    {
        QFETCH(QString, edit);
        QFETCH(bool, stop);
        const QString before = m_db->books();
        QString closed;
        {
            // A separate database goes through the same close without a backup, which gives the
            // books a completed close must leave; the block ends it before the real test starts.
            MaintDb alone;
            alone.month();
            MonthClose close(alone.db, alone.dataDir());
            close.setWriteBackup(false);
            QVERIFY(close.run().complete);
            closed = alone.books();
        }
        // Reads Kval1Stav through the module's connection. A NULL comes back as 'n', so it still
        // compares as a string.
        const auto settings = [this] {
            return m_dmn->db()
                .scalar(QStringLiteral("SELECT ifnull(Kval1Stav, 'n') FROM Config"))
                .toString();
        };
        openDmn();
        const QString settingsBefore = settings();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        TFOptions options;
        options.setDataset(m_dmn->ADOTConfig);
        // Only the settings row shows the window, so there the options.close() call in the timer
        // is what tries to save.
        if (edit == QLatin1String("settings"))
            options.show();
        QString refusal;
        QString busy;
        bool tried = false;
        // The write is started from the progress bar, after the archive step has set the maximum
        // to the goods count and the first item is done.
        connect(window.PrBar, &QProgressBar::valueChanged, this, [&](int value) {
            // The bar counts the goods (three) once the archive is written.
            if (tried || window.PrBar->maximum() != 3 || value < 1)
                return;
            // Guards the write so it is tried once only, on the first value of at least 1 while
            // the maximum is 3.
            tried = true;
            // A zero timer moves the write out of the valueChanged handler and into the event
            // processing that the close keeps running.
            QTimer::singleShot(0, this, [&] {
                // Read while the close is running, so it must name the close operation, which is
                // checked after the run.
                busy = LongOperation::busyMessage();
                try {
                    if (edit == QLatin1String("goods")) {
                        Dataset *goods = m_dmn->ADOTMatSklad;
                        goods->first();
                        goods->setValue(QStringLiteral("PriceSklad"), 75);
                        goods->setValue(QStringLiteral("OstKolVo"), 99);
                        goods->post();
                    } else if (edit == QLatin1String("settings")) {
                        // Typing a value and closing the window is how the settings window saves.
                        // Its refusal arrives as a shown message, not as an exception; it is
                        // picked up below.
                        options.Kval1Stav->setValue(Currency::parseOrThrow(QStringLiteral("7")));
                        options.close();
                    } else {
                        m_dmn->ADOTRasxSklad->first();
                        m_dmn->ADOTRasxSklad->remove();
                    }
                } catch (const LirvenaError &e) {
                    refusal = e.message();
                }
                if (edit == QLatin1String("settings") && !m_prompter->shown.empty())
                    refusal = m_prompter->shown.back().text;
                // In the stopped rows, closing the progress window raises the stop question, which
                // the second scripted true confirms.
                if (stop)
                    window.close();
            });
        });
        // The first true starts the close. The second is used only in the stopped rows, by the
        // stop question.
        m_prompter->answers = {true, true};
        run.monthClose();
        QVERIFY(tried);
        QVERIFY(busy.contains(QString::fromUtf8(MonthClose::OperationName)));
        QCOMPARE(refusal, busy);
        // The settings window is closed even though its save was refused.
        QVERIFY(!options.isVisible());
        QCOMPARE(window.lines().last(), stop ? QString::fromUtf8(MonthClose::RolledBackLine)
                                             : QStringLiteral("---Переход завершен---"));
        QString integrity;
        // booksAt reads the file through a connection of its own and reports the integrity check
        // result, which must be "ok".
        QCOMPARE(MaintDb::booksAt(m_db->path(), &integrity), stop ? before : closed);
        QCOMPARE(integrity, QStringLiteral("ok"));
        // A price of 75 is stored as 750000, ten thousand times the shown value, as the other
        // amounts in this file are. No row may hold it after the refused edit.
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT count(*) FROM MatSklad "
                                                   "WHERE PriceSklad = 750000")).toInt(), 0);
        QCOMPARE(settings(), settingsBefore);
        // The goods list shows what is stored, not the refused values.
        m_dmn->ADOTMatSklad->first();
        QVERIFY(m_dmn->ADOTMatSklad->currency(QStringLiteral("OstKolVo"))
                != Currency::parseOrThrow(QStringLiteral("99")));
        // The refused post must not leave the goods dataset in edit state.
        QCOMPARE(m_dmn->ADOTMatSklad->state(), Dataset::State::Browse);
        // Afterwards the same edit is written.
        m_dmn->ADOTMatSklad->setValue(QStringLiteral("PriceSklad"), 75);
        // With the close over, the same edit posts normally and exactly one row now has the new
        // price.
        m_dmn->ADOTMatSklad->post();
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT count(*) FROM MatSklad "
                                                   "WHERE PriceSklad = 750000")).toInt(), 1);
    }

    void backupRestoreAndCompactionCommands()
    {
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        QTemporaryDir out;
        // exeDir is set to the temporary directory; the compaction part below expects the kondens
        // program to be looked up relative to it.
        run.exeDir = out.path();
        QString proposed;
        // Replaces the save dialog: it records the proposed path and returns where to write. The
        // backup appends ".zip", as the check for Копия.zip shows.
        run.chooseSaveFile = [&](const QString &p) {
            proposed = p;
            return out.filePath(QStringLiteral("Копия"));
        };
        int ended = 0;
        // Counts requests to end the program instead of exiting, so the test can check which
        // commands end it.
        run.endProgram = [&] { ++ended; };
        run.backup();
        // The dialogs open where the database lives.
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir(m_db->dataDir()).absolutePath());
        // The proposed name is "Lirvena" followed by the short-format date with its dots removed
        // and two characters cut from index 4. A dd.MM.yyyy date gives ddMMyyyy, which becomes
        // ddMMyy.
        QCOMPARE(QFileInfo(proposed).fileName(),
                 QStringLiteral("Lirvena")
                     + QLocale()
                           .toString(QDate::currentDate(), QLocale::ShortFormat)
                           .remove(u'.')
                           .remove(4, 2));
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("Копия.zip"))));
        QCOMPARE(m_prompter->texts(), QStringList{QString::fromUtf8(MaintenanceRun::SavedText)});
        // A backup leaves the program connected.
        QVERIFY(m_dmn->isConnected());

        // A refused archive: the message, the program on its database, nothing ended.
        m_dmn->db().exec(QStringLiteral("DELETE FROM RasxSklad"));
        const QString changed = MaintDb::booksOf(m_dmn->db());
        const QString bad = out.filePath(QStringLiteral("bad.zip"));
        // An archive whose Lirvena.mde member holds only garbage bytes, which the restore must
        // refuse.
        QVERIFY(makeZip(bad, {{QStringLiteral("Lirvena.mde"), "garbage"}}));
        run.chooseOpenFile = [&](const QString &) { return bad; };
        m_prompter->shown.clear();
        m_prompter->answers = {true};
        run.restore();
        // Two messages: the restore question answered yes, then an error.
        QCOMPARE(m_prompter->shown.size(), size_t(2));
        QCOMPARE(m_prompter->shown[1].kind, Prompter::Kind::Error);
        QVERIFY(m_dmn->isConnected());
        QCOMPARE(ended, 0);
        // The refused archive replaced nothing: the books still show the delete.
        QCOMPARE(MaintDb::booksOf(m_dmn->db()), changed);

        // Cancel at the question: nothing.
        run.chooseOpenFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия.zip"));
        };
        // Answering no to the restore question leaves everything as it was, still connected.
        m_prompter->answers = {false};
        run.restore();
        QVERIFY(m_dmn->isConnected());

        // The other connections go first, only when the file is replaced.
        int released = 0;
        // This check inside the callback proves that the other connections are released while the
        // module is still connected, that is, before it lets go of the file.
        run.closeOtherConnections = [&] {
            QVERIFY(m_dmn->isConnected());
            ++released;
        };
        m_prompter->shown.clear();
        m_prompter->answers = {true};
        run.restore();
        // Called once only: neither the refused restore nor the cancelled one replaced the file,
        // so neither released the other connections.
        QCOMPARE(released, 1);
        QCOMPARE(m_prompter->texts().last(), QString::fromUtf8(MaintenanceRun::RestartText));
        QCOMPARE(ended, 1);
        QVERIFY(!m_dmn->isConnected());
        // The restored file holds the books from before the delete, read through a new connection
        // since the module is disconnected.
        QCOMPARE(MaintDb::booksAt(m_db->path()), before);

        // Compaction: the connection closed, kondens started with the file's name, the end.
        m_dmn->connectOnly(m_db->dataDir());
        QString program;
        QStringList args;
        // Records the program and its arguments instead of starting a process.
        run.startDetached = [&](const QString &p, const QStringList &a, const QString &) {
            program = p;
            args = a;
        };
        run.compact();
        // The lookup's own order (beside the program, then the installed one) is tested with
        // the start-up; an installed package must not change what this test expects.
        QCOMPARE(program, DataLocation::kondensProgram(out.path()));
        QCOMPARE(args, QStringList{QStringLiteral("Lirvena.mde")});
        QVERIFY(!m_dmn->isConnected());
        // The compaction also releases the other connections and ends the program, raising both
        // counts to 2.
        QCOMPARE(released, 2);
        QCOMPARE(ended, 2);
    }

    // While a backup or a restore works, its dialog shows, the events go on, and the user's
    // clicks are held back; afterwards the dialog is gone and clicks work again.
    void backupAndRestoreShowProgress()
    {
        openDmn();
        TFProSledMes window;
        QWidget main;
        // The main window is passed as the third argument here, unlike the other tests, which pass
        // nullptr.
        MaintenanceRun run(*m_dmn, window, &main);
        // No delay, so the progress dialog appears as soon as the work starts.
        run.progressDelayMs = 0;
        QTemporaryDir out;
        run.chooseSaveFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия"));
        };
        run.chooseOpenFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия.zip"));
        };
        run.endProgram = [] {};
        // A visible button that stands for any other command the user might click while the work
        // runs.
        QPushButton probe(QStringLiteral("Другая команда"));
        probe.show();
        int clicks = 0;
        connect(&probe, &QPushButton::clicked, this, [&] { ++clicks; });
        QStringList seen;
        // Queues a zero timer that fires during the work's own event processing. It records the
        // title of each visible WorkProgressDialog and clicks the probe.
        const auto watch = [&] {
            QTimer::singleShot(0, this, [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<WorkProgressDialog *>(w); d && d->isVisible())
                        seen << d->windowTitle();
                QTest::mouseClick(&probe, Qt::LeftButton);
            });
        };
        // Called before each command, so each command gets its own one-shot check.
        watch();
        run.backup();
        QCOMPARE(m_prompter->texts(), QStringList{QString::fromUtf8(MaintenanceRun::SavedText)});
        m_prompter->answers = {true};
        watch();
        run.restore();
        QCOMPARE(m_prompter->texts().last(), QString::fromUtf8(MaintenanceRun::RestartText));
        QCOMPARE(seen, (QStringList{QStringLiteral("Сохранение базы данных"),
                                    QStringLiteral("Восстановление базы данных")}));
        // Both clicks made during the work were held back, which proves input was blocked while
        // events still ran.
        QCOMPARE(clicks, 0);
        // No progress dialog is left visible after either command.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<WorkProgressDialog *>(w) || !w->isVisible());
        QTest::mouseClick(&probe, Qt::LeftButton);
        // After the work, the same click reaches the button.
        QCOMPARE(clicks, 1);
    }

    void settingsWindow()
    {
        // Stores levels outside their range, or NULL, and a percentage of 125000, which is 12.5 at
        // the same scale.
        m_db->db.exec(
            QStringLiteral("UPDATE Config SET Level1 = 0, Level2 = NULL, ProcMain = 125000"));
        openDmn();
        TFOptions w;
        w.setDataset(m_dmn->ADOTConfig);
        w.show();
        // A level of 0 and a NULL level are both shown as 1.
        QCOMPARE(w.Level1->value(), 1);
        QCOMPARE(w.Level2->value(), 1);
        QVERIFY(!w.Level1->isVisible());
        // A percentage shows whole and keeps what is stored.
        QCOMPARE(w.ProcMain->lineEdit()->text(), QStringLiteral("12"));
        // 150.5 is written as 1505000.
        w.Kval1Stav->setValue(Currency::parseOrThrow(QStringLiteral("150.5")));
        w.close();
        QVERIFY(!w.isVisible());
        // The levels are written as shown (1/1). ProcMain keeps its stored 125000 even though the
        // window showed 12.
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT Level1 || '/' || Level2 || '/' || "
                                            "Kval1Stav || '/' || ProcMain FROM Config"))
                     .toString(),
                 QStringLiteral("1/1/1505000/125000"));

        // A name longer than its column: the database's refusal, the window stays open.
        w.show();
        // 51 characters, more than the column takes. The database refuses the save, an error is
        // shown and the window stays open.
        w.Kval1->setText(QString(51, u'Ж'));
        w.close();
        QVERIFY(w.isVisible());
        QCOMPARE(m_prompter->shown.back().kind, Prompter::Kind::Error);
        w.Kval1->setText(QStringLiteral("Серебро"));
        w.close();
        QVERIFY(!w.isVisible());
        // After the refusal, a valid name saves normally and the window closes.
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT Kval1 FROM Config")).toString(),
                 QStringLiteral("Серебро"));
    }

    void settingsWindowKeepsTheLimits()
    {
        openDmn();
        TFOptions w;
        w.setDataset(m_dmn->ADOTConfig);
        w.show();
        // Snapshot of both limited fields, used to prove that neither refused close wrote
        // anything.
        const QString before = m_dmn->db()
                                   .scalar(QStringLiteral("SELECT ProcOf1Level || '/' || "
                                                          "RasxFirm FROM Config"))
                                   .toString();
        // A percentage above 100, then overheads beyond the limit: refused one at a time
        // with the field's title, the window stays open and nothing is written.
        w.ProcOf1Level->setValue(Currency::parseOrThrow(QStringLiteral("100,0001")));
        w.close();
        QVERIFY(w.isVisible());
        w.ProcOf1Level->setValue(Currency::fromInt(100));
        w.RasxFirm->setValue(Currency::parseOrThrow(QStringLiteral("1000000000,0001")));
        w.close();
        QVERIFY(w.isVisible());
        // One message per refused close, in the order the fields were refused, each naming the
        // field.
        QCOMPARE(m_prompter->texts(),
                 (QStringList{"% С 1-го уровня: от 0 до 100",
                              "Накладные расходы: не больше 1 000 000 000"}));
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT ProcOf1Level || '/' || RasxFirm FROM Config"))
                     .toString(),
                 before);
        // A value exactly at the limit is accepted and the window closes.
        w.RasxFirm->setValue(Currency::fromInt(1000000000));
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT ProcOf1Level || '/' || RasxFirm FROM Config"))
                     .toString(),
                 QStringLiteral("1000000/10000000000000"));
    }

    // lirvena-cli settings changes the row after the program has started and while the
    // window is open: the window shows the row as it is when shown, and writes back only the
    // fields typed into it, so the other program's change stays.
    void settingsWindowKeepsOutsideChanges()
    {
        openDmn();
        Database cli;
        cli.open(m_db->path());
        // Writes "Field=value" assignments to the single Config row through its own connection,
        // acting as the other program.
        const auto set = [&](const QStringList &assignments) {
            OneRow::write(cli, QStringLiteral("Config"), assignments);
        };
        // Reads the Config row back as a list of "Field=value" strings.
        const auto row = [&] { return OneRow::read(cli, QStringLiteral("Config")); };
        set({QStringLiteral("Kval1=Платина"), QStringLiteral("Kval1Stav=300"),
             QStringLiteral("Level1=2"), QStringLiteral("Level2=3")});
        TFOptions w;
        w.setDataset(m_dmn->ADOTConfig);
        w.show();
        QCOMPARE(w.Kval1->text(), QStringLiteral("Платина"));
        QCOMPARE(w.Kval1Stav->value(), std::optional(Currency::fromInt(300)));
        QStringList expected = row();
        // Closed with nothing typed, the window writes nothing: the row stays equal to what was
        // read.
        w.close(); // Esc and the close box end here too
        QVERIFY(!w.isVisible());
        QCOMPARE(row(), expected);

        // Changed while the window is open; the user types one field.
        w.show();
        set({QStringLiteral("ProcMain=9"), QStringLiteral("Kval2=Изумруд"),
             QStringLiteral("Level2=1")});
        w.RasxFirm->setValue(Currency::fromInt(1234));
        w.close();
        QVERIFY(!w.isVisible());
        expected = row();
        // Finds the position of the entry for a key in the row just read, or -1 if there is none.
        const auto index = [&](const char *key) {
            for (int i = 0; i < expected.size(); ++i)
                if (expected[i].startsWith(QLatin1String(key) + u'='))
                    return i;
            return -1;
        };
        // Numeric fields are read back with four decimals, so 9 appears as "9.0000".
        QCOMPARE(expected[index("ProcMain")], QStringLiteral("ProcMain=9.0000"));
        QCOMPARE(expected[index("Kval2")], QStringLiteral("Kval2=Изумруд"));
        QCOMPARE(expected[index("Level2")], QStringLiteral("Level2=1"));
        // Only the typed RasxFirm comes from the window; the other program's three changes stay.
        QCOMPARE(expected[index("RasxFirm")], QStringLiteral("RasxFirm=1234.0000"));

        // A level outside 1..3 shows brought into range and is written so; one inside the
        // range is left as stored.
        set({QStringLiteral("Level1=1")});
        // Stores levels of 7 and 0, both outside 1..3, directly with SQL.
        cli.exec(QStringLiteral("UPDATE Config SET Level1 = 7, Level2 = 0"));
        w.show();
        set({QStringLiteral("Level1=2")});
        // The stored 7 is shown as 3. The outside change to 2, made after showing, does not change
        // what the window shows.
        QCOMPARE(w.Level1->value(), 3);
        w.close();
        // The window writes its brought-into-range values, 3 and 1, over both the stored 0 and the
        // outside change.
        QCOMPARE(cli.scalar(QStringLiteral("SELECT Level1 || '/' || Level2 FROM Config"))
                     .toString(),
                 QStringLiteral("3/1"));
        // Both levels are in range here, so the window has nothing to bring into range.
        cli.exec(QStringLiteral("UPDATE Config SET Level1 = 2, Level2 = 2"));
        w.show();
        set({QStringLiteral("Level2=3")});
        w.close();
        // The outside change of Level2 to 3, made while the window was open, survives the close.
        QCOMPARE(cli.scalar(QStringLiteral("SELECT Level1 || '/' || Level2 FROM Config"))
                     .toString(),
                 QStringLiteral("2/3"));
        // No message was shown anywhere in this test.
        QVERIFY(m_prompter->shown.empty());
    }

    // The same for lirvena-cli firm and the organisation window.
    void organisationWindowKeepsOutsideChanges()
    {
        openDmn();
        Database cli;
        cli.open(m_db->path());
        const auto set = [&](const QStringList &assignments) {
            OneRow::write(cli, QStringLiteral("Firm"), assignments);
        };
        // Reads the Firm row back as a list of "Field=value" strings.
        const auto row = [&] { return OneRow::read(cli, QStringLiteral("Firm")); };
        set({QStringLiteral("Name=Лютик"), QStringLiteral("INN=7702")});
        TFSprFirm w;
        w.setDataset(m_dmn->ADOTFirm);
        w.show();
        QCOMPARE(w.edit(QStringLiteral("Name"))->text(), QStringLiteral("Лютик"));
        QCOMPARE(w.edit(QStringLiteral("INN"))->text(), QStringLiteral("7702"));
        QStringList expected = row();
        // Esc closes without writing: the row is unchanged.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(row(), expected);
        // Saved without a change: nothing written.
        w.show();
        set({QStringLiteral("Adress=г. Орёл")});
        // The save button with nothing typed keeps the address the other program wrote while the
        // window was open.
        w.BitBtn1Click();
        QVERIFY(!w.isVisible());
        QVERIFY(row().contains(QStringLiteral("Adress=г. Орёл")));

        w.show();
        QCOMPARE(w.edit(QStringLiteral("Adress"))->text(), QStringLiteral("г. Орёл"));
        set({QStringLiteral("Name=Ромашка"), QStringLiteral("FIOBuh=Сидорова")});
        // Only Bik is typed. The name and accountant written outside while the window was open
        // must survive, as must the earlier address and INN.
        w.edit(QStringLiteral("Bik"))->setText(QStringLiteral("044525225"));
        w.BitBtn1Click();
        QVERIFY(!w.isVisible());
        expected = row();
        for (const char *line : {"Name=Ромашка", "FIOBuh=Сидорова", "Bik=044525225",
                                 "Adress=г. Орёл", "INN=7702"})
            QVERIFY2(expected.contains(QString::fromUtf8(line)), line);
        QVERIFY(m_prompter->shown.empty());
    }

    // Restored from minimised, both windows keep what was typed and save it; the stored row
    // is read again only when the window is shown anew.
    void restoredFromMinimisedKeepsWhatWasTyped()
    {
        openDmn();
        Database cli;
        cli.open(m_db->path());
        // Events are processed after each state change so the minimised and restored states take
        // effect before they are checked.
        const auto minimiseAndRestore = [](QWidget &w) {
            w.showMinimized();
            QApplication::processEvents();
            QVERIFY(w.isMinimized());
            w.showNormal();
            QApplication::processEvents();
            QVERIFY(!w.isMinimized());
        };

        TFOptions options;
        options.setDataset(m_dmn->ADOTConfig);
        options.show();
        options.Kval1->setText(QStringLiteral("Платина"));
        options.RasxFirm->setValue(Currency::fromInt(1234));
        // Changed by another program while the window is open and the field is untouched, so the
        // later save must keep it.
        cli.exec(QStringLiteral("UPDATE Config SET ProcMain = 90000")); // another program
        minimiseAndRestore(options);
        QCOMPARE(options.Kval1->text(), QStringLiteral("Платина"));
        QCOMPARE(options.RasxFirm->value(), std::optional(Currency::fromInt(1234)));
        options.close();
        QVERIFY(!options.isVisible());
        // The typed name, RasxFirm at 1234 × 10000, and the outside ProcMain, all in one row.
        QCOMPARE(cli.scalar(QStringLiteral("SELECT Kval1 || '/' || RasxFirm || '/' || "
                                           "ProcMain FROM Config"))
                     .toString(),
                 QStringLiteral("Платина/12340000/90000"));
        cli.exec(QStringLiteral("UPDATE Config SET RasxFirm = 50000"));
        options.show();
        // Shown anew, the window reads the stored 50000, which is 5 at the scale used.
        QCOMPARE(options.RasxFirm->value(), std::optional(Currency::fromInt(5)));
        options.close();

        TFSprFirm firm;
        firm.setDataset(m_dmn->ADOTFirm);
        firm.show();
        firm.edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        minimiseAndRestore(firm);
        QCOMPARE(firm.edit(QStringLiteral("Name"))->text(), QStringLiteral("Лютик"));
        firm.BitBtn1Click();
        QVERIFY(!firm.isVisible());
        QCOMPARE(cli.scalar(QStringLiteral("SELECT Name FROM Firm")).toString(),
                 QStringLiteral("Лютик"));
        // Typed, then closed without saving: shown anew, the stored row again.
        firm.show();
        firm.edit(QStringLiteral("Name"))->setText(QStringLiteral("Ромашка"));
        // Hidden without saving; showing it again must reread the stored row and drop the typed
        // text.
        firm.hide();
        firm.show();
        QCOMPARE(firm.edit(QStringLiteral("Name"))->text(), QStringLiteral("Лютик"));
        // On failure, the texts of the unexpected messages are printed joined by '|'.
        QVERIFY2(m_prompter->shown.empty(), qPrintable(m_prompter->texts().join('|')));
    }

    void organisationWindow()
    {
        m_db->db.exec(QStringLiteral("UPDATE Firm SET Name = 'Ромашка', INN = '7701'"));
        openDmn();
        TFSprFirm w;
        w.setDataset(m_dmn->ADOTFirm);
        w.show();
        // The INN box is disabled, yet it shows the stored value.
        QVERIFY(!w.edit(QStringLiteral("INN"))->isEnabled());
        QCOMPARE(w.edit(QStringLiteral("INN"))->text(), QStringLiteral("7701"));
        w.edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        // Esc discards the typed name: the module's firm name stays as stored.
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->firmName(), QStringLiteral("Ромашка"));
        w.show();
        QCOMPARE(w.edit(QStringLiteral("Name"))->text(), QStringLiteral("Ромашка"));

        // 151 characters, more than the column takes. The save is refused with an error and the
        // window stays open.
        w.edit(QStringLiteral("Name"))->setText(QString(151, u'Я'));
        w.BitBtn1Click();
        QVERIFY(w.isVisible());
        QCOMPARE(m_prompter->shown.back().kind, Prompter::Kind::Error);
        // Esc after the refused save still writes nothing.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(m_dmn->firmName(), QStringLiteral("Ромашка"));

        w.show();
        w.edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        w.edit(QStringLiteral("Bik"))->setText(QStringLiteral("044525225"));
        w.BitBtn1Click();
        QVERIFY(!w.isVisible());
        // INN is written back unchanged beside the typed name and Bik.
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT Name || '/' || Bik || '/' || INN FROM Firm"))
                     .toString(),
                 QStringLiteral("Лютик/044525225/7701"));

        // Enter in a box saves as the button does.
        w.show();
        w.edit(QStringLiteral("Adress"))->setText(QStringLiteral("г. Тула"));
        // Return in the address box saves and closes the window, as the button does.
        QTest::keyClick(w.edit(QStringLiteral("Adress")), Qt::Key_Return);
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT Adress FROM Firm")).toString(),
                 QStringLiteral("г. Тула"));
    }

    // "Архив месяцев": none before the first close; after it the month read only under its
    // banner, its goods, clients and journals refusing edits, its statements printing as
    // the month's, a period outside it refused.
    void archiveWindowShowsClosedMonthReadOnly()
    {
        // A client with PV and Grand values, so the closed month has one client row and a
        // statement that reads Grand.
        m_db->db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, PV, Grand) "
                                     "VALUES (1, 'Иванова', 20000, 300000)"));
        // Moves every sales journal row into one month, which the close then archives and the
        // archive window shows.
        m_db->db.exec(QStringLiteral("UPDATE RasxSklad SET Date = '2026-03-18'"));
        openDmn();
        // The global DMN is set before any archive window is built. It is cleared at the end,
        // since cleanup frees the module it points to.
        DMN = m_dmn.get();
        {
            // Before any close the window shows only its banner: no tabs, and month 0.
            TFArxMonths w;
            w.show();
            QVERIFY(w.banner()->isVisible());
            QCOMPARE(w.banner()->text(), QStringLiteral("Месяц закрыт — только просмотр"));
            QVERIFY(!w.tabs()->isEnabled());
            QCOMPARE(w.tabs()->count(), 0);
            QCOMPARE(w.shownMonth(), 0);
        }
        // A close on the module's own connection without a backup, so the archive has one closed
        // month.
        MonthClose close(m_dmn->db(), m_db->dataDir());
        close.setWriteBackup(false);
        QVERIFY(close.run().complete);

        TFArxMonths w;
        w.show();
        // After the close the window opens on the first closed month.
        QCOMPARE(w.shownMonth(), 1);
        QVERIFY(w.tabs()->isEnabled());
        QStringList tabs;
        for (int i = 0; i < w.tabs()->count(); ++i)
            tabs << w.tabs()->tabText(i);
        QCOMPARE(tabs, (QStringList{"Товары", "Клиенты", "Журнал закупок", "Журнал продаж",
                                    "Документы"}));
        // One row per closed month. Column 1 holds the month's name and column 5 holds a sum
        // formatted with a space between thousands and a comma before the decimals.
        QCOMPARE(w.monthsGrid()->model()->rowCount(), 1);
        QCOMPARE(w.monthsGrid()->model()->index(0, 1).data().toString(),
                 QStringLiteral("Март 2026"));
        QCOMPARE(w.monthsGrid()->model()->index(0, 5).data().toString(),
                 QStringLiteral("1 460,00"));

        // The goods with the month's figures; no cell of any list can be edited.
        QAbstractItemModel *goods = w.goodsGrid()->model();
        QCOMPARE(goods->rowCount(), 3);
        QAbstractItemModel *clients = w.clientsGrid()->model();
        QCOMPARE(clients->rowCount(), 1);
        // Row 0 of every list is checked, column by column, to have no editable cell.
        for (QAbstractItemModel *model : {goods, clients, w.purchases()->grid()->model(),
                                          w.sales()->grid()->model()})
            for (int c = 0; c < model->columnCount(); ++c)
                QVERIFY(!(model->flags(model->index(0, c)) & Qt::ItemIsEditable));
        // The journals offer no delete command, and the sales journal hides its BitBtn1.
        QVERIFY(!w.purchases()->command(QStringLiteral("Удалить")));
        QVERIFY(!w.sales()->command(QStringLiteral("Удалить")));
        QVERIFY(!w.sales()->BitBtn1->isVisible());
        QCOMPARE(w.purchases()->grid()->model()->rowCount(), 3);
        QCOMPARE(w.sales()->grid()->model()->rowCount(), 2);
        // The journals filter and sort as the journal windows do.
        w.sales()->SND->setValue(1);
        w.sales()->POND->setValue(1);
        w.sales()->FilterNoDoc->setChecked(true);
        w.sales()->FilterNoDocClick();
        QCOMPARE(w.sales()->grid()->model()->rowCount(), 2);
        w.sales()->POND->setValue(0);
        w.sales()->FilterNoDoc->setChecked(true);
        w.sales()->FilterNoDocClick();
        QCOMPARE(w.sales()->grid()->model()->rowCount(), 0);

        // The statements print the closed month: titled with its month and year.
        w.printDocument(0);
        Report *oborot = w.reports()->lastReport();
        QVERIFY(oborot);
        QCOMPARE(oborot->name(), QStringLiteral("ROborot"));
        QCOMPARE(oborot->variable(QStringLiteral("Month")).toString(),
                 QStringLiteral("Март"));
        QCOMPARE(oborot->variable(QStringLiteral("Year")).toInteger(), 2026);
        w.printDocument(5);
        QCOMPARE(w.reports()->lastReport()->name(), QStringLiteral("RVedGrand"));
        // The Grand value is read before document 6 prints, to prove the printing does not change
        // it.
        const qint64 money = m_dmn->db().scalar(QStringLiteral("SELECT Grand FROM SprKlient"))
                                 .toLongLong();
        w.printDocument(6);
        QCOMPARE(w.reports()->lastReport()->name(), QStringLiteral("RGrandManey"));
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT Grand FROM SprKlient")).toLongLong(),
                 money);
        // The report period defaults to the whole closed month, from its first day to its last.
        QCOMPARE(w.periodFrom()->date(), QDate(2026, 3, 1));
        QCOMPARE(w.periodTo()->date(), QDate(2026, 3, 31));
        w.printDocument(7);
        QCOMPARE(w.reports()->lastReport()->name(), QStringLiteral("RAnalizRent"));
        QVERIFY(m_prompter->texts().isEmpty());
        // An end date past the closed month makes document 8 refuse with one message that begins
        // with the period.
        w.periodTo()->setDate(QDate(2026, 4, 2));
        w.printDocument(8);
        QCOMPARE(m_prompter->texts().size(), 1);
        QVERIFY2(m_prompter->texts().first().startsWith(QStringLiteral("Период с 01.03.2026 по "
                                                                       "02.04.2026")),
                 qPrintable(m_prompter->texts().first()));
        // Still exactly one closed month in the books after all the prints.
        QCOMPARE(MaintDb::booksOf(m_dmn->db()).count(QStringLiteral("ClosedMonth=1:")), 1);
        // Before a restore or the compaction the month lets go of its connection.
        w.releaseBooks();
        QVERIFY(!w.books());
        QVERIFY(!w.isVisible());
        QCOMPARE(w.shownMonth(), 0);
        w.show();
        QCOMPARE(w.shownMonth(), 1);
        DMN = nullptr;
    }
};

// QTEST_MAIN supplies main, builds the QApplication the widgets need and runs every test slot. The
// moc include is needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestMaintUi)
#include "test_maintui.moc"
