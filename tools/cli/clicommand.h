#pragma once
// One command of lirvena-cli and the parse that serves them all: each command declares its
// options and words, how it opens the database, and its code; the parse (QCommandLineParser)
// refuses what does not fit with one Russian line and exit code 2 before anything is opened.
#include <QCommandLineParser>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/error.h"

class QTextStream;
class TDMN;
class Database;

// A usage error found by a command itself (a word that is not a number, a reversed range):
// exit code 2, nothing opened or changed.
class CliUsageError : public LirvenaError
{
public:
    using LirvenaError::LirvenaError;
};

struct CliOption
{
    QString name;           // without the dashes: "out"
    QStringList valueNames; // none for a flag; one or two ("--docs FROM TO") values
    QString description;
};

enum class CliAccess {
    None,      // the command opens nothing itself (init)
    ReadOnly,  // the database is opened read-only: works in a folder the user cannot write
    ReadWrite,
};

// What a command gets: its words and option values, already checked against its declaration,
// and the data module connected as the command's access asks (no dataset is open).
class CliCall
{
public:
    QString dataDir;
    QStringList words; // the positional words after the command's name
    TDMN *dmn = nullptr;

    bool isSet(const QString &option) const { return m_values.contains(option); }
    // The option's value (the first of two); empty when not given.
    QString value(const QString &option) const;
    QStringList values(const QString &option) const { return m_values.value(option); }
    Database &db() const;

private:
    friend class CliRunner;
    QHash<QString, QStringList> m_values;
};

struct CliCommand
{
    QString name;
    QString synopsis;  // the words after the name, for the usage: "CODE [--out FILE]"
    QString summary;   // one Russian line
    QList<CliOption> options;
    // Options that may be given several times; values() then holds one value of each.
    QStringList repeatable;
    int minWords = 0;
    int maxWords = 0;
    CliAccess access = CliAccess::ReadOnly;
    // Checks the words and values before anything is opened; throws CliUsageError.
    std::function<void(const CliCall &)> check;
    // Runs the command; what it writes to out reaches standard output only when it returns 0.
    // Throws LirvenaError on failure (exit 1) or CliUsageError (exit 2).
    std::function<int(CliCall &, QTextStream &out)> run;
};

// The table of commands and the whole run of the program.
class CliRunner
{
public:
    void add(const CliCommand &command) { m_commands << command; }
    // Parses arguments (program name first), runs the command, returns the exit code.
    int exec(const QStringList &arguments);
    QString usage() const;

private:
    const CliCommand *find(const QString &name) const;
    int runCommand(const CliCommand &command, const QString &dataDir, QStringList words);
    void parseCommand(const CliCommand &command, QStringList words, CliCall *call) const;
    QList<CliCommand> m_commands;
};

// Shared checks for commands' words.
namespace CliParse {
// A whole number; the message names what it is for ("код клиента").
qint64 integer(const QString &text, const QString &what);
// A code or document number: 0..Limits::MaxCode in the digits 0-9; the message names what
// it is for ("--doc", "код клиента").
qint64 code(const QString &text, const QString &what);
// A date as YYYY-MM-DD.
QDate date(const QString &text, const QString &what);
} // namespace CliParse

// The commands of each part of the program, registered by main.
void addFoundationCommands(CliRunner &cli);
void addClientCommands(CliRunner &cli);
void addBonusCommands(CliRunner &cli);
void addReportCommands(CliRunner &cli);
void addWarehouseCommands(CliRunner &cli);
void addSalesCommands(CliRunner &cli);
void addMaintCommands(CliRunner &cli);
