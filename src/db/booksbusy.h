#pragma once
// Tells other programs on the same books which long write holds them: the bonus run, the
// summary indicators, the month close. Their writes wait for the database's lock as ever; when
// the wait runs out, the refusal names the operation ("Идет расчет премиальных на другом
// рабочем месте") instead of a bare "busy".
//
// The mark is a small file beside the database holding the operation's name under an
// exclusive flock, so that a mark left by a killed program is known as stale and ignored.
#include <QString>

class Database;

class BooksBusyMark
{
public:
    // Marks the books of db (nothing for a database without a file, or where the file cannot
    // be written: the mark only improves a message).
    BooksBusyMark(const Database &db, const QString &what);
    ~BooksBusyMark();
    BooksBusyMark(const BooksBusyMark &) = delete;
    BooksBusyMark &operator=(const BooksBusyMark &) = delete;

    // The operation that holds the books of the database file `databaseFile` now; empty when
    // none does.
    static QString heldBy(const QString &databaseFile);
    // The file that carries the mark of those books.
    static QString markFile(const QString &databaseFile);

private:
    QString m_file;
    int m_fd = -1;
};
