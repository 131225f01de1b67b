/*
 * Times warehouse work on a copy of the database, so the file at dbPath is only read. It first
 * times opening the stock window's datasets on a throwaway module. Then, with the global DMN
 * pointing at a second module on the same copy, it writes receipts, new items, card edits and
 * deletions, and after each write refreshes that module's datasets only for the ids it touched.
 * Next come the journal filters and a sort, each repeated through measure and printed as median
 * and worst against a goal. It ends with the new-goods window over the stock window when a
 * QApplication exists.
 */
#include "bench_warehouse.h"

#include "data/dmn.h"
#include "db/statement.h"
#include "ui/numberedit.h"
#include "warehouse/goodsentry.h"
#include "warehouse/journal.h"
#include "warehouse/ui/tfinsertmatsklad.h"
#include "warehouse/ui/tfmatsklad.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Figure {
    double median = 0;
    double worst = 0;
};

// Runs f n times and gives the median and the worst time in milliseconds.
Figure measure(int n, const std::function<void(int)> &f)
{
    // f gets the pass number, so each pass can pick different rows. n must be at least 1. With n =
    // 21 the median is the eleventh of the sorted times.
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

QString line(const char *what, const Figure &f, const char *goal)
{
    // A goal of "-" marks a figure that has no goal.
    return QStringLiteral("%1: median %2 ms, worst %3 ms (goal %4)")
        .arg(QString::fromUtf8(what))
        .arg(f.median, 0, 'f', 1)
        .arg(f.worst, 0, 'f', 1)
        .arg(QLatin1String(goal));
}

// The new-goods window over the stock window, as the program shows them: its name drop-down
// opened as a click on the arrow opens it (and painted), and a new item written with
// "Ввести" up to the stock window showing it.
void benchNewGoodsWindow(QTextStream &out, TDMN &dmn)
{
    // Under a QCoreApplication only a skip line is printed, and the data figures above are kept.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        out << "warehouse: new-goods window skipped: windows need a QApplication" << Qt::endl;
        return;
    }
    TFMatSklad stock;
    TFInsertMatSklad newGoods;
    TFMatSklad::Windows windows;
    windows.newGoods = &newGoods;
    // The stock window is given the new-goods window, so an item written from it reaches the stock
    // window. The write timing below runs up to that point.
    stock.setWindows(windows);
    stock.show();
    // The stock window is shown and its events handled before any timer starts.
    QApplication::processEvents();

    const qint64 group =
        dmn.db().scalar(QStringLiteral("SELECT Min(IDGroup) FROM SprGroup")).toLongLong();
    std::vector<double> shows;
    std::vector<double> popups;
    std::vector<double> writes;
    int names = 0;
    // Seven passes, so the median is the fourth sorted time.
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        newGoods.show();
        QApplication::processEvents();
        shows.push_back(t.nsecsElapsed() / 1e6);
        names = newGoods.Name->count();

        t.restart();
        newGoods.Name->showPopup();
        // Handling the events after showPopup puts the painting of the open list into the figure.
        QApplication::processEvents();
        popups.push_back(t.nsecsElapsed() / 1e6);
        // A list that did not open is only reported, and its time is still recorded.
        if (!newGoods.Name->view()->isVisible())
            out << "warehouse: the name drop-down did not open" << Qt::endl;
        newGoods.Name->hidePopup();
        QApplication::processEvents();

        newGoods.Group->setCurrentIndex(newGoods.Group->findData(group));
        // Each pass uses its own name, so every write makes a new item.
        newGoods.Name->setEditText(QStringLiteral("Новый товар окна %1").arg(i));
        newGoods.KolVo->setValue(Currency::fromInt(2));
        newGoods.PriceZakup->setValue(Currency::fromInt(15));
        t.restart();
        const bool written = newGoods.BitBtn1Click();
        QApplication::processEvents();
        writes.push_back(t.nsecsElapsed() / 1e6);
        // A successful write is expected to hide the window, so a window still visible is reported
        // as well as a false result.
        if (!written || newGoods.isVisible())
            out << "warehouse: the new item was not written" << Qt::endl;
        // Hidden again, so the next pass times a show from hidden.
        newGoods.hide();
    }
    const auto figure = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return Figure{v[v.size() / 2], v.back()};
    };
    out << "warehouse: " << line("new-goods window shown", figure(shows), "-") << Qt::endl;
    // line takes a const char *; the temporary UTF-8 array lives until the end of the full
    // statement.
    out << "warehouse: "
        << line(QStringLiteral("new-goods window: name drop-down opened (%1 names)")
                    .arg(names)
                    .toUtf8()
                    .constData(),
                figure(popups), "<= 100 ms")
        << Qt::endl;
    out << "warehouse: "
        << line("new-goods window: new item written (\"Ввести\") and shown in the stock window",
                figure(writes), "<= 150 ms")
        << Qt::endl;
}

} // namespace

