/*
 * Restores the data directory from a zip archive in two phases. The RestorePlan constructor checks
 * every entry's name, type, size and compression ratio and its place in the data directory before
 * a byte is unpacked, then unpacks into a temporary folder and opens the unpacked database to
 * check its integrity and schema; any failure throws and leaves the data directory as it was.
 * commit, called once the caller's connection is closed, checks the paths for symbolic links
 * again, refuses a database still open elsewhere, removes stale journal files and renames the
 * database first, then the other files, into place. restoreArchive runs both phases with the
 * connection closed between them.
 */
#include "restore.h"
#include "backup.h"
#include "filesafety.h"
#include "leftovers.h"
#include "zipio.h"
#include "core/error.h"
#include "core/teststop.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <sys/stat.h>

namespace {

// Suffixes of the database's journal, WAL and shared-memory files; an archive may not carry them,
// and they are removed beside the database both after the check and before the replacement.
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

// The entry's path made of plain components, or an empty string with the reason set.
QString safeRelative(const QString &name, QString *why)
{
    // Backslashes count as separators, so Windows-style names get the same checks. For example
    // "a\.\b" becomes "a/b", "a/../b" and "/x" are refused, and "C:x" is refused as absolute.
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.startsWith(u'/') || (n.size() >= 2 && n[1] == u':' && n[0].isLetter())) {
        *why = QStringLiteral("абсолютный путь");
        return {};
    }
    QStringList parts;
    for (const QString &part : n.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))  {
            *why = QStringLiteral("путь с \"..\"");
            return {};
        }
        if (part != QLatin1String("."))
            parts << part;
    }
    // Names such as "./" or "//" leave no parts at all.
    if (parts.isEmpty()) {
        *why = QStringLiteral("пустое имя");
        return {};
    }
    return parts.join(u'/');
}

} // namespace

RestorePlan::RestorePlan(const QString &archive, const QString &dataDir,
                         const FileProgress &progress)
    : m_archive(archive), m_dataDir(QDir(dataDir).absolutePath())
{
    if (!QFileInfo(archive).isFile())
        throw LirvenaError(QStringLiteral("Архив %1 не найден").arg(archive));
    unpack(progress);
    // SQLite's integrity check tells nothing of how far it is.
    if (progress)
        progress(QStringLiteral("Проверка базы данных"), -1);
    checkDatabase();
    if (progress)
        progress(QStringLiteral("Архив проверен"), 1);
}

RestorePlan::~RestorePlan() = default;

// Walks from the data directory one component at a time; once a component does not exist nothing
// below it can be a link, so the walk stops there. For "docs/x.txt" with docs a link it returns
// the data directory plus "/docs".
QString RestorePlan::linkOnPath(const QString &relative) const
{
    QString path = m_dataDir;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QFileInfo info(path);
        if (info.isSymLink())
            return path;
        if (!info.exists())
            break;
    }
    return {};
}

