// Closed months stay readable: on generated months, every statement, journal and summary page
// printed as CSV just before a close is printed the same from that closed month afterwards,
// over two successive closes; a closed month refuses edits, a close number that does not
// exist and a period outside the month.
#include "bonus/bonuscalc.h"
#include "bonus/grandmoney.h"
#include "core/error.h"
#include "data/closedmonths.h"
#include "data/dmn.h"
#include "data/newdatabase.h"
#include "db/statement.h"
#include "maint/monthclose.h"
#include "support/programreports.h"
#include "warehouse/journal.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Prints = QMap<QString, QByteArray>;

// Returns the file's bytes, or the word "unreadable" if it cannot be opened; that word has no line
// break, so compare() rejects a missing export instead of treating it as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

// A month of random receipts and sales dated within month, on the goods and clients there
// are, with a sale of a deleted item and of a client who does not exist.
void generateMonth(Database &db, const QDate &month, quint32 seed)
{
    // A fixed seed makes the same sequence of draws on every run, so a month's rows depend only on
    // the seed and the goods and clients read below.
    QRandomGenerator rng(seed);
    // The draws below index goods and clients by rng.bounded(size), so the database must already
    // hold at least one item and one client.
    QList<std::tuple<qint64, qint64, qint64>> goods; // id, price, pv
    {
        Statement st(db, QStringLiteral("SELECT IDMatSklad, PriceSklad, PV FROM MatSklad"));
        while (st.step())
            goods.append({st.int64(0), st.int64(1), st.int64(2)});
    }
    QList<qint64> clients;
    {
        Statement st(db, QStringLiteral("SELECT IDKlient FROM SprKlient"));
        while (st.step())
            clients << st.int64(0);
    }
    // All 401 rows go in as one transaction rather than one write each.
    db.exec(QStringLiteral("BEGIN"));
    const int days = month.daysInMonth();
    for (int i = 0; i < 400; ++i) {
        const auto &[id, price, pv] = goods.at(rng.bounded(int(goods.size())));
        // bounded(1, 9) gives 1 to 8 and bounded(0, 2) gives 0 or 1, so kol is a whole multiple of
        // 10000, possibly plus 2500; for example, draws 3 and 1 give 32500.
        const qint64 kol = 10000 * rng.bounded(1, 9) + 2500 * rng.bounded(0, 2);
        // month is expected to be the first day, so offsets 0 to daysInMonth - 1 keep every date
        // inside the month.
        const QDate date = month.addDays(rng.bounded(days));
        // Every fourth row (i = 0, 4, 8, ...) is a receipt at half the price: 100 receipts and 300
        // sales. Receipt numbers are 100 + i/8, so two receipts share each number from 100 to 149.
        // Sale numbers are 500 + i/5, from 500 to 579.
        if (i % 4 == 0) {
            db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, "
                                   "Postavchik, NoDoc) VALUES (:i, :k, :p, cur_mul(:k, :p), :d, "
                                   "'Поставщик', :n)"),
                    {{"i", id}, {"k", kol}, {"p", price / 2}, {"d", date}, {"n", 100 + i / 8}});
        } else {
            db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, "
                                   "NoDoc, IDKlient, PV) VALUES (:i, :k, :p, cur_mul(:k, :p), "
                                   ":d, :n, :c, cur_mul(:k, :v))"),
                    {{"i", id}, {"k", kol}, {"p", price}, {"d", date}, {"n", 500 + i / 5},
                     {"c", clients.at(rng.bounded(int(clients.size())))}, {"v", pv}});
        }
    }
    // An item 99999 and a client 77777 that the generated goods and clients are not expected to
    // include, so the reports must cope with a sale that matches nothing, dated on the month's
    // last day.
    db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, "
                           "IDKlient, PV) VALUES (99999, 10000, 50000, 50000, :d, 999, 77777, "
                           "30000)"),
            {{"d", month.addDays(days - 1)}});
    db.exec(QStringLiteral("COMMIT"));
}

