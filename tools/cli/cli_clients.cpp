// The client register's commands: a client's consultant tree, his whole downline as CSV and
// the data check.
#include "clicommand.h"

#include "clients/clientcommands.h"
#include "clients/structureexport.h"
#include "db/database.h"

#include <QTextStream>

// Registers three commands (tree, downline, check) by filling one CliCommand and passing it to
// cli.add each time. Before the next command, c is reset with CliCommand() so that no options,
// check or word limits carry over from the one before.
void addClientCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("tree");
    c.synopsis = QStringLiteral("КОД [--out ФАЙЛ]");
    c.summary = QStringLiteral("дерево консультантов клиента; ФАЙЛ получает текст в CP1251 с CRLF, "
                               "как его сохраняет окно дерева");
    c.options = {{QStringLiteral("out"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать дерево в файл вместо стандартного вывода")}};
    // Exactly one word, the client's code; the file for --out comes only through the option.
    c.minWords = c.maxWords = 1;
    c.access = CliAccess::ReadOnly;
    // The parsed value is thrown away: check refuses only through what CliParse::code throws, and
    // the label names the word in that message.
    c.check = [](const CliCall &call) {
        CliParse::code(call.words.first(), QStringLiteral("код клиента"));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        // The --out value goes through as it is, so runTreeCommand chooses between the file and
        // standard output.
        runTreeCommand(call.db(), CliParse::code(call.words.first(), {}),
                       call.value(QStringLiteral("out")), out);
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("downline");
    c.synopsis = QStringLiteral("(КОД [--depth N] | --roots) --csv ФАЙЛ");
    c.summary = QStringLiteral("клиент и вся его структура в глубину (дети по коду) или вершины "
                               "сети, в CSV: IDKlient,KlienteName,Depth,IDTopKlient,Own,Group,"
                               "Children,Downline,Points");
    c.options = {{QStringLiteral("depth"), {QStringLiteral("N")},
                  QStringLiteral("не глубже N поколений (по умолчанию все)")},
                 {QStringLiteral("roots"), {}, QStringLiteral("вершины сети вместо клиента")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("файл CSV (UTF-8, RFC 4180)")}};
    // Zero or one word: the code, or nothing when --roots is given.
    c.minWords = 0;
    c.maxWords = 1;
    c.access = CliAccess::ReadOnly;
    // Keeps exactly one of a code or --roots. For example, "downline --roots 17" and a bare
    // "downline" are both refused. --depth is allowed only with a code and must parse as a code.
    // --csv is always required.
    c.check = [](const CliCall &call) {
        const bool roots = call.isSet(QStringLiteral("roots"));
        if (roots && !call.words.isEmpty())
            throw CliUsageError(QStringLiteral("--roots не сочетается с кодом клиента"));
        if (!roots && call.words.isEmpty())
            throw CliUsageError(QStringLiteral("нужен КОД клиента или --roots"));
        if (!roots)
            CliParse::code(call.words.first(), QStringLiteral("код клиента"));
        if (call.isSet(QStringLiteral("depth"))) {
            if (roots)
                throw CliUsageError(QStringLiteral("--depth не сочетается с --roots"));
            CliParse::code(call.value(QStringLiteral("depth")), QStringLiteral("--depth"));
        }
        if (!call.isSet(QStringLiteral("csv")))
            throw CliUsageError(QStringLiteral("нужен --csv ФАЙЛ"));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        // Stays empty for --roots, because check lets words be empty only in that case.
        std::optional<qint64> code;
        if (!call.words.isEmpty())
            code = CliParse::code(call.words.first(), {});
        // -1 stands for no depth limit, which the summary gives as the default of every
        // generation; a given N is narrowed from qint64 to int.
        const int depth = call.isSet(QStringLiteral("depth"))
                              ? int(CliParse::code(call.value(QStringLiteral("depth")), {}))
                              : -1;
        // Unlike tree and check, runDownlineCommand gets the database's path rather than the open
        // database.
        runDownlineCommand(call.db().path(), code, depth, call.value(QStringLiteral("csv")), out);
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
