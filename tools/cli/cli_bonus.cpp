// The bonus calculation's command.
#include "clicommand.h"

#include "bonus/bonuscommands.h"
#include "bonus/grandmoneycommand.h"

#include <QTextStream>

void addBonusCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("grand");
    c.summary = QStringLiteral("расчет премиальных баллов; выводит число клиентов и сумму баллов");
    c.access = CliAccess::ReadWrite;
    c.run = [](CliCall &call, QTextStream &out) {
        runGrandCommand(call.db(), out);
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("grand-money");
    c.synopsis = QStringLiteral("[--close N] [--pdf ФАЙЛ] [--csv ФАЙЛ] [--xlsx ФАЙЛ]");
    c.summary = QStringLiteral("сводный расчет показателей: деньги каждого клиента по его "
                               "баллам; выводит показатели строками имя=значение");
    c.options = {{QStringLiteral("pdf"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать сводную страницу в PDF")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать показатели в CSV (имя,значение)")},
                 {QStringLiteral("xlsx"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать сводную страницу в книгу Excel")},
                 {QStringLiteral("close"), {QStringLiteral("N")},
                  QStringLiteral("показатели закрытого месяца N, как они были при закрытии; "
                                 "ничего не записывается в базу")}};
    c.access = CliAccess::ReadWrite;
    c.run = [](CliCall &call, QTextStream &out) {
        runGrandMoneyCommand(*call.dmn, call.value(QStringLiteral("pdf")),
                             call.value(QStringLiteral("csv")),
                             call.value(QStringLiteral("xlsx")), out);
        return 0;
    };
    cli.add(c);
}
