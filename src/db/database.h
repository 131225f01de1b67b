#pragma once
// The one connection to Lirvena.mde: Qt's SQLite driver underneath, the currency SQL
// functions and the pragmas set on every open, and small helpers to run statements on it.
// Every failure throws LirvenaError carrying the database's own text.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct sqlite3;

class Database
{
public:
    // The books' password, kept with the connection settings; SQLite has no use for it.
    static constexpr const char *Password = "quillbentwoodsharpy";
    static constexpr const char *FileName = "Lirvena.mde";

    // ReadOnly never writes, so it works on a file or folder the user may not write to.
    enum class Mode { OpenExisting, CreateNew, ReadOnly };

    explicit Database(const QString &connectionName = QStringLiteral("lirvena"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // OpenExisting never creates a file; CreateNew refuses an existing one. A damaged or
    // foreign file is refused with the database's message and left untouched.
    void open(const QString &path, Mode mode = Mode::OpenExisting);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    QString path() const { return m_path; }
    QSqlDatabase qtDatabase() const;
    sqlite3 *handle() const { return m_handle; }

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
    // Writes a consistent copy of the open database to path (which is replaced) through
    // SQLite's online backup; the copy is a rollback-journal file that stands on its own.
    void backupTo(const QString &path);

    QString lastError() const;

private:
    QString m_baseName;
    QString m_connectionName;
    bool m_registered = false; // the Qt connection of m_connectionName is ours
    QString m_path;
    sqlite3 *m_handle = nullptr;
};

// Registers cur_mul(a, b) and cur_div(a, b) on a connection: currency arithmetic on
// ten-thousandths, rounded once, halves to even, exactly as Currency does it in C++.
void registerCurrencyFunctions(sqlite3 *handle);
// Registers the collation RU: the order of names in lists (TextOrder), for ORDER BY.
void registerTextCollation(sqlite3 *handle);
