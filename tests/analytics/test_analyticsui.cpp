// The documents dialog offscreen: its controls, the dates enabled only for the period
// documents and kept between showings, each document launched with the dialog staying
// open, a clear message for an empty or impossible date, and Escape.
#include "analyticsdb.h"

#include "ui/dateedit.h"
#include "bonus/ui/tfspo.h"
#include "core/prompter.h"
#include "report/freport.h"
#include "report/ui/chartpainter.h"
#include "support/testprocess.h"
#include "support/reportlaunch.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QtTest>

// Each private slot is one QtTest case. A slot whose name ends in _data fills the table of rows
// for the slot of the same name without it, and QFETCH reads one row per run.
class TestAnalyticsUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsAndDates();
    void documentsRun_data();
    void documentsRun();
    void emptyOrImpossibleDates_data();
    void emptyOrImpossibleDates();
    void escapeCloses();
    void chartLegendOnScreenAndCommandLine_data();
    void chartLegendOnScreenAndCommandLine();
};

namespace {

// Runs pdftotext from PATH on the PDF, with "-" as the output so the text arrives on standard
// output, and returns that output decoded as UTF-8. The run is limited to 30 s and its exit code
// is not inspected, so callers rely on comparing the text.
QString pdfText(const QString &path)
{
    const ProcessRun run = runProcess(QStandardPaths::findExecutable("pdftotext"),
                                      {"-enc", "UTF-8", path, "-"}, 30000);
    return QString::fromUtf8(run.out);
}

} // namespace

// First the design is checked: the caption, no minimise or maximise button, an untitled radio
// group with the five captions in order (the last ends in a space and is compared exactly), and
// the button caption. Then comes the rule that the period edits are enabled only for items 3 and
// 4.
void TestAnalyticsUi::controlsAndDates()
{
    TFSPO dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Документы"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(dialog.RadioGroup2->title(), QString());
    QStringList texts;
    // findChildren returns the radio buttons in creation order, and every test here takes position
    // i in that list as the item whose itemIndex() is i.
    for (auto *b : dialog.RadioGroup2->findChildren<QRadioButton *>())
        texts << b->text();
    QCOMPARE(texts, (QStringList{"Ведомость личной выработки (склад)",
                                 "Ведомость распределения выработки (%)",
                                 "Ведомость вознаграждений (выплаты)",
                                 "Анализ рентабельности предприятия",
                                 "Уровень продаж в динамике "}));
    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("Документ"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.itemIndex(), 0);
    QVERIFY(!dialog.LS->isEnabled() && !dialog.LPO->isEnabled());
    // The order 3, 1, 4, 2 crosses the boundary at 3 each step, so the enabling is seen switching
    // on (3, 4) and off (1, 2) in both directions.
    for (int i : {3, 1, 4, 2}) {
        dialog.RadioGroup2->findChildren<QRadioButton *>().at(i)->click();
        QCOMPARE(dialog.itemIndex(), i);
        QCOMPARE(dialog.LS->isEnabled(), i >= 3);
        QCOMPARE(dialog.LPO->isEnabled(), i >= 3);
    }
    dialog.RadioGroup2->findChildren<QRadioButton *>().at(3)->click();
    // The start is typed as bare digits, while the end is set directly; LS->date() proves the
    // digits were read as 01.05.2026.
    QTest::keyClicks(dialog.LS->lineEdit(), "01052026");
    dialog.LPO->setDate(QDate(2026, 5, 31));
    QCOMPARE(dialog.LS->date(), QDate(2026, 5, 1));

    // Shown again: the first document, the dates disabled but still holding the period.
    dialog.hide();
    // Showing the dialog again resets the choice to the first document and disables the dates.
    // Picking the chart then shows the start as "01.05.2026", with dots, and the same end date.
    dialog.show();
    QCOMPARE(dialog.itemIndex(), 0);
    QVERIFY(!dialog.LS->isEnabled() && !dialog.LPO->isEnabled());
    dialog.RadioGroup2->findChildren<QRadioButton *>().at(4)->click();
    QCOMPARE(dialog.LS->text(), QStringLiteral("01.05.2026"));
    QCOMPARE(dialog.LPO->date(), QDate(2026, 5, 31));
}

