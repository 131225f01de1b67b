/*
 * Runs lirvena-cli from the argument list to an exit code. exec reads the global options
 * (--data-dir, --db, --help, --version), settles the data folder, finds the command by the first
 * positional word and passes the remaining words to runCommand. runCommand has parseCommand check
 * those words against the command's declared options and word counts, then runs the command's
 * check; a TDMN is built and connected only after that, as the command's access asks. The
 * command's output is held in a buffer and written only when the command returns 0. Usage errors
 * exit 2 and other failures exit 1. CliParse holds the shared checks for words, which throw
 * CliUsageError.
 */
#include "clicommand.h"

#include "core/codes.h"
#include "core/datalocation.h"
#include "core/dates.h"
#include "data/bookslocation.h"
#include "data/dmn.h"
#include "maint/leftovers.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {

// Two-value options travel through the parser as one value joined by this character.
constexpr QChar kPairJoin = QChar(0x1f);

// Single-letter names take one dash and longer names two: "h" gives "-h", and "data-dir" gives
// "--data-dir".
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The parser's own message is English; the cases a user meets get a Russian line.
QString parseFailure(const QCommandLineParser &parser)
{
    // Unknown options are checked first because the parser reports their names directly. Otherwise
    // the English errorText is recognised by its leading words, and the first single-quoted part
    // of it is taken as the option's name. Any other text is shown as it is, in parentheses.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("неизвестный параметр %1").arg(dashed(unknown.first()));
    const QString text = parser.errorText();
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString option = quoted.match(text).captured(1);
    if (text.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("не указано значение параметра %1").arg(option);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("параметр %1 не принимает значения").arg(option);
    return QStringLiteral("неверные параметры (%1)").arg(text);
}

// Empty output writes nothing. A short write or a failed flush throws LirvenaError, so the caller
// exits 1 rather than reporting success.
void writeStdout(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        throw LirvenaError(QStringLiteral("не удалось записать результат в стандартный вывод"));
}

// Thrown by parseCommand for -h or --help and caught in runCommand, which prints the command's own
// usage and exits 0. It is a separate type, not a CliUsageError, so help never exits 2.
struct Help {};

} // namespace

// A two-value option is stored as two entries, and this returns the first. A flag holds an empty
// list, so it also gives an empty string, just as an option that was not given does; isSet tells
// the two cases apart.
QString CliCall::value(const QString &option) const
{
    const QStringList v = m_values.value(option);
    return v.isEmpty() ? QString() : v.first();
}

// dmn is set only by runCommand, and only when the command's access is not None, so a command
// declared with CliAccess::None gets this error.
Database &CliCall::db() const
{
    if (!dmn)
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    return dmn->db();
}

// Searches by exact name; if two commands share a name, the one added first wins.
const CliCommand *CliRunner::find(const QString &name) const
{
    for (const CliCommand &c : m_commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

QString CliRunner::usage() const
{
    QString text = QStringLiteral(
        "Использование: lirvena-cli [--data-dir ПАПКА] [--db АДРЕС] КОМАНДА [ПАРАМЕТРЫ]\n"
        "Операции программы «Вердина» без окон. Папка данных: --data-dir, иначе переменная\n"
        "LIRVENA_DATA_DIR, иначе папка программы (у установленной из пакета —\n"
        "~/.local/share/lirvena). Книги — в файле Lirvena.mde папки данных или в базе\n"
        "PostgreSQL: --db postgresql://…, иначе переменная LIRVENA_DB, иначе строка\n"
        "Database=… в lirvena.ini папки данных. Даты: ГГГГ-ММ-ДД; числа с '.' или ','.\n\n"
        "Команды:\n");
    for (const CliCommand &c : m_commands) {
        // Trimming keeps an empty synopsis from leaving a trailing space after the name; the
        // summary follows on its own line, indented six spaces.
        text += QStringLiteral("  ") + (c.name + u' ' + c.synopsis).trimmed()
                + QStringLiteral("\n      ") + c.summary + u'\n';
    }
    text += QStringLiteral(
        "\nКоды завершения: 0 — выполнено, 1 — ошибка (ничего не изменено), 2 — неверный вызов.\n"
        "Справка по команде: lirvena-cli КОМАНДА --help\n");
    return text;
}

int CliRunner::exec(const QStringList &arguments)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    // A word with one dash, such as -db, is read as a long option rather than as a bundle of
    // letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Everything after the command's name belongs to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QString(),
                                           QStringLiteral("ПАПКА"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QString(), QStringLiteral("АДРЕС"));
    parser.addOption(dataDirOption);
    parser.addOption(dbOption);
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    // A parse failure prints one line on standard error and exits 2 before anything is opened.
    if (!parser.parse(arguments)) {
        err << "lirvena-cli: " << parseFailure(parser) << "; справка: lirvena-cli --help"
            << Qt::endl;
        return 2;
    }
    if (parser.isSet(helpOption)) {
        writeStdout(usage().toUtf8());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        writeStdout(QStringLiteral("lirvena-cli %1\n").arg(QStringLiteral(LIRVENA_VERSION))
                        .toUtf8());
        return 0;
    }
    // The environment variable is the default and --data-dir overrides it. Giving the option
    // twice, or giving it an empty value, exits 2; an empty value does not fall back to the
    // default.
    QString dataDir = qEnvironmentVariable("LIRVENA_DATA_DIR");
    if (parser.isSet(dataDirOption)) {
        const QStringList dirs = parser.values(dataDirOption);
        if (dirs.size() > 1) {
            err << "lirvena-cli: параметр --data-dir указан дважды" << Qt::endl;
            return 2;
        }
        dataDir = dirs.first();
        if (dataDir.isEmpty()) {
            err << "lirvena-cli: не указана папка данных: --data-dir ПАПКА" << Qt::endl;
            return 2;
        }
    }
    if (parser.isSet(dbOption)) {
        const QStringList addresses = parser.values(dbOption);
        // first() has an entry to read because isSet is true. An address that is empty or only
        // spaces exits 2, as does a second --db.
        if (addresses.size() > 1 || addresses.first().trimmed().isEmpty()) {
            err << "lirvena-cli: параметр --db указывается один раз, с адресом "
                   "postgresql://…"
                << Qt::endl;
            return 2;
        }
        BooksLocation::setOption(addresses.first());
    }
    // Installed, the commands work where the program keeps its data.
    dataDir = DataLocation::choose(dataDir, QCoreApplication::applicationDirPath()).path;
    QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        // Without a command, the usage goes to standard error and the call exits 2. The explicit
        // flush is needed because no Qt::endl is written.
        err << usage();
        err.flush();
        return 2;
    }
    // Removing the command's name leaves only the command's own arguments in words.
    const QString name = words.takeFirst();
    const CliCommand *command = find(name);
    if (!command) {
        err << "lirvena-cli: неизвестная команда «" << name
            << "»; список команд: lirvena-cli --help" << Qt::endl;
        return 2;
    }
    return runCommand(*command, dataDir, words);
}