void benchWarehouse(QTextStream &out, const QString &dbPath)
{
    QTemporaryDir dir;
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("Lirvena.mde"));
    // If the copy fails, for instance because the target exists, one line is printed and nothing
    // else runs.
    if (!QFile::copy(dbPath, copy)) {
        out << "warehouse: cannot copy the large month" << Qt::endl;
        return;
    }
    QElapsedTimer t;
    t.start();
    {
        TDMN stock;
        stock.connectOnly(dir.path());
        stock.openDatasets({stock.ADOTSprGroup, stock.ADOQSumPrih, stock.ADOQSumRasx,
                            stock.ADOTMatSklad});
    }
    out << "warehouse: opening the stock window's data (groups, sums, goods): " << t.elapsed()
        << " ms" << Qt::endl;

    TDMN dmn;
    DMN = &dmn;
    dmn.openOrThrow(dir.path());
    Database &db = dmn.db();
    const int goods = dmn.ADOTMatSklad->rowCount();
    // Scatters the picks over the goods list: with 1000 goods, pass 3 gives row 1191 mod 1000 =
    // 191.
    const auto itemAt = [&](int i) {
        return dmn.ADOTMatSklad->value((i * 397) % goods, QStringLiteral("IDMatSklad"))
            .toLongLong();
    };

    // Price and document number change with each pass, so no two receipts are alike.
    const Figure receipt = measure(21, [&](int i) {
        ReceiptEntry e;
        e.item = itemAt(i);
        e.qty = Currency::fromInt(5);
        e.price = Currency::fromInt(120 + i);
        e.sum = e.qty * e.price;
        e.date = QDate(2026, 3, 15);
        e.noDoc = 9000 + i;
        e.supplier = QStringLiteral("Поставщик");
        const ReceiptResult r = GoodsEntry::receive(db, e);
        dmn.ADOTPrihSklad->refreshRowIds({r.receiptId});
        dmn.refreshItems({e.item});
    });
    out << "warehouse: " << line("one receipt with re-pricing and refreshed figures", receipt,
                                 "<= 50 ms")
        << Qt::endl;

    const Figure newItem = measure(11, [&](int i) {
        NewItem n;
        n.name = QStringLiteral("Новый товар %1").arg(i);
        // The group lookup is inside the timed pass, so its query counts in the figure.
        n.group = db.scalar(QStringLiteral("SELECT Min(IDGroup) FROM SprGroup")).toLongLong();
        n.qty = Currency::fromInt(3);
        n.purchasePrice = Currency::fromInt(10);
        n.sum = Currency::fromInt(30);
        n.date = QDate(2026, 3, 15);
        qint64 receiptId = 0;
        // receiptId is filled through the pointer, so the new receipt row can be refreshed by its
        // id.
        const qint64 id = GoodsEntry::insertNewItem(db, n, &receiptId);
        // As the new-goods window does: only the new row is read, into its place by name.
        dmn.refreshItems({id});
        dmn.ADOTMatSklad->locate(QStringLiteral("IDMatSklad"), id);
        dmn.ADOTPrihSklad->refreshRowIds({receiptId});
    });
    out << "warehouse: " << line("one new item with its receipt, in place in the list", newItem,
                                 "-")
        << Qt::endl;

    const Figure card = measure(11, [&](int i) {
        // The index offset of 50 starts the picks elsewhere in the list than the receipts did.
        const qint64 item = itemAt(i + 50);
        Dataset rows(db, QStringLiteral("card"));
        rows.setTable(QStringLiteral("RasxSklad"));
        rows.setTableWhere(QStringLiteral("IDMatSklad = :item"));
        rows.setParam(QStringLiteral("item"), item);
        rows.open();
        // The first issue row of the item is the one edited; its Kol is set to 8.
        rows.first();
        const QList<qint64> ids{rows.integer(QStringLiteral("IDRasx"))}; // the row edited
        rows.setValue(QStringLiteral("Kol"), QVariant::fromValue(Currency::fromInt(8)));
        rows.post();
        dmn.ADOTRasxSklad->refreshRowIds(ids);
        dmn.refreshItems({item});
    });
    out << "warehouse: " << line("issue card: open, edit one row, close with the refresh", card,
                                 "<= 50 ms")
        << Qt::endl;

    const Figure deletion = measure(11, [&](int i) {
        Dataset *rows = dmn.ADOTRasxSklad;
        rows->setCurrentRow((i * 7919) % rows->rowCount());
        // The item is read before the row is removed, so its figures can be refreshed afterwards.
        const qint64 item = rows->integer(QStringLiteral("IDMatSklad"));
        rows->remove();
        dmn.refreshItems({item});
    });
    out << "warehouse: " << line("sales journal: delete one row and refresh", deletion,
                                 "<= 50 ms")
        << Qt::endl;

    JournalView sales(JournalView::Kind::Sales, *dmn.ADOTRasxSklad);
    const int issues = dmn.ADOTRasxSklad->rowCount();
    // Each filter runs five times, and the dataset's row count is read after the last run as the
    // rows it left.
    const Figure numbers = measure(5, [&](int) { sales.applyNumbers(100, 5000); });
    const int byNumbers = dmn.ADOTRasxSklad->rowCount();
    const Figure dates = measure(5, [&](int) {
        sales.applyDates(QDate(2026, 3, 5), QDate(2026, 3, 20));
    });
    const int byDates = dmn.ADOTRasxSklad->rowCount();
    // The client is taken from row 0 while the date filter is in force, so he has issues in that
    // range.
    const qint64 client = dmn.ADOTRasxSklad->value(0, QStringLiteral("IDKlient")).toLongLong();
    const Figure byClient = measure(5, [&](int) { sales.applyClient(client); });
    const int clientRows = dmn.ADOTRasxSklad->rowCount();
    // The filter is cleared before sorting, so the sort runs over every issue.
    sales.clearFilter();
    out << "warehouse: sales journal filters over " << issues << " issues:" << Qt::endl;
    out << "  " << line("numbers", numbers, "<= 300 ms") << ", " << byNumbers << " rows"
        << Qt::endl;
    out << "  " << line("dates", dates, "<= 300 ms") << ", " << byDates << " rows" << Qt::endl;
    out << "  " << line("client", byClient, "<= 300 ms") << ", " << clientRows << " rows"
        << Qt::endl;
    std::vector<double> sorts;
    for (int i = 0; i < 3; ++i) {
        // Putting the table's order back is untimed, so every timed sort starts from the same
        // order.
        dmn.ADOTRasxSklad->setSort(QString()); // back to the table's order, not timed
        QElapsedTimer st;
        st.start();
        sales.sortBy(QStringLiteral("Sum"));
        sorts.push_back(st.nsecsElapsed() / 1e6);
    }
    std::sort(sorts.begin(), sorts.end());
    // Three sorted times: the middle one is the median, the last is the worst.
    const Figure sort{sorts[1], sorts[2]};
    out << "warehouse: " << line("sales journal sorted by Sum", sort, "<= 1000 ms") << Qt::endl;
    // The window test uses the same module while DMN still points at it; DMN is cleared only
    // afterwards.
    benchNewGoodsWindow(out, dmn);
    DMN = nullptr;
}
