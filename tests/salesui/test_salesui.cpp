// The sale window offscreen with scripted answers: the two states, the client look-up and
// picker, quantities typed into the grid, the recount, posting with the client re-check,
// and the two printouts of the document being edited.
#include "sales/salestestdb.h"
#include "support/testprocess.h"

#include "core/limits.h"
#include "core/longoperation.h"
#include "report/freport.h"
#include "sales/salereports.h"
#include "sales/ui/tfreal.h"
#include "ui/dbgrid.h"
#include "ui/numberedit.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Types text into the quantity cell of the named line and leaves the editor open.
void typeQuantity(TFReal &w, const QString &name, const QString &text, bool confirm)
{
    DBGrid *grid = w.grid();
    Dataset *lines = DMN->ADOT_Mat;
    // A QVERIFY failing here returns from this helper only; QtTest still marks the test failed,
    // but the calling test goes on to its next line.
    QVERIFY(lines->locate(QStringLiteral("NameSklad"), name));
    grid->setFocus();
    // The row comes from the dataset's current row after locate, so the cell is found by the
    // line's name rather than by a fixed grid row. The column is found by its field name.
    const QModelIndex cell = grid->model()->index(lines->currentRow(),
                                                  grid->columnOfField(QStringLiteral("KolVo")));
    grid->setCurrentIndex(cell);
    // This is checked after setCurrentIndex. In statesAndLookup the same grid reports a search at
    // column 0, so what it reports depends on the current cell.
    QVERIFY(!grid->incrementalSearch()); // digits are the quantity, not a search
    // The first key opens the editor; the rest go to it, as to the focused editor.
    QTest::keyClicks(grid, text.left(1));
    QVERIFY(grid->isEditing());
    QWidget *editor = grid->indexWidget(cell);
    QVERIFY(editor);
    // The rest of the text goes straight to the open editor. For "2", mid(1) is empty and nothing
    // more is sent; for "0,5", the editor receives ",5".
    QTest::keyClicks(editor, text.mid(1));
    // With confirm false the value stays pending in the open editor. Several tests depend on the
    // recount, posting or printing to take that pending cell.
    if (confirm) {
        QTest::keyClick(editor, Qt::Key_Return);
        // Processing events lets the grid commit the value and close its editor before the check
        // that editing has ended.
        QApplication::processEvents();
        QVERIFY(!grid->isEditing());
    }
}

// Types any characters, as a keyboard of another script would (QTest's clicks take ASCII).
void typeChars(QWidget *w, const QString &text)
{
    // Each character goes as its own key press with Key_unknown and the character as the event
    // text, so the widget sees only the text. No key release is sent.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Pressing Return after the number is what makes it the document's client. Setting the text alone
// leaves the chosen client as it was (see clientNumberEditedAfterLookup).
void lookUp(TFReal &w, qint64 code)
{
    w.clientEdit()->setText(QString::number(code));
    QTest::keyClick(w.clientEdit(), Qt::Key_Return);
}

} // namespace

