#pragma once
// The data check ("Анализ данных"): lists every client whose consultant code names a client
// who does not exist, and counts them. Changes nothing; the check window only shows the lines.
#include <QDateTime>
#include <QString>
#include <functional>

class Database;
class Dataset;

class Checker
{
public:
    struct Hooks {
        std::function<void()> clear;                       // empties the check window's list
        std::function<void(const QString &)> addLine;      // appends one line
        std::function<void()> show;                        // shows the window before the walk
        std::function<void()> processEvents;               // after every client
        std::function<QDateTime()> now;                    // the clock (tests fix it)
    };

    static QString headerLine(const QDateTime &at);
    static QString errorLine(qint64 code, const QString &name);
    static QString ruleLine();
    static QString endLine(const QDateTime &at);
    static QString totalLine(int errors);

    // Walks list in its current order and leaves it on its last row. Returns the number of
    // error lines.
    static int run(Database &db, Dataset &list, const Hooks &hooks);
    // The same over the client table in code order, for the command line.
    static int run(Database &db, const Hooks &hooks);

private:
    static int walk(Database &db, const Hooks &hooks,
                    const std::function<bool(qint64 *code, qint64 *top, QString *name)> &next);
};
