// The warehouse's commands: a new item, a receipt, the journals as CSV, and the journal
// printouts through the report command.
#include "cli_warehouse.h"

#include "clicommand.h"

#include "core/dates.h"

#include <QTextStream>

namespace {

// Turns the Latin-1 option name into the QString that CliCall looks up.
QString option(const char *name) { return QString::fromLatin1(name); }

// The warehouse commands' own refusals of a value: they name the option and quote the text
// as typed.
Currency number(const QString &what, const QString &text)
{
    // Text that is empty or only spaces is refused explicitly, whatever parse makes of it. The
    // message quotes the text untrimmed, as typed.
    const std::optional<Currency> v = Currency::parse(text.trimmed());
    if (!v || text.trimmed().isEmpty())
        throw CliUsageError(QStringLiteral("%1: «%2» — не число или слишком большое число")
                                .arg(what, text));
    return *v;
}

// Every whole number these commands take is a code or a document number.
qint64 whole(const QString &what, const QString &text)
{
    return CliParse::code(text, what);
}

QDate date(const QString &what, const QString &text)
{
    // A date must read back exactly as given, so only the zero-padded year-month-day form is
    // accepted.
    const QDate d = Dates::fromSql(text);
    if (!d.isValid() || Dates::toSql(d) != text)
        throw CliUsageError(
            QStringLiteral("%1: «%2» — не дата, нужна ГГГГ-ММ-ДД").arg(what, text));
    return d;
}

// The option's value as a number (0 when absent), a whole number (0) or a date (today).
Currency numberOption(const CliCall &call, const char *name)
{
    // An absent option is never parsed, so its default cannot be refused.
    return call.isSet(option(name))
               ? number(QStringLiteral("--") + option(name), call.value(option(name)))
               : Currency();
}

qint64 wholeOption(const CliCall &call, const char *name)
{
    return call.isSet(option(name))
               ? whole(QStringLiteral("--") + option(name), call.value(option(name)))
               : 0;
}

QDate dateOption(const CliCall &call, const char *name)
{
    return call.isSet(option(name))
               ? date(QStringLiteral("--") + option(name), call.value(option(name)))
               : QDate::currentDate();
}

// --sum, or else quantity times price. A product too large to hold comes of a quantity or a
// price beyond the limits, which the write refuses naming the field; the sum stays 0 here.
Currency sumOption(const CliCall &call, Currency qty, Currency price)
{
    // A given --sum always wins, even when --qty and the price are also set.
    if (call.isSet(option("sum")))
        return numberOption(call, "sum");
    try {
        return qty * price;
    } catch (const NumberOverflow &) {
        return Currency();
    }
}

// Requires --name and --group. --opening switches the mode and excludes --doc and --date, yet
// n.date is still set to today when --date is absent. Options that are not given keep their
// defaults from the helpers.
NewItem newItemOf(const CliCall &call)
{
    if (!call.isSet(option("name")) || !call.isSet(option("group")))
        throw CliUsageError(QStringLiteral("нужны --name ТЕКСТ и --group КОД"));
    NewItem n;
    n.mode = call.isSet(option("opening")) ? NewItem::Mode::Opening : NewItem::Mode::Receipt;
    if (n.mode == NewItem::Mode::Opening
        && (call.isSet(option("doc")) || call.isSet(option("date"))))
        throw CliUsageError(QStringLiteral("--opening не сочетается с --doc и --date"));
    n.name = call.value(option("name"));
    n.group = wholeOption(call, "group");
    n.unit = call.value(option("unit"));
    n.supplier = call.value(option("supplier"));
    n.maker = call.value(option("maker"));
    n.purchasePrice = numberOption(call, "purchase-price");
    n.price = numberOption(call, "price");
    n.pv = numberOption(call, "pv");
    n.qty = numberOption(call, "qty");
    // The default sum uses the purchase price, not the selling price; for example, --qty 10
    // --purchase-price 2.5 gives 25.
    n.sum = sumOption(call, n.qty, n.purchasePrice);
    n.noDoc = wholeOption(call, "doc");
    n.date = dateOption(call, "date");
    return n;
}

// The item code is the single word; --qty and --price are required, and the sum defaults to qty
// times price.
ReceiptEntry receiptOf(const CliCall &call)
{
    if (!call.isSet(option("qty")) || !call.isSet(option("price")))
        throw CliUsageError(QStringLiteral("нужны --qty и --price"));
    ReceiptEntry r;
    r.item = whole(QStringLiteral("ITEM"), call.words.first());
    r.qty = numberOption(call, "qty");
    r.price = numberOption(call, "price");
    r.sum = sumOption(call, r.qty, r.price);
    r.noDoc = wholeOption(call, "doc");
    r.date = dateOption(call, "date");
    r.supplier = call.value(option("supplier"));
    return r;
}

JournalView::Kind journalKindOf(const CliCall &call)
{
    // Only "purchases" or "sales", matched exactly as typed.
    const QString which = call.words.first();
    if (which == QLatin1String("purchases"))
        return JournalView::Kind::Purchases;
    if (which == QLatin1String("sales"))
        return JournalView::Kind::Sales;
    throw CliUsageError(
        QStringLiteral("неизвестный журнал «%1»: purchases или sales").arg(which));
}

// Builds an option that takes one value, with its placeholder and description decoded from UTF-8.
CliOption valued(const char *name, const char *value, const char *description)
{
    return {QString::fromLatin1(name), {QString::fromUtf8(value)}, QString::fromUtf8(description)};
}

} // namespace

