// Backup, restore and the month close on real temporary database files: the archive's
// content and name rules, every kind of bad archive refused with the data untouched,
// failures at chosen steps, and processes killed half-way.
#include "maintdb.h"
#include "ziptestutil.h"
#include "maint/backup.h"
#include "maint/leftovers.h"
#include "maint/restore.h"
#include "maint/zipio.h"
#include "core/error.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Failures of the system that a test asks for. The functions below are defined in the test
// executable, so they stand in front of the C library's for the zip library, Qt and the
// program's code alike.
// chmod fails as on a disk that keeps no permissions.
std::atomic<bool> g_chmodFails{false};
// A rename onto a name ending so fails, as when the disk is gone from under the folder.
std::atomic<const char *> g_renameFailsOnto{nullptr};

} // namespace

// With the flag clear, the call goes on to the next definition of chmod in lookup order, the C
// library's. That pointer is looked up once, on the first call that gets this far, and kept in a
// function-local static.
extern "C" int chmod(const char *path, mode_t mode) noexcept
{
    // The flag is read on every call, so a test can turn the failure on and off around a single
    // operation. errno is set as a real failed chmod would leave it, so callers that report
    // strerror see an ordinary permission error.
    if (g_chmodFails) {
        errno = EPERM;
        return -1;
    }
    using Chmod = int (*)(const char *, mode_t);
    static const auto real = reinterpret_cast<Chmod>(dlsym(RTLD_NEXT, "chmod"));
    return real(path, mode);
}

// Fails only when the destination path ends with the chosen suffix; the source path is never
// looked at. With no suffix set, every rename passes through to the C library's own, found once
// through RTLD_NEXT.
extern "C" int rename(const char *from, const char *to) noexcept
{
    // Loaded once into a local, so the null check and the comparison use the same pointer even if
    // a test stores a new suffix meanwhile.
    const char *ending = g_renameFailsOnto;
    // QByteArray(to) copies the C string up to its terminating zero, and endsWith compares its
    // tail. For example "/out/old.zip.123-abcdef.part" matches ".part", while "/out/old.zip" does
    // not.
    if (ending && QByteArray(to).endsWith(ending)) {
        errno = EIO;
        return -1;
    }
    using Rename = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace {

// Returns the names of all entries in index order, decoded from UTF-8. The reader is released when
// the function returns, so the archive can be changed or removed afterwards.
QStringList entryNames(const QString &archive)
{
    ZipIo::Reader zip(archive);
    QStringList names;
    for (qint64 i = 0; i < zip.entryCount(); ++i)
        names << QString::fromUtf8(zip_get_name(zip.handle(), zip_uint64_t(i), 0));
    return names;
}

// Sets the unpacked size of every entry in both of its headers.
QByteArray withDeclaredSizes(QByteArray zip, quint32 size)
{
    // Writes size little-endian into the four bytes starting at offset at, as the zip format
    // stores its numbers. For example 1000 (0x000003e8) becomes the bytes e8 03 00 00.
    const auto put = [&](qsizetype at) {
        for (int b = 0; b < 4; ++b)
            zip[at + b] = char((size >> (8 * b)) & 0xff);
    };
    // Every local header starts with PK\x03\x04 and holds the uncompressed size 22 bytes in. The
    // search resumes four bytes later, so the same signature is not found twice.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put(at + 22);
    // Central directory headers start with PK\x01\x02 and hold the uncompressed size 24 bytes in.
    // Both copies are changed, so a reader that trusts either header sees the same false size.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put(at + 24);
    return zip;
}

// A copy of a database file with the statements run on it.
QByteArray databaseWith(const QByteArray &db, const QString &dir, const QStringList &sql)
{
    // Every call uses the same path, so a copy left by an earlier call is removed first.
    const QString copy = dir + QStringLiteral("/altered.mde");
    QFile::remove(copy);
    // An empty array is returned when the copy cannot be written.
    if (!writeFile(copy, db))
        return {};
    {
        // The inner block ends the connection's lifetime before the file is read back. The
        // returned bytes are therefore the file as the statements left it.
        Database d;
        d.open(copy);
        // Statements run in the order given, so a DROP can come before a CREATE of the same name.
        for (const QString &statement : sql)
            d.exec(statement);
    }
    return readFile(copy);
}

// Names of the files in dir with the process number pid put in place of our own.
QStringList renamedToProcess(const QStringList &names, qint64 pid)
{
    QStringList out;
    // Every occurrence of this process's number is replaced. With our number 4321 and pid 77,
    // "x.zip.4321-a1b2c3.part" becomes "x.zip.77-a1b2c3.part"; names without the number pass
    // through unchanged.
    const QString own = QString::number(QCoreApplication::applicationPid());
    // Taken by value, because QString::replace changes the string in place.
    for (QString name : names)
        out << name.replace(own, QString::number(pid));
    return out;
}

// Clients enough that the zip library reports its progress many times over.
void addClients(Database &db, int count)
{
    // The recursive CTE counts i from 1 up to :count and inserts one client per value. A count of
    // 5000 gives IDs 1 to 5000, each named with its number.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < :count) INSERT INTO SprKlient (IDKlient, KlienteName) "
                           "SELECT i, 'Клиент ' || i FROM n"),
            {{QStringLiteral("count"), count}});
}

// The progress an operation reported: its stages in order (each once) and its shares.
struct ProgressLog {
    // Holds a stage once per run of consecutive reports. A stage reported again after another
    // stage would appear twice.
    QStringList stages;
    // Every reported share in order, negative ones included; rises() treats negative shares as
    // unknown.
    std::vector<double> shares;
    // The callback captures this, so the log must outlive every call the operation makes through
    // it.
    FileProgress callback()
    {
        return [this](const QString &stage, double done) {
            // Consecutive reports of one stage add it only once.
            if (stages.isEmpty() || stages.last() != stage)
                stages << stage;
            shares.push_back(done);
        };
    }
    // Known shares only grow and end at the whole.
    bool rises() const
    {
        // Negative shares are dropped; the rest must start at exactly 0, end at exactly 1 and
        // never fall. For example {0, -1, 0.4, 0.4, 1} passes, {0.2, 1} fails at its start and {0,
        // 0.6, 0.5, 1} fails the order. A log with no known share also fails.
        std::vector<double> known;
        for (double d : shares)
            if (d >= 0)
                known.push_back(d);
        return !known.empty() && known.front() == 0 && known.back() == 1
            && std::is_sorted(known.begin(), known.end());
    }
};

} // namespace

