// The maintenance windows offscreen with scripted answers: the month close with its progress
// window, its question and its stop; backup, restore and compaction as the main window runs
// them; the settings and organisation windows.
#include "maintdb.h"
#include "ziptestutil.h"
#include "maint/ui/maintenancerun.h"
#include "maint/ui/tfoptions.h"
#include "maint/ui/tfprosledmes.h"
#include "maint/ui/tfsprfirm.h"
#include "maint/ui/workprogress.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/numberedit.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

class TestMaintUi : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::optional<MaintDb> m_db;
    std::unique_ptr<TDMN> m_dmn;

    void openDmn()
    {
        m_db->db.close();
        m_dmn = std::make_unique<TDMN>();
        m_dmn->openOrThrow(m_db->dataDir());
    }

private Q_SLOTS:
    void init()
    {
        m_prompter = std::make_unique<ScriptedPrompter>();
        Prompter::install(m_prompter.get());
        m_db.emplace();
        m_db->month();
    }
    void cleanup()
    {
        m_dmn.reset();
        m_db.reset();
        Prompter::install(nullptr);
    }

    void monthCloseAsksAndShowsItsLines()
    {
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        m_prompter->answers = {false};
        run.monthClose();
        const QString question = QString::fromUtf8(MaintenanceRun::CloseQuestion);
        QCOMPARE(m_prompter->texts(), QStringList{question});
        QVERIFY(question.contains(QStringLiteral("сохранение.\n\r\n\rПосле")));
        QVERIFY(!window.isVisible());
        QCOMPARE(MaintDb::booksOf(m_dmn->db()), before);

        m_prompter->answers = {true};
        run.monthClose();
        QVERIFY(window.isVisible());
        QVERIFY(!SledMesRun);
        const QStringList lines = window.lines();
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(QStringLiteral("Архив backups/Lirvena-")));
        QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("Расчет остатков      - Выполнено"),
                                            QStringLiteral("Удаление оборотов - Выполнено"),
                                            QString(), QStringLiteral("---Переход завершен---")}));
        QCOMPARE(window.PrBar->value(), window.PrBar->maximum());
        // The open goods list shows the new month.
        QVERIFY(m_dmn->ADOTMatSklad->locate(QStringLiteral("NameSklad"), QStringLiteral("Мыло")));
        QCOMPARE(m_dmn->ADOTMatSklad->currency(QStringLiteral("OstSum")),
                 Currency::parseOrThrow(QStringLiteral("60")));
        QCOMPARE(m_dmn->ADOTRasxSklad->rowCount(), 0);
        // Closed without a question now; a second close adds its lines below.
        QVERIFY(window.close());
        m_prompter->answers = {true};
        run.monthClose();
        QCOMPARE(window.lines().size(), 10);
    }

    void closingTheWindowStopsTheClose_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("stop confirmed") << true;
        QTest::newRow("stop declined") << false;
    }
    void closingTheWindowStopsTheClose()
    {
        QFETCH(bool, confirm);
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        bool asked = false;
        // The close box is pressed while the first item is done.
        QTimer::singleShot(0, &window, [&] {
            asked = true;
            window.close();
        });
        m_prompter->answers = {true, confirm};
        run.monthClose();
        QVERIFY(asked);
        QCOMPARE(m_prompter->texts().value(1), QString::fromUtf8(TFProSledMes::StopQuestion));
        const QString books = MaintDb::booksOf(m_dmn->db());
        if (confirm) {
            QCOMPARE(books, before);
            QCOMPARE(window.lines().last(), QStringLiteral("Переход прерван, данные не изменены"));
            QVERIFY(!window.isVisible());
        } else {
            QVERIFY(books != before);
            QCOMPARE(window.lines().last(), QStringLiteral("---Переход завершен---"));
            QVERIFY(window.isVisible());
        }
    }

    void backupRestoreAndCompactionCommands()
    {
        const QString before = m_db->books();
        openDmn();
        TFProSledMes window;
        MaintenanceRun run(*m_dmn, window, nullptr);
        QTemporaryDir out;
        run.exeDir = out.path();
        QString proposed;
        run.chooseSaveFile = [&](const QString &p) {
            proposed = p;
            return out.filePath(QStringLiteral("Копия"));
        };
        int ended = 0;
        run.endProgram = [&] { ++ended; };
        run.backup();
        // The dialogs open where the database lives.
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir(m_db->dataDir()).absolutePath());
        QCOMPARE(QFileInfo(proposed).fileName(),
                 QStringLiteral("Lirvena")
                     + QLocale()
                           .toString(QDate::currentDate(), QLocale::ShortFormat)
                           .remove(u'.')
                           .remove(4, 2));
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("Копия.zip"))));
        QCOMPARE(m_prompter->texts(), QStringList{QString::fromUtf8(MaintenanceRun::SavedText)});
        QVERIFY(m_dmn->isConnected());

        // A refused archive: the message, the program on its database, nothing ended.
        m_dmn->db().exec(QStringLiteral("DELETE FROM RasxSklad"));
        const QString changed = MaintDb::booksOf(m_dmn->db());
        const QString bad = out.filePath(QStringLiteral("bad.zip"));
        QVERIFY(makeZip(bad, {{QStringLiteral("Lirvena.mde"), "garbage"}}));
        run.chooseOpenFile = [&](const QString &) { return bad; };
        m_prompter->shown.clear();
        m_prompter->answers = {true};
        run.restore();
        QCOMPARE(m_prompter->shown.size(), size_t(2));
        QCOMPARE(m_prompter->shown[1].kind, Prompter::Kind::Error);
        QVERIFY(m_dmn->isConnected());
        QCOMPARE(ended, 0);
        QCOMPARE(MaintDb::booksOf(m_dmn->db()), changed);

        // Cancel at the question: nothing.
        run.chooseOpenFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия.zip"));
        };
        m_prompter->answers = {false};
        run.restore();
        QVERIFY(m_dmn->isConnected());

        m_prompter->shown.clear();
        m_prompter->answers = {true};
        run.restore();
        QCOMPARE(m_prompter->texts().last(), QString::fromUtf8(MaintenanceRun::RestartText));
        QCOMPARE(ended, 1);
        QVERIFY(!m_dmn->isConnected());
        QCOMPARE(MaintDb::booksAt(m_db->path()), before);

        // Compaction: the connection closed, kondens started with the file's name, the end.
        m_dmn->connectOnly(m_db->dataDir());
        QString program;
        QStringList args;
        run.startDetached = [&](const QString &p, const QStringList &a, const QString &) {
            program = p;
            args = a;
        };
        run.compact();
        QCOMPARE(program, out.filePath(QStringLiteral("kondens")));
        QCOMPARE(args, QStringList{QStringLiteral("Lirvena.mde")});
        QVERIFY(!m_dmn->isConnected());
        QCOMPARE(ended, 2);
    }

    // While a backup or a restore works, its dialog shows, the events go on, and the user's
    // clicks are held back; afterwards the dialog is gone and clicks work again.
    void backupAndRestoreShowProgress()
    {
        openDmn();
        TFProSledMes window;
        QWidget main;
        MaintenanceRun run(*m_dmn, window, &main);
        run.progressDelayMs = 0;
        QTemporaryDir out;
        run.chooseSaveFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия"));
        };
        run.chooseOpenFile = [&](const QString &) {
            return out.filePath(QStringLiteral("Копия.zip"));
        };
        run.endProgram = [] {};
        QPushButton probe(QStringLiteral("Другая команда"));
        probe.show();
        int clicks = 0;
        connect(&probe, &QPushButton::clicked, this, [&] { ++clicks; });
        QStringList seen;
        const auto watch = [&] {
            QTimer::singleShot(0, this, [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<WorkProgressDialog *>(w); d && d->isVisible())
                        seen << d->windowTitle();
                QTest::mouseClick(&probe, Qt::LeftButton);
            });
        };
        watch();
        run.backup();
        QCOMPARE(m_prompter->texts(), QStringList{QString::fromUtf8(MaintenanceRun::SavedText)});
        m_prompter->answers = {true};
        watch();
        run.restore();
        QCOMPARE(m_prompter->texts().last(), QString::fromUtf8(MaintenanceRun::RestartText));
        QCOMPARE(seen, (QStringList{QStringLiteral("Сохранение базы данных"),
                                    QStringLiteral("Восстановление базы данных")}));
        QCOMPARE(clicks, 0);
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<WorkProgressDialog *>(w) || !w->isVisible());
        QTest::mouseClick(&probe, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void settingsWindow()
    {
        m_db->db.exec(
            QStringLiteral("UPDATE Config SET Level1 = 0, Level2 = NULL, ProcMain = 125000"));
        openDmn();
        TFOptions w;
        w.setDataset(m_dmn->ADOTConfig);
        w.show();
        QCOMPARE(w.Level1->value(), 1);
        QCOMPARE(w.Level2->value(), 1);
        QVERIFY(!w.Level1->isVisible());
        // A percentage shows whole and keeps what is stored.
        QCOMPARE(w.ProcMain->lineEdit()->text(), QStringLiteral("12"));
        w.Kval1Stav->setValue(Currency::parseOrThrow(QStringLiteral("150.5")));
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT Level1 || '/' || Level2 || '/' || "
                                            "Kval1Stav || '/' || ProcMain FROM Config"))
                     .toString(),
                 QStringLiteral("1/1/1505000/125000"));

        // A name longer than its column: the database's refusal, the window stays open.
        w.show();
        w.Kval1->setText(QString(51, u'Ж'));
        w.close();
        QVERIFY(w.isVisible());
        QCOMPARE(m_prompter->shown.back().kind, Prompter::Kind::Error);
        w.Kval1->setText(QStringLiteral("Серебро"));
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT Kval1 FROM Config")).toString(),
                 QStringLiteral("Серебро"));
    }

    void settingsWindowKeepsTheLimits()
    {
        openDmn();
        TFOptions w;
        w.setDataset(m_dmn->ADOTConfig);
        w.show();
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
        QCOMPARE(m_prompter->texts(),
                 (QStringList{"% С 1-го уровня: от 0 до 100",
                              "Накладные расходы: не больше 1 000 000 000"}));
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT ProcOf1Level || '/' || RasxFirm FROM Config"))
                     .toString(),
                 before);
        w.RasxFirm->setValue(Currency::fromInt(1000000000));
        w.close();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT ProcOf1Level || '/' || RasxFirm FROM Config"))
                     .toString(),
                 QStringLiteral("1000000/10000000000000"));
    }

    void organisationWindow()
    {
        m_db->db.exec(QStringLiteral("UPDATE Firm SET Name = 'Ромашка', INN = '7701'"));
        openDmn();
        TFSprFirm w;
        w.setDataset(m_dmn->ADOTFirm);
        w.show();
        QVERIFY(!w.edit(QStringLiteral("INN"))->isEnabled());
        QCOMPARE(w.edit(QStringLiteral("INN"))->text(), QStringLiteral("7701"));
        w.edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->firmName(), QStringLiteral("Ромашка"));
        w.show();
        QCOMPARE(w.edit(QStringLiteral("Name"))->text(), QStringLiteral("Ромашка"));

        w.edit(QStringLiteral("Name"))->setText(QString(151, u'Я'));
        w.BitBtn1Click();
        QVERIFY(w.isVisible());
        QCOMPARE(m_prompter->shown.back().kind, Prompter::Kind::Error);
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(m_dmn->firmName(), QStringLiteral("Ромашка"));

        w.show();
        w.edit(QStringLiteral("Name"))->setText(QStringLiteral("Лютик"));
        w.edit(QStringLiteral("Bik"))->setText(QStringLiteral("044525225"));
        w.BitBtn1Click();
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db()
                     .scalar(QStringLiteral("SELECT Name || '/' || Bik || '/' || INN FROM Firm"))
                     .toString(),
                 QStringLiteral("Лютик/044525225/7701"));

        // Enter in a box saves as the button does.
        w.show();
        w.edit(QStringLiteral("Adress"))->setText(QStringLiteral("г. Тула"));
        QTest::keyClick(w.edit(QStringLiteral("Adress")), Qt::Key_Return);
        QVERIFY(!w.isVisible());
        QCOMPARE(m_dmn->db().scalar(QStringLiteral("SELECT Adress FROM Firm")).toString(),
                 QStringLiteral("г. Тула"));
    }
};

QTEST_MAIN(TestMaintUi)
#include "test_maintui.moc"
