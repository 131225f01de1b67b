/*
 * Gives each test its own database file, built by the program's schema inside a temporary
 * directory that disappears with the TempDatabase. Also provides helpers that parse money, count
 * rows, and read or write whole files.
 */
#pragma once
// A fresh Lirvena.mde made by the program's own Schema::create in a temporary directory,
// and small helpers the database tests share.
#include "core/currency.h"
#include "core/error.h"
#include "db/database.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

struct TempDatabase {
    QTemporaryDir dir;
    // Declared after dir, so the database is destroyed before the directory and its file are
    // removed.
    std::unique_ptr<Database> db;

    // With create false the Database is built but not opened, for tests that open path()
    // themselves.
    explicit TempDatabase(bool create = true)
    {
        db = std::make_unique<Database>();
        if (create) {
            db->open(path(), Database::Mode::CreateNew);
            Schema::create(*db);
        }
    }
    QString path() const { return dir.filePath(QString::fromLatin1(Database::FileName)); }
    Database &operator*() { return *db; }
    Database *operator->() { return db.get(); }
};

inline QVariant money(const char *text)
{
    return QVariant::fromValue(Currency::parseOrThrow(QString::fromUtf8(text)));
}

// An empty where counts the whole table; otherwise the text is pasted into the SQL exactly as
// written.
inline qint64 count(Database &db, const QString &table, const QString &where = {})
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table
                     + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toLongLong();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LirvenaError(QStringLiteral("cannot write ") + path);
    f.write(bytes);
}