// Qt Test runs the private slots as cases in declaration order. initTestCase runs before all of
// them and cleanupTestCase after, so every case sees the private temporary folder as the system's.
class TestMaintenance : public QObject
{
    Q_OBJECT
    // A temporary folder of this test alone, so that what others leave in the system's one
    // does not mix with what a sweep here removes.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // TMPDIR as it was before the tests, put back at the end.
    QByteArray m_oldTmp;

private Q_SLOTS:
    void initTestCase()
    {
        // Created before TMPDIR changes, so the folder itself lies in the real system temporary
        // folder.
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_oldTmp = qgetenv("TMPDIR");
        // On Unix QDir::tempPath() follows TMPDIR, so the program's temporary snapshots land in
        // this folder from here on. The comparison confirms the change took effect.
        qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
        QCOMPARE(QDir::tempPath(), m_tmp->path());
    }
    void cleanupTestCase()
    {
        // An empty saved value, whether TMPDIR was unset or set to an empty string, leaves the
        // variable unset.
        if (m_oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
        // Removed only after TMPDIR points elsewhere again, together with anything still in it.
        m_tmp.reset();
    }

    void backupNameRules_data()
    {
        // Each row pairs a date with its expected name: the fixed prefix followed by day, month
        // and two-digit year, each written as two digits.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("9 December 2024") << QDate(2024, 12, 9) << QStringLiteral("Lirvena091224");
        QTest::newRow("1 January 2031") << QDate(2031, 1, 1) << QStringLiteral("Lirvena010131");
        QTest::newRow("29 February 2028") << QDate(2028, 2, 29) << QStringLiteral("Lirvena290228");
    }
    void backupNameRules()
    {
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QCOMPARE(Backup::proposedName(date, russian), expected);
        // Seven letters plus six digits gives 13 characters, whatever the date.
        QCOMPARE(Backup::proposedName(date, russian).size(), 13);
        QCOMPARE(Backup::archivePath(QStringLiteral("/x/") + expected),
                 QStringLiteral("/x/") + expected + QStringLiteral(".zip"));
        // ".zip" is appended whatever was typed.
        QCOMPARE(Backup::archivePath(QStringLiteral("/x/a.zip")), QStringLiteral("/x/a.zip.zip"));
        // The time 07:05:09 becomes 070509 and the date is written yyyyMMdd, for example 20241209
        // for the first row. The path lies under the backups folder of the given directory.
        QCOMPARE(Backup::beforeClosePath(QStringLiteral("/d"), QDateTime(date, QTime(7, 5, 9))),
                 QStringLiteral("/d/backups/Lirvena-%1-070509-before-close.zip")
                     .arg(date.toString(QStringLiteral("yyyyMMdd"))));
    }

    void backupHoldsOneVerifiedEntry()
    {
        MaintDb m;
        m.month();
        // The books before any backup; every later copy is compared against this.
        const QString books = m.books();
        QTemporaryDir out;
        const QString archive = out.filePath(QStringLiteral("Lirvena091224.zip"));
        ProgressLog backupProgress;
        // An empty step hook ({}) is passed, together with a progress callback.
        Backup::write(m.db, archive, {}, backupProgress.callback());
        // Exactly one entry, the database, under a fixed name.
        QCOMPARE(entryNames(archive), QStringList{QStringLiteral("Lirvena.mde")});
        // Each stage appears once and in this order, because ProgressLog folds repeated reports of
        // the same stage.
        QCOMPARE(backupProgress.stages,
                 (QStringList{QStringLiteral("Копирование базы данных"),
                              QStringLiteral("Запись архива"), QStringLiteral("Проверка архива"),
                              QStringLiteral("Архив записан")}));
        QVERIFY(backupProgress.rises());
        {
            ZipIo::Reader zip(archive);
            zip_stat_t st;
            // zip_stat_index returns 0 on success. The single entry must be deflated, not stored.
            QCOMPARE(zip_stat_index(zip.handle(), 0, 0, &st), 0);
            QCOMPARE(int(st.comp_method), ZIP_CM_DEFLATE);
        }
        // The archive holds the books, so whoever may read the database may read it, and no
        // one else: it takes the database file's permissions, not a temporary file's.
        QFile::setPermissions(m.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                            | QFile::ReadOther);
        // This second write replaces the archive and must copy the permissions that were just
        // changed.
        Backup::write(m.db, archive);
        QCOMPARE(QFile::permissions(archive), QFile::permissions(m.path()));
        // Nothing else is left in the folder, and the connection still works.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Lirvena091224.zip")});
        // Books read through the same connection after two backups must be unchanged.
        QCOMPARE(m.books(), books);
        // No hidden snapshot may remain in the data directory.
        QVERIFY(!QDir(m.dataDir()).entryList(QDir::Hidden | QDir::Files)
                     .filter(QStringLiteral("snapshot")).size());

        // The entry is a database standing on its own, with the same books.
        QTemporaryDir unpacked;
        // Changed after the backup, so the live database no longer matches the archive. The
        // restored copy must still show the earlier books.
        m.db.exec(QStringLiteral("UPDATE MatSklad SET OstSum = 0"));
        ProgressLog restoreProgress;
        // The stages show that building the plan already unpacks and checks the database; commit()
        // is the call that puts the file in place.
        RestorePlan plan(archive, unpacked.path(), restoreProgress.callback());
        QCOMPARE(restoreProgress.stages,
                 (QStringList{QStringLiteral("Распаковка архива"),
                              QStringLiteral("Проверка базы данных"),
                              QStringLiteral("Архив проверен")}));
        QVERIFY(restoreProgress.rises());
        plan.commit();
        QString integrity;
        QCOMPARE(MaintDb::booksAt(unpacked.filePath(QStringLiteral("Lirvena.mde")), &integrity),
                 books);
        QCOMPARE(integrity, QStringLiteral("ok"));

        // A second backup under the same name replaces the first.
        Backup::write(m.db, archive);
        // The archive now holds the database with OstSum zeroed. Its restore must differ from the
        // first books and match the current ones.
        QTemporaryDir again;
        RestorePlan(archive, again.path()).commit();
        QVERIFY(MaintDb::booksAt(again.filePath(QStringLiteral("Lirvena.mde"))) != books);
        QCOMPARE(MaintDb::booksAt(again.filePath(QStringLiteral("Lirvena.mde"))), m.books());
    }

    // What a backup or a restore of an ended process left goes; the files of one still at
    // work, and everything that only looks alike, stay.
    void leftoversOfEndedProcessesRemoved()
    {
        MaintDb m;
        // A number of a process that no longer runs is needed, so that its files count as
        // abandoned.
        const qint64 dead = endedProcessId();
        QVERIFY(dead > 0);
        // gone collects the paths, relative to the data directory, that the sweep must remove. The
        // same leftovers under this process's own number must stay.
        QStringList gone = makeLeftovers(m.dataDir(), dead);
        makeLeftovers(m.dataDir(), QCoreApplication::applicationPid());
        // A backup of a data directory that may not be written takes its snapshot in the
        // system's temporary folder.
        const QDir tmp = QDir::temp();
        // For each of the two process numbers, a snapshot and its journal are written to the
        // temporary folder. Only the ended process's files join gone, as paths relative to the
        // data directory.
        for (const qint64 id : {dead, QCoreApplication::applicationPid()})
            for (const char *suffix : {"", "-journal"}) {
                const QString name = QStringLiteral(".Lirvena-snapshot-%1-t3m9Pq%2")
                                         .arg(id)
                                         .arg(QLatin1String(suffix));
                QVERIFY(writeFile(tmp.filePath(name), "left over"));
                if (id == dead)
                    gone << QDir(m.dataDir()).relativeFilePath(tmp.filePath(name));
            }
        // Names that resemble a leftover in part but not in full. The sweep must keep every one of
        // them.
        for (const char *name : {".Lirvena-notes", "backups/old.zip", "Lirvena.zip.part",
                                 ".Lirvena-restore-x-abcdef", "Копия.zip.12-abc.part"}) {
            QFile f(m.dataDir() + u'/' + QString::fromUtf8(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Taken after all files exist, so the expected listing is this one minus gone.
        const QStringList before = dataDirEntries(m.dataDir());
        // removeFrom returns the paths it removed. They are made relative and both lists are
        // sorted, because the sweep's order is not part of the rule.
        QStringList removed = Leftovers::removeFrom(m.dataDir());
        for (QString &r : removed)
            r = QDir(m.dataDir()).relativeFilePath(r);
        removed.sort();
        gone.sort();
        QCOMPARE(removed, gone);
        QStringList expected = before;
        for (const QString &g : gone)
            expected.removeAll(g);
        QCOMPARE(dataDirEntries(m.dataDir()), expected);
        // A second sweep finds nothing left to remove.
        QVERIFY(Leftovers::removeFrom(m.dataDir()).isEmpty());
        // Only this process's snapshot and journal remain in the temporary folder.
        QCOMPARE(tmp.entryList({QStringLiteral(".Lirvena-*")}, QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral(".Lirvena-snapshot-%1-t3m9Pq")
                                  .arg(QCoreApplication::applicationPid()),
                              QStringLiteral(".Lirvena-snapshot-%1-t3m9Pq-journal")
                                  .arg(QCoreApplication::applicationPid())}));
        // Removed by hand, so later cases start with no such files in the temporary folder.
        for (const QString &name : tmp.entryList({QStringLiteral(".Lirvena-*")},
                                                 QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(tmp.filePath(name)));
        // The sweep left the open database sound.
        QCOMPARE(m.db.integrityCheck(), QStringLiteral("ok"));

        // A backup at work is left alone by a sweep of another command.
        MaintDb other;
        QTemporaryDir out;
        const QString prefix = QStringLiteral(".Lirvena-snapshot-%1-")
                                   .arg(QCoreApplication::applicationPid());
        // The hook runs at the archive step, while this backup's own snapshot, named with our
        // process number, is present. A sweep at that moment must remove nothing.
        Backup::write(other.db, other.dataDir() + QStringLiteral("/Lirvena.zip"),
                      [&](Backup::Step step) {
                          if (step != Backup::Step::Archive)
                              return;
                          QVERIFY(!dataDirEntries(other.dataDir()).filter(prefix).isEmpty());
                          QVERIFY(Leftovers::removeFrom(other.dataDir()).isEmpty());
                      });
        // Once the backup returns, its snapshot is gone as well.
        QCOMPARE(dataDirEntries(other.dataDir()).filter(QStringLiteral(".Lirvena-")),
                 QStringList());
    }

    // The zip library writes an archive through a temporary file of its own beside it; what
    // a backup killed meanwhile leaves there is swept like the rest.
    void zipLibraryTemporaryFileIsSwept()
    {
        MaintDb m;
        m.month();
        // 5000 clients make the database large enough for the write stage to report progress many
        // times.
        addClients(m.db, 5000);
        QTemporaryDir out;
        QSet<QString> seen;
        // Each report of the write stage lists the output folder, catching the zip library's
        // temporary files while they exist.
        Backup::write(m.db, out.filePath(QStringLiteral("Lirvena.zip")), {},
                      [&](const QString &stage, double) {
                          if (stage == QStringLiteral("Запись архива"))
                              for (const QString &name : QDir(out.path()).entryList(
                                       QDir::Files | QDir::Hidden))
                                  seen.insert(name);
                      });
        QStringList names = seen.values();
        names.sort();
        const QString own = QString::number(QCoreApplication::applicationPid());
        // Every name seen carries this process's number. So nothing temporary was made without it,
        // and the archive under its final name was not present while it was being written.
        QCOMPARE(names.filter(own), names);
        // At least one name ends in ".part." followed by exactly six lowercase letters or digits:
        // the zip library's own temporary file beside the half-written archive.
        QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("\\.part\\.[0-9a-z]{6}$")))
                      .isEmpty(),
                 qPrintable(names.join(u' ')));
        // The same files of an ended process and of this one.
        const QStringList dead = renamedToProcess(names, endedProcessId());
        for (const QString &name : dead + names)
            QVERIFY(writeFile(out.filePath(name), "left over"));
        // The sweep returns the paths it removed; their file names are compared, sorted.
        QStringList removed = Leftovers::removeFrom(out.path());
        for (QString &r : removed)
            r = QFileInfo(r).fileName();
        removed.sort();
        QStringList expectedGone = dead;
        expectedGone.sort();
        // Exactly the ended process's copies go.
        QCOMPARE(removed, expectedGone);
        // What remains: the live copies and the finished archive. Both lists are sorted by name.
        QStringList left = names;
        left << QStringLiteral("Lirvena.zip");
        left.sort();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
    }

    // A half-written archive beside a file the user chose outside the data directory goes
    // with the next backup to that folder, once its process has ended.
    void backupSweepsHalfWrittenArchivesOfItsFolder()
    {
        MaintDb m;
        QTemporaryDir out;
        const QString dead = QString::number(endedProcessId());
        const QString live = QString::number(QCoreApplication::applicationPid());
        // Files that must survive: a .part without a process number, an archive of the user's and
        // a snapshot name, which a sweep of this folder leaves.
        QStringList kept = {QStringLiteral("notes.part"), QStringLiteral("Копия.zip"),
                            QStringLiteral(".Lirvena-snapshot-%1-aBcDeF").arg(dead)};
        for (const QString &name : kept)
            QVERIFY(writeFile(out.filePath(name), "the user's own"));
        QStringList gone;
        // Three name forms per process: a half-written archive, the zip library's temporary file
        // beside it, and another archive's part. The live process's files stay and the ended one's
        // go.
        for (const QString &pid : {dead, live})
            for (const char *pattern :
                 {"Копия.zip.%1-a1b2c3.part", "Копия.zip.%1-a1b2c3.part.x9y8z7",
                  "other.zip.%1-ZZ00aa.part"}) {
                const QString name = QString::fromUtf8(pattern).arg(pid);
                QVERIFY(writeFile(out.filePath(name), "left over"));
                (pid == live ? kept : gone) << name;
            }
        // No sweep is called here; the backup itself clears the folder it writes to.
        Backup::write(m.db, out.filePath(QStringLiteral("new.zip")));
        kept << QStringLiteral("new.zip");
        kept.sort();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
    }

    // When the data directory may not be written, the snapshot is taken in the system's
    // temporary folder under a name with the process number, like every other leftover,
    // and the snapshots that ended processes left there go first.
    void snapshotInTemporaryFolderCarriesProcessNumber()
    {
        MaintDb m;
        m.month();
        const QString books = m.books();
        const QDir tmp = QDir::temp();
        // A stale snapshot of an ended process must be gone by the time the new snapshot is taken.
        const QString deadSnapshot =
            QStringLiteral(".Lirvena-snapshot-%1-Dd4eE5").arg(endedProcessId());
        QVERIFY(writeFile(tmp.filePath(deadSnapshot), "left over"));
        // Running as root, no folder refuses a write; a data directory moved away while
        // the connection stays open refuses it to everyone.
        const QString home = m.dataDir();
        const QString moved = home + QStringLiteral("-moved");
        // Renamed while the connection stays open, so the backup finds its data directory path
        // unwritable.
        QVERIFY(QDir().rename(home, moved));
        // Moves the folder back if a check returns early.
        auto back = qScopeGuard([&] { QDir().rename(moved, home); });
        QTemporaryDir out;
        const QString archive = out.filePath(QStringLiteral("b.zip"));
        QStringList during;
        // Lists the temporary folder at the snapshot step, while the new snapshot exists.
        Backup::write(m.db, archive, [&](Backup::Step s) {
            if (s == Backup::Step::Snapshot)
                during = tmp.entryList(QDir::Files | QDir::Hidden);
        });
        // The guard is dismissed and the rename is done by hand, so that its success is checked.
        back.dismiss();
        QVERIFY(QDir().rename(moved, home));
        const QString prefix =
            QStringLiteral(".Lirvena-snapshot-%1-").arg(QCoreApplication::applicationPid());
        // Exactly one snapshot under this process's number was present during the backup.
        QVERIFY2(std::count_if(during.begin(), during.end(),
                               [&](const QString &n) { return n.startsWith(prefix); })
                     == 1,
                 qPrintable(during.join(u' ')));
        QVERIFY(!during.contains(deadSnapshot));
        // Afterwards nothing with the name is left in the temporary folder.
        QCOMPARE(tmp.entryList({QStringLiteral("*Lirvena*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QTemporaryDir unpacked;
        RestorePlan(archive, unpacked.path()).commit();
        // The archive made from the temporary snapshot holds the same books.
        QCOMPARE(MaintDb::booksAt(unpacked.filePath(QStringLiteral("Lirvena.mde"))), books);
    }

    // The archive takes the database's permissions; where they cannot be given, the backup
    // fails with one line and leaves the folder as it was.
    void archivePermissionsThatCannotBeSet()
    {
        MaintDb m;
        m.month();
        QTemporaryDir out;
        const QString archive = out.filePath(QStringLiteral("old.zip"));
        // An older archive already sits at the target path and must survive the failure unchanged.
        QVERIFY(writeFile(archive, "an older archive"));
        const auto before = folderState(out.path());
        // Every chmod in the process now fails, including the one that gives the archive the
        // database's permissions.
        g_chmodFails = true;
        // QFAIL returns from the function, so the guard turns the failure off on that path too.
        auto restoreChmod = qScopeGuard([] { g_chmodFails = false; });
        try {
            Backup::write(m.db, archive);
            QFAIL("the backup went through");
        } catch (const LirvenaError &e) {
            // The message must begin with the permissions text and fit on one line.
            QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось задать права доступа")),
                     qPrintable(e.message()));
            QVERIFY(!e.message().contains(u'\n'));
        }
        // Turned off before the folder is inspected; the guard covers early returns.
        g_chmodFails = false;
        // Both the older archive and the folder's listing are exactly as before.
        QCOMPARE(folderState(out.path()), before);
        QVERIFY(!QDir(m.dataDir()).entryList(QDir::Hidden | QDir::Files)
                     .filter(QStringLiteral("snapshot")).size());
    }

    // The restore asks the disk for the unpacked entries and a small spare, no more.
    void restoreAsksForTheRoomItNeeds()
    {
        MaintDb source;
        source.month();
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("b.zip"));
        Backup::write(source.db, backup);
        QByteArray db;
        {
            QTemporaryDir t;
            RestorePlan(backup, t.path()).commit();
            db = readFile(t.filePath(QStringLiteral("Lirvena.mde")));
        }
        // 3 << 20 is 3 145 728 bytes. They are filled with random 32-bit words from the fixed seed
        // 7, so every run gets the same data, which compression barely shrinks.
        QByteArray noise(3 << 20, Qt::Uninitialized);
        // fillRange takes a count of quint32 words; size / 4 covers the whole array, since 3 145
        // 728 is divisible by 4.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                      noise.size() / 4);
        const QString archive = out.filePath(QStringLiteral("full.zip"));
        QVERIFY(makeZip(archive, {{QStringLiteral("Lirvena.mde"), db},
                                  {QStringLiteral("noise.bin"), noise, true}}));
        // The room needed is both unpacked sizes plus the spare. For example, a 200 000-byte
        // database needs 200 000 + 3 145 728 + SpareBytes.
        const qint64 needed = db.size() + noise.size() + qint64(RestorePlan::SpareBytes);

        MaintDb target;
        // An item of its own makes the target's books differ from the source's.
        target.item(QStringLiteral("Своё"), "1", "2");
        const QString books = target.books();
        // Closed because the restore replaces the file under it.
        target.db.close();
        const auto before = folderState(target.dataDir());
        // One byte short of the room needed.
        qint64 disk = needed - 1;
        QString asked;
        // The hook takes the place of the disk query. It records the folder asked about and
        // returns disk as it stands at each call, so changing disk below changes the answer.
        RestorePlan::freeSpace = [&](const QString &dir) {
            asked = dir;
            return disk;
        };
        auto realDisk = qScopeGuard([] { RestorePlan::freeSpace = {}; });
        try {
            // The empty third argument means no close callback is given.
            restoreArchive(archive, target.dataDir(), {});
            QFAIL("restored onto a disk without room");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("нет места")), qPrintable(e.message()));
        }
        // The folder asked about is the data directory, not the temporary folder.
        QCOMPARE(asked, target.dataDir());
        // After the refusal, no byte of the data directory has changed.
        QCOMPARE(folderState(target.dataDir()), before);
        QCOMPARE(MaintDb::booksAt(target.path()), books);

        // Exactly the room needed is accepted, so the bound includes equality.
        disk = needed;
        try {
            restoreArchive(archive, target.dataDir(), {});
        } catch (const LirvenaError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(MaintDb::booksAt(target.path()), source.books());
        // The second entry is written beside the database, byte for byte.
        QCOMPARE(readFile(target.dataDir() + QStringLiteral("/noise.bin")), noise);
    }

    void backupFailureLeavesNoPartialArchive_data()
    {
        // Holds the number of a Backup::Step whose hook throws. The negative values select the two
        // other failures below.
        QTest::addColumn<int>("step");
        QTest::newRow("after the snapshot") << int(Backup::Step::Snapshot);
        QTest::newRow("after the archive") << int(Backup::Step::Archive);
        QTest::newRow("after the check") << int(Backup::Step::Verified);
        // The progress report fails inside the zip library, which is C code.
        QTest::newRow("while the archive is written") << -1;
        // The zip library puts its finished file in place of the half-written archive.
        QTest::newRow("the zip library cannot finish") << -2;
    }
    void backupFailureLeavesNoPartialArchive()
    {
        QFETCH(int, step);
        MaintDb m;
        m.month();
        // Enough data for the write stage to report shares inside the window that failingReport
        // watches.
        addClients(m.db, 5000);
        QTemporaryDir out;
        const QString archive = out.filePath(QStringLiteral("old.zip"));
        QVERIFY(writeFile(archive, "an older archive"));
        const auto before = folderState(out.path());
        const QString books = m.books();
        // Thrown from a report of the zip library half-way through the compression.
        const auto failingReport = [&](const QString &stage, double done) {
            // Throws only while the write stage is between 20% and 70% done, so it fires in the
            // middle of compression and not at its first or last report.
            if (stage == QStringLiteral("Запись архива") && done > 0.2 && done < 0.7)
                throw LirvenaError(QStringLiteral("окно закрыто"));
        };
        // For the -2 row, renames onto names ending in .part fail; every other row keeps rename
        // working.
        g_renameFailsOnto = step == -2 ? ".part" : nullptr;
        auto renameWorks = qScopeGuard([] { g_renameFailsOnto = nullptr; });
        try {
            // The step hook throws when the step's number equals the row's.
            Backup::write(m.db, archive,
                          [step](Backup::Step s) {
                              if (int(s) == step)
                                  throw LirvenaError(QStringLiteral("нет места на диске"));
                          },
                          step == -1 ? FileProgress(failingReport) : FileProgress());
            QFAIL("the backup went through");
        } catch (const LirvenaError &e) {
            // For -2 the message names the archive and is one line. The other rows' messages must
            // arrive unchanged, including the one thrown from inside the zip library's reporting.
            if (step == -2)
                QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось записать архив %1: ")
                                                    .arg(archive))
                             && !e.message().contains(u'\n'),
                         qPrintable(e.message()));
            else
                QCOMPARE(e.message(), step == -1 ? QStringLiteral("окно закрыто")
                                                 : QStringLiteral("нет места на диске"));
        }
        // Reset before the folder is inspected.
        g_renameFailsOnto = nullptr;
        // The older archive and the rest of the folder are untouched, and the source database
        // still holds the same books.
        QCOMPARE(folderState(out.path()), before);
        QCOMPARE(m.books(), books);
        QVERIFY(!QDir(m.dataDir()).entryList(QDir::Hidden | QDir::Files)
                     .filter(QStringLiteral("snapshot")).size());
    }

