// The sale commands: a sale document posted as the sale window posts it.
#include "clicommand.h"

#include "sales/salecommands.h"

#include <QTextStream>

namespace {

QString withoutPrefix(QString text)
{
    text = text.trimmed();
    const QString prefix = QStringLiteral("sell: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

} // namespace

void addSalesCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("sell");
    c.synopsis = QStringLiteral("--client КОД [--doc N] [--date ДАТА] ТОВАР=КОЛ [ТОВАР=КОЛ ...]");
    c.summary = QStringLiteral("провести документ продажи, как его проводит окно «Реализация»; "
                               "выводит номер документа");
    c.options = {{QStringLiteral("client"), {QStringLiteral("КОД")}, QStringLiteral("код клиента")},
                 {QStringLiteral("doc"), {QStringLiteral("N")},
                  QStringLiteral("номер документа (иначе предлагаемый)")},
                 {QStringLiteral("date"), {QStringLiteral("ДАТА")},
                  QStringLiteral("дата документа (иначе сегодня)")}};
    c.minWords = 0; // no line at all is refused with the command's own message
    c.maxWords = 100000;
    c.access = CliAccess::ReadWrite;
    const QList<CliOption> options = c.options;
    c.check = [options](const CliCall &call) {
        QString text;
        QTextStream err(&text);
        if (checkSellArgs(call.canonicalArgs(options), err) != 0) {
            err.flush();
            throw CliUsageError(withoutPrefix(text));
        }
    };
    c.run = [options](CliCall &call, QTextStream &out) {
        QString text;
        QTextStream err(&text);
        const int rc = runSellCommand(call.canonicalArgs(options), *call.dmn, out, err);
        err.flush();
        if (rc == 2)
            throw CliUsageError(withoutPrefix(text));
        if (rc != 0)
            throw LirvenaError(withoutPrefix(text));
        return 0;
    };
    cli.add(c);
}