// Allows at most one filter; for example, --docs 1 5 --client 7 is refused. With no filter,
// q.filter keeps the JournalQuery default. --client applies only to the sales journal.
WarehouseCommands::JournalQuery journalQueryOf(const CliCall &call, JournalView::Kind kind)
{
    const bool docs = call.isSet(option("docs"));
    const bool dates = call.isSet(option("dates"));
    const bool client = call.isSet(option("client"));
    if (int(docs) + int(dates) + int(client) > 1)
        throw CliUsageError(QStringLiteral("отбор только один: --docs, --dates или --client"));
    WarehouseCommands::JournalQuery q;
    q.kind = kind;
    if (docs) {
        const QStringList v = call.values(option("docs"));
        q.filter = JournalView::Filter::Numbers;
        // --docs is declared with two values, so v[0] and v[1] are the bounds "from" and "to";
        // each must parse as a code.
        q.from = whole(QStringLiteral("--docs"), v[0]);
        q.to = whole(QStringLiteral("--docs"), v[1]);
    } else if (dates) {
        const QStringList v = call.values(option("dates"));
        q.filter = JournalView::Filter::Dates;
        q.fromDate = date(QStringLiteral("--dates"), v[0]);
        q.toDate = date(QStringLiteral("--dates"), v[1]);
    } else if (client) {
        if (kind != JournalView::Kind::Sales)
            throw CliUsageError(QStringLiteral("--client только для журнала продаж"));
        q.filter = JournalView::Filter::Client;
        q.client = wholeOption(call, "client");
    }
    if (call.isSet(option("sort"))) {
        q.sort = call.value(option("sort"));
        // The sort field is matched without regard to case against sortFields(kind), but q.sort
        // keeps the text as typed.
        const QStringList fields = JournalView::sortFields(kind);
        bool known = false;
        for (const QString &f : fields)
            known = known || f.compare(q.sort, Qt::CaseInsensitive) == 0;
        if (!known)
            throw CliUsageError(QStringLiteral("по полю «%1» журнал не сортируется; можно: %2")
                                    .arg(q.sort, fields.join(QStringLiteral(", "))));
    }
    return q;
}

