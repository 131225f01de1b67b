// The bonus calculation's commands and its what-if runs.
#include "clicommand.h"

#include "bonus/bonuscommands.h"
#include "bonus/grandmoneycommand.h"

#include "bonus/bonusruns.h"
#include "db/database.h"

#include <QTextStream>

namespace {

// --set's values and the pairs that followed the first without a --set of their own.
QStringList settingChanges(const CliCall &call)
{
    // Loose words count as further --set pairs, so "--set A=1 B=2" gives the set value "A=1"
    // followed by the word "B=2", which is ["A=1", "B=2"].
    return call.values(QStringLiteral("set")) + call.words;
}

// Parses the text with CliParse::integer and then accepts only positive ids, so "0" and "-3" both
// end in a CliUsageError.
qint64 runNumber(const QString &text)
{
    const qint64 id = CliParse::integer(text, QStringLiteral("номер расчета"));
    if (id <= 0)
        throw CliUsageError(QStringLiteral("номер расчета: нужно целое число больше 0"));
    return id;
}

// Only the exact text "current" goes to Side::parse. Anything else is taken as a run id with
// current cleared, and runNumber rejects it as it would any run number.
BonusRuns::Side side(const QString &text)
{
    if (text == QLatin1String("current"))
        return BonusRuns::Side::parse(text);
    BonusRuns::Side s;
    s.current = false;
    s.run = runNumber(text);
    return s;
}

QString grandSynopsis()
{
    return QStringLiteral("[--preview [--set КЛЮЧ=ЗНАЧЕНИЕ ...] [--note ТЕКСТ]]");
}

// --csv is declared as an option, but run and compare need it. This turns a missing --csv into a
// usage error during the check.
void needCsv(const CliCall &call)
{
    if (!call.isSet(QStringLiteral("csv")))
        throw CliUsageError(QStringLiteral("не указан файл: --csv ФАЙЛ"));
}

// A run as the three lines Run=, Clients= and Points=.
void printRun(QTextStream &out, const BonusRuns::RunInfo &info)
{
    // Points is written with Currency's Plain4 format, and each value is on its own line.
    out << "Run=" << info.id << '\n'
        << "Clients=" << info.clients << '\n'
        << "Points=" << info.points.toString(Currency::Format::Plain4) << '\n';
}

} // namespace

