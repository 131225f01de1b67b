#pragma once
// The one connection to the books, and small helpers to run statements on it. The work is
// done by a connection backend of the engine the books live on (SQLite's own API on
// Lirvena.mde, with the currency SQL functions and the pragmas set on every open). Every
// failure throws LirvenaError with a Russian sentence naming the cause and the books,
// followed by the database's own text.
// A connection is used by one thread at a time: a worker thread opens a Database of its own.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class ConnectionBackend;
class SqlDialect;
struct sqlite3;

class Database
{
public:
    // The books' password, kept with the connection settings; SQLite has no use for it.
    static constexpr const char *Password = "quillbentwoodsharpy";
    static constexpr const char *FileName = "Lirvena.mde";
    static constexpr int DefaultBusyTimeoutMs = 5000;

    // OpenExisting reads and writes an existing file; CreateNew makes a new one; ReadOnly
    // reads an existing file and never writes to it, so it works where the user may not write.
    enum class Mode { OpenExisting, CreateNew, ReadOnly };

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Only CreateNew makes a file, and it refuses an existing one. A damaged or foreign file
    // is refused with the database's message and left untouched. A postgresql:// address
    // instead of a path opens the books on that server; CreateNew there refuses a database
    // that already holds books, the other modes one that holds none or a newer schema.
    void open(const QString &path, Mode mode = Mode::OpenExisting);
    static bool isServerAddress(const QString &location);
    void close();
    bool isOpen() const { return m_backend != nullptr; }
    bool isReadOnly() const { return m_readOnly; }
    // The file's path, or the server's address: what opens the same books again.
    QString path() const { return m_path; }
    // The books as messages and the status line name them: the path, or the server and
    // database without the password.
    QString name() const { return m_name; }
    // For the classes of the db layer only: subsystems use Statement, Transaction, Dataset.
    // The backend throws when there is no connection.
    ConnectionBackend &backend() const;
    const SqlDialect &dialect() const;
    // The SQLite connection, or null for books elsewhere.
    sqlite3 *handle() const;
    // How long a statement waits for another connection's lock before it fails.
    void setBusyTimeout(int ms);

    // Runs one statement without a result. Parameters are bound by name (":name").
    void exec(const QString &sql, const QVariantMap &params = {});
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantMap &params = {});
    qint64 changes() const;
    qint64 lastInsertId() const;
    QStringList tableNames() const;
    bool hasTable(const QString &name) const;
    // Runs PRAGMA integrity_check and returns its first line ("ok" when sound).
    QString integrityCheck();
    // True while a transaction is open on this connection.
    bool inTransaction() const;
    // A number that changes when another connection (another program) commits a change;
    // this connection's own commits leave it as it is.
    qint64 dataVersion();
    // Changes whenever a change reaches the books, committed on this connection or on any
    // other (data_version), and when the connection is opened anew: a window that shows
    // figures of the whole books compares it with what it read, whichever lists are loaded.
    struct BooksVersion {
        qint64 ownCommits = -1;
        qint64 outside = -1;
        bool operator==(const BooksVersion &) const = default;
    };
    BooksVersion booksVersion();
    // Writes a consistent copy of the open database to path (which is replaced) through
    // SQLite's online backup; the copy is a rollback-journal file that stands on its own.
    void backupTo(const QString &path);

    QString lastError() const;

private:
    // A server database opened for the books must carry their mark, of a schema this
    // program knows; one opened to create them must hold none.
    void checkServerBooks(Mode mode);
    QString m_path;
    QString m_name;
    std::unique_ptr<ConnectionBackend> m_backend;
    bool m_readOnly = false;
    qint64 m_ownCommits = 0; // commits of this connection and its openings, never reset
};

// Registers cur_mul(a, b) and cur_div(a, b) on a connection: currency arithmetic on
// ten-thousandths, rounded once, halves to even, exactly as Currency does it in C++.
void registerCurrencyFunctions(sqlite3 *handle);
// Registers the collation RU: the order of names in lists (TextOrder), for ORDER BY.
void registerTextCollation(sqlite3 *handle);