// Every statement and journal of the books dmn shows, as CSV.
Prints printAll(TDMN &dmn, const QDate &month, const GrandMoneyResult &figures)
{
    // The exports go to a temporary directory and each file is read back at once, before the
    // directory disappears when the function returns. Numbering files by prints.size() gives every
    // export a new name.
    QTemporaryDir out;
    ProgramReports module(dmn);
    Prints prints;
    const auto csv = [&](const QString &key, Report &report) {
        const QString path = out.filePath(QString::number(prints.size()) + ".csv");
        report.exportCsv(path);
        prints.insert(key, readAll(path));
    };
    for (const char *name : {"ROborot", "RVedLinePV", "RVedPV", "RVedGrand"}) {
        module.openDataFor(QString::fromLatin1(name));
        csv(QString::fromLatin1(name), *module.prepareReport(QString::fromLatin1(name), {}));
    }
    const QDate last = month.addDays(month.daysInMonth() - 1);
    // Three periods: the whole month, days 4 to 11, and the last day alone. For a 31-day month
    // these are days 1–31, 4–11 and 31–31.
    const QList<std::pair<QDate, QDate>> periods = {
        {month, last}, {month.addDays(3), month.addDays(10)}, {last, last}};
    for (const auto &[from, to] : periods) {
        for (const char *name : {"RAnalizRent", "RChart"}) {
            ReportRequest r;
            r.from = from;
            r.to = to;
            module.openDataFor(QString::fromLatin1(name));
            csv(QStringLiteral("%1 %2").arg(QLatin1String(name), from.toString(Qt::ISODate)),
                *module.prepareReport(QString::fromLatin1(name), r));
        }
    }
    // This report uses the figures passed in instead of computing them from the module, so current
    // and closed prints can each supply their own source.
    csv(QStringLiteral("RGrandManey"), *prepareRGrandManey(module, figures));

    // The journals with each of their filters and sorts, as rows and as printouts.
    dmn.openDatasets({dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTPrihSklad,
                      dmn.ADOTRasxSklad, dmn.ADOTFirm});
    // At every filter step, each journal is printed twice: as rows through writeCsv and as the
    // printed report, under keys such as "RGurRasx dates rows" and "RGurRasx dates".
    for (const auto kind : {JournalView::Kind::Purchases, JournalView::Kind::Sales}) {
        const bool sales = kind == JournalView::Kind::Sales;
        Dataset &rows = sales ? *dmn.ADOTRasxSklad : *dmn.ADOTPrihSklad;
        JournalView view(kind, rows);
        const auto both = [&](const QString &key) {
            QString text;
            QTextStream s(&text);
            view.writeCsv(s);
            s.flush();
            prints.insert(key + QStringLiteral(" rows"), text.toUtf8());
            csv(key, sales ? *prepareRGurRasx(module, dmn) : *prepareRGurPrih(module, dmn));
        };
        const QString name = sales ? QStringLiteral("RGurRasx") : QStringLiteral("RGurPrih");
        both(name);
        view.applyDates(month.addDays(2), month.addDays(12));
        view.sortBy(QStringLiteral("Date"));
        both(name + QStringLiteral(" dates"));
        // These ranges fall inside the generated numbers (receipts 100–149, sales 500–579), so the
        // filtered prints are not empty.
        view.applyNumbers(sales ? 520 : 110, sales ? 560 : 130);
        view.sortBy(QStringLiteral("NoDoc"));
        both(name + QStringLiteral(" numbers"));
        if (sales) {
            // Filters on the client of the first sale by rowid, which is a generated sale and so
            // names an existing client.
            view.applyClient(dmn.db()
                                 .scalar(QStringLiteral("SELECT IDKlient FROM RasxSklad "
                                                        "ORDER BY rowid LIMIT 1"))
                                 .toLongLong());
            view.sortBy(QStringLiteral("Sum"));
            both(name + QStringLiteral(" client"));
        }
        view.clearFilter();
        view.sortBy(sales ? QStringLiteral("PV") : QStringLiteral("NoDoc"));
    }
    return prints;
}

// The books as they stand, printed on a data module of their own.
Prints printCurrent(const QString &dataDir, const QDate &month, const GrandMoneyResult &f)
{
    TDMN dmn;
    dmn.connectOnly(dataDir, true);
    return printAll(dmn, month, f);
}

// The figures are read back from the closed month's data instead of being recalculated, so the
// RGrandManey print shows what the close kept.
Prints printClosed(const QString &dataDir, qint64 id, const QDate &month)
{
    TDMN dmn;
    dmn.connectOnly(dataDir, true);
    dmn.showClosedMonth(id);
    return printAll(dmn, month, grandMoneyFigures(dmn.db()));
}

