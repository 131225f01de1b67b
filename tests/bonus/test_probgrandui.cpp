// The what-if window offscreen with scripted answers: its list model (sorting, "только
// изменившиеся", totals), a preview from the typed settings, refusals, the explanation
// panel, the comparison, CSV and PDF through the report engine, and the approval.
#include "bonus/bonustablemodel.h"
#include "bonus/ui/tfprobgrand.h"
#include "clients/clienttestdb.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "support/scriptedprompter.h"
#include "support/testprocess.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

const QString kStandard = QStringLiteral("100 200 5 3 2 1");

// The same worked tree as in `test_bonusruns.cpp`: six clients in a chain below client 1, with
// client 3 a second child of client 1.
void workedTree(ClientTestDb &t)
{
    t.config(kStandard);
    t.clients(QStringLiteral("1:0 2:1 3:1 4:2 5:4 6:5"));
    t.sales(QStringLiteral("1=250 2=120 3=40 4=80 5=60 6=500"));
}

// Collects a column's cell text in the model's current row order, after any sorting and filtering.
QStringList column(const BonusTableModel &m, int c)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.text(r, c);
    return out;
}

// Extracts the PDF's text with `pdftotext` in layout mode. The process gets a 30-second timeout.
QString pdfText(const QString &path)
{
    const ProcessRun run = runProcess(QStandardPaths::findExecutable("pdftotext"),
                                      {"-enc", "UTF-8", "-layout", path, "-"}, 30000);
    return QString::fromUtf8(run.out);
}

} // namespace