void RestorePlan::unpack(const FileProgress &progress)
{
    const QString &archive = m_archive;
    ZipIo::Reader zip(archive);
    // Every refusal names the archive and leaves the data directory unchanged, since nothing is
    // unpacked before these checks end.
    const auto refuse = [&](const QString &what) {
        return LirvenaError(QStringLiteral("Архив %1 не восстановлен: %2").arg(archive, what));
    };
    const qint64 count = zip.entryCount();
    // The count comes from the archive's directory, so a huge archive is refused before any entry
    // is examined.
    if (count > MaxEntries)
        throw refuse(QStringLiteral("в нём %1 записей, допустимо не больше %2")
                         .arg(count)
                         .arg(MaxEntries));
    // What the archive really takes on the disk bounds what its entries may claim to hold.
    const quint64 archiveSize = quint64(std::max<qint64>(QFileInfo(archive).size(), 1));

    // Names and sizes first, so that a bad archive is refused before a byte is unpacked.
    struct Planned {
        zip_uint64_t index;
        QString name;
        QString relative;
        bool isDir;
        quint64 size;
        // Compressed size, clamped below so that the ratio test can never divide by zero.
        quint64 packed;
    };
    std::vector<Planned> planned;
    // Keys are lower-cased, so two names differing only in case, which would land on one file on a
    // case-insensitive disk, are refused as a repeat.
    QSet<QString> seen;
    quint64 total = 0;
    int databases = 0;
    for (qint64 i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Names and sizes here are what the archive's directory claims; the sizes are enforced
        // again while the entries are read.
        if (zip_stat_index(zip.handle(), zip_uint64_t(i), 0, &st) != 0)
            throw refuse(zip.lastError());
        const QString name = QString::fromUtf8(st.name);
        QString why;
        const QString relative = safeRelative(name, &why);
        if (relative.isEmpty())
            throw refuse(QStringLiteral("запись «%1»: %2").arg(name, why));
        // An entry whose name ends in a separator is a folder and gets no data written.
        const bool isDir = name.endsWith(u'/') || name.endsWith(u'\\');
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw refuse(QStringLiteral("запись «%1» зашифрована").arg(name));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.handle(), zip_uint64_t(i), 0, &opsys,
                                             &attributes) != 0)
            throw refuse(zip.lastError());
        // In archives made on Unix the upper 16 bits of the external attributes hold the file
        // mode; an S_IFLNK mode marks a symbolic link, refused rather than written as an ordinary
        // file.
        if (opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            throw refuse(QStringLiteral("запись «%1» - символическая ссылка").arg(name));
        // Both sizes are needed for the total, ratio and disk space checks below.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            throw refuse(QStringLiteral("у записи «%1» нет длины").arg(name));
        const QString key = relative.toLower();
        if (seen.contains(key))
            throw refuse(QStringLiteral("запись «%1» повторяется").arg(name));
        seen.insert(key);
        // The database is recognised in any letter case and is then placed under the program's own
        // spelling of the name.
        const bool isDatabase = !isDir
            && relative.compare(QLatin1String(Database::FileName), Qt::CaseInsensitive) == 0;
        // A journal beside the database would be applied to it when the unpacked file is opened
        // for the check.
        for (const char *suffix : kCompanions)
            if (key == QString::fromLatin1(Database::FileName).toLower() + QLatin1String(suffix))
                throw refuse(QStringLiteral("запись «%1» изменила бы базу данных в обход "
                                            "проверки")
                                 .arg(name));
        databases += isDatabase ? 1 : 0;
        // The first test keeps one huge size from wrapping the sum around; for example 3 GB
        // already counted plus a 2 GB entry exceeds the 4 GB limit.
        if (st.size > MaxUnpacked || total + st.size > MaxUnpacked)
            throw refuse(QStringLiteral("распакованные записи больше 4 ГБ"));
        total += st.size;
        const QString placed = isDatabase ? QString::fromLatin1(Database::FileName) : relative;
        if (const QString link = linkOnPath(placed); !link.isEmpty())
            throw refuse(QStringLiteral("запись «%1» легла бы через символическую ссылку %2")
                             .arg(name, link));
        // What is in the data directory must be replaceable by what comes.
        const QFileInfo target(m_dataDir + u'/' + placed);
        // A file where a folder would go, or the reverse, is refused now, since the rename at
        // commit could not replace it.
        if (target.exists() && target.isDir() != isDir)
            throw refuse(QStringLiteral("запись «%1» заменила бы %2 %3")
                             .arg(name, target.isDir() ? QStringLiteral("папку")
                                                       : QStringLiteral("файл"),
                                  target.absoluteFilePath()));
        // Each ancestor of the entry, nearest first and up to the data directory, must be a folder
        // if it exists; for "a/b/c.txt" the loop checks "a/b" and then "a".
        for (QString up = QFileInfo(relative).path(); up != QLatin1String(".");
             up = QFileInfo(up).path()) {
            const QFileInfo parent(m_dataDir + u'/' + up);
            if (parent.exists() && !parent.isDir())
                throw refuse(QStringLiteral("запись «%1» требует папку на месте файла %2")
                                 .arg(name, parent.absoluteFilePath()));
        }
        // The clamp also keeps an entry from claiming a compressed size beyond the whole archive,
        // which would hide a high ratio.
        planned.push_back({zip_uint64_t(i), name, placed, isDir, st.size,
                           std::clamp<quint64>(st.comp_size, 1, archiveSize)});
    }
    if (databases == 0)
        throw refuse(QStringLiteral("в нём нет базы данных %1")
                         .arg(QLatin1String(Database::FileName)));
    // Integer division: an 800 MB entry packed into 2 MB gives 400, above MaxRatio of 300. Entries
    // up to RatioFreeSize are not tested.
    for (const Planned &p : planned)
        if (p.size > RatioFreeSize && p.size / p.packed > MaxRatio)
            throw refuse(QStringLiteral("запись «%1» распаковывается в %2 раз больше, чем "
                                        "занимает в архиве")
                             .arg(p.name)
                             .arg(p.size / p.packed));
    // The same test for the whole archive, against its size on the disk.
    if (total > RatioFreeSize && total / archiveSize > MaxRatio)
        throw refuse(QStringLiteral("записи распаковываются в %1 раз больше самого архива")
                         .arg(total / archiveSize));
    const quint64 needed = total + SpareBytes;
    qint64 available = -1;
    // A test hook takes the place of the disk query; when neither gives a figure, available stays
    // -1 and the space check is skipped.
    if (freeSpace) {
        available = freeSpace(m_dataDir);
    } else if (const QStorageInfo storage(m_dataDir); storage.isValid()) {
        available = storage.bytesAvailable();
    }
    if (available >= 0 && quint64(available) < needed) {
        // Needed megabytes are rounded up and free ones down; for example 1.5 MB needed shows as
        // 2.
        constexpr quint64 mb = quint64(1) << 20;
        throw refuse(QStringLiteral("на диске нет места: нужно %1 МБ, свободно %2 МБ")
                         .arg((needed + mb - 1) / mb)
                         .arg(quint64(available) / mb));
    }

    // The header puts this folder inside the data directory; QTemporaryDir removes it with the
    // plan unless its files have been renamed away.
    m_stage = std::make_unique<QTemporaryDir>(Leftovers::restoreTemplate(m_dataDir));
    if (!m_stage->isValid())
        throw LirvenaError(QStringLiteral("Не удалось создать временную папку в %1: %2")
                               .arg(m_dataDir, m_stage->errorString()));
    const QString stage = m_stage->path();
    const QString unpacking = QStringLiteral("Распаковка архива");
    quint64 unpacked = 0;
    if (progress)
        progress(unpacking, 0);
    // Data is copied one mebibyte at a time, and progress is told after each chunk.
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 chunks = 0;
    for (const Planned &p : planned) {
        const QString out = stage + u'/' + p.relative;
        if (p.isDir) {
            if (!QDir().mkpath(out))
                throw refuse(QStringLiteral("не удалось создать папку %1").arg(out));
            m_files.push_back({p.relative, true});
            m_entries << p.relative + u'/';
            continue;
        }
        if (!QDir().mkpath(QFileInfo(out).absolutePath()))
            throw refuse(QStringLiteral("не удалось создать папку для %1").arg(out));
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly))
            throw refuse(QStringLiteral("не удалось создать %1: %2").arg(out, file.errorString()));
        ZipIo::EntryReader entry(zip, p.index, p.name);
        quint64 written = 0;
        for (;;) {
            // A read of zero bytes marks the end of the entry.
            const qint64 n = entry.read(buffer.data(), chunk);
            if (n == 0)
                break;
            written += quint64(n);
            // The sizes checked above hold only if the entry keeps to what it declared.
            if (written > p.size)
                throw refuse(QStringLiteral("запись «%1» длиннее, чем указано").arg(p.name));
            if (file.write(buffer.constData(), n) != n)
                throw refuse(QStringLiteral("не удалось записать %1: %2")
                                 .arg(out, file.errorString()));
            unpacked += quint64(n);
            // Tests can stop a restore at a chosen chunk number.
            TestStop::at("restore:chunk", ++chunks);
            if (progress && total > 0)
                progress(unpacking, std::min(1.0, double(unpacked) / double(total)));
        }
        // The entry is read to its end and closed before its length is compared with the declared
        // size.
        entry.close();
        if (written != p.size)
            throw refuse(QStringLiteral("запись «%1» короче, чем указано").arg(p.name));
        if (!file.flush())
            throw refuse(
                QStringLiteral("не удалось записать %1: %2").arg(out, file.errorString()));
        file.close();
        // Each file is synced to disk before it is recorded as ready for commit.
        FileSafety::syncFile(out);
        // m_files keeps the archive's order, which commit follows.
        m_files.push_back({p.relative, false});
        m_entries << p.relative;
    }
}

