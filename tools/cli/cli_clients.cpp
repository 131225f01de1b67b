// The client register's commands: a client's consultant tree and the data check.
#include "clicommand.h"

#include "clients/clientcommands.h"

#include <QTextStream>

void addClientCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("tree");
    c.synopsis = QStringLiteral("КОД [--out ФАЙЛ]");
    c.summary = QStringLiteral("дерево консультантов клиента; ФАЙЛ получает текст в CP1251 с CRLF, "
                               "как его сохраняет окно дерева");
    c.options = {{QStringLiteral("out"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать дерево в файл вместо стандартного вывода")}};
    c.minWords = c.maxWords = 1;
    c.access = CliAccess::ReadOnly;
    c.check = [](const CliCall &call) {
        CliParse::code(call.words.first(), QStringLiteral("код клиента"));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        runTreeCommand(call.db(), CliParse::code(call.words.first(), {}),
                       call.value(QStringLiteral("out")), out);
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("check");
    c.summary = QStringLiteral("проверка данных: клиенты, чей консультант не существует");
    c.access = CliAccess::ReadOnly;
    c.run = [](CliCall &call, QTextStream &out) {
        runCheckCommand(call.db(), out);
        return 0;
    };
    cli.add(c);
}