// Each row pairs a radio position with the report name the module's show hook must receive for it.
void TestAnalyticsUi::documentsRun_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("report");
    QTest::newRow("volume") << 0 << "RVedLinePV";
    QTest::newRow("points") << 1 << "RVedPV";
    QTest::newRow("money") << 2 << "RVedGrand";
    QTest::newRow("analysis") << 3 << "RAnalizRent";
    QTest::newRow("chart") << 4 << "RChart";
}

void TestAnalyticsUi::documentsRun()
{
    QFETCH(int, index);
    QFETCH(QString, report);
    // One item, one client and one sale dated 02.05.2026 fall inside the period 01.05–02.05 set
    // below, so every document has a row to print.
    AnalyticsDb d;
    const qint64 item = d.item("A", money("60"));
    d.client(1, money("2"), {}, money("3"));
    d.line(item, money("2"), money("200"), money("5"), QDate(2026, 5, 2), 1);
    ProgramReports module(d.dmn);
    // The global report module points at this local module only while the button is pressed. It is
    // cleared before any check, so a failing check, which returns at once, does not leave it
    // pointing at a destroyed object.
    FReport = &module;
    QStringList shown;
    // The hook records the name of every report the module is asked to show, in order.
    module.setShowHook([&](Report &r) { shown << r.name(); });
    TFSPO dialog;
    dialog.show();
    dialog.LS->setDate(QDate(2026, 5, 1));
    dialog.LPO->setDate(QDate(2026, 5, 2));
    dialog.RadioGroup2->findChildren<QRadioButton *>().at(index)->click();
    // The document is launched twice, once by mouse and once by Space on the button. Both must
    // show the same report, and the dialog must still be open afterwards.
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    QTest::keyClick(dialog.BitBtn1, Qt::Key_Space); // a second one, from the keyboard
    FReport = nullptr;
    QCOMPARE(shown, (QStringList{report, report}));
    QVERIFY(dialog.isVisible()); // several documents in a row
    // Page 0 of the last prepared report must have text. Only the analysis (index 3) prints its
    // period, as "с 01.05.2026 по 02.05.2026".
    const PreparedReport &p = module.lastReport()->prepared();
    QVERIFY(!p.texts(0).isEmpty());
    if (index == 3)
        QVERIFY(p.texts(0).contains(QStringLiteral("с 01.05.2026 по 02.05.2026")));
}

// Rows cover an empty start, an empty end, a half-typed start "0105" (echoed as "01.05." in the
// message), and 31.02.2026, a day that does not exist. Each message names the end of the period
// that failed.
void TestAnalyticsUi::emptyOrImpossibleDates_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("no start") << "" << "02052026" << "Укажите начало периода.";
    QTest::newRow("no end") << "01052026" << "" << "Укажите конец периода.";
    QTest::newRow("half typed") << "0105" << "02052026"
                                << "Неверная дата «01.05.»: укажите начало периода в виде "
                                   "ДД.ММ.ГГГГ.";
    QTest::newRow("no such day") << "01052026" << "31022026"
                                 << "Неверная дата «31.02.2026»: укажите конец периода в виде "
                                    "ДД.ММ.ГГГГ.";
}

