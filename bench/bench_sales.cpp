/*
 * Times the sale window's work on an existing data directory: opening a new document, recounting
 * fifty typed lines, and posting them. The benchmark installs its own TDMN as the global DMN while
 * it runs and puts the previous one back afterwards. Each figure is the best of kRepeats runs, and
 * any unmeasured setup or cleanup happens outside the timer. After every posting, the posted issue
 * rows are deleted, the client's last-sale date is restored, and the affected items and issue rows
 * are refreshed.
 */
#include "bench_sales.h"

#include "core/error.h"
#include "data/dmn.h"
#include "db/database.h"
#include "sales/saledocument.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>

namespace {

constexpr int kRepeats = 5;
constexpr int kLines = 50;

// Best of kRepeats runs of measured, each after an unmeasured prepare.
double bestMs(const std::function<void()> &prepare, const std::function<void()> &measured,
              const std::function<void()> &after = {})
{
    // -1 marks no run yet; durations are never negative, so the first run always replaces it.
    double best = -1;
    for (int i = 0; i < kRepeats; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        measured();
        // Nanoseconds keep sub-millisecond resolution: 1234567 ns becomes 1.234567 ms.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        best = best < 0 ? ms : std::min(best, ms);
        if (after)
            after();
    }
    return best;
}

QString fmt(double ms)
{
    return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

void benchSales(QTextStream &out, const QString &dataDir)
{
    out << "== Sale document (sales) ==" << Qt::endl;
    try {
        TDMN dmn;
        TDMN *previous = DMN;
        DMN = &dmn;
        dmn.openOrThrow(dataDir); // the shared datasets as the program holds them
        Database &db = dmn.db();
        SaleDocument doc(dmn);
        out << "goods: " << db.scalar(QStringLiteral("SELECT count(*) FROM MatSklad")).toLongLong()
            << ", issue lines: "
            << db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad")).toLongLong()
            << Qt::endl;

        // No prepare step is given, so each repeat opens a fresh document on top of the last.
        const double open = bestMs({}, [&] {
            doc.proposedNumber();
            doc.start();
        });
        out << "new document (number proposed, catalogue snapshot, lines opened): " << fmt(open)
            << "  (target 200 ms)" << Qt::endl;
        out << "  of which the number proposed: "
            << fmt(bestMs({}, [&] { doc.proposedNumber(); })) << ", the lines opened: "
            << fmt(bestMs({}, [&] { dmn.ADOT_Mat->open(); })) << Qt::endl;

        // Fifty lines spread over the catalogue, typed as the window types them.
        Dataset *lines = dmn.ADOT_Mat;
        // With 2000 rows the step is 40, so rows 0, 40 … 1960 are typed; below 50 rows the step is
        // 1 and the loop stops at the last row.
        const int step = std::max(1, lines->rowCount() / kLines);
        auto type = [&] {
            doc.start();
            for (int i = 0; i < kLines && i * step < lines->rowCount(); ++i) {
                lines->setCurrentRow(i * step);
                lines->setValue(QStringLiteral("KolVo"),
                                QVariant::fromValue(Currency::fromInt(1 + i % 3)));
                lines->post();
            }
        };
        // Typing the lines is the prepare step, so only the recount itself is timed.
        const double recount = bestMs(type, [&] { doc.recount(); });
        out << "recount of " << kLines << " lines: " << fmt(recount) << "  (target 20 ms)"
            << Qt::endl;

        const qint64 client = db.scalar(QStringLiteral("SELECT Min(IDKlient) FROM SprKlient"))
                                  .toLongLong();
        // The client's current last-sale date is saved so undo can put it back after each posting.
        const QVariant lastSale = db.scalar(
            QStringLiteral("SELECT DateLastSale FROM SprKlient WHERE IDKlient=:k"),
            {{"k", client}});
        // Undo deletes the posted issue rows by this document number.
        const qint64 noDoc = doc.proposedNumber() + 1000;
        SaleDocument::Posted posted;
        // posted is captured by reference, so undo refreshes exactly the items and issue rows the
        // last measured post returned.
        auto undo = [&] {
            db.exec(QStringLiteral("DELETE FROM RasxSklad WHERE NoDoc=:n"), {{"n", noDoc}});
            db.exec(QStringLiteral("UPDATE SprKlient SET DateLastSale=:d WHERE IDKlient=:k"),
                    {{"d", lastSale}, {"k", client}});
            dmn.refreshItems(posted.items);
            dmn.ADOTRasxSklad->refreshRowIds(posted.issueIds);
        };
        const double post = bestMs(type, [&] {
            SaleDocument::Header h;
            h.clientField = client;
            h.chosenClient = client;
            h.noDoc = noDoc;
            h.date = QDate::currentDate();
            posted = doc.post(h);
        }, undo);
        out << "posting " << posted.lines << " lines with the stock refresh: " << fmt(post)
            << "  (target 50 ms)" << Qt::endl;
        // The previous global data module is restored before the local one is destroyed.
        DMN = previous;
    } catch (const LirvenaError &e) {
        out << "sales benchmark failed: " << e.message() << Qt::endl;
    }
}