// QtTest calls init before each test slot and cleanup after it, so each test gets its own
// database, report, window and message script.
class TestSalesUi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A fresh script clears the messages recorded by the previous test, so `shown` holds only
        // this test's messages.
        m_prompter = ScriptedPrompter();
        Prompter::install(&m_prompter);
        // The database comes before the report and the window, because the report is built over
        // *DMN.
        m_db.emplace();
        m_report = std::make_unique<TFReport>(*DMN);
        m_window = std::make_unique<TFReal>();
        // The hook keeps the prepared report in m_printed in place of printing it. m_printed stays
        // null until a print command gets as far as the hook; documentNumberRefused relies on
        // this.
        m_window->setPrintHook([this](const QString &name, qint64 noDoc, const QDate &date) {
            m_printed = prepareSaleDocument(*m_report, *DMN, name, noDoc, date);
        });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // Teardown runs in reverse order. The window goes first, while DMN and the prompter it may
        // use still exist, and the prompter is uninstalled last, before the member it points to is
        // destroyed.
        m_window.reset();
        m_printed.reset();
        m_report.reset();
        m_db.reset();
        Prompter::install(nullptr);
    }

    void statesAndLookup()
    {
        TFReal &w = *m_window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Реализация"));
        QVERIFY(!w.documentShown());
        // With nothing posted yet, the proposed document number is 1.
        QCOMPARE(w.docEdit()->value(), std::optional<qint64>(1));
        QCOMPARE(w.dateEdit()->date(), QDate::currentDate());
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("0,00"));
        // No client 99 exists in the test database, so the look-up fails and the label turns red.
        lookUp(w, 99);
        QVERIFY(!w.documentShown());
        QCOMPARE(w.clientName()->text(), QStringLiteral("Клиент не найден ->..."));
        QCOMPARE(w.clientName()->palette().color(QPalette::WindowText), QColor(Qt::red));
        lookUp(w, 8);
        QVERIFY(w.documentShown());
        QCOMPARE(w.clientName()->text(), QStringLiteral("Петрова"));
        QCOMPARE(w.clientName()->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(DMN->ADOTSprKlient->integer("IDKlient"), 8);
        QVERIFY(w.grid()->hasFocus());
        QCOMPARE(w.grid()->frozenColumns(), 7);
        // There are three lines: Бальзам, Крем and Шампунь.
        QCOMPARE(w.grid()->model()->rowCount(), 3);
        // Letters in a read-only column search it.
        QVERIFY(DMN->ADOT_Mat->locate("NameSklad", "Бальзам"));
        w.grid()->setCurrentIndex(w.grid()->model()->index(0, 0));
        QVERIFY(w.grid()->incrementalSearch());
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ш"));
        QApplication::sendEvent(w.grid(), &letter);
        QCOMPARE(DMN->ADOT_Mat->text("NameSklad"), QStringLiteral("Шампунь"));
        QCOMPARE(w.supplierLabel()->text(), QStringLiteral("Поставщик"));
        QCOMPARE(w.makerLabel()->text(), QStringLiteral("Завод"));
        // A failed look-up hides the document again.
        lookUp(w, 100);
        QVERIFY(!w.documentShown());
    }

    // Shown again, the window's lines show each item's price and stock as the database holds
    // them after another program sold and changed a price meanwhile, and post at that price.
    void showsWhatIsInTheDatabaseWhenShownAgain()
    {
        TFReal &w = *m_window;
        // Hiding first means that the later show rebuilds the lines from the database, after the
        // second connection has changed it.
        w.hide();
        {
            // A second connection to the same file acts as another program. Its scope closes it
            // before the window is shown again.
            Database cli;
            cli.open(m_db->dir.filePath(QLatin1String(Database::FileName)));
            // At the scale these checks imply, 900000 is 90,00 and the quantity 30000 is 3. The
            // inserted sale uses 3 × 90 = 270, stored as 2700000.
            cli.exec(QStringLiteral("UPDATE MatSklad SET PriceSklad = 900000 "
                                    "WHERE NameSklad = 'Крем'"));
            cli.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, "
                                    "NoDoc, IDKlient, PV) SELECT IDMatSklad, 30000, 900000, "
                                    "2700000, '2026-03-05', 1, 7, 40000 FROM MatSklad "
                                    "WHERE NameSklad = 'Крем'"));
        }
        w.show();
        // Number 1 is now taken by the inserted sale, so the window proposes 2.
        QCOMPARE(w.docEdit()->value(), std::optional<qint64>(2));
        Dataset *lines = DMN->ADOT_Mat;
        QVERIFY(lines->locate(QStringLiteral("NameSklad"), QStringLiteral("Крем")));
        QCOMPARE(lines->currency(QStringLiteral("PriceSklad")), Currency::fromInt(90));
        // The stock shown is 7, so the 3 units sold by the other connection have been subtracted.
        QCOMPARE(lines->currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(7));
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("2"), true);
        w.BitBtn3Click();
        // 2 × 90 = 180,00: the line uses the price as it now stands in the database.
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("180,00"));
    }

    void typeRecountAndPost()
    {
        TFReal &w = *m_window;
        // The date is set before the look-up; the new document that follows posting keeps it.
        w.dateEdit()->setDate(QDate(2026, 3, 5));
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("2"), true);
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("0,5"), false);
        // Typing alone does not change the totals; the recount takes the pending cell too.
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("0,00"));
        QTest::mouseClick(w.recountButton(), Qt::LeftButton);
        // 2 × 150,00 for Бальзам plus 0,5 × 80,00 for the pending Крем gives 300 + 40 = 340,00.
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("340,00"));
        QCOMPARE(w.sumPVEdit()->text(), QStringLiteral("22"));
        // The negative Шампунь quantity is left pending when the post button is clicked.
        typeQuantity(w, QStringLiteral("Шампунь"), QStringLiteral("-1"), false);
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
        // Only two rows are written, so the negative line is not posted. The sum 3400000 is the
        // 340,00 already shown, so Шампунь added nothing.
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad WHERE NoDoc = 1 AND IDKlient = 7 "
                             "AND Date = '2026-03-05'"), 2);
        QCOMPARE(m_db->count("SELECT Sum(Sum) FROM RasxSklad"), 3400000);
        // A new document: client line only, next number, same date, totals at 0, no lines.
        QVERIFY(!w.documentShown());
        QVERIFY(w.clientEdit()->text().isEmpty());
        QVERIFY(w.clientName()->text().isEmpty());
        QCOMPARE(w.docEdit()->value(), std::optional<qint64>(2));
        QCOMPARE(w.dateEdit()->date(), QDate(2026, 3, 5));
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("0,00"));
        QCOMPARE(w.sumPVEdit()->text(), QStringLiteral("0"));
        QCOMPARE(m_db->count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 0);
        QVERIFY(DMN->ADOT_Mat->locate("NameSklad", "Бальзам"));
        // 8 is what the stock shows after the 2 sold.
        QCOMPARE(DMN->ADOT_Mat->currency("NewKolOstEnd"), Currency::fromInt(8));
    }

    void clientNumberEditedAfterLookup()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("1"), true);
        // The text changes, but the chosen client stays 7 until Return is pressed. Posting sees
        // the mismatch and refuses with a message.
        w.clientEdit()->setText(QStringLiteral("8")); // no Enter
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QCOMPARE(m_prompter.shown.size(), size_t(1));
        QVERIFY(m_prompter.shown[0].text.contains(QStringLiteral("не совпадает")));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
        QVERIFY(w.documentShown());
        // count() reads the first value of the first row, so here it returns the kept quantity:
        // 10000 is 1 unit.
        QCOMPARE(m_db->count("SELECT KolVo FROM _Mat WHERE IDMatSklad = 1"), 10000);
        // Enter on the number makes it the document's client; now it posts to 8.
        QTest::keyClick(w.clientEdit(), Qt::Key_Return);
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QCOMPARE(m_db->count("SELECT IDKlient FROM RasxSklad"), 8);
    }

    void refusedWhileALongOperationRuns()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("1"), true);
        {
            LongOperation busy(QStringLiteral("расчет премиальных"));
            // The click happens while `busy` exists. It is refused with one message, and `busy` is
            // gone before the checks below.
            QTest::mouseClick(w.postButton(), Qt::LeftButton);
        }
        QCOMPARE(m_prompter.shown.size(), size_t(1));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
        QVERIFY(w.documentShown());
    }

    void pickerChoosesTheClient()
    {
        TFReal &w = *m_window;
        int asked = 0;
        bool answer = false;
        // The picker stands in for a dialog. It moves the client dataset to 8 and returns whether
        // the choice was accepted.
        w.setClientPicker([&] {
            ++asked;
            DMN->ADOTSprKlient->locate("IDKlient", 8);
            return answer;
        });
        // The button is found by its object name.
        QTest::mouseClick(w.findChild<QToolButton *>("BitBtn1"), Qt::LeftButton);
        // A refused pick leaves the window empty even though the dataset was moved to client 8.
        QCOMPARE(asked, 1);
        QVERIFY(!w.documentShown());
        QVERIFY(w.clientEdit()->text().isEmpty());
        answer = true;
        QTest::mouseClick(w.findChild<QToolButton *>("BitBtn1"), Qt::LeftButton);
        QVERIFY(w.documentShown());
        QCOMPARE(w.clientEdit()->value(), std::optional<qint64>(8));
        QCOMPARE(w.chosenClient(), std::optional<qint64>(8));
        QCOMPARE(w.clientName()->text(), QStringLiteral("Петрова"));
    }

    void reopeningDiscardsTheDocument()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("3"), true);
        QTest::mouseClick(w.recountButton(), Qt::LeftButton);
        // 3 × 80,00 = 240,00.
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("240,00"));
        w.command(QStringLiteral("Закрыть"))->trigger();
        QVERIFY(!w.isVisible());
        // Closing leaves the typed quantity in _Mat (30000 is 3 units). Only the next show clears
        // it.
        QCOMPARE(m_db->count("SELECT KolVo FROM _Mat WHERE IDMatSklad = 2"), 30000);
        w.show();
        QVERIFY(!w.documentShown());
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("0,00"));
        QCOMPARE(m_db->count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 0);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
    }

    // Restored from minimised, the window keeps the client and every quantity typed, the
    // one still in its cell too; hidden and shown again, it starts a new document.
    void restoredFromMinimisedKeepsTheDocument()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("2"), true);
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("0,5"), false);
        w.showMinimized();
        // Processing events lets the window state change take effect before isMinimized is
        // checked.
        QApplication::processEvents();
        QVERIFY(w.isMinimized());
        w.showNormal();
        QApplication::processEvents();
        QVERIFY(!w.isMinimized());
        QVERIFY(w.documentShown());
        QCOMPARE(w.chosenClient(), std::optional<qint64>(7));
        QCOMPARE(w.clientEdit()->value(), std::optional<qint64>(7));
        QCOMPARE(w.clientName()->text(), QStringLiteral("Иванова"));
        QTest::mouseClick(w.recountButton(), Qt::LeftButton);
        QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("340,00"));
        // The recount saved both quantities, the one pending in its cell included.
        QCOMPARE(m_db->count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 2);
        // Hiding and showing again starts a new document, unlike restoring from minimised. The
        // typed quantities are cleared and nothing is posted.
        w.hide();
        w.show();
        QVERIFY(!w.documentShown());
        QVERIFY(!w.chosenClient());
        QVERIFY(w.clientEdit()->text().isEmpty());
        QCOMPARE(w.sumGrandEdit()->text(), QStringLiteral("0,00"));
        QCOMPARE(m_db->count("SELECT count(*) FROM _Mat WHERE KolVo IS NOT NULL"), 0);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
    }

    // The lines open with each document, after the grid was set up: its number columns
    // then take the width of the widest value they can hold, the window is wide enough for
    // the quantity column beside the columns that stay put, and the totals show their widest.
    void columnsAndTotalsHoldTheirWidest()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        QVERIFY(w.documentShown());
        DBGrid *grid = w.grid();
        int numbers = 0;
        for (const char *field : {"PriceSklad", "PV", "NewKolOstEnd", "NewSumOstEnd", "KolVo"}) {
            const int c = grid->columnOfField(QString::fromLatin1(field));
            QVERIFY2(c >= 0, field);
            QCOMPARE(grid->columnWidth(c), grid->fittedWidth(c));
            // This is the negative value one step inside the quantity limit, printed with two
            // decimals; it has the most characters a quantity can take.
            const QString widest =
                Currency::fromRaw(-(Limits::MaxQuantity.raw() - 1)).toString(Currency::Format::Fixed2);
            // Only the quantity column is checked against that text. Every listed column must
            // equal its fitted width.
            if (QByteArray(field) == "KolVo")
                QVERIFY(grid->columnWidth(c)
                        > grid->fontMetrics().horizontalAdvance(widest));
            ++numbers;
        }
        QCOMPARE(numbers, 5);
        // "В наличии|На сумму" was set up at 84 pixels, too narrow for a month's sums.
        QVERIFY(grid->columnWidth(grid->columnOfField("NewSumOstEnd")) > 84);
        // The grid needs the header's total length, the row header, a vertical scroll bar and both
        // frame edges. Otherwise the window must already fill the screen, allowing one pixel.
        const int needed = grid->horizontalHeader()->length() + grid->verticalHeader()->width()
                           + grid->verticalScrollBar()->sizeHint().width()
                           + 2 * grid->frameWidth();
        const int room = w.screen()->availableGeometry().width();
        QVERIFY2(grid->width() >= needed || w.frameGeometry().width() >= room - 1,
                 qPrintable(QStringLiteral("%1 < %2, screen %3")
                                .arg(grid->width()).arg(needed).arg(room)));
        for (QLineEdit *total : {w.sumPVEdit(), w.sumGrandEdit()}) {
            // The widest total is the negative of one step inside the limit derived from
            // Limits::MaxSumWhole and Currency::Scale. PV is shown in whole units and the grand
            // total with two decimals.
            const QString widest =
                Currency::fromRaw(-(Limits::MaxSumWhole * Limits::MaxSumWhole * Currency::Scale - 1))
                    .toString(total == w.sumPVEdit() ? Currency::Format::Whole
                                                     : Currency::Format::Fixed2);
            const QMargins m = total->textMargins();
            // The text must fit inside the contents rectangle, less the text margins and four
            // spare pixels.
            QVERIFY2(total->fontMetrics().horizontalAdvance(widest)
                         <= total->contentsRect().width() - m.left() - m.right() - 4,
                     qPrintable(widest));
        }
    }

    void printouts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        // Each row gives the command that is triggered and the title its printout must contain.
        // The number 17 and the date are set by the test.
        QTest::newRow("waybill") << "Накладная" << "Накладная № 17 от 05.03.2026";
        QTest::newRow("receipt copy") << "Копия чека" << "Копия чека № 17 от 05.03.2026";
    }

    void printouts()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        TFReal &w = *m_window;
        // In SQL, '' is a single apostrophe, so the printed name holds one, as checked below.
        m_db->db().exec("UPDATE Firm SET Name = 'ООО \"Д''Арт\"', INN = '7701', RS = '4070', "
                        "Adress = 'ул. Мира, 1', Tel = '55-55'");
        lookUp(w, 7);
        w.docEdit()->setValue(17); // the number shown, not the proposed one
        w.dateEdit()->setDate(QDate(2026, 3, 5));
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("2"), true);
        typeQuantity(w, QStringLiteral("Шампунь"), QStringLiteral("-1"), true);
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("0,5"), false);
        w.command(command)->trigger();
        QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
        QVERIFY(m_printed);
        // texts(0) holds the texts of the first page. QStringList::contains matches whole items
        // only, so the trailing spaces below are part of what must match.
        const QStringList texts = m_printed->prepared().texts(0);
        const bool waybill = command == QStringLiteral("Накладная");
        QVERIFY2(texts.contains(title), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("ООО \"Д'Арт\"")));
        // The tax number and the address appear on the waybill only; the receipt copy leaves them
        // out.
        QCOMPARE(texts.contains(QStringLiteral("7701")), waybill);
        QCOMPARE(texts.contains(QStringLiteral("ул. Мира, 1")), waybill);
        // 2 × 150,00 = 300,00 and 0,5 × 80,00 = 40,00, total 340,00. The count of 2 leaves out the
        // negative Шампунь line.
        for (const char *t : {"Бальзам", "Крем", "2 ", "0,5 ", "150,00 ", "80,00 ", "300,00 ",
                              "40,00 ", "340,00 ", " Всего наименований 2 на сумму:"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(!texts.contains(QStringLiteral("Шампунь"))); // the negative line
        // Printing saved the pending quantity and changed nothing else; twice, the same.
        QCOMPARE(m_db->count("SELECT KolVo FROM _Mat WHERE IDMatSklad = 2"), 5000);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
        // Printing a second time must give the same page texts and still only one page.
        w.command(command)->trigger();
        QCOMPARE(m_printed->prepared().texts(0), texts);
        QCOMPARE(m_printed->pageCount(), 1);
    }

    // A command posts the number the window proposed while the document is being typed:
    // the window's document gives way to the next free number and says so.
    void proposedNumberTakenByACommand()
    {
        TFReal &w = *m_window;
        QCOMPARE(w.docEdit()->value(), std::optional<qint64>(1));
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("2"), true);
        // The command-line program, found through LIRVENA_BIN_DIR, sells to client 8 in the same
        // data directory. It prints the number it took: 1, the number the window proposed.
        const ProcessRun sold = runProcess(
            QDir(qEnvironmentVariable("LIRVENA_BIN_DIR")).filePath("lirvena-cli"),
            {"--data-dir", m_db->dir.path(), "sell", "--client", "8", "2=1"});
        QCOMPARE(sold.code, 0);
        QCOMPARE(sold.out, QByteArray("1\n"));
        // The window's number 1 is taken, so posting moves to the next free number, 2, and reports
        // this with an information message.
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QCOMPARE(m_prompter.texts(),
                 QStringList{"Номер 1 тем временем занял другой документ; документ проведен под "
                             "номером 2."});
        QCOMPARE(m_prompter.shown.front().kind, Prompter::Kind::Information);
        QCOMPARE(m_db->count("SELECT NoDoc FROM RasxSklad WHERE IDKlient = 7"), 2);
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad WHERE NoDoc = 1"), 1);
        // Numbers 1 and 2 are used now, so 3 is proposed.
        QCOMPARE(w.docEdit()->value(), std::optional<qint64>(3));
        // A number typed over the proposal is the user's: the lines join that document.
        m_prompter.shown.clear();
        lookUp(w, 7);
        // A number typed by the user is not replaced. The line joins document 1, which now has two
        // rows.
        w.docEdit()->setText(QStringLiteral("1"));
        typeQuantity(w, QStringLiteral("Крем"), QStringLiteral("1"), true);
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad WHERE NoDoc = 1"), 2);
    }

    void documentNumberRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Each row lies outside 0 to 999 999 999 or uses digits other than 0–9. For example,
        // 1000000000 is one past the largest number allowed.
        QTest::newRow("negative") << "-5";
        QTest::newRow("ten digits") << "1000000000";
        QTest::newRow("eighteen digits") << "100000000000000000";
        QTest::newRow("Arabic-Indic digits") << "١٢";
        QTest::newRow("Devanagari digits") << "१२";
    }
    void documentNumberRefused()
    {
        QFETCH(QString, text);
        TFReal &w = *m_window;
        lookUp(w, 7);
        typeQuantity(w, QStringLiteral("Бальзам"), QStringLiteral("2"), true);
        // setText goes past the typing filter, so checking the number falls to posting and
        // printing.
        w.docEdit()->setText(text); // pasted or set, past what typing lets in
        const QString refusal =
            QStringLiteral("Поле «Документ №»: введите целое число от 0 до 999 999 999.");
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QCOMPARE(m_prompter.texts(), QStringList{refusal});
        QCOMPARE(m_db->count("SELECT count(*) FROM RasxSklad"), 0);
        QVERIFY(w.documentShown());
        w.command(QStringLiteral("Накладная"))->trigger();
        // Printing is refused with the same message and never reaches the hook, so m_printed stays
        // null.
        QCOMPARE(m_prompter.texts(), (QStringList{refusal, refusal}));
        QVERIFY(!m_printed);
        // Back in the range, the document posts under the number typed.
        w.docEdit()->setText(QStringLiteral("123456789"));
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        // The number is back in range, so no third message appears and the row is stored under
        // 123456789.
        QCOMPARE(m_prompter.shown.size(), size_t(2));
        QCOMPARE(m_db->count("SELECT NoDoc FROM RasxSklad"), 123456789);
    }

    void numberFieldsTakeOnlyTheDigitsZeroToNine()
    {
        TFReal &w = *m_window;
        lookUp(w, 7);
        for (QLineEdit *field : {static_cast<QLineEdit *>(w.docEdit()),
                                 static_cast<QLineEdit *>(w.clientEdit())}) {
            field->clear();
            // Arabic-Indic and Devanagari digits sent as key text leave the field empty.
            typeChars(field, QStringLiteral("١٢३"));
            QCOMPARE(field->text(), QString());
            QTest::keyClicks(field, QStringLiteral("123456789012"));
            // Twelve digits are typed but the field keeps ten.
            QCOMPARE(field->text(), QStringLiteral("1234567890"));
        }
        // A client number beyond the range is refused by name, not looked up.
        QTest::keyClick(w.clientEdit(), Qt::Key_Return);
        QCOMPARE(m_prompter.texts(),
                 QStringList{"Поле «Клиент»: введите целое число от 0 до 999 999 999."});
        QVERIFY(!w.documentShown());
    }

    // A name of 150 characters is cut to the 100 the lines hold; the document sells and
    // prints it.
    void longNameSoldAndPrinted()
    {
        TFReal &w = *m_window;
        // There are 150 characters: 75 of one letter followed by 75 of another.
        const QString name = QString(75, u'Ы') + QString(75, u'ж');
        // At the scale used in these tests, 125000 is a price of 12,50.
        m_db->db().exec("INSERT INTO MatSklad (NameSklad, PriceSklad, PV, EdIzm, OstKolVo, "
                        "OstSum) VALUES (:n, 125000, 10000, 'шт', 0, 0)",
                        {{"n", name}});
        DMN->ADOTMatSklad->requery();
        // Hiding and showing again builds a new document over the catalogue requeried just above,
        // so a fourth line appears.
        w.hide();
        w.show(); // a new document over the catalogue as it is now
        lookUp(w, 7);
        QCOMPARE(w.grid()->model()->rowCount(), 4);
        // The first 100 characters hold all 75 Ы and 25 ж; the line is found by this cut name.
        const QString line = name.left(100);
        typeQuantity(w, line, QStringLiteral("4"), true);
        for (const char *command : {"Копия чека", "Накладная"}) {
            m_printed.reset();
            w.command(QString::fromUtf8(command))->trigger();
            QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
            QVERIFY(m_printed);
            // The page's texts are joined with nothing between them, so the name is found even if
            // the page splits it across items.
            const QString page = m_printed->prepared().texts(0).join(QString());
            QVERIFY2(page.contains(QString(75, u'Ы')), qPrintable(page));
            // 4 × 12,50 = 50,00.
            QVERIFY2(page.contains(QStringLiteral("50,00")), qPrintable(page));
        }
        QTest::mouseClick(w.postButton(), Qt::LeftButton);
        QVERIFY2(m_prompter.shown.empty(), qPrintable(m_prompter.texts().join('|')));
        // The new item is row 4, after the three in the test database. 500000 is 50,00 at the test
        // scale.
        QCOMPARE(m_db->count("SELECT Sum FROM RasxSklad WHERE IDMatSklad = 4"), 500000);
    }

    void emptyOrganisationPrintsEmptyFields()
    {
        TFReal &w = *m_window;
        m_db->db().exec("DELETE FROM Firm");
        lookUp(w, 7);
        // With no organisation row and no quantities typed, the waybill is still prepared and
        // counts 0 items.
        w.command(QStringLiteral("Накладная"))->trigger();
        QVERIFY(m_printed);
        QVERIFY(m_printed->prepared().texts(0).contains(QStringLiteral(" Всего наименований 0 "
                                                                       "на сумму:")));
    }

private:
    ScriptedPrompter m_prompter;
    // An optional, so that init can build a fresh database for each test and cleanup can destroy
    // it.
    std::optional<SalesTestDb> m_db;
    std::unique_ptr<TFReport> m_report;
    std::unique_ptr<TFReal> m_window;
    // Holds the report from the last print command; it is null if none reached the print hook.
    std::unique_ptr<Report> m_printed;
};

// QTEST_MAIN creates the QApplication that the widgets need. The .moc include is required because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSalesUi)
#include "test_salesui.moc"
