#pragma once
// "Восстановить": the archive is checked and unpacked into a hidden folder inside the data
// directory before anything of the data directory is touched: every entry read through to
// its end (CRC), names that stay inside the folder, a bounded count and size, and a
// "Lirvena.mde" that is a sound database of this program. Only then, with the connection
// closed, are the stale companion files of the database removed and the checked files
// renamed into place.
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
    void unpack(const QString &archive, const FileProgress &progress);
    void checkDatabase();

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
