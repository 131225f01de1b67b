// Maintenance commands: the month close, backup, restore, and the settings and organisation
// rows.
#include "clicommand.h"

#include "maint/maintcommands.h"

#include <QTextStream>

namespace {

// A command whose one word is a file (backup ФАЙЛ, restore ФАЙЛ); run fails by throwing.
CliCommand fileCommand(const char *name, const char *summary, CliAccess access,
                       const std::function<void(CliCall &, QTextStream &)> &run)
{
    CliCommand c;
    c.name = QString::fromLatin1(name);
    c.synopsis = QStringLiteral("ФАЙЛ");
    c.summary = QString::fromUtf8(summary);
    c.minWords = c.maxWords = 1;
    c.access = access;
    c.run = [run](CliCall &call, QTextStream &out) {
        run(call, out);
        return 0;
    };
    return c;
}

} // namespace

void addMaintCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("close-month");
    c.synopsis = QStringLiteral("--yes");
    c.summary = QStringLiteral("переход на следующий месяц; печатает путь архива, записанного "
                               "перед ним");
    c.options = {{QStringLiteral("yes"), {}, QStringLiteral("подтверждение: переход необратим")}};
    c.access = CliAccess::ReadWrite;
    c.check = [](const CliCall &call) {
        if (!call.isSet(QStringLiteral("yes")))
            throw CliUsageError(QStringLiteral("переход необратим; подтвердите его: "
                                               "close-month --yes"));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        MaintCommands::closeMonth(call.db(), out);
        return 0;
    };
    cli.add(c);

    cli.add(fileCommand("backup", "архив базы данных (zip) в точности в ФАЙЛ",
                        CliAccess::ReadOnly, [](CliCall &call, QTextStream &out) {
                            MaintCommands::backup(call.db(), call.words.first(), out);
                        }));
    cli.add(fileCommand("restore", "проверить архив и заменить им базу данных", CliAccess::None,
                        [](CliCall &call, QTextStream &out) {
                            MaintCommands::restore(call.words.first(), call.dataDir, out);
                        }));

    for (const auto &[name, table, what] :
         {std::tuple{"settings", "Config", "настройки"}, {"firm", "Firm", "данные организации"}}) {
        c = CliCommand();
        c.name = QString::fromLatin1(name);
        c.synopsis = QStringLiteral("[КЛЮЧ=ЗНАЧЕНИЕ ...]");
        c.summary = QStringLiteral("%1 строками КЛЮЧ=ЗНАЧЕНИЕ; с параметрами задаёт эти поля")
                        .arg(QString::fromUtf8(what));
        c.minWords = 0;
        c.maxWords = 64;
        c.access = CliAccess::ReadWrite;
        c.check = [](const CliCall &call) {
            for (const QString &w : call.words)
                if (w.indexOf(u'=') <= 0)
                    throw CliUsageError(QStringLiteral("нужно КЛЮЧ=ЗНАЧЕНИЕ, а не «%1»").arg(w));
        };
        const QString t = QString::fromLatin1(table);
        c.run = [t](CliCall &call, QTextStream &out) {
            MaintCommands::oneRow(call.db(), t, call.words, out);
            return 0;
        };
        cli.add(c);
    }
}
