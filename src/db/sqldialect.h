#pragma once
// The SQL that differs between the engines the books can live on, kept side by side in one
// place: the catalogue, the start of a transaction, the column types of the schema. Every
// other statement of the program is written once for both.
#include <QString>
#include <QStringList>

struct ColumnDef;
struct TableDef;

class SqlDialect
{
public:
    enum class Engine { Sqlite, Postgres };

    static const SqlDialect &sqlite();
    static const SqlDialect &postgres();

    Engine engine() const { return m_engine; }
    // The names of the books' tables, one a row, in a column called Name.
    QString tableNamesSql() const;
    // The names of the columns of the table bound as :t, one a row.
    QString columnNamesSql() const;
    // Starts the outermost transaction: on a connection that writes it takes the books' one
    // write lock at once, so two desks that both read before they write (the next document
    // number, Max + 1) cannot both go on. SQLite's BEGIN IMMEDIATE takes the file's lock; on a
    // server an advisory lock of the books is taken, and every statement after it reads what
    // the desk before committed. A read-only connection reads one snapshot and takes no lock.
    QStringList beginSql(bool readOnly) const;
    // A column of a table as CREATE TABLE declares it.
    QString columnSql(const ColumnDef &column) const;
    // The row's own number, which the datasets read and write rows by: SQLite gives every
    // table its rowid; on the server it is a column of that name, the counter's value where
    // the table has one. Empty for SQLite.
    QString rowIdColumnSql(const TableDef &table) const;
    // What the books' database keeps of the program's own SQL functions: the currency
    // multiplication and division (cur_mul, cur_div), rounded once, halves to even, exactly as
    // Currency does, and the collation RU of names. SQLite has them registered on each
    // connection instead: nothing to keep.
    QStringList functionsSql() const;
    // The table that marks a database as the program's books and says the version of their
    // schema. A file is known as ours by its tables; a server database, which may hold other
    // things too, carries the mark. Empty for SQLite.
    QStringList booksMarkSql(int version) const;
    // One row, one column: "ok" when the stored data are sound, else the first fault.
    QString integrityCheckSql() const;

    // The advisory lock the books' writers take on a server ("LIRV").
    static constexpr qint64 BooksWriteLockKey = 0x4C495256;

private:
    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};
