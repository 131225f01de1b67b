#include "warehousecommands.h"

#include "goodsentry.h"
#include "journal.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "db/statement.h"
#include "report/freport.h"

#include <QMap>
#include <QTextStream>
#include <memory>

namespace {

// A usage error: exit 2, checked before the database is touched.
struct UsageError {
    QString message;
};

// Options as NAME -> values; words without "--" are positional.
struct Parsed {
    QMap<QString, QStringList> options;
    QStringList positional;
    bool has(const char *name) const { return options.contains(QString::fromLatin1(name)); }
    QString value(const char *name) const
    {
        return options.value(QString::fromLatin1(name)).value(0);
    }
};

// spec: option name -> number of values it takes.
Parsed parse(const char *command, const QStringList &args, const QMap<QString, int> &spec)
{
    Parsed p;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            p.positional << a;
            continue;
        }
        if (!spec.contains(a))
            throw UsageError{QStringLiteral("%1: неизвестный параметр %2")
                                 .arg(QLatin1String(command), a)};
        if (p.options.contains(a))
            throw UsageError{QStringLiteral("%1: параметр %2 указан дважды")
                                 .arg(QLatin1String(command), a)};
        const int n = spec.value(a);
        if (i + n >= args.size())
            throw UsageError{QStringLiteral("%1: после %2 не указано значение")
                                 .arg(QLatin1String(command), a)};
        p.options.insert(a, args.mid(i + 1, n));
        i += n;
    }
    return p;
}

Currency number(const char *command, const QString &option, const QString &text)
{
    const std::optional<Currency> v = Currency::parse(text.trimmed());
    if (!v || text.trimmed().isEmpty())
        throw UsageError{QStringLiteral("%1: %2: «%3» — не число или слишком большое число")
                             .arg(QLatin1String(command), option, text)};
    return *v;
}

qint64 whole(const char *command, const QString &option, const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        throw UsageError{QStringLiteral("%1: %2: «%3» — не целое число")
                             .arg(QLatin1String(command), option, text)};
    return v;
}

QDate date(const char *command, const QString &option, const QString &text)
{
    const QDate d = Dates::fromSql(text);
    if (!d.isValid() || Dates::toSql(d) != text)
        throw UsageError{QStringLiteral("%1: %2: «%3» — не дата, нужна ГГГГ-ММ-ДД")
                             .arg(QLatin1String(command), option, text)};
    return d;
}

// ---- new-item ----

NewItem newItemOf(const QStringList &args)
{
    const char *cmd = "new-item";
    const QMap<QString, int> spec = {
        {"--name", 1}, {"--group", 1}, {"--unit", 1}, {"--supplier", 1}, {"--maker", 1},
        {"--purchase-price", 1}, {"--price", 1}, {"--pv", 1}, {"--qty", 1}, {"--sum", 1},
        {"--opening", 0}, {"--doc", 1}, {"--date", 1}};
    const Parsed p = parse(cmd, args, spec);
    if (!p.positional.isEmpty())
        throw UsageError{QStringLiteral("new-item: лишний параметр «%1»").arg(p.positional[0])};
    if (!p.has("--name") || !p.has("--group"))
        throw UsageError{QStringLiteral("new-item: нужны --name ТЕКСТ и --group КОД")};
    NewItem n;
    n.mode = p.has("--opening") ? NewItem::Mode::Opening : NewItem::Mode::Receipt;
    if (n.mode == NewItem::Mode::Opening && (p.has("--doc") || p.has("--date")))
        throw UsageError{QStringLiteral("new-item: --opening не сочетается с --doc и --date")};
    n.name = p.value("--name");
    n.group = whole(cmd, QStringLiteral("--group"), p.value("--group"));
    n.unit = p.value("--unit");
    n.supplier = p.value("--supplier");
    n.maker = p.value("--maker");
    const auto money = [&](const char *o) {
        return p.has(o) ? number(cmd, QString::fromLatin1(o), p.value(o)) : Currency();
    };
    n.purchasePrice = money("--purchase-price");
    n.price = money("--price");
    n.pv = money("--pv");
    n.qty = money("--qty");
    try {
        n.sum = p.has("--sum") ? money("--sum") : n.qty * n.purchasePrice;
    } catch (const LirvenaError &) {
        throw UsageError{QStringLiteral("new-item: количество × закупочная цена слишком велико; "
                                        "укажите --sum")};
    }
    n.noDoc = p.has("--doc") ? whole(cmd, QStringLiteral("--doc"), p.value("--doc")) : 0;
    n.date = p.has("--date") ? date(cmd, QStringLiteral("--date"), p.value("--date"))
                             : QDate::currentDate();
    return n;
}

// ---- receive ----

struct ReceiveArgs {
    ReceiptEntry entry;
    bool haveSum = false;
    bool haveSupplier = false;
};