void addWarehouseCommands(CliRunner &cli)
{
    CliCommand newItem;
    newItem.name = QStringLiteral("new-item");
    newItem.synopsis =
        QStringLiteral("--name ТЕКСТ --group КОД [--unit ТЕКСТ] [--supplier ТЕКСТ] "
                       "[--maker ТЕКСТ] [--purchase-price Ц] [--price Ц] [--pv V] [--qty К] "
                       "[--sum С] (--opening | [--doc N] [--date ДАТА])");
    newItem.summary = QStringLiteral("новый товар с первым приходом (или с остатком на начало "
                                     "месяца); выводит его код");
    newItem.options = {
        valued("name", "ТЕКСТ", "наименование"), valued("group", "КОД", "код группы товаров"),
        valued("unit", "ТЕКСТ", "единица измерения"), valued("supplier", "ТЕКСТ", "поставщик"),
        valued("maker", "ТЕКСТ", "производитель"),
        valued("purchase-price", "Ц", "закупочная цена"), valued("price", "Ц", "цена продажи"),
        valued("pv", "V", "баллы за единицу"), valued("qty", "К", "количество"),
        valued("sum", "С", "сумма прихода (иначе количество × закупочная цена)"),
        {QStringLiteral("opening"), {}, QStringLiteral("количество — остаток на начало месяца")},
        valued("doc", "N", "номер документа"), valued("date", "ДАТА", "дата прихода")};
    newItem.access = CliAccess::ReadWrite;
    // check builds the NewItem and throws it away; run builds it again and passes it to
    // WarehouseCommands::newItem.
    newItem.check = [](const CliCall &call) { newItemOf(call); };
    newItem.run = [](CliCall &call, QTextStream &out) {
        WarehouseCommands::newItem(*call.dmn, newItemOf(call), out);
        return 0;
    };
    cli.add(newItem);

    CliCommand receive;
    receive.name = QStringLiteral("receive");
    receive.synopsis = QStringLiteral("ТОВАР --qty К --price Ц [--sum С] [--doc N] "
                                      "[--date ДАТА] [--supplier ТЕКСТ]");
    receive.summary = QStringLiteral("приход существующего товара с пересчетом закупочной "
                                     "цены; выводит новую закупочную цену");
    receive.options = {
        valued("qty", "К", "количество"), valued("price", "Ц", "закупочная цена прихода"),
        valued("sum", "С", "сумма прихода"), valued("doc", "N", "номер документа"),
        valued("date", "ДАТА", "дата прихода"), valued("supplier", "ТЕКСТ", "поставщик")};
    receive.minWords = 1;
    receive.maxWords = 1;
    receive.access = CliAccess::ReadWrite;
    receive.check = [](const CliCall &call) { receiptOf(call); };
    receive.run = [](CliCall &call, QTextStream &out) {
        // The notice of a price left as it was goes out even though the command succeeds.
        QTextStream notice(stderr);
        // Whether --supplier was given at all goes to receive separately from its text in the
        // receipt.
        WarehouseCommands::receive(*call.dmn, receiptOf(call),
                                   call.isSet(option("supplier")), out, notice);
        return 0;
    };
    cli.add(receive);

    CliCommand journal;
    journal.name = QStringLiteral("journal");
    journal.synopsis = QStringLiteral("purchases|sales [--close N] [--docs ОТ ДО | "
                                      "--dates ОТ ДО | --client КОД] [--sort ПОЛЕ]");
    journal.summary = QStringLiteral("журнал закупок или продаж в CSV");
    journal.options = {{QStringLiteral("docs"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                        QStringLiteral("номера документов от и до")},
                       {QStringLiteral("dates"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
                        QStringLiteral("даты от и до (ГГГГ-ММ-ДД)")},
                       valued("client", "КОД", "код клиента (журнал продаж)"),
                       valued("sort", "ПОЛЕ", "поле сортировки"),
                       valued("close", "N", "журнал закрытого месяца N (список: months)")};
    journal.minWords = 1;
    journal.maxWords = 1;
    journal.access = CliAccess::ReadOnly;
    // The journal kind comes from the word first, so an unknown journal is refused before any
    // option is read.
    journal.check = [](const CliCall &call) { journalQueryOf(call, journalKindOf(call)); };
    journal.run = [](CliCall &call, QTextStream &out) {
        WarehouseCommands::journal(*call.dmn, journalQueryOf(call, journalKindOf(call)), out);
        return 0;
    };
    cli.add(journal);
}
