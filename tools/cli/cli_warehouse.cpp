// The warehouse's commands: a new item, a receipt, the journals as CSV, and the journal
// printouts through the report command.
#include "clicommand.h"

#include "warehouse/warehousecommands.h"

#include <QTextStream>

namespace {

using Check = int (*)(const QStringList &, QTextStream &);
using Run = int (*)(const QStringList &, TDMN &, QTextStream &, QTextStream &);

// The warehouse operations report their own faults as "command: text" lines; the command
// line prefixes the command itself.
QString withoutPrefix(const QString &name, QString text)
{
    text = text.trimmed();
    const QString prefix = name + QStringLiteral(": ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

CliCommand adapted(const QString &name, const QString &synopsis, const QString &summary,
                   const QList<CliOption> &options, int minWords, int maxWords, Check check,
                   Run run)
{
    CliCommand c;
    c.name = name;
    c.synopsis = synopsis;
    c.summary = summary;
    c.options = options;
    c.minWords = minWords;
    c.maxWords = maxWords;
    c.access = CliAccess::ReadWrite;
    c.check = [name, options, check](const CliCall &call) {
        QString text;
        QTextStream err(&text);
        if (check(call.canonicalArgs(options), err) != 0) {
            err.flush();
            throw CliUsageError(withoutPrefix(name, text));
        }
    };
    c.run = [name, options, run](CliCall &call, QTextStream &out) {
        QString text;
        QTextStream err(&text);
        const int rc = run(call.canonicalArgs(options), *call.dmn, out, err);
        err.flush();
        if (rc == 2)
            throw CliUsageError(withoutPrefix(name, text));
        if (rc != 0)
            throw LirvenaError(withoutPrefix(name, text));
        if (!text.isEmpty()) { // a notice of a successful command (a price left as it was)
            QTextStream notice(stderr);
            notice << text;
        }
        return 0;
    };
    return c;
}

CliOption valued(const char *name, const char *value, const char *description)
{
    return {QString::fromLatin1(name), {QString::fromUtf8(value)}, QString::fromUtf8(description)};
}

} // namespace

void addWarehouseCommands(CliRunner &cli)
{
    cli.add(adapted(
        QStringLiteral("new-item"),
        QStringLiteral("--name ТЕКСТ --group КОД [--unit ТЕКСТ] [--supplier ТЕКСТ] "
                       "[--maker ТЕКСТ] [--purchase-price Ц] [--price Ц] [--pv V] [--qty К] "
                       "[--sum С] (--opening | [--doc N] [--date ДАТА])"),
        QStringLiteral("новый товар с первым приходом (или с остатком на начало месяца); "
                       "выводит его код"),
        {valued("name", "ТЕКСТ", "наименование"), valued("group", "КОД", "код группы товаров"),
         valued("unit", "ТЕКСТ", "единица измерения"), valued("supplier", "ТЕКСТ", "поставщик"),
         valued("maker", "ТЕКСТ", "производитель"),
         valued("purchase-price", "Ц", "закупочная цена"), valued("price", "Ц", "цена продажи"),
         valued("pv", "V", "баллы за единицу"), valued("qty", "К", "количество"),
         valued("sum", "С", "сумма прихода (иначе количество × закупочная цена)"),
         {QStringLiteral("opening"), {}, QStringLiteral("количество — остаток на начало месяца")},
         valued("doc", "N", "номер документа"), valued("date", "ДАТА", "дата прихода")},
        0, 0, WarehouseCommands::checkNewItemArgs, WarehouseCommands::runNewItem));

    cli.add(adapted(
        QStringLiteral("receive"),
        QStringLiteral("ТОВАР --qty К --price Ц [--sum С] [--doc N] [--date ДАТА] "
                       "[--supplier ТЕКСТ]"),
        QStringLiteral("приход существующего товара с пересчетом закупочной цены; выводит "
                       "новую закупочную цену"),
        {valued("qty", "К", "количество"), valued("price", "Ц", "закупочная цена прихода"),
         valued("sum", "С", "сумма прихода"), valued("doc", "N", "номер документа"),
         valued("date", "ДАТА", "дата прихода"), valued("supplier", "ТЕКСТ", "поставщик")},
        1, 1, WarehouseCommands::checkReceiveArgs, WarehouseCommands::runReceive));

    CliCommand journal = adapted(
        QStringLiteral("journal"),
        QStringLiteral("purchases|sales [--docs ОТ ДО | --dates ОТ ДО | --client КОД] "
                       "[--sort ПОЛЕ]"),
        QStringLiteral("журнал закупок или продаж в CSV"),
        {{QStringLiteral("docs"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
          QStringLiteral("номера документов от и до")},
         {QStringLiteral("dates"), {QStringLiteral("ОТ"), QStringLiteral("ДО")},
          QStringLiteral("даты от и до (ГГГГ-ММ-ДД)")},
         valued("client", "КОД", "код клиента (журнал продаж)"),
         valued("sort", "ПОЛЕ", "поле сортировки")},
        1, 1, WarehouseCommands::checkJournalArgs, WarehouseCommands::runJournal);
    journal.access = CliAccess::ReadOnly;
    cli.add(journal);
}