ReceiveArgs receiveOf(const QStringList &args)
{
    const char *cmd = "receive";
    const QMap<QString, int> spec = {{"--qty", 1}, {"--price", 1}, {"--sum", 1},
                                     {"--doc", 1}, {"--date", 1}, {"--supplier", 1}};
    const Parsed p = parse(cmd, args, spec);
    if (p.positional.size() != 1)
        throw UsageError{QStringLiteral("receive: нужен код товара: receive ITEM --qty Q "
                                        "--price P")};
    if (!p.has("--qty") || !p.has("--price"))
        throw UsageError{QStringLiteral("receive: нужны --qty и --price")};
    ReceiveArgs r;
    r.entry.item = whole(cmd, QStringLiteral("ITEM"), p.positional[0]);
    r.entry.qty = number(cmd, QStringLiteral("--qty"), p.value("--qty"));
    r.entry.price = number(cmd, QStringLiteral("--price"), p.value("--price"));
    r.haveSum = p.has("--sum");
    try {
        r.entry.sum = r.haveSum ? number(cmd, QStringLiteral("--sum"), p.value("--sum"))
                                : r.entry.qty * r.entry.price;
    } catch (const LirvenaError &) {
        throw UsageError{QStringLiteral("receive: количество × цена слишком велико; укажите "
                                        "--sum")};
    }
    r.entry.noDoc = p.has("--doc") ? whole(cmd, QStringLiteral("--doc"), p.value("--doc")) : 0;
    r.entry.date = p.has("--date") ? date(cmd, QStringLiteral("--date"), p.value("--date"))
                                   : QDate::currentDate();
    r.haveSupplier = p.has("--supplier");
    r.entry.supplier = p.value("--supplier");
    return r;
}

// ---- journal ----

struct JournalArgs {
    JournalView::Kind kind = JournalView::Kind::Purchases;
    JournalView::Filter filter = JournalView::Filter::None;
    qint64 from = 0, to = 0, client = 0;
    QDate fromDate, toDate;
    QString sort;
    QString pdf;
    QString csv;
    QString reportName;
};

JournalArgs journalOf(const char *cmd, const QStringList &args, bool report)
{
    QMap<QString, int> spec = {{"--docs", 2}, {"--dates", 2}, {"--client", 1}, {"--sort", 1}};
    if (report) {
        spec.insert(QStringLiteral("--pdf"), 1);
        spec.insert(QStringLiteral("--csv"), 1);
    }
    const Parsed p = parse(cmd, args, spec);
    JournalArgs j;
    if (p.positional.size() != 1)
        throw UsageError{report ? QStringLiteral("report: нужно имя отчета: RGurPrih или RGurRasx")
                                : QStringLiteral("journal: нужен журнал: purchases или sales")};
    const QString which = p.positional[0];
    if (report) {
        if (which != QLatin1String("RGurPrih") && which != QLatin1String("RGurRasx"))
            throw UsageError{QStringLiteral("report: неизвестный отчет журнала «%1»").arg(which)};
        j.kind = which == QLatin1String("RGurPrih") ? JournalView::Kind::Purchases
                                                    : JournalView::Kind::Sales;
        j.reportName = which;
        j.pdf = p.value("--pdf");
        j.csv = p.value("--csv");
        if (j.pdf.isEmpty() && j.csv.isEmpty())
            throw UsageError{QStringLiteral("report: не указан файл: --pdf ФАЙЛ или --csv ФАЙЛ")};
    } else if (which == QLatin1String("purchases") || which == QLatin1String("sales")) {
        j.kind = which == QLatin1String("sales") ? JournalView::Kind::Sales
                                                 : JournalView::Kind::Purchases;
    } else {
        throw UsageError{QStringLiteral("journal: неизвестный журнал «%1»: purchases или sales")
                             .arg(which)};
    }
    if (int(p.has("--docs")) + int(p.has("--dates")) + int(p.has("--client")) > 1)
        throw UsageError{QStringLiteral("%1: отбор только один: --docs, --dates или --client")
                             .arg(QLatin1String(cmd))};
    if (p.has("--docs")) {
        const QStringList v = p.options.value(QStringLiteral("--docs"));
        j.filter = JournalView::Filter::Numbers;
        j.from = whole(cmd, QStringLiteral("--docs"), v[0]);
        j.to = whole(cmd, QStringLiteral("--docs"), v[1]);
    } else if (p.has("--dates")) {
        const QStringList v = p.options.value(QStringLiteral("--dates"));
        j.filter = JournalView::Filter::Dates;
        j.fromDate = date(cmd, QStringLiteral("--dates"), v[0]);
        j.toDate = date(cmd, QStringLiteral("--dates"), v[1]);
    } else if (p.has("--client")) {
        if (j.kind != JournalView::Kind::Sales)
            throw UsageError{QStringLiteral("%1: --client только для журнала продаж")
                                 .arg(QLatin1String(cmd))};
        j.filter = JournalView::Filter::Client;
        j.client = whole(cmd, QStringLiteral("--client"), p.value("--client"));
    }
    if (p.has("--sort")) {
        j.sort = p.value("--sort");
        bool known = false;
        for (const QString &f : JournalView::sortFields(j.kind))
            known = known || f.compare(j.sort, Qt::CaseInsensitive) == 0;
        if (!known)
            throw UsageError{QStringLiteral("%1: по полю «%2» журнал не сортируется; можно: %3")
                                 .arg(QLatin1String(cmd), j.sort,
                                      JournalView::sortFields(j.kind).join(QStringLiteral(", ")))};
    }
    return j;
}