// Builds a new parser from the command's declared options, then fills call->m_values and
// call->words. It throws CliUsageError for bad input and Help for --help. words is taken by value
// because two-value options are rewritten in it.
void CliRunner::parseCommand(const CliCommand &command, QStringList words, CliCall *call) const
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(helpOption);
    for (const CliOption &o : command.options) {
        if (o.valueNames.isEmpty()) {
            parser.addOption(QCommandLineOption(o.name, o.description));
            continue;
        }
        parser.addOption(QCommandLineOption(o.name, o.description, o.valueNames.join(u' ')));
        if (o.valueNames.size() < 2)
            continue;
        // "--docs 5 7": both words become the option's one value.
        const QString flag = QStringLiteral("--") + o.name;
        // Only the exact word --name is paired. For "--docs 5 7", the words "--docs", "5", "7"
        // become "--docs" and one word made of 5 and 7 joined by kPairJoin. A flag that has fewer
        // than two words after it throws.
        for (int i = 0; i < words.size(); ++i) {
            if (words[i] != flag)
                continue;
            if (i + 2 >= words.size())
                throw CliUsageError(QStringLiteral("после %1 нужны два значения: %1 %2")
                                        .arg(flag, o.valueNames.join(u' ')));
            words[i + 1] += kPairJoin + words[i + 2];
            words.removeAt(i + 2);
        }
    }
    // The parser treats its first entry as the program's name, so the command's name stands in
    // that place.
    if (!parser.parse(QStringList{command.name} + words))
        throw CliUsageError(parseFailure(parser));
    if (parser.isSet(helpOption))
        throw Help{};
    for (const CliOption &o : command.options) {
        if (!parser.isSet(o.name))
            continue;
        const QStringList given = parser.values(o.name);
        // Every value of a repeatable option is kept and each must be non-blank. Any other option
        // given twice throws. For an option with values, the joined value is split back into its
        // parts, and each part must be non-blank. A flag is stored with an empty list, so isSet
        // still reports it.
        if (command.repeatable.contains(o.name)) {
            for (const QString &v : given)
                if (v.trimmed().isEmpty())
                    throw CliUsageError(
                        QStringLiteral("не указано значение параметра --%1").arg(o.name));
            call->m_values.insert(o.name, given);
            continue;
        }
        if (given.size() > 1)
            throw CliUsageError(QStringLiteral("параметр --%1 указан дважды").arg(o.name));
        QStringList values;
        if (!o.valueNames.isEmpty()) {
            values = given.first().split(kPairJoin);
            for (const QString &v : values)
                if (v.trimmed().isEmpty())
                    throw CliUsageError(
                        QStringLiteral("не указано значение параметра --%1").arg(o.name));
        }
        call->m_values.insert(o.name, values);
    }
    call->words = parser.positionalArguments();
    const QString synopsis = QStringLiteral("%1 %2").arg(command.name, command.synopsis).trimmed();
    // For example, with minWords 1, maxWords 1 and the words "5" and "7", at(maxWords) is "7", so
    // the message reports «7» as the extra word.
    if (call->words.size() < command.minWords)
        throw CliUsageError(QStringLiteral("не хватает параметров: %1").arg(synopsis));
    if (call->words.size() > command.maxWords)
        throw CliUsageError(QStringLiteral("лишний параметр «%1»; вызов: %2")
                                .arg(call->words.at(command.maxWords), synopsis));
}

