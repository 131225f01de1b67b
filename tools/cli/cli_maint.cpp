// Maintenance commands: the month close, backup, restore, and the settings and organisation
// rows.
#include "clicommand.h"

#include "data/closedmonths.h"
#include "maint/maintcommands.h"

#include "db/schema.h"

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
    // Adapts the void run to the int that CliCommand expects: success is always 0, and failure
    // surfaces only as an exception from run.
    c.run = [run](CliCall &call, QTextStream &out) {
        run(call, out);
        return 0;
    };
    return c;
}

// The fields the command may set, each once: a column of the table that the program writes.
void checkAssignments(const QString &table, const QStringList &words)
{
    // An unknown table is refused with LirvenaError rather than CliUsageError, because it comes
    // from the command's table name and not from the user's words.
    const TableDef *def = Schema::table(table);
    if (!def)
        throw LirvenaError(QStringLiteral("Нет такой таблицы: %1").arg(table));
    QStringList seen;
    for (const QString &w : words) {
        // eq is -1 when there is no '=' and 0 for an empty key such as "=5"; both are refused.
        // "Name=" passes here with an empty value.
        const qsizetype eq = w.indexOf(u'=');
        if (eq <= 0)
            throw CliUsageError(QStringLiteral("нужно КЛЮЧ=ЗНАЧЕНИЕ, а не «%1»").arg(w));
        const QString key = w.left(eq);
        const ColumnDef *column = nullptr;
        QStringList names;
        // Collects every column name while searching, so a refusal can list all the fields of the
        // table.
        for (const ColumnDef &c : def->columns) {
            names << c.name;
            if (c.name == key)
                column = &c;
        }
        if (!column)
            throw CliUsageError(QStringLiteral("в таблице %1 нет поля %2; поля: %3")
                                    .arg(table, key, names.join(QStringLiteral(", "))));
        // Counter columns are filled by the database itself and cannot be assigned.
        if (column->counter)
            throw CliUsageError(QStringLiteral("поле %1 заполняет сама база данных").arg(key));
        // The taxpayer number is shown, never changed: no window of the program writes it.
        if (table == QLatin1String("Firm") && key == QLatin1String("INN"))
            throw CliUsageError(QStringLiteral("поле INN (ИНН) не изменяется"));
        // For example, "Name=a Name=b" is refused at the second word.
        if (seen.contains(key))
            throw CliUsageError(QStringLiteral("поле %1 указано дважды").arg(key));
        seen << key;
    }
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
    // The month close runs only with an explicit --yes; without it, check refuses before run.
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

    c = CliCommand();
    c.name = QStringLiteral("months");
    c.summary = QStringLiteral("закрытые месяцы в CSV: IDClose,Period,ClosedAt,Receipts,Issues,"
                               "Revenue,Points,Paid");
    c.access = CliAccess::ReadOnly;
    c.run = [](CliCall &call, QTextStream &out) {
        // Lists the closed months and prints them as CSV in one step.
        out << ClosedMonths::csv(ClosedMonths::list(call.db()));
        return 0;
    };
    cli.add(c);

    cli.add(fileCommand("backup", "архив базы данных (zip) в точности в ФАЙЛ",
                        CliAccess::ReadOnly, [](CliCall &call, QTextStream &out) {
                            MaintCommands::backup(call.db(), call.words.first(), out);
                        }));
    // restore gets dataDir instead of an open database and needs CliAccess::None, since it
    // replaces the database file.
    cli.add(fileCommand("restore", "проверить архив и заменить им базу данных", CliAccess::None,
                        [](CliCall &call, QTextStream &out) {
                            MaintCommands::restore(call.words.first(), call.dataDir, out);
                        }));

    // Two passes build "settings" over table Config and "firm" over table Firm from the same
    // template.
    for (const auto &[name, table, what] :
         {std::tuple{"settings", "Config", "настройки"}, {"firm", "Firm", "данные организации"}}) {
        c = CliCommand();
        c.name = QString::fromLatin1(name);
        c.synopsis = QStringLiteral("[КЛЮЧ=ЗНАЧЕНИЕ ...]");
        c.summary = QStringLiteral("%1 строками КЛЮЧ=ЗНАЧЕНИЕ; с параметрами задаёт эти поля")
                        .arg(QString::fromUtf8(what));
        c.minWords = 0;
        // Allows up to 64 KEY=VALUE words; with none, the command only prints the row.
        c.maxWords = 64;
        c.access = CliAccess::ReadWrite;
        // t is captured by value in both lambdas, so each command keeps its own table name after
        // this pass of the loop ends.
        const QString t = QString::fromLatin1(table);
        c.check = [t](const CliCall &call) { checkAssignments(t, call.words); };
        c.run = [t](CliCall &call, QTextStream &out) {
            MaintCommands::oneRow(call.db(), t, call.words, out);
            return 0;
        };
        cli.add(c);
    }
}