void TestAnalyticsUi::emptyOrImpossibleDates()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    AnalyticsDb d;
    // The launch helper supplies the report module, a prompter that records messages, and a flag
    // saying whether a report was shown.
    ReportLaunch launch(d.dmn);
    FReport = &launch.module;
    TFSPO dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Item 4 (the chart) enables both date edits, so keyClicks reach their line edits.
    dialog.RadioGroup2->findChildren<QRadioButton *>().at(4)->click();
    QTest::keyClicks(dialog.LS->lineEdit(), from);
    QTest::keyClicks(dialog.LPO->lineEdit(), to);
    // The button's handler is called directly. The prompter is removed and FReport cleared before
    // the checks, so no global outlives the locals if a check fails.
    dialog.BitBtn1Click();
    Prompter::install(nullptr);
    FReport = nullptr;
    QVERIFY(!launch.shown);
    // Exactly one message is expected, it is a Warning, and no report was shown.
    QCOMPARE(launch.prompter.texts(), QStringList{message});
    QCOMPARE(launch.prompter.shown.at(0).kind, Prompter::Kind::Warning);
}

// Escape pressed while the focus is inside a date's line edit must still close the dialog, so the
// edit must not keep the key for itself.
void TestAnalyticsUi::escapeCloses()
{
    TFSPO dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.RadioGroup2->findChildren<QRadioButton *>().at(3)->click();
    dialog.LS->lineEdit()->setFocus();
    QTest::keyClick(dialog.LS->lineEdit(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

// Two sizes of legend, 20 and 30 groups, both checked on screen and from the command line.
void TestAnalyticsUi::chartLegendOnScreenAndCommandLine_data()
{
    QTest::addColumn<int>("groups");
    QTest::newRow("20 groups") << 20;
    QTest::newRow("30 groups") << 30;
}

// Every group of the sales chart has its row in the legend, and the command line draws the
// chart the preview saves: the same legend rows and the same bar labels.
void TestAnalyticsUi::chartLegendOnScreenAndCommandLine()
{
    QFETCH(int, groups);
    // The chart painter must be installed before any chart is prepared; QVERIFY ends the test here
    // otherwise.
    QVERIFY(installQtChartPainter());
    AnalyticsDb d;
    QStringList names;
    for (int i = 1; i <= groups; ++i) {
        // Names are zero-padded to two digits ("…01" to "…30"), so no name is contained in
        // another. Without the padding, "…1" would also be counted inside "…10" to "…19" and break
        // the count of 2 below.
        names << QStringLiteral("Группа товара %1").arg(i, 2, 10, QChar(u'0'));
        d.group(i, names.last());
        // Group i gets its own item and one sale of 100 × i (100 for group 1, 3000 for group 30),
        // dated 02.05.2026 inside the May period, so every group has a bar.
        const qint64 item = d.item(QStringLiteral("Товар %1").arg(i), money("1"), {}, i);
        d.line(item, money("1"), Currency::fromInt(100 * i), {}, QDate(2026, 5, 2));
    }
    ProgramReports module(d.dmn);
    const QString preview = QDir(d.dataDir()).filePath("preview.pdf");
    // The preview's PDF is written into the data folder, and its extracted text becomes the
    // reference for the command-line run.
    module.sales.prepareRChart(QDate(2026, 5, 1), QDate(2026, 5, 31))->exportPdf(preview);
    const QString shown = pdfText(preview);
    // Each name stands twice: under its bar and in the legend.
    for (const QString &name : names)
        QVERIFY2(shown.count(name) == 2, qPrintable(name));

    // LIRVENA_DATA_DIR is removed from the child's environment, leaving the --data-dir argument as
    // the folder it is given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LIRVENA_DATA_DIR");
    const QString printed = QDir(d.dataDir()).filePath("cli.pdf");
    const ProcessRun run = runProcess(qEnvironmentVariable("LIRVENA_BIN_DIR") + "/lirvena-cli",
                                      {"--data-dir", d.dataDir(), "report", "RChart", "--from",
                                       "2026-05-01", "--to", "2026-05-31", "--pdf", printed},
                                      60000, env);
    QCOMPARE(run.code, 0);
    // The whole extracted text must match, not only the group names, so the bar labels must match
    // as well.
    QCOMPARE(pdfText(printed), shown);
}

QTEST_MAIN(TestAnalyticsUi)
#include "test_analyticsui.moc"
