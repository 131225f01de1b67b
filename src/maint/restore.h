#pragma once
// "Восстановить": the archive is checked and unpacked into a hidden folder inside the data
// directory before anything of the data directory is touched: names that stay inside the
// folder and pass through no symbolic link there, a bounded count and size, no entry that
// unpacks to far more than it takes in the archive, room on the disk, every entry read
// through to its end (CRC), and a "Lirvena.mde" that is a sound database holding only what
// this program creates. Only then, with the connection closed, are the stale companion
// files of the database removed and the checked files renamed into place.
#include "progress.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTemporaryDir;

class RestorePlan
{
public:
    static constexpr int MaxEntries = 64;
    static constexpr quint64 MaxUnpacked = quint64(4) << 30;
    // Deflate at the fastest level, as a backup writes, packs even a database of freed
    // (zeroed) pages no more than about 230 times; an entry, or a whole archive, claiming to
    // unpack to far more than that is a trap to fill the disk. Small entries are spared.
    static constexpr quint64 MaxRatio = 300;
    static constexpr quint64 RatioFreeSize = quint64(16) << 20;
    // Room asked for beyond the unpacked entries: folder entries and the journal files of
    // the database check, a few pages each.
    static constexpr quint64 SpareBytes = quint64(1) << 20;

    // The free bytes on the disk of a folder; tests put a smaller disk in its place.
    static inline std::function<qint64(const QString &dir)> freeSpace;

    // Checks and unpacks; throws LirvenaError naming what is wrong, and then leaves the
    // data directory as it was. progress is told how far the unpacking and the check are.
    RestorePlan(const QString &archive, const QString &dataDir,
                const FileProgress &progress = {});
    ~RestorePlan();
    RestorePlan(const RestorePlan &) = delete;
    RestorePlan &operator=(const RestorePlan &) = delete;

    // Paths of the entries relative to the data directory, folders ending in '/'.
    QStringList entries() const { return m_entries; }

    // Puts the checked files in place. The database connection must be closed. Throws
    // LirvenaError when a rename fails; the database is the first file replaced.
    void commit();

    // Between the unpacking and the first rename (tests stop a restore there).
    std::function<void(const QString &file)> beforeRename;

private:
    struct File {
        QString relative;
        bool isDir = false;
    };
    void unpack(const FileProgress &progress);
    void checkDatabase();
    // The first part of relative's path inside the data directory that is a symbolic link
    // (the entry would be written wherever it points), or an empty string.
    QString linkOnPath(const QString &relative) const;

    QString m_archive;
    QString m_dataDir;
    std::unique_ptr<QTemporaryDir> m_stage;
    QStringList m_entries;
    std::vector<File> m_files;
};

// The whole restore for a caller holding the connection: the checks (nothing changed when
// they fail), then closeConnection(), then the replacement.
void restoreArchive(const QString &archive, const QString &dataDir,
                    const std::function<void()> &closeConnection,
                    const FileProgress &progress = {});