// Works in two phases. The first checks the call and opens nothing. The second connects the data
// module and runs the command.
int CliRunner::runCommand(const CliCommand &command, const QString &dataDir, QStringList words)
{
    QTextStream err(stderr);
    CliCall call;
    call.dataDir = dataDir;
    try {
        parseCommand(command, words, &call);
        if (command.check)
            command.check(call);
        // A bad --close value is a CliUsageError thrown inside this try, so it exits 2 before any
        // database is opened.
        if (call.isSet(QStringLiteral("close")))
            CliParse::code(call.value(QStringLiteral("close")), QStringLiteral("--close"));
    } catch (const Help &) {
        QString text = QStringLiteral("Использование: lirvena-cli [--data-dir ПАПКА] %1 %2\n%3\n")
                           .arg(command.name, command.synopsis, command.summary);
        // The help text is built from the command's declared options, one entry per option.
        for (const CliOption &o : command.options)
            text += QStringLiteral("  --%1 %2\n      %3\n")
                        .arg(o.name, o.valueNames.join(u' '), o.description);
        writeStdout(text.toUtf8());
        return 0;
    } catch (const CliUsageError &e) {
        err << command.name << ": " << e.message() << Qt::endl;
        return 2;
    }

    // Nothing reaches standard output before the command has succeeded.
    QByteArray buffer;
    // Stays 1 if an exception leaves run without assigning it.
    int rc = 1;
    try {
        // Current is declared after dmn, so it is destroyed first. The global DMN therefore points
        // at this module for the whole run and is cleared on every way out, exceptions included.
        TDMN dmn;
        struct Current {
            explicit Current(TDMN *d) { DMN = d; }
            ~Current() { DMN = nullptr; }
        } current(&dmn);
        // --close N: the command reads that closed month in place of the current tables,
        // and so never writes.
        const bool closed = call.isSet(QStringLiteral("close"));
        // This repeats the parse done in the first phase, which already succeeded, so it cannot
        // throw here.
        const qint64 closeId =
            closed ? CliParse::code(call.value(QStringLiteral("close")), QStringLiteral("--close"))
                   : 0;
        // A command that writes first clears what a killed backup or restore left behind.
        if (command.access == CliAccess::ReadWrite && !closed)
            Leftovers::removeFrom(dataDir);
        if (command.access != CliAccess::None) {
            // The connection is read-only for a ReadOnly command or when --close is given, so a
            // ReadWrite command with --close also connects read-only.
            dmn.connectOnly(dataDir, command.access == CliAccess::ReadOnly || closed);
            if (closed)
                dmn.showClosedMonth(closeId);
            call.dmn = &dmn;
        }
        QTextStream out(&buffer);
        rc = command.run(call, out);
        out.flush();
    } catch (const CliUsageError &e) {
        err << command.name << ": " << e.message() << Qt::endl;
        return 2;
    } catch (const LirvenaError &e) {
        err << command.name << ": " << e.message() << Qt::endl;
        return 1;
    } catch (const std::exception &e) {
        err << command.name << ": " << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
    // A non-zero code is returned as it is, and the buffered output is discarded.
    if (rc != 0)
        return rc;
    // If writing fails after the command succeeded, the call still exits 1.
    try {
        writeStdout(buffer);
    } catch (const LirvenaError &e) {
        err << command.name << ": " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

namespace CliParse {

// The text is trimmed, so " 12 " is accepted; the message quotes the text as it was given.
qint64 integer(const QString &text, const QString &what)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw CliUsageError(QStringLiteral("%1 должен быть целым числом: «%2»").arg(what, text));
    return v;
}

// Codes::parse decides what is accepted, and any text it refuses becomes a usage error that names
// the upper limit.
qint64 code(const QString &text, const QString &what)
{
    const std::optional<qint64> v = Codes::parse(text);
    if (!v)
        throw CliUsageError(QStringLiteral("%1: нужно целое число от 0 до %2, а не «%3»")
                                .arg(what, Codes::grouped(Limits::MaxCode), text));
    return *v;
}

// The date must print back exactly as it was given, so only the exact ГГГГ-ММ-ДД form passes.
QDate date(const QString &text, const QString &what)
{
    const QDate d = Dates::fromSql(text);
    if (!d.isValid() || Dates::toSql(d) != text)
        throw CliUsageError(
            QStringLiteral("%1: неверная дата «%2», нужна ГГГГ-ММ-ДД").arg(what, text));
    return d;
}

} // namespace CliParse
