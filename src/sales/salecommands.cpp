/*
 * Runs the sale document from the command line. Each command builds a SaleDocument over a private
 * scratch table and fills it from the parsed lines. sell then posts it and prints the posted
 * number; the printout command prepares a sale report from it and exports it to PDF.
 */
#include "salecommands.h"

#include "sales/saledocument.h"
#include "sales/salereports.h"

#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "report/freport.h"

#include <QGuiApplication>
#include <QTextStream>
#include <memory>

namespace {

// The document of the lines in this connection's own scratch table.
void fill(SaleDocument &doc, const SaleLines &lines)
{
    // start first rebuilds the scratch table from the catalogue, so each setQuantity updates a
    // fresh line; an unknown item or a quantity over the limits throws from setQuantity.
    doc.start();
    for (const auto &[item, qty] : lines)
        doc.setQuantity(item, qty);
}

} // namespace

void sellCommand(TDMN &dmn, qint64 client, std::optional<qint64> doc, const QDate &date,
                 const SaleLines &lines, QTextStream &out)
{
    LongOperation::refuseWhileRunning();
    SaleDocument document(dmn, SaleDocument::Scratch::Private);
    // Checked before the table is built, so an unknown client is refused without copying the
    // catalogue.
    if (!document.clientName(client))
        throw LirvenaError(QStringLiteral("клиент с кодом %1 не найден").arg(client));
    fill(document, lines);
    SaleDocument::Header h;
    // Field and chosen client hold the same code, so post's check that the typed client matches
    // the found one always passes here.
    h.clientField = client;
    h.chosenClient = client;
    // Without --doc the number is settled inside the posting's transaction; a number given
    // is kept even when another document has it, as a number typed in the window is.
    h.noDoc = doc ? *doc : document.proposedNumber();
    // Only a proposed number may be replaced inside post's transaction, when some issue row
    // already has it by then.
    h.proposed = !doc;
    h.date = date.isValid() ? date : QDate::currentDate();
    const SaleDocument::Posted posted = document.post(h);
    out << posted.noDoc << Qt::endl;
}

bool isSalePrintout(const QString &reportName)
{
    return reportName == QLatin1String("RCopyCheck") || reportName == QLatin1String("RNaklad");
}

void salePrintCommand(TDMN &dmn, const QString &reportName, qint64 doc, const QDate &date,
                      const SaleLines &lines, const QString &pdf, QTextStream &out)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw LirvenaError(QStringLiteral("для печати отчетов программа должна запускаться с "
                                          "QGuiApplication"));
    SaleDocument document(dmn, SaleDocument::Scratch::Private);
    fill(document, lines);
    std::unique_ptr<TFReport> local;
    // The global report module is used when one exists; otherwise a local one is made, owned by
    // the unique_ptr and freed when the command returns.
    TFReport *module = FReport;
    if (!module) {
        local = std::make_unique<TFReport>(dmn);
        module = local.get();
    }
    const auto report = prepareSaleDocument(*module, dmn, reportName, doc, date);
    report->exportPdf(pdf);
    out << reportName << ": " << report->pageCount() << " стр., " << pdf << Qt::endl;
}
