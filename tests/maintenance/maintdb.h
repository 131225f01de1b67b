#pragma once
// A fresh database in a temporary data directory with goods and their movements, and the
// books as one text (balances and movements) to compare before and after an operation.
#include "core/currency.h"
#include "db/database.h"
#include "db/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class MaintDb
{
public:
    MaintDb()
    {
        QVERIFY2(dir.isValid(), "no temporary directory");
        db.open(path(), Database::Mode::CreateNew);
        Schema::create(db);
    }

    QString dataDir() const { return dir.path(); }
    QString path() const { return dir.filePath(QLatin1String(Database::FileName)); }

    static qint64 raw(const char *value)
    {
        return Currency::parseOrThrow(QString::fromLatin1(value)).raw();
    }

    qint64 item(const QString &name, const char *kol, const char *sum)
    {
        db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) "
                               "VALUES (:n, :k, :s)"),
                {{"n", name}, {"k", raw(kol)}, {"s", raw(sum)}});
        return db.lastInsertId();
    }
    void receipt(qint64 id, const char *kol, const char *sum)
    {
        db.exec(QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Sum, Date, NoDoc) "
                               "VALUES (:i, :k, :s, '2026-03-02', 1)"),
                {{"i", id}, {"k", raw(kol)}, {"s", raw(sum)}});
    }
    void issue(qint64 id, const char *kol, const char *sum)
    {
        db.exec(QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Sum, Date, NoDoc, "
                               "IDKlient, PV) VALUES (:i, :k, :s, '2026-03-03', 1, 1, 0)"),
                {{"i", id}, {"k", raw(kol)}, {"s", raw(sum)}});
    }
    // A small month: three goods, receipts and issues, one movement of a deleted item.
    void month()
    {
        const qint64 a = item(QStringLiteral("Мыло"), "5", "500");
        const qint64 b = item(QStringLiteral("Крем"), "0", "0");
        item(QStringLiteral("Шампунь"), "2", "30.5");
        receipt(a, "10", "1000");
        issue(a, "12", "1440");
        receipt(b, "3.5", "70.25");
        issue(b, "1", "20");
        receipt(9999, "1", "1");
    }

    QString books() { return booksOf(db); }

    static QString booksOf(Database &d)
    {
        QStringList parts;
        const char *queries[] = {
            "SELECT group_concat(IDMatSklad || ':' || coalesce(OstKolVo, 'n') || ':' "
            "|| coalesce(OstSum, 'n'), ' ') FROM (SELECT * FROM MatSklad ORDER BY IDMatSklad)",
            "SELECT count(*) || '/' || coalesce(sum(Kol), 0) || '/' || coalesce(sum(Sum), 0) "
            "FROM PrihSklad",
            "SELECT count(*) || '/' || coalesce(sum(Kol), 0) || '/' || coalesce(sum(Sum), 0) "
            "FROM RasxSklad",
            "SELECT group_concat(Name, '|') FROM Firm"};
        for (const char *q : queries)
            parts << d.scalar(QString::fromLatin1(q)).toString();
        // The closed months, every value of every row, where the file has them.
        for (const auto &t : Schema::historyTables()) {
            if (!d.hasTable(t.name)) {
                parts << t.name + QStringLiteral(" missing");
                continue;
            }
            QStringList cols;
            for (const auto &c : t.columns)
                cols << QStringLiteral("quote(%1)").arg(c.name);
            parts << t.name + u'='
                         + d.scalar(QStringLiteral("SELECT count(*) || ':' || "
                                                   "coalesce(group_concat(%1, ';'), '') "
                                                   "FROM (SELECT * FROM %2 ORDER BY rowid)")
                                        .arg(cols.join(QStringLiteral(" || ',' || ")), t.name))
                               .toString();
        }
        return parts.join(QStringLiteral(" # "));
    }

    // Books of the database file at path, opened on its own connection.
    static QString booksAt(const QString &file, QString *integrity = nullptr)
    {
        Database d;
        d.open(file);
        if (integrity)
            *integrity = d.integrityCheck();
        return booksOf(d);
    }

    QTemporaryDir dir;
    Database db;
};

// Every file under dir with its hash, so a test can tell that nothing there changed.
inline QMap<QString, QByteArray> folderState(const QString &dir)
{
    QMap<QString, QByteArray> state;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QByteArray hash("dir");
        if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
        state[QDir(dir).relativeFilePath(path)] = hash;
    }
    return state;
}

// The number of a process that has ended, for leftovers of a killed backup or restore.
inline qint64 endedProcessId()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    const qint64 id = p.waitForStarted() ? p.processId() : 0;
    p.waitForFinished();
    return id;
}

// Leftovers of a backup and a restore of process pid in dataDir, as their files are named:
// the snapshot with its journal, the unpacked archive, a half-written archive in the data
// directory and one in backups/, each with the zip library's own temporary file beside it.
inline QStringList makeLeftovers(const QString &dataDir, qint64 pid)
{
    const QDir dir(dataDir);
    const QString id = QString::number(pid);
    const QStringList files = {
        QStringLiteral(".Lirvena-snapshot-%1-a1B2c3").arg(id),
        QStringLiteral(".Lirvena-snapshot-%1-a1B2c3-journal").arg(id),
        QStringLiteral(".Lirvena-restore-%1-Zz9yY8/sub/Lirvena.mde").arg(id),
        QStringLiteral("Lirvena121226.zip.%1-q1w2e3.part").arg(id),
        QStringLiteral("Lirvena121226.zip.%1-q1w2e3.part.k3j2h1").arg(id),
        QStringLiteral("backups/Lirvena-20261212-101010-before-close.zip.%1-Q1W2E3.part").arg(id),
        QStringLiteral("backups/Lirvena-20261212-101010-before-close.zip.%1-Q1W2E3.part.0a9z8y")
            .arg(id),
    };
    for (const QString &f : files) {
        dir.mkpath(QFileInfo(dir.filePath(f)).path());
        QFile out(dir.filePath(f));
        if (out.open(QIODevice::WriteOnly))
            out.write("left over");
    }
    QStringList made = files;
    made[2] = QStringLiteral(".Lirvena-restore-%1-Zz9yY8").arg(id);
    return made;
}

// The entries of dataDir and dataDir/backups, hidden ones included, relative to dataDir.
inline QStringList dataDirEntries(const QString &dataDir)
{
    QStringList out;
    for (const QString &sub : {QString(), QStringLiteral("backups/")})
        for (const QString &name : QDir(dataDir + u'/' + sub)
                                       .entryList(QDir::Files | QDir::Dirs | QDir::Hidden
                                                  | QDir::NoDotAndDotDot))
            out << sub + name;
    out.sort();
    return out;
}