    void backupRefusesBadTargets()
    {
        MaintDb m;
        QTemporaryDir out;
        // The parent folder does not exist.
        QVERIFY_THROWS_EXCEPTION(LirvenaError,
                                 Backup::write(m.db, out.filePath(QStringLiteral("no/such.zip"))));
        // A folder already bears the archive's name.
        QVERIFY(QDir().mkpath(out.filePath(QStringLiteral("folder.zip"))));
        QVERIFY_THROWS_EXCEPTION(LirvenaError,
                                 Backup::write(m.db, out.filePath(QStringLiteral("folder.zip"))));
        // Both refusals leave the folder with only that folder in it.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden
                                            | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("folder.zip")});
    }

    // A writer in another process holds a transaction half done while each backup is taken,
    // and commits it between the snapshot and the archive: every archive holds a sound
    // database with whole transactions only, exactly those committed before its snapshot.
    void backupOfDatabaseBeingWritten()
    {
        MaintDb m;
        const qint64 id = m.item(QStringLiteral("Мыло"), "0", "0");
        QProcess writer;
        // The sqlite3 shell opens the same file with a connection of its own, in another process.
        writer.start(QStringLiteral("sqlite3"), {m.path()});
        QVERIFY(writer.waitForStarted());
        // Runs sql in the writer and waits until it printed the marker that follows it.
        QByteArray said;
        // Output is gathered until the marker followed by a newline appears. A 60-second wait with
        // no new output gives false; said is cleared for the next call.
        const auto tell = [&](const QString &sql, const QByteArray &marker) {
            writer.write((sql + QStringLiteral("\n.print ") + QString::fromLatin1(marker)
                          + u'\n')
                             .toUtf8());
            while (!said.contains(marker + '\n'))
                if (!writer.waitForReadyRead(60000))
                    return false;
                else
                    said += writer.readAllStandardOutput();
            said.clear();
            return true;
        };
        // .timeout 10000 makes the shell wait up to 10 000 ms on a locked database instead of
        // failing at once. Seeing "ready" printed confirms the shell is reading commands.
        QVERIFY(tell(QStringLiteral(".timeout 10000"), "ready"));
        // BEGIN IMMEDIATE takes the write lock at once, and the insert stays uncommitted until
        // rest runs.
        const QString half = QStringLiteral("BEGIN IMMEDIATE; INSERT INTO PrihSklad (IDMatSklad, "
                                            "Kol) VALUES (%1, 10000);")
                                 .arg(id);
        const QString rest = QStringLiteral("UPDATE MatSklad SET OstKolVo = OstKolVo + 10000 "
                                            "WHERE IDMatSklad = %1; COMMIT;")
                                 .arg(id);
        QTemporaryDir out;
        // Round n's archive must hold the n receipts committed in earlier rounds, while the live
        // database holds n + 1. For example, in round 1 the archive has 1 receipt and OstKolVo
        // 10000, and the live database has 2 receipts.
        for (int n = 0; n < 3; ++n) {
            QVERIFY(tell(half, "half"));
            bool committed = false;
            const QString archive = out.filePath(QStringLiteral("b%1.zip").arg(n));
            // The commit is sent at the snapshot step and must finish inside the hook; committed
            // records that it did.
            Backup::write(m.db, archive, [&](Backup::Step step) {
                if (step == Backup::Step::Snapshot)
                    committed = tell(rest, "committed");
            });
            QVERIFY(committed);
            QTemporaryDir unpacked;
            RestorePlan(archive, unpacked.path()).commit();
            Database copy;
            copy.open(unpacked.filePath(QStringLiteral("Lirvena.mde")));
            QCOMPARE(copy.integrityCheck(), QStringLiteral("ok"));
            QCOMPARE(copy.scalar(QStringLiteral("SELECT count(*) FROM PrihSklad")).toLongLong(),
                     n);
            QCOMPARE(copy.scalar(QStringLiteral("SELECT OstKolVo FROM MatSklad")).toLongLong(),
                     n * 10000);
            QCOMPARE(m.db.scalar(QStringLiteral("SELECT count(*) FROM PrihSklad")).toLongLong(),
                     n + 1);
        }
        // Closing the shell's input ends it; it must exit with code 0.
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
    }

    // Everything the program itself puts in the file comes back: the sale window's table,
    // its index added to an older file, the counters' table and SQLite's statistics.
    void restoreAcceptsWhatTheProgramMakes()
    {
        MaintDb source;
        source.month();
        // Creates the sale window's table in the source.
        source.db.exec(Schema::createMatSql());
        source.db.exec(QStringLiteral("INSERT INTO _Mat (IDMatSklad, NameSklad, KolVo) "
                                      "VALUES (1, 'Мыло', 20000)"));
        // Dropped and created again from NoDocIndexSql, so the index is in the form an older file
        // receives.
        source.db.exec(QStringLiteral("DROP INDEX RasxSklad_NoDoc"));
        source.db.exec(QString::fromLatin1(Schema::NoDocIndexSql));
        // ANALYZE creates SQLite's sqlite_stat1 table.
        source.db.exec(QStringLiteral("ANALYZE"));
        // The program's own check finds nothing foreign before the backup.
        QCOMPARE(Schema::foreignObjects(source.db), QStringList());
        QTemporaryDir out;
        const QString archive = out.filePath(QStringLiteral("b.zip"));
        Backup::write(source.db, archive);
        MaintDb target;
        // Closed so the restore can replace the file.
        target.db.close();
        try {
            // Any refusal fails the case, with its message shown.
            restoreArchive(archive, target.dataDir(), {});
        } catch (const LirvenaError &e) {
            QFAIL(qPrintable(e.message()));
        }
        Database restored;
        restored.open(target.path());
        QVERIFY(restored.hasTable(QStringLiteral("_Mat")));
        QVERIFY(restored.hasTable(QStringLiteral("sqlite_stat1")));
        QCOMPARE(MaintDb::booksOf(restored), source.books());
    }

    // A link made in the data directory after the check is still not written through.
    void restoreRechecksLinksBeforeReplacing()
    {
        MaintDb source;
        source.month();
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("b.zip"));
        Backup::write(source.db, backup);
        // The database bytes from a real backup, reused below in a hand-made archive.
        QByteArray db;
        {
            QTemporaryDir t;
            RestorePlan(backup, t.path()).commit();
            db = readFile(t.filePath(QStringLiteral("Lirvena.mde")));
        }
        const QString archive = out.filePath(QStringLiteral("full.zip"));
        // The second entry goes into a sub folder that does not exist yet in the target.
        QVERIFY(makeZip(archive, {{QStringLiteral("Lirvena.mde"), db},
                                  {QStringLiteral("sub/evil.txt"), "x"}}));
        MaintDb target;
        target.item(QStringLiteral("Своё"), "1", "2");
        const QString books = target.books();
        target.db.close();
        // The plan is built and its checks pass while sub does not exist yet.
        RestorePlan plan(archive, target.dataDir());
        const QString outside = out.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        // The link is made after the check and before the commit.
        QVERIFY(QFile::link(outside, target.dataDir() + QStringLiteral("/sub")));
        // The commit must look again and refuse.
        QVERIFY_THROWS_EXCEPTION(LirvenaError, plan.commit());
        // Nothing was written through the link, and the target's books are unchanged.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(MaintDb::booksAt(target.path()), books);
    }

    void restoreReplacesDatabaseAndWritesOtherEntries()
    {
        MaintDb source;
        source.month();
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("b.zip"));
        Backup::write(source.db, backup);
        // Called at once, so the temporary folder is removed as soon as the bytes have been read.
        const QByteArray dbBytes = [&] {
            QTemporaryDir t;
            RestorePlan(backup, t.path()).commit();
            return readFile(t.filePath(QStringLiteral("Lirvena.mde")));
        }();
        const QString archive = out.filePath(QStringLiteral("full.zip"));
        // Besides the database, the archive holds a plain file, a folder entry with no data, and a
        // file inside that folder.
        QVERIFY(makeZip(archive, {{QStringLiteral("Lirvena.mde"), dbBytes},
                                  {QStringLiteral("BazaGrid.ini"), "[grid]\nrow=1\n"},
                                  {QStringLiteral("notes/"), {}},
                                  {QStringLiteral("notes/март.txt"), "текст"}}));

        MaintDb target;
        target.item(QStringLiteral("Другое"), "1", "1");
        QVERIFY(writeFile(target.dataDir() + QStringLiteral("/BazaGrid.ini"), "old"));
        target.db.close();
        // Stale companions of the old file must not be applied to the new one.
        QVERIFY(writeFile(target.path() + QStringLiteral("-journal"), "stale journal"));
        QVERIFY(writeFile(target.path() + QStringLiteral("-wal"), "stale wal"));

        bool closed = false;
        // The close callback runs before the database file is replaced.
        restoreArchive(archive, target.dataDir(), [&] { closed = true; });
        QVERIFY(closed);
        QVERIFY(!QFileInfo::exists(target.path() + QStringLiteral("-journal")));
        QVERIFY(!QFileInfo::exists(target.path() + QStringLiteral("-wal")));
        QString integrity;
        QCOMPARE(MaintDb::booksAt(target.path(), &integrity), source.books());
        QCOMPARE(integrity, QStringLiteral("ok"));
        QCOMPARE(readFile(target.dataDir() + QStringLiteral("/BazaGrid.ini")),
                 QByteArray("[grid]\nrow=1\n"));
        QCOMPARE(QString::fromUtf8(readFile(target.dataDir() + QStringLiteral("/notes/март.txt"))),
                 QStringLiteral("текст"));
        // No unpacking folder is left behind.
        QCOMPARE(QDir(target.dataDir()).entryList(QDir::Dirs | QDir::Hidden
                                                  | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notes")});
    }

    void restoreRefusesBadArchives_data()
    {
        QTest::addColumn<QString>("kind");
        // A part of the text that the error message must contain.
        QTest::addColumn<QString>("message");
        // Refused from the names and sizes alone, before a byte is unpacked.
        QTest::addColumn<bool>("early");
        // Found only once the entry is unpacked and its checksum is compared, so it is not early.
        QTest::newRow("damaged entry") << "damaged" << "контрольная сумма не сходится" << false;
        QTest::newRow("path with ..") << "dotdot" << "\"..\"" << true;
        QTest::newRow("absolute path") << "absolute" << "абсолютный путь" << true;
        QTest::newRow("drive path") << "drive" << "абсолютный путь" << true;
        // Only the unpacked bytes show that the file is not a database.
        QTest::newRow("foreign file as Lirvena.mde") << "foreign" << "не является" << false;
        QTest::newRow("database of another program") << "otherdb" << "нет " << false;
        QTest::newRow("database failing its check")
            << "corrupt" << "повреждён. Сообщение базы данных: " << false;
        // The archive's own structure is unreadable, so the refusal comes before anything is
        // unpacked.
        QTest::newRow("truncated archive") << "truncated" << "zip" << true;
        QTest::newRow("cut in the middle") << "halved" << "zip" << true;
        QTest::newRow("no database") << "nodb" << "нет базы данных" << true;
        QTest::newRow("oversized entries") << "oversized" << "4 ГБ" << true;
        QTest::newRow("too many entries") << "many" << "записей" << true;
        QTest::newRow("symbolic link") << "symlink" << "ссылка" << true;
        QTest::newRow("journal of the database") << "wal" << "в обход" << true;
        QTest::newRow("file over a folder") << "overfolder" << "папку" << true;
        QTest::newRow("not a zip file") << "notzip" << "это не zip-архив" << true;
        // A restored trigger emptied the clients and the goods at the next sale.
        QTest::newRow("trigger in the database") << "trigger" << "триггер «wipe»" << false;
        QTest::newRow("view in the database") << "view" << "представление «v»" << false;
        QTest::newRow("table of someone else") << "table" << "таблица «Extra»" << false;
        QTest::newRow("index of someone else") << "index" << "индекс «ByName»" << false;
        QTest::newRow("index of ours made otherwise")
            << "ourindex" << "индекс «RasxSklad_IDKlient» с другим описанием" << false;
        QTest::newRow("table of ours made otherwise")
            << "ourtable" << "таблица «SprGroup» с другим описанием" << false;
        // A 2 MB archive once filled 2 GB.
        QTest::newRow("entry unpacking to a thousand times its size")
            << "bomb" << "распаковывается в" << true;
        QTest::newRow("many entries that do so together")
            << "spread" << "больше самого архива" << true;
        QTest::newRow("entry longer than its header says")
            << "longer" << "длиннее, чем указано" << false;
        QTest::newRow("entry through a linked folder")
            << "linkdir" << "через символическую ссылку" << true;
        QTest::newRow("entry onto a link") << "linkfile" << "через символическую ссылку" << true;
    }
    void restoreRefusesBadArchives()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, early);
        MaintDb source;
        source.month();
        QTemporaryDir out;
        // A real backup; db holds its unpacked database, and the bad archives are built from it.
        const QString good = out.filePath(QStringLiteral("good.zip"));
        Backup::write(source.db, good);
        QByteArray db;
        {
            QTemporaryDir t;
            RestorePlan(good, t.path()).commit();
            db = readFile(t.filePath(QStringLiteral("Lirvena.mde")));
        }
        const QString archive = out.filePath(QStringLiteral("bad.zip"));
        const QString mde = QStringLiteral("Lirvena.mde");
        // Databases of ours with something the program never creates.
        const QHash<QString, QStringList> alterations = {
            {QStringLiteral("trigger"),
             {QStringLiteral("CREATE TRIGGER wipe AFTER INSERT ON RasxSklad BEGIN "
                             "DELETE FROM SprKlient; DELETE FROM MatSklad; END")}},
            {QStringLiteral("view"), {QStringLiteral("CREATE VIEW v AS SELECT 1")}},
            {QStringLiteral("table"), {QStringLiteral("CREATE TABLE Extra (x INTEGER)")}},
            {QStringLiteral("index"),
             {QStringLiteral("CREATE INDEX ByName ON SprKlient(KlienteName)")}},
            {QStringLiteral("ourindex"),
             {QStringLiteral("DROP INDEX RasxSklad_IDKlient"),
              QStringLiteral("CREATE INDEX RasxSklad_IDKlient ON RasxSklad(IDKlient) "
                             "WHERE IDKlient > 5")}},
            // The same columns, with a default the program never gives.
            {QStringLiteral("ourtable"),
             {QStringLiteral("DROP TABLE SprGroup"),
              QStringLiteral("CREATE TABLE SprGroup (IDGroup INTEGER DEFAULT 7, "
                             "NameGroup TEXT CHECK(length(NameGroup) <= 100))")}},
        };
        // Builds the bad archive for the row's kind, each branch changing one thing in an
        // otherwise sound archive.
        if (kind == QLatin1String("damaged")) {
            QVERIFY(makeZip(archive, {{mde, db, true}}));
            QByteArray bytes = readFile(archive);
            // The database's header text locates its raw bytes inside the archive; at > 0 because
            // a local header comes first.
            const qsizetype at = bytes.indexOf("SQLite format 3");
            QVERIFY(at > 0);
            // The byte halfway through the database is XORed with 0x5a, which always changes it,
            // so the stored checksum no longer matches.
            bytes[at + db.size() / 2] = char(bytes[at + db.size() / 2] ^ 0x5a);
            QVERIFY(writeFile(archive, bytes));
        } else if (kind == QLatin1String("dotdot")) {
            // A "../" entry would land beside the data directory; the end of the case checks that
            // it did not.
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("../evil.txt"), "x"}}));
        } else if (kind == QLatin1String("absolute")) {
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("/tmp/evil.txt"), "x"}}));
        } else if (kind == QLatin1String("drive")) {
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("C:\\evil.txt"), "x"}}));
        } else if (kind == QLatin1String("foreign")) {
            // 300 repeats of a 22-byte line make 6600 bytes that are not a database.
            QVERIFY(makeZip(archive, {{mde, QByteArray("not a database at all\n").repeated(300)}}));
        } else if (kind == QLatin1String("otherdb")) {
            const QString other = out.filePath(QStringLiteral("other.db"));
            {
                Database o;
                // A new file whose only table is one the program never makes.
                o.open(other, Database::Mode::CreateNew);
                o.exec(QStringLiteral("CREATE TABLE Accounts (id INTEGER)"));
            }
            QVERIFY(makeZip(archive, {{mde, readFile(other)}}));
        } else if (kind == QLatin1String("corrupt")) {
            // The index page of the receipts zeroed: the file opens, its check fails.
            const QString copy = out.filePath(QStringLiteral("copy.mde"));
            QVERIFY(writeFile(copy, db));
            int page = 0, size = 0;
            {
                Database c;
                c.open(copy);
                // The index's root page and the page size locate the index page in the file.
                page = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master "
                                               "WHERE name='PrihSklad_IDMatSklad'")).toInt();
                size = c.scalar(QStringLiteral("PRAGMA page_size")).toInt();
            }
            // Page 1 holds the schema, so the index page must be a later one.
            QVERIFY(page > 1);
            QByteArray bytes = readFile(copy);
            // Pages are numbered from 1, so page p starts at (p - 1) * size; page 5 of 4096-byte
            // pages begins at 16384. The whole page is overwritten.
            bytes.replace((page - 1) * size, size, QByteArray(size, '\xff'));
            QVERIFY(makeZip(archive, {{mde, bytes}}));
        } else if (kind == QLatin1String("truncated")) {
            QByteArray bytes = readFile(good);
            // The end-of-central-directory record, at least 22 bytes, sits at the end of the file,
            // so losing 30 bytes takes it away.
            QVERIFY(writeFile(archive, bytes.left(bytes.size() - 30)));
        } else if (kind == QLatin1String("halved")) {
            QByteArray bytes = readFile(good);
            // Half of the archive: its directory is gone and its entries are cut.
            QVERIFY(writeFile(archive, bytes.left(bytes.size() / 2)));
        } else if (kind == QLatin1String("nodb")) {
            QVERIFY(makeZip(archive, {{QStringLiteral("BazaGrid.ini"), "x"}}));
        } else if (kind == QLatin1String("oversized")) {
            QVERIFY(makeZip(archive, {{mde, db, true},
                                      {QStringLiteral("a.bin"), "aaaa", true},
                                      {QStringLiteral("b.bin"), "bbbb", true}}));
            // 0xfffffff0 is 4 294 967 280 bytes, 15 below the largest 32-bit size; three such
            // entries together claim about 12 GiB.
            QVERIFY(writeFile(archive, withDeclaredSizes(readFile(archive), 0xfffffff0u)));
        } else if (kind == QLatin1String("many")) {
            std::vector<ZipEntry> entries{{mde, db}};
            // MaxEntries fillers plus the database give one entry more than the limit.
            for (int i = 0; i < RestorePlan::MaxEntries; ++i)
                entries.push_back({QStringLiteral("f%1.txt").arg(i), "x"});
            QVERIFY(makeZip(archive, entries));
        } else if (kind == QLatin1String("symlink")) {
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("link"), "/etc", false, true}}));
        } else if (kind == QLatin1String("wal")) {
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("Lirvena.mde-wal"), "x"}}));
        } else if (kind == QLatin1String("overfolder")) {
            // A file entry named like the backups folder that the target gets below.
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("backups"), "x"}}));
        } else if (kind == QLatin1String("notzip")) {
            // The database bytes alone, without a zip around them.
            QVERIFY(writeFile(archive, db));
        } else if (const QStringList sql = alterations.value(kind); !sql.isEmpty()) {
            QVERIFY(makeZip(archive, {{mde, databaseWith(db, out.path(), sql)}}));
        } else if (kind == QLatin1String("bomb")) {
            // 40 << 20 is 41 943 040 zero bytes, which compress to a tiny fraction of that.
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("filler.bin"),
                                                  QByteArray(40 << 20, '\0')}}));
        } else if (kind == QLatin1String("spread")) {
            // Each below the size that is spared the rule, together far above it.
            std::vector<ZipEntry> entries{{mde, db}};
            // Eight entries of 12 << 20 = 12 582 912 bytes make 96 MiB together.
            for (int i = 0; i < 8; ++i)
                entries.push_back({QStringLiteral("filler%1.bin").arg(i),
                                   QByteArray(12 << 20, '\0')});
            QVERIFY(makeZip(archive, entries));
        } else if (kind == QLatin1String("longer")) {
            // Both headers say 1 000 bytes; the database entry holds far more.
            QVERIFY(makeZip(archive, {{mde, db, true}}));
            // Both headers now claim 1000 bytes for the whole database.
            QVERIFY(writeFile(archive, withDeclaredSizes(readFile(archive), 1000)));
        } else if (kind == QLatin1String("linkdir")) {
            // The entry's folder becomes a link in the target below.
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("sub/evil.txt"), "x"}}));
        } else if (kind == QLatin1String("linkfile")) {
            // This name becomes a link to a file outside the target below.
            QVERIFY(makeZip(archive, {{mde, db}, {QStringLiteral("BazaGrid.ini"), "x"}}));
        }

        MaintDb target;
        // An item of its own makes the target's books tell a replaced database from a kept one.
        target.item(QStringLiteral("Своё"), "1", "2");
        // The folder that the overfolder archive tries to cover with a file.
        QVERIFY(QDir().mkpath(target.dataDir() + QStringLiteral("/backups")));
        // Links the user made in the data directory, to a folder and a file outside it.
        const QString outside = out.filePath(QStringLiteral("outside"));
        // A folder outside the data directory holding a file of the user's, the targets of the
        // links.
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + QStringLiteral("/grid.ini"), "the user's own"));
        // The links are made only for the two rows that need them.
        if (kind == QLatin1String("linkdir"))
            QVERIFY(QFile::link(outside, target.dataDir() + QStringLiteral("/sub")));
        if (kind == QLatin1String("linkfile"))
            QVERIFY(QFile::link(outside + QStringLiteral("/grid.ini"),
                                target.dataDir() + QStringLiteral("/BazaGrid.ini")));
        const QString books = target.books();
        target.db.close();
        // States of both folders, compared after the refusal.
        const auto before = folderState(target.dataDir());
        const auto outsideBefore = folderState(outside);
        bool closed = false;
        QStringList stages;
        try {
            // The callbacks record whether the database was closed and which stages were reported.
            restoreArchive(archive, target.dataDir(), [&] { closed = true; },
                           [&](const QString &stage, double) { stages << stage; });
            QFAIL("the archive was accepted");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            // One line, in Russian, whatever the database or the zip library said.
            QVERIFY2(!e.message().contains(u'\n'), qPrintable(e.message()));
            // The unpacking folder's name must not appear in the message.
            QVERIFY2(!e.message().contains(QLatin1String(".Lirvena-restore-")),
                     qPrintable(e.message()));
            // The message starts with a capital Cyrillic letter.
            QVERIFY2(e.message().contains(QRegularExpression(QStringLiteral("^[А-Я]"))),
                     qPrintable(e.message()));
            // The zip library's reasons in Russian too: no English left beside the path.
            if (message.contains(QLatin1String("zip"))) {
                // With the archive path and the word "zip" removed, no Latin letter may remain.
                const QString said = QString(e.message()).remove(archive).remove(
                    QStringLiteral("zip"));
                QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                         qPrintable(e.message()));
            }
        }
        // The refusal came before the database was closed.
        QVERIFY(!closed);
        // Early refusals report no progress at all.
        if (early)
            QCOMPARE(stages, QStringList());
        QCOMPARE(folderState(target.dataDir()), before);
        QCOMPARE(folderState(outside), outsideBefore);
        // evil.txt must appear nowhere: not outside, not in /tmp, not beside the data directory
        // where "../evil.txt" would land.
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/evil.txt")));
        QCOMPARE(MaintDb::booksAt(target.path()), books);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
        QVERIFY(!QFileInfo::exists(QFileInfo(target.dataDir()).absolutePath()
                                   + QStringLiteral("/evil.txt")));
    }
};

// Runs the cases under a QCoreApplication without a GUI. The moc file included next supplies
// Q_OBJECT's code for a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMaintenance)
#include "test_maintenance.moc"