class TestProbGrandUi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listModel()
    {
        ClientTestDb t;
        workedTree(t);
        // 96000 raw is 9.6, the points the preview gives client 2. In changed-only mode he
        // therefore drops out.
        t.db.exec(QStringLiteral("UPDATE SprKlient SET PV = 96000 WHERE IDKlient = 2"));
        const qint64 a = BonusRuns::preview(t.db, BonusSettings::read(t.db), {});
        BonusTableModel m;
        // The tester checks the model's consistency after each change, failing through QtTest.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.showRun(t.db, a);
        QCOMPARE(m.rowCount(), 6);
        QCOMPARE(m.columnCount(), 10);
        QCOMPARE(m.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Баллы"));
        // Column 6 holds the points, in client order before any sorting.
        QCOMPARE(column(m, 6), (QStringList{"19,50", "9,60", "0,00", "0,00", "0,00", "25,00"}));
        // Columns are sized by the widest value of all rows, all four decimals allowed.
        QCOMPARE(m.widestText(6), QStringLiteral("88,8888"));
        QCOMPARE(m.widestText(0), QStringLiteral("8"));
        m.sort(6, Qt::DescendingOrder);
        // Clients 3, 4 and 5 tie at 0 and stay in code order.
        QCOMPARE(column(m, 0), (QStringList{"6", "1", "2", "3", "4", "5"}));
        m.sort(1, Qt::AscendingOrder);
        QCOMPARE(column(m, 0).first(), QStringLiteral("1"));
        // Client 2 already holds his 9,6 points.
        m.setChangedOnly(true);
        m.sort(0, Qt::AscendingOrder);
        QCOMPARE(column(m, 0), (QStringList{"1", "6"}));
        const auto totals = m.totals();
        // Totals cover only the shown rows, 1 and 6: 19.5 + 25 = 44.5. Their current points sum to
        // 0. The code and qualification columns have no total.
        QCOMPARE(totals[6], std::optional<Currency>(Currency::parseOrThrow(u"44.5")));
        QCOMPARE(totals[7], std::optional<Currency>(Currency()));
        QVERIFY(!totals[0] && !totals[9]);
        m.setChangedOnly(false);
        // Over all rows, the current column's total is client 2's 9.6.
        QCOMPARE(m.totals()[7], std::optional<Currency>(Currency::parseOrThrow(u"9.6")));

        // Side by side with stricter settings: client 2 loses his qualification.
        const qint64 b = BonusRuns::preview(
            t.db, BonusRuns::withChanges(BonusSettings::read(t.db), {"Kval1Stav=130"}), {});
        m.showComparison(BonusRuns::compare(t.db, {false, a}, {false, b}));
        // The comparison layout has seven columns; column 6 shows the qualification change and
        // column 5 the percentage.
        QCOMPARE(m.columnCount(), 7);
        QCOMPARE(column(m, 6), (QStringList{"", "потеряна", "", "", "", ""}));
        QCOMPARE(column(m, 5).at(1), QStringLiteral("-100,00"));
        // Client 3 goes from 0 to 0, and his percentage reads 0,00.
        QCOMPARE(column(m, 5).at(2), QStringLiteral("0,00"));
        // The difference column is sized with a minus sign.
        QCOMPARE(m.widestText(4), QStringLiteral("-8,8888"));
        m.setChangedOnly(true);
        // Only client 2's points change when the first threshold is raised to 130.
        QCOMPARE(column(m, 0), (QStringList{"2"}));
    }

    // The client directory's "Баллы": today's data and the program's settings.
    void pointsOfTheBooks()
    {
        ClientTestDb t;
        workedTree(t);
        // The dialog explains client 2 from the books and the stored settings, without any run.
        TFPointsExplanation dialog(t.db, 2);
        QStringList lines;
        for (int i = 0; i < dialog.panel()->lines()->count(); ++i)
            lines << dialog.panel()->lines()->item(i)->text();
        QCOMPARE(lines.value(0), QStringLiteral("2 Клиент 2"));
        QCOMPARE(lines.value(3), QStringLiteral("1-й уровень: 3 % от 80,00 = 2,40"));
        QCOMPARE(lines.last(), QStringLiteral("Итого 9,60"));
        // Contributors are filled only once their box is checked.
        QCOMPARE(dialog.panel()->contributors()->rowCount(), 0);
        dialog.panel()->contributorsBox()->setChecked(true);
        QCOMPARE(dialog.panel()->contributors()->rowCount(), 3);
        QCOMPARE(dialog.panel()->contributors()->item(0, 1)->text(), QStringLiteral("Клиент 4"));
        // For an unknown code the dialog shows the refusal as its first line.
        TFPointsExplanation missing(t.db, 77);
        QCOMPARE(missing.panel()->lines()->item(0)->text(),
                 QStringLiteral("Клиент с кодом 77 не найден."));
    }

    void window()
    {
        ClientTestDb t;
        workedTree(t);
        TDMN dmn;
        dmn.connectOnly(t.dataDir());
        ScriptedPrompter prompter;
        // Every message and question now goes to the scripted prompter, which answers from
        // `answers`.
        Prompter::install(&prompter);
        TFProbGrand w;
        w.setDataModule(&dmn);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Пробный расчет премиальных"));
        QCOMPARE(w.settingEdit(0)->text(), QStringLiteral("100"));
        QCOMPARE(w.settingEdit(2)->text(), QStringLiteral("5"));
        // Approval stays disabled until a preview exists.
        QVERIFY(!w.commitButton()->isEnabled());

        // A bad setting is refused with its title, nothing written.
        w.settingEdit(3)->setText(QStringLiteral("-3"));
        QVERIFY(!w.calculate());
        QCOMPARE(prompter.texts().value(0),
                 QStringLiteral("% С 1-го уровня: не может быть меньше 0"));
        // The refusal comes before anything is written, so no run table has been created.
        QVERIFY(!dmn.db().hasTable(QStringLiteral("BonusRun")));
        // While the data check runs, a preview waits.
        w.settingEdit(3)->setText(QStringLiteral("3"));
        {
            // While this long operation is in scope, `calculate` refuses, adding a second message.
            LongOperation check(QStringLiteral("проверка данных"));
            QVERIFY(!w.calculate());
        }
        QCOMPARE(prompter.shown.size(), size_t(2));

        w.settingEdit(0)->setText(QStringLiteral("130"));
        w.settingEdit(2)->setText(QStringLiteral("10"));
        w.noteEdit()->setText(QStringLiteral("выше порог"));
        // With 130 and 10 % the total is 82, as on the command line.
        QVERIFY(w.calculate());
        QCOMPARE(w.runChoice()->count(), 1);
        QVERIFY(w.runChoice()->currentText().endsWith(QStringLiteral("— выше порог")));
        QCOMPARE(w.list()->model()->rowCount(), 6);
        QVERIFY(w.commitButton()->isEnabled());
        QVERIFY2(w.list()->totals()->text().contains(QStringLiteral("Баллы: 82,00")),
                 qPrintable(w.list()->totals()->text()));
        // Nothing of the books changed.
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=0 2=0 3=0 4=0 5=0 6=0"));

        // The explanation of the selected client, with the clients below him.
        w.contributorsBox()->setChecked(true);
        // Selecting row 1, client 2, shows his explanation below the list.
        w.list()->view()->setCurrentIndex(w.list()->model()->index(1, 0));
        QStringList lines;
        for (int i = 0; i < w.explanation()->count(); ++i)
            lines << w.explanation()->item(i)->text();
        QCOMPARE(lines, (QStringList{"2 Клиент 2",
                                     "Собственный объем 120,00 < 130,00: первая квалификация не "
                                     "выполнена, премиальных нет",
                                     "Итого 0,00"}));
        QCOMPARE(w.contributors()->rowCount(), 3);
        // Row 2, column 3 is client 6's volume at level 3 of client 2.
        QCOMPARE(w.contributors()->item(2, 3)->text(), QStringLiteral("500,00"));

        // CSV and PDF of the list as shown; client 2 loses the qualification he holds by
        // the program's settings.
        w.list()->changedOnly()->setChecked(true);
        // Client 2 is kept although his points stay at 0, because he loses a qualification.
        QCOMPARE(w.list()->model()->rowCount(), 3);
        const QString csv = t.dir.filePath("list.csv");
        QVERIFY(w.list()->writeCsv(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QStringLiteral("IDKlient,KlienteName,Own,L1,L2,L3,Points,Current,Diff,"
                                         "Qualification"));
        QCOMPARE(rows[1], QStringLiteral("1,Клиент 1,250.0000,160.0000,80.0000,60.0000,32.0000,"
                                         "0.0000,32.0000,"));
        QCOMPARE(rows[2], QStringLiteral("2,Клиент 2,120.0000,80.0000,60.0000,500.0000,0.0000,"
                                         "0.0000,0.0000,потеряна"));
        const QString pdf = t.dir.filePath("list.pdf");
        // The PDF is made through the report engine; its text is checked with `pdftotext`.
        QVERIFY(w.list()->writePdf(pdf));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Пробный расчет премиальных"))
                     && text.contains(QStringLiteral("Клиент 6")) && text.contains("82"),
                 qPrintable(text));

        // Against the books' points.
        w.openComparison();
        TFBonusCompare *c = w.comparison();
        QVERIFY(c);
        QVERIFY(c->header()->text().contains(QStringLiteral("B — Текущие баллы")));
        QCOMPARE(c->list()->model()->rowCount(), 6);
        // Side A is the run and side B the books' zeros, so client 1's difference is -32.
        QCOMPARE(c->list()->model()->text(0, 4), QStringLiteral("-32,00"));
        c->close();

        // The approval: "Нет" changes nothing; a change of the data refuses it.
        prompter.shown.clear();
        // The first question is answered "no". The confirmation lists each changed setting as old
        // → new.
        prompter.answers = {false};
        QVERIFY(!w.commitShown());
        QVERIFY(prompter.texts().value(0).contains(QStringLiteral("Порог 1-й квалификации: 100 → 130")));
        QCOMPARE(BonusSettings::read(t.db).kval1Stav, Currency::fromInt(100));
        // A new sale to client 3 makes the shown preview stale.
        t.sale(3, Currency::fromInt(1));
        prompter.answers = {true};
        QVERIFY(!w.commitShown());
        // After the clear, prompt 0 is the declined confirmation and prompt 1 the accepted one, so
        // prompt 2 is the refusal.
        QCOMPARE(prompter.texts().value(2),
                 QStringLiteral("Данные изменились после пробного расчета. Повторите расчет."));
        QCOMPARE(BonusSettings::read(t.db).kval1Stav, Currency::fromInt(100));
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=0 2=0 3=0 4=0 5=0 6=0"));

        // Again on today's data (client 3's new sale adds 0,03 to client 1), then approved.
        QVERIFY(w.calculate());
        prompter.answers = {true};
        QVERIFY(w.commitShown());
        QCOMPARE(BonusSettings::read(t.db).kval1Stav, Currency::fromInt(130));
        QCOMPARE(t.points(), ClientTestDb::parsePoints("1=32.03 2=0 3=0 4=0 5=0 6=50"));
        // After approval the button is disabled, and the run list marks the run as approved.
        QVERIFY(!w.commitButton()->isEnabled());
        QVERIFY(w.runChoice()->currentText().contains(QStringLiteral("утвержден")));
        QCOMPARE(prompter.unexpected, QStringList());
        // The scripted prompter is removed, so later tests do not use it.
        Prompter::install(nullptr);
    }
};

// The main function builds a full application, since the window and dialogs need widgets.
QTEST_MAIN(TestProbGrandUi)
#include "test_probgrandui.moc"