// Opens what the journal shows and applies the filter and sort; the view stays valid while
// dmn lives.
std::unique_ptr<JournalView> openJournal(const JournalArgs &j, TDMN &dmn)
{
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

template <typename F>
int checked(QTextStream &err, F f)
{
    try {
        f();
        return 0;
    } catch (const UsageError &e) {
        err << e.message << Qt::endl;
        return 2;
    }
}

int failed(const char *command, const LirvenaError &e, QTextStream &err)
{
    err << command << ": " << e.message() << Qt::endl;
    return 1;
}

} // namespace

namespace WarehouseCommands {

int checkNewItemArgs(const QStringList &args, QTextStream &err)
{
    return checked(err, [&] { newItemOf(args); });
}

int runNewItem(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkNewItemArgs(args, err))
        return rc;
    const NewItem item = newItemOf(args);
    try {
        LongOperation::refuseWhileRunning();
        const qint64 id = GoodsEntry::insertNewItem(dmn.db(), item);
        out << id << Qt::endl;
        return 0;
    } catch (const LirvenaError &e) {
        return failed("new-item", e, err);
    }
}

int checkReceiveArgs(const QStringList &args, QTextStream &err)
{
    return checked(err, [&] { receiveOf(args); });
}

int runReceive(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkReceiveArgs(args, err))
        return rc;
    ReceiveArgs r = receiveOf(args);
    try {
        LongOperation::refuseWhileRunning();
        if (!GoodsEntry::itemExists(dmn.db(), r.entry.item))
            throw LirvenaError(QStringLiteral("Товар с кодом %1 не найден.").arg(r.entry.item));
        if (!r.haveSupplier)
            r.entry.supplier = dmn.db()
                                   .scalar(QStringLiteral("SELECT NameKlient FROM MatSklad "
                                                          "WHERE IDMatSklad = :i"),
                                           {{QStringLiteral("i"), r.entry.item}})
                                   .toString();
        const ReceiptResult result = GoodsEntry::receive(dmn.db(), r.entry);
        if (!result.repriced)
            err << "receive: " << GoodsEntry::ZeroQuantityText << Qt::endl;
        out << result.purchasePrice.toString(Currency::Format::Plain4, u'.') << Qt::endl;
        return 0;
    } catch (const LirvenaError &e) {
        return failed("receive", e, err);
    }
}

int checkJournalArgs(const QStringList &args, QTextStream &err)
{
    return checked(err, [&] { journalOf("journal", args, false); });
}

int runJournal(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkJournalArgs(args, err))
        return rc;
    const JournalArgs j = journalOf("journal", args, false);
    try {
        const auto view = openJournal(j, dmn);
        QString text;
        QTextStream buffer(&text);
        view->writeCsv(buffer);
        buffer.flush();
        out << text;
        out.flush();
        return 0;
    } catch (const LirvenaError &e) {
        return failed("journal", e, err);
    }
}

bool isJournalReport(const QStringList &args)
{
    return !args.isEmpty()
           && (args[0] == QLatin1String("RGurPrih") || args[0] == QLatin1String("RGurRasx"));
}

int checkJournalReportArgs(const QStringList &args, QTextStream &err)
{
    return checked(err, [&] { journalOf("report", args, true); });
}

int runJournalReport(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkJournalReportArgs(args, err))
        return rc;
    const JournalArgs j = journalOf("report", args, true);
    try {
        const auto view = openJournal(j, dmn);
        std::unique_ptr<TFReport> local;
        TFReport *module = FReport;
        if (!module) {
            local = std::make_unique<TFReport>(dmn);
            module = local.get();
        }
        const auto report = j.kind == JournalView::Kind::Purchases ? module->prepareRGurPrih()
                                                                   : module->prepareRGurRasx();
        if (!j.csv.isEmpty())
            report->exportCsv(j.csv);
        if (!j.pdf.isEmpty())
            report->exportPdf(j.pdf);
        out << j.reportName << ": " << report->pageCount() << " стр.";
        for (const QString &file : {j.pdf, j.csv}) {
            if (!file.isEmpty())
                out << ", " << file;
        }
        out << Qt::endl;
        return 0;
    } catch (const LirvenaError &e) {
        return failed("report", e, err);
    }
}

} // namespace WarehouseCommands