// Registers seven commands by reusing one CliCommand. Each later command starts with c =
// CliCommand(), so options, limits and callbacks from the previous one do not carry over.
void addBonusCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("grand");
    c.synopsis = grandSynopsis();
    c.summary = QStringLiteral("расчет премиальных баллов; выводит число клиентов и сумму "
                               "баллов. С --preview: пробный расчет, книги не меняются");
    c.options = {{QStringLiteral("preview"), {},
                  QStringLiteral("пробный расчет в отдельный расчет; выводит Run=, Clients=, "
                                 "Points=")},
                 {QStringLiteral("set"), {QStringLiteral("КЛЮЧ=ЗНАЧЕНИЕ")},
                  QStringLiteral("настройка вместо значения из Config: ")
                      + BonusRuns::settingKeys().join(QStringLiteral(", "))},
                 {QStringLiteral("note"), {QStringLiteral("ТЕКСТ")},
                  QStringLiteral("примечание к пробному расчету (до 100 символов)")}};
    c.repeatable = {QStringLiteral("set")};
    c.maxWords = 6;  // "--set A=1 B=2": the pairs after the first
    c.access = CliAccess::ReadWrite;
    // Validates without opening the database. The changes are applied to a default
    // BonusSettings(), so a bad key or value fails here, and not midway through a run.
    c.check = [](const CliCall &call) {
        const bool preview = call.isSet(QStringLiteral("preview"));
        // Words are only meaningful as extra --set pairs. For example, "grand foo" with no --set
        // is rejected with an error that names «foo».
        if (!call.words.isEmpty() && !call.isSet(QStringLiteral("set")))
            throw CliUsageError(QStringLiteral("лишний параметр «%1»; вызов: grand %2")
                                    .arg(call.words.first(), grandSynopsis()));
        // The path without --preview never reads --set or --note, so those options are refused
        // there rather than silently ignored.
        if (!preview && (call.isSet(QStringLiteral("set")) || call.isSet(QStringLiteral("note"))))
            throw CliUsageError(QStringLiteral("--set и --note только вместе с --preview"));
        // CliUsageError is caught first so it passes through unchanged. Any other LirvenaError is
        // rewrapped as a usage error that keeps its message.
        try {
            BonusRuns::withChanges(BonusSettings(), settingChanges(call));
        } catch (const CliUsageError &) {
            throw;
        } catch (const LirvenaError &e) {
            throw CliUsageError(e.message());
        }
        // QString::size counts UTF-16 code units, so this limit is measured in those units.
        if (call.value(QStringLiteral("note")).size() > 100)
            throw CliUsageError(QStringLiteral("Примечание: не длиннее 100 символов"));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        // Without --preview, the full calculation is handed to runGrandCommand, and no Run= lines
        // are printed.
        if (!call.isSet(QStringLiteral("preview"))) {
            runGrandCommand(call.db(), out);
            return 0;
        }
        Database &db = call.db();
        // Unlike the check, this starts from the settings stored in the database and then overlays
        // the --set changes.
        const BonusSettings settings =
            BonusRuns::withChanges(BonusSettings::read(db), settingChanges(call));
        // preview returns the new run's id. The run is then read back, so the printed numbers are
        // the stored ones.
        const qint64 id = BonusRuns::preview(db, settings, call.value(QStringLiteral("note")));
        printRun(out, BonusRuns::runOrThrow(db, id));
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("runs");
    c.summary = QStringLiteral("расчеты премиальных, пробные и утвержденные, в CSV");
    c.run = [](CliCall &call, QTextStream &out) {
        // The CSV bytes from runsCsv are decoded as UTF-8 before they are written to the output
        // stream.
        out << QString::fromUtf8(BonusRuns::runsCsv(call.db()));
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("run");
    c.synopsis = QStringLiteral("НОМЕР --csv ФАЙЛ");
    c.summary = QStringLiteral("строки расчета премиальных в CSV");
    c.options = {{QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать строки расчета в CSV")}};
    // The run number is the only positional word.
    c.minWords = c.maxWords = 1;
    // Both conditions are checked before run. run parses the number again, because the parsed
    // value is not kept.
    c.check = [](const CliCall &call) {
        runNumber(call.words.first());
        needCsv(call);
    };
    c.run = [](CliCall &call, QTextStream &out) {
        const QString path = call.value(QStringLiteral("csv"));
        // Only the path is printed; the CSV rows go to the file.
        BonusRuns::writeFile(path, BonusRuns::runCsv(call.db(), runNumber(call.words.first())));
        out << path << '\n';
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("compare");
    c.synopsis = QStringLiteral("A B [--changed] --csv ФАЙЛ");
    c.summary = QStringLiteral("два расчета рядом (номер или current): A, B, разница, "
                               "разница в %, квалификация");
    c.options = {{QStringLiteral("changed"), {},
                  QStringLiteral("только клиенты с разницей или сменой квалификации")},
                 {QStringLiteral("csv"), {QStringLiteral("ФАЙЛ")},
                  QStringLiteral("записать сравнение в CSV")}};
    // Exactly two sides, A and then B, and each is either a run number or "current".
    c.minWords = c.maxWords = 2;
    c.check = [](const CliCall &call) {
        side(call.words.at(0));
        side(call.words.at(1));
        needCsv(call);
    };
    c.run = [](CliCall &call, QTextStream &out) {
        const QString path = call.value(QStringLiteral("csv"));
        const BonusRuns::Comparison cmp =
            BonusRuns::compare(call.db(), side(call.words.at(0)), side(call.words.at(1)));
        BonusRuns::writeFile(path,
                             BonusRuns::comparisonCsv(cmp, call.isSet(QStringLiteral("changed"))));
        // Prints the titles that compare gave each side, so the user can see which runs were
        // compared.
        out << "A=" << cmp.titleA << '\n' << "B=" << cmp.titleB << '\n';
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("explain");
    c.synopsis = QStringLiteral("КОД_КЛИЕНТА [--run НОМЕР]");
    c.summary = QStringLiteral("баллы клиента по слагаемым строками КЛЮЧ=ЗНАЧЕНИЕ; без --run "
                               "по сегодняшним данным и настройкам");
    c.options = {{QStringLiteral("run"), {QStringLiteral("НОМЕР")},
                  QStringLiteral("объяснить строку этого расчета")}};
    c.minWords = c.maxWords = 1;
    c.check = [](const CliCall &call) {
        // The client code only has to parse as an integer; unlike a run number, zero or a negative
        // value passes.
        CliParse::integer(call.words.first(), QStringLiteral("код клиента"));
        if (call.isSet(QStringLiteral("run")))
            runNumber(call.value(QStringLiteral("run")));
    };
    c.run = [](CliCall &call, QTextStream &out) {
        const qint64 code = CliParse::integer(call.words.first(), QStringLiteral("код клиента"));
        // --run explains a row from a stored run, while omitting it explains the client from the
        // current data and settings.
        const BonusRuns::Explanation e =
            call.isSet(QStringLiteral("run"))
                ? BonusRuns::explainRun(call.db(), runNumber(call.value(QStringLiteral("run"))),
                                        code, false)
                : BonusRuns::explainCurrent(call.db(), code, false);
        out << BonusRuns::explanationKeyValues(e);
        return 0;
    };
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("commit-run");
    c.synopsis = QStringLiteral("НОМЕР");
    c.summary = QStringLiteral("утвердить пробный расчет: его настройки в Config, его баллы "
                               "клиентам, как при расчете премиальных");
    c.minWords = c.maxWords = 1;
    c.access = CliAccess::ReadWrite;
    // Only the number's form is checked here; whether the run exists is left to commit.
    c.check = [](const CliCall &call) { runNumber(call.words.first()); };
    c.run = [](CliCall &call, QTextStream &out) {
        const qint64 id = runNumber(call.words.first());
        // The run is read after commit, so the printed lines reflect the committed state.
        BonusRuns::commit(call.db(), id);
        printRun(out, BonusRuns::runOrThrow(call.db(), id));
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
        // Unlike the other commands, this one passes *call.dmn instead of call.db(), along with
        // the pdf, csv and xlsx values.
        runGrandMoneyCommand(*call.dmn, call.value(QStringLiteral("pdf")),
                             call.value(QStringLiteral("csv")),
                             call.value(QStringLiteral("xlsx")), out);
        return 0;
    };
    cli.add(c);
}