// The month's bonus calculation and summary indicators, as the month would end.
GrandMoneyResult endOfMonth(const QString &dataDir)
{
    // The bonus calculation has to run before runGrandMoney reads the month's indicators.
    TDMN dmn;
    dmn.connectOnly(dataDir);
    GrandCalculation(dmn.db()).run();
    return runGrandMoney(dmn.db());
}

// Both sides need the same keys. Each print must have at least one line break, so an empty or
// unreadable export fails even when both sides match. The bytes must be equal, and a failure shows
// both texts.
void compare(const Prints &before, const Prints &after)
{
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        QVERIFY2(it.value().count('\n') >= 1, qPrintable(it.key()));
        QVERIFY2(after.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(":\n") + QString::fromUtf8(it.value())
                            + QStringLiteral("\n---\n")
                            + QString::fromUtf8(after.value(it.key()))));
    }
}

} // namespace

class TestClosedMonths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void statementsPrintAgainAfterTwoCloses()
    {
        QTemporaryDir dir;
        NewDatabase::create(dir.path(), true);
        // Both months come from today: first is the first day of the current month, and second is
        // the first day of the next one.
        const QDate today = QDate::currentDate();
        const QDate first(today.year(), today.month(), 1);
        const QDate second = first.addMonths(1);
        {
            Database db;
            db.open(dir.filePath(QStringLiteral("Lirvena.mde")));
            generateMonth(db, first, 21);
            db.exec(QStringLiteral("UPDATE Config SET RasxFirm = 100000"));
        }
        const GrandMoneyResult f1 = endOfMonth(dir.path());
        QVERIFY(f1.koeff > Currency());
        const Prints month1 = printCurrent(dir.path(), first, f1);
        QVERIFY(month1.value(QStringLiteral("RVedGrand")).count('\n') > 3);

        // Each close uses a new data module and skips the backup, then returns the number the
        // close assigned: 1 on the first call and 2 on the second.
        const auto close = [&] {
            TDMN dmn;
            dmn.connectOnly(dir.path());
            MonthClose c(dmn.db(), dir.path());
            c.setWriteBackup(false);
            return c.run().idClose;
        };
        QCOMPARE(close(), 1);
        compare(month1, printClosed(dir.path(), 1, first));

        {
            Database db;
            db.open(dir.filePath(QStringLiteral("Lirvena.mde")));
            // The next month: other prices, names, settings and organisation.
            db.exec(QStringLiteral("UPDATE MatSklad SET PriceZakup = PriceZakup + 10000, "
                                   "NameSklad = NameSklad || ' (новый)'"));
            db.exec(QStringLiteral("UPDATE SprKlient SET KlienteName = KlienteName || '-2'"));
            db.exec(QStringLiteral("UPDATE Firm SET Name = 'Другое название'"));
            db.exec(QStringLiteral("UPDATE Config SET RasxFirm = 5000000, Kval1 = 'Другая'"));
            db.exec(QStringLiteral("DELETE FROM SprGroup WHERE rowid = 1"));
            generateMonth(db, second, 22);
        }
        const GrandMoneyResult f2 = endOfMonth(dir.path());
        const Prints month2 = printCurrent(dir.path(), second, f2);
        // Checks that the second month really differs, so its comparison is not just a repeat of
        // the first.
        QVERIFY(month2 != month1);
        QCOMPARE(close(), 2);
        compare(month2, printClosed(dir.path(), 2, second));
        // The first month is untouched by the second close.
        compare(month1, printClosed(dir.path(), 1, first));

        // The list of closed months.
        TDMN dmn;
        dmn.connectOnly(dir.path(), true);
        // The closed months are listed in order of closing, with period as "yyyy-MM". The second
        // entry's totals must equal the figures computed just before its close.
        const QList<ClosedMonthInfo> months = ClosedMonths::list(dmn.db());
        QCOMPARE(months.size(), 2);
        QCOMPARE(months[0].period, first.toString(u"yyyy-MM"));
        QCOMPARE(months[1].period, second.toString(u"yyyy-MM"));
        QCOMPARE(months[1].revenue, f2.revenue);
        QCOMPARE(months[1].points, f2.sumPV);
        QCOMPARE(months[1].paid, f2.sumGrand);
    }

    // A closed month is read only: its lists refuse a correction, a deletion and a new row,
    // even on a connection that may write, and its books stay as they are.
    void closedMonthRefusesEdits()
    {
        // A new database is closed once, so closed month 1 exists, even though no rows were added
        // before the close.
        QTemporaryDir dir;
        NewDatabase::create(dir.path(), true);
        {
            TDMN dmn;
            dmn.connectOnly(dir.path());
            MonthClose c(dmn.db(), dir.path());
            c.setWriteBackup(false);
            QCOMPARE(c.run().idClose, 1);
        }
        TDMN dmn;
        dmn.connectOnly(dir.path());
        dmn.showClosedMonth(1);
        dmn.openDatasets({dmn.ADOTRasxSklad, dmn.ADOTMatSklad, dmn.ADOTSprKlient});
        // The archive's row count and total quantity serve as a fingerprint, checked again after
        // the refused edits.
        const QString rows = QStringLiteral("SELECT count(*) || '/' || total(Kol) FROM "
                                            "main.ArxRasxSklad");
        const QString before = dmn.db().scalar(rows).toString();
        QVERIFY(dmn.ADOTRasxSklad->rowCount() > 0);
        QVERIFY_THROWS_EXCEPTION(LirvenaError, dmn.ADOTRasxSklad->remove());
        // Each refused attempt is cancelled, so the next one starts from browsing and does not
        // inherit a pending edit.
        dmn.ADOTRasxSklad->cancel();
        QVERIFY_THROWS_EXCEPTION(LirvenaError, {
            dmn.ADOTMatSklad->edit();
            dmn.ADOTMatSklad->setValue(QStringLiteral("NameSklad"), QStringLiteral("x"));
            dmn.ADOTMatSklad->post();
        });
        dmn.ADOTMatSklad->cancel();
        QVERIFY_THROWS_EXCEPTION(LirvenaError, {
            dmn.ADOTSprKlient->append();
            dmn.ADOTSprKlient->setValue(QStringLiteral("IDKlient"), 4242);
            dmn.ADOTSprKlient->post();
        });
        dmn.ADOTSprKlient->cancel();
        QCOMPARE(dmn.db().scalar(rows).toString(), before);
        // Besides the unchanged archive, the new client must not have reached the live client list
        // either.
        QCOMPARE(dmn.db().scalar(QStringLiteral("SELECT count(*) FROM main.SprKlient "
                                                "WHERE IDKlient = 4242")).toInt(),
                 0);
    }

    void badInput()
    {
        QTemporaryDir dir;
        NewDatabase::create(dir.path(), true);
        TDMN dmn;
        dmn.connectOnly(dir.path());
        try {
            // Before any close, asking for close number 1 must fail with the message that points
            // to the months command.
            dmn.showClosedMonth(1);
            QFAIL("a close that does not exist was shown");
        } catch (const LirvenaError &e) {
            QCOMPARE(e.message(), QStringLiteral("Закрытого месяца № 1 нет: список закрытых "
                                                 "месяцев выводит команда months"));
        }
        MonthClose c(dmn.db(), dir.path());
        c.setWriteBackup(false);
        QCOMPARE(c.run().idClose, 1);
        TDMN closed;
        closed.connectOnly(dir.path(), true);
        closed.showClosedMonth(1);
        const ClosedMonthInfo *m = closed.closedMonth();
        QVERIFY(m);
        ProgramReports module(closed);
        const QDate from = m->spanFrom();
        const QDate to = m->spanTo();
        // The span ends on the last day of the closed month, which is one month after its first
        // day, minus one day.
        QCOMPARE(to, m->month().addMonths(1).addDays(-1));
        // Three periods, each outside the span: one starting a day early, one ending a day late,
        // and one wholly after it. Both reports must refuse all three, and the profitability
        // report's message must name the closed month's period.
        for (const auto &[a, b] : QList<std::pair<QDate, QDate>>{
                 {from.addDays(-1), to}, {from, to.addDays(1)}, {to.addDays(1), to.addDays(5)}}) {
            try {
                module.sales.prepareRAnalizRent(a, b);
                QFAIL("a period outside the closed month was printed");
            } catch (const LirvenaError &e) {
                QVERIFY2(e.message().startsWith(QStringLiteral("Период с ")),
                         qPrintable(e.message()));
                QVERIFY(e.message().contains(m->period));
            }
            QVERIFY_THROWS_EXCEPTION(LirvenaError, module.sales.prepareRChart(a, b));
        }
        // The exact span of the closed month is accepted.
        QVERIFY(module.sales.prepareRChart(from, to));
    }
};

// QTEST_MAIN gives this test class an executable of its own.
QTEST_MAIN(TestClosedMonths)
#include "test_closedmonths.moc"