// Opens the unpacked database on a connection of its own and tests, in this order, integrity, the
// parts the schema requires and objects the program does not create, keeping the first problem
// found.
void RestorePlan::checkDatabase()
{
    const QString path = m_stage->path() + u'/' + QLatin1String(Database::FileName);
    // The unpacking folder means nothing to the user; the file is named as the archive's.
    const QString label = QStringLiteral("%1 из архива %2")
                              .arg(QLatin1String(Database::FileName),
                                   QDir::toNativeSeparators(m_archive));
    QString failure;
    try {
        Database candidate;
        candidate.open(path);
        const auto problem = [&](const QString &what) {
            return QStringLiteral("Файл %1 не является исправной базой данных программы: %2")
                .arg(label, what);
        };
        // Anything but "ok" is the damage report, turned into a message by databaseDamageText.
        const QString integrity = candidate.integrityCheck();
        if (integrity != QLatin1String("ok"))
            failure = databaseDamageText(label, integrity);
        else if (const QStringList missing = Schema::missingParts(candidate); !missing.isEmpty())
            failure = problem(QStringLiteral("нет %1").arg(missing.join(QStringLiteral(", "))));
        else if (const QStringList foreign = Schema::foreignObjects(candidate);
                 !foreign.isEmpty())
            // A trigger or a view would run inside the program's own statements.
            failure = problem(QStringLiteral("в нём есть то, чего программа не создаёт: %1")
                                  .arg(foreign.join(QStringLiteral(", "))));
        // Closed before the journal files of the check are removed below.
        candidate.close();
    } catch (const LirvenaError &e) {
        // Errors from opening or querying name the temporary path; it is swapped for the label,
        // and simplified collapses the whitespace.
        failure = e.message().replace(QDir::toNativeSeparators(path), label).simplified();
    }
    // Thrown after the try, once the candidate connection has been destroyed.
    if (!failure.isEmpty())
        throw LirvenaError(failure);
    // The check's own journal files must not travel with the file.
    for (const char *suffix : kCompanions)
        if (QFileInfo::exists(path + QLatin1String(suffix))
            && !QFile::remove(path + QLatin1String(suffix)))
            throw LirvenaError(QStringLiteral("Не удалось убрать %1")
                                   .arg(path + QLatin1String(suffix)));
    // The checked file is synced so that what commit renames is on the disk.
    FileSafety::syncFile(path);
}

