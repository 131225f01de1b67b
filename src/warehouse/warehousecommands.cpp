/*
 * The command-line warehouse commands over the data module. new-item and receive refuse while a
 * long operation runs, then write through GoodsEntry. Both journal commands start from
 * openJournal, which opens the datasets a journal needs and builds a filtered, sorted JournalView
 * over the receipts or issues. journal writes that view as CSV. journalReport prints it through
 * the purchase or sales journal report, using the application's report module or, without one, a
 * module of its own.
 */
#include "warehousecommands.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/database.h"
#include "report/freport.h"
#include "warehouse/warehousereports.h"

#include <QTextStream>
#include <memory>

namespace {

using WarehouseCommands::JournalQuery;

// Opens what the journal shows and applies the filter and sort; the view stays valid while
// dmn lives.
std::unique_ptr<JournalView> openJournal(const JournalQuery &j, TDMN &dmn)
{
    // A sales journal reads the issues dataset and also opens the clients; a purchase journal
    // reads the receipts without them.
    const bool sales = j.kind == JournalView::Kind::Sales;
    Dataset *rows = sales ? dmn.ADOTRasxSklad : dmn.ADOTPrihSklad;
    if (sales)
        dmn.openDatasets({dmn.ADOTSprKlient, dmn.ADOTMatSklad, rows, dmn.ADOTFirm});
    else
        dmn.openDatasets({dmn.ADOTMatSklad, rows, dmn.ADOTFirm});
    auto view = std::make_unique<JournalView>(j.kind, *rows);
    switch (j.filter) {
    case JournalView::Filter::Numbers: view->applyNumbers(j.from, j.to); break;
    case JournalView::Filter::Dates: view->applyDates(j.fromDate, j.toDate); break;
    case JournalView::Filter::Client: view->applyClient(j.client); break;
    case JournalView::Filter::None: break;
    }
    if (!j.sort.isEmpty())
        view->sortBy(j.sort);
    return view;
}

} // namespace

namespace WarehouseCommands {

void newItem(TDMN &dmn, const NewItem &item, QTextStream &out)
{
    LongOperation::refuseWhileRunning();
    // The id is printed only after the insert returns, so a throw leaves out untouched.
    const qint64 id = GoodsEntry::insertNewItem(dmn.db(), item);
    out << id << Qt::endl;
}

void receive(TDMN &dmn, ReceiptEntry entry, bool withSupplier, QTextStream &out,
             QTextStream &notice)
{
    LongOperation::refuseWhileRunning();
    if (!GoodsEntry::itemExists(dmn.db(), entry.item))
        throw LirvenaError(QStringLiteral("Товар с кодом %1 не найден.").arg(entry.item));
    // Without a supplier given, the item's own NameKlient is read and written into the receipt.
    if (!withSupplier)
        entry.supplier = dmn.db()
                             .scalar(QStringLiteral("SELECT NameKlient FROM MatSklad "
                                                    "WHERE IDMatSklad = :i"),
                                     {{QStringLiteral("i"), entry.item}})
                             .toString();
    const ReceiptResult result = GoodsEntry::receive(dmn.db(), entry);
    if (!result.repriced)
        notice << "receive: " << GoodsEntry::ZeroQuantityText << Qt::endl;
    // The price is printed with four decimals and a dot whatever the locale, so 12.5 prints as
    // 12.5000.
    out << result.purchasePrice.toString(Currency::Format::Plain4, u'.') << Qt::endl;
}

void journal(TDMN &dmn, const JournalQuery &query, QTextStream &out)
{
    const auto view = openJournal(query, dmn);
    // The CSV is built in a string and reaches out only whole, so a throw from writeCsv leaves out
    // empty.
    QString text;
    QTextStream buffer(&text);
    view->writeCsv(buffer);
    buffer.flush();
    out << text;
    out.flush();
}

void journalReport(TDMN &dmn, const JournalQuery &query, const QString &pdf,
                   const QString &csv, const QString &xlsx, QTextStream &out)
{
    // The view is held to the end of the command, while the report is prepared from the same
    // dataset.
    const auto view = openJournal(query, dmn);
    std::unique_ptr<TFReport> local;
    TFReport *module = FReport;
    // Without the application's report module, a local one is made for this command and destroyed
    // with it.
    if (!module) {
        local = std::make_unique<TFReport>(dmn);
        module = local.get();
    }
    const bool purchases = query.kind == JournalView::Kind::Purchases;
    const auto report = purchases ? prepareRGurPrih(*module, dmn) : prepareRGurRasx(*module, dmn);
    // Files are written in the order CSV, Excel, PDF, and an empty name skips its file.
    if (!csv.isEmpty())
        report->exportCsv(csv);
    if (!xlsx.isEmpty())
        report->exportXlsx(xlsx);
    if (!pdf.isEmpty())
        report->exportPdf(pdf);
    // The summary reads, for example, "RGurPrih: 3 стр., a.pdf, a.csv", with the files listed in
    // the order PDF, CSV, Excel.
    out << (purchases ? "RGurPrih" : "RGurRasx") << ": " << report->pageCount() << " стр.";
    for (const QString &file : {pdf, csv, xlsx}) {
        if (!file.isEmpty())
            out << ", " << file;
    }
    out << Qt::endl;
}

} // namespace WarehouseCommands
