// The sale commands: a sale document posted as the sale window posts it.
#include "cli_sales.h"

#include "clicommand.h"

#include "core/codes.h"
#include "core/dates.h"

#include <QTextStream>

namespace {

// Adds one ITEM=QTY word to lines. A word starting with "--" is refused as an unknown option, not
// as a malformed line.
void addLine(SaleLines &lines, const QString &word, bool printing)
{
    if (word.startsWith(QLatin1String("--")))
        throw CliUsageError(QStringLiteral("неизвестный параметр %1").arg(word));
    const int eq = int(word.indexOf(u'='));
    // The code needs a non-empty part before '=' and must parse as a code other than zero. For
    // example, "=5" (eq is 0), "x=5" and "0=5" are all refused.
    const std::optional<qint64> item = eq > 0 ? Codes::parse(word.left(eq)) : std::nullopt;
    if (!item || *item == 0)
        throw CliUsageError(QStringLiteral("«%1» не вида КОД_ТОВАРА=КОЛИЧЕСТВО").arg(word));
    // The quantity is everything after the first '=', parsed as a Currency.
    const auto qty = Currency::parse(QStringView(word).mid(eq + 1));
    if (!qty)
        throw CliUsageError(
            QStringLiteral("количество «%1» не является числом").arg(word.mid(eq + 1)));
    // Printing accepts zero or negative quantities, while sell refuses them; for example, "7=0"
    // fails only for sell.
    if (!printing && *qty <= Currency())
        throw CliUsageError(
            QStringLiteral("количество товара %1 должно быть больше нуля").arg(*item));
    // lines is keyed by item, so emplace reports a repeat. For example, "7=1 7=2" is refused at
    // the second word.
    if (!lines.emplace(*item, *qty).second)
        throw CliUsageError(QStringLiteral("товар %1 указан дважды").arg(*item));
}

} // namespace

SaleArgs saleArgsOf(const CliCall &call, const QList<CliOption> &options, bool printing)
{
    SaleArgs a;
    // When printing, the first word is the report's name and is skipped.
    for (const QString &word : call.words.mid(printing ? 1 : 0))
        addLine(a.lines, word, printing);
    // Each set option is handled in the order options lists them, so the first bad one decides the
    // message. For the report command, any other set option, such as --csv, --from or --client,
    // reaches the final else and is refused.
    for (const CliOption &o : options) {
        if (!call.isSet(o.name))
            continue;
        const QString flag = QStringLiteral("--") + o.name;
        const QString value = call.value(o.name);
        if (o.name == QLatin1String("pdf") && printing) {
            a.pdf = value;
        } else if (o.name == QLatin1String("date")) {
            // The date must read back identically, so a value without leading zeros that still
            // parses is refused.
            const QDate d = Dates::fromSql(value);
            if (!d.isValid() || Dates::toSql(d) != value)
                throw CliUsageError(
                    QStringLiteral("неверная дата «%1», нужна ГГГГ-ММ-ДД").arg(value));
            a.date = d;
        } else if (o.name == QLatin1String("doc")
                   || (o.name == QLatin1String("client") && !printing)) {
            (o.name == QLatin1String("doc") ? a.doc : a.client) = CliParse::code(value, flag);
        } else {
            throw CliUsageError(QStringLiteral("неизвестный параметр %1").arg(flag));
        }
    }
    // Missing values are checked only after every option is read, and an empty line list is
    // refused last.
    if (!printing && !a.client)
        throw CliUsageError(QStringLiteral("нужен клиент: sell --client КОД [--doc N] "
                                           "[--date ГГГГ-ММ-ДД] КОД_ТОВАРА=КОЛИЧЕСТВО ..."));
    if (printing && (!a.doc || !a.date.isValid()))
        throw CliUsageError(QStringLiteral("нужны --doc N и --date ГГГГ-ММ-ДД"));
    if (printing && a.pdf.isEmpty())
        throw CliUsageError(QStringLiteral("не указан файл: --pdf ФАЙЛ"));
    if (a.lines.empty())
        throw CliUsageError(QStringLiteral("нужна хотя бы одна строка КОД_ТОВАРА=КОЛИЧЕСТВО"));
    return a;
}

void addSalesCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("sell");
    c.synopsis = QStringLiteral("--client КОД [--doc N] [--date ДАТА] ТОВАР=КОЛ [ТОВАР=КОЛ ...]");
    c.summary = QStringLiteral("провести документ продажи, как его проводит окно «Реализация»; "
                               "выводит номер документа");
    c.options = {{QStringLiteral("client"), {QStringLiteral("КОД")},
                  QStringLiteral("код клиента")},
                 {QStringLiteral("doc"), {QStringLiteral("N")},
                  QStringLiteral("номер документа (иначе следующий свободный)")},
                 {QStringLiteral("date"), {QStringLiteral("ДАТА")},
                  QStringLiteral("дата документа (иначе сегодня)")}};
    c.minWords = 0; // no line at all is refused with the command's own message
    c.maxWords = 100000;
    c.access = CliAccess::ReadWrite;
    const QList<CliOption> options = c.options;
    // check and run both call saleArgsOf with printing off. That is what lets run dereference
    // a.client: a missing --client has already thrown.
    c.check = [options](const CliCall &call) { saleArgsOf(call, options, false); };
    c.run = [options](CliCall &call, QTextStream &out) {
        const SaleArgs a = saleArgsOf(call, options, false);
        sellCommand(*call.dmn, *a.client, a.doc, a.date, a.lines, out);
        return 0;
    };
    cli.add(c);
}