namespace {

// A connection of another process would go on writing into the replaced file and lose it
// all: a database still open elsewhere is not replaced. A file that does not open at all
// (damaged, foreign) holds nothing to lose and may be replaced.
void refuseWhileOpenElsewhere(const QString &path)
{
    // A database that does not exist yet has no other connection to protect.
    if (!QFileInfo::exists(path))
        return;
    Database probe;
    try {
        probe.open(path);
    } catch (const LirvenaError &e) {
        // Only a failed open whose message contains "locked" counts as open elsewhere; any other
        // failure lets the replacement go on.
        if (!e.message().contains(QLatin1String("locked")))
            return;
        throw LirvenaError(QStringLiteral("База данных %1 открыта другой программой: %2")
                               .arg(path, e.message()));
    }
    try {
        // Exclusive locking is granted only when no other connection has the file open.
        probe.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        probe.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        probe.exec(QStringLiteral("COMMIT"));
    } catch (const LirvenaError &e) {
        throw LirvenaError(QStringLiteral("База данных %1 открыта другой программой; закройте "
                                          "её и повторите восстановление (%2)")
                               .arg(path, e.message()));
    }
}

} // namespace

void RestorePlan::commit()
{
    // The staging folder set by the constructor; commit needs a plan whose constructor finished.
    const QString stage = m_stage->path();
    const QString target = m_dataDir + u'/' + QLatin1String(Database::FileName);
    // A link may have been made since the check; nothing is replaced through one.
    for (const File &f : m_files)
        if (const QString link = linkOnPath(f.relative); !link.isEmpty())
            throw LirvenaError(QStringLiteral("Архив %1 не восстановлен: запись «%2» легла бы "
                                              "через символическую ссылку %3")
                                   .arg(m_archive, f.relative, link));
    // Checked before anything is removed, so a refusal leaves the old database and its journals as
    // they were.
    refuseWhileOpenElsewhere(target);
    // A journal left beside the new file would be applied to it at the next open.
    for (const char *suffix : kCompanions) {
        // Removed only after the open-elsewhere test, when no other connection can still use them.
        const QString companion = target + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::remove(companion))
            throw LirvenaError(QStringLiteral("Не удалось удалить %1").arg(companion));
    }
    // Tests may stop the restore just before the database is renamed.
    if (beforeRename)
        beforeRename(QLatin1String(Database::FileName));
    TestStop::at("restore:rename");
    // The database goes first; if a later rename fails, the new database is already in place.
    FileSafety::renameReplacing(stage + u'/' + QLatin1String(Database::FileName), target);
    TestStop::at("restore:renamed");
    // Syncing the folder makes the database's rename last before the other files move.
    FileSafety::syncDir(m_dataDir);
    for (const File &f : m_files) {
        // Already placed above.
        if (f.relative == QLatin1String(Database::FileName))
            continue;
        const QString to = m_dataDir + u'/' + f.relative;
        // Folders are created as needed; an existing folder is kept with its contents.
        if (f.isDir) {
            if (!QDir().mkpath(to))
                throw LirvenaError(QStringLiteral("Не удалось создать папку %1").arg(to));
            continue;
        }
        if (beforeRename)
            beforeRename(f.relative);
        const QString folder = QFileInfo(to).absolutePath();
        if (!QDir().mkpath(folder))
            throw LirvenaError(QStringLiteral("Не удалось создать папку %1").arg(folder));
        // Each file replaces any file of the same name, and its folder is synced after the rename.
        FileSafety::renameReplacing(stage + u'/' + f.relative, to);
        FileSafety::syncDir(folder);
    }
}

void restoreArchive(const QString &archive, const QString &dataDir,
                    const std::function<void()> &closeConnection, const FileProgress &progress)
{
    // All checks run in the constructor; closeConnection is called only after they pass, so a
    // refused archive leaves the connection open.
    RestorePlan plan(archive, dataDir, progress);
    if (closeConnection)
        closeConnection();
    plan.commit();
}
