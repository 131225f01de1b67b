#include "backup.h"
#include "filesafety.h"
#include "leftovers.h"
#include "zipio.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "db/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <exception>
#include <memory>

namespace Backup {

QString dateText(const QDate &date, const QLocale &locale)
{
    QString text = locale.toString(date, QLocale::ShortFormat);
    text.remove(u'.');
    text.remove(4, 2);
    return text;
}

QString proposedName(const QDate &date, const QLocale &locale)
{
    return QStringLiteral("Lirvena") + dateText(date, locale);
}

QString archivePath(const QString &chosen)
{
    return chosen + QStringLiteral(".zip");
}

QString beforeClosePath(const QString &dataDir, const QDateTime &when)
{
    return QDir(dataDir).filePath(
        QStringLiteral("backups/Lirvena-%1-before-close.zip")
            .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

namespace {

// Creates and closes an empty temporary file from pattern; it is removed with the object.
std::unique_ptr<QTemporaryFile> makeTemp(const QString &pattern)
{
    auto file = std::make_unique<QTemporaryFile>(pattern);
    if (!file->open())
        return nullptr;
    file->close();
    return file;
}

// Shares of the whole backup: the snapshot, the compression, the reading back.
constexpr double kSnapshotShare = 0.1;
constexpr double kArchiveShare = 0.65;

// libzip is C code: nothing may be thrown through it. A failure of the progress callback
// is kept, libzip is asked to stop, and the failure is raised once zip_close has returned.
struct CloseProgress {
    const std::function<void(double)> *report = nullptr;
    std::exception_ptr failure;
};

// Writes file as the archive of snapshot; messages name the archive the user chose.
void addEntry(const QString &file, const QString &archive, const QString &snapshot,
              const std::function<void(double)> &progress)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                          &code);
    if (!zip)
        throw LirvenaError(QStringLiteral("Не удалось создать архив %1: %2")
                               .arg(archive, ZipIo::errorText(code)));
    const auto fail = [&](const QString &reason) {
        zip_discard(zip);
        return LirvenaError(QStringLiteral("Не удалось записать архив %1: %2")
                                .arg(archive, reason));
    };
    zip_source_t *source = zip_source_file(zip, QFile::encodeName(snapshot).constData(), 0, -1);
    if (!source)
        throw fail(ZipIo::errorText(zip_get_error(zip)));
    const zip_int64_t index = zip_file_add(zip, EntryName, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw fail(ZipIo::errorText(zip_get_error(zip)));
    }
    // Level 1, the fastest deflate: a backup is made often and should not keep anyone waiting.
    if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0)
        throw fail(ZipIo::errorText(zip_get_error(zip)));
    // The compression happens inside zip_close; libzip tells how far it is every half percent.
    CloseProgress state;
    state.report = &progress;
    if (progress) {
        const auto report = [](zip_t *, double done, void *data) {
            auto *s = static_cast<CloseProgress *>(data);
            if (s->failure)
                return;
            try {
                (*s->report)(done);
            } catch (...) {
                s->failure = std::current_exception();
            }
        };
        const auto cancel = [](zip_t *, void *data) {
            return static_cast<CloseProgress *>(data)->failure ? 1 : 0;
        };
        if (zip_register_progress_callback_with_state(zip, 0.005, report, nullptr, &state) != 0
            || zip_register_cancel_callback_with_state(zip, cancel, nullptr, &state) != 0)
            throw fail(ZipIo::errorText(zip_get_error(zip)));
    }
    if (zip_close(zip) != 0) {
        if (state.failure) {
            zip_discard(zip);
            std::rethrow_exception(state.failure);
        }
        throw fail(ZipIo::errorText(zip_get_error(zip)));
    }
    // zip_close has freed the archive; the caller removes the written file.
    if (state.failure)
        std::rethrow_exception(state.failure);
}

} // namespace

void verify(const QString &archive, const QString &snapshot,
            const std::function<void(double)> &progress)
{
    ZipIo::Reader zip(archive);
    if (zip.entryCount() != 1)
        throw LirvenaError(QStringLiteral("Архив %1 должен содержать одну запись, а содержит %2")
                               .arg(archive)
                               .arg(zip.entryCount()));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.handle(), 0, 0, &st) != 0)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: %2").arg(archive, zip.lastError()));
    const QString name = QString::fromUtf8(st.name);
    if (name != QLatin1String(EntryName) || st.comp_method != ZIP_CM_DEFLATE)
        throw LirvenaError(QStringLiteral("Архив %1 содержит не то, что было записано: «%2»")
                               .arg(archive, name));
    QFile file(snapshot);
    if (!snapshot.isEmpty() && !file.open(QIODevice::ReadOnly))
        throw LirvenaError(QStringLiteral("Не удалось прочитать %1: %2")
                               .arg(snapshot, file.errorString()));
    ZipIo::EntryReader entry(zip, 0, name);
    constexpr qint64 chunk = 1 << 20;
    QByteArray packed(chunk, Qt::Uninitialized);
    QByteArray plain(chunk, Qt::Uninitialized);
    quint64 total = 0;
    const auto mismatch = [&] {
        return LirvenaError(
            QStringLiteral("Архив %1 не совпадает с сохраняемой базой данных").arg(archive));
    };
    for (;;) {
        const qint64 n = entry.read(packed.data(), chunk);
        if (file.isOpen()) {
            if (n == 0) {
                char extra;
                if (file.read(&extra, 1) != 0)
                    throw mismatch();
            } else if (file.read(plain.data(), n) != n
                       || memcmp(packed.constData(), plain.constData(), size_t(n)) != 0) {
                throw mismatch();
            }
        }
        if (n == 0)
            break;
        total += quint64(n);
        if (progress && (st.valid & ZIP_STAT_SIZE) && st.size > 0)
            progress(std::min(1.0, double(total) / double(st.size)));
    }
    entry.close();
    if ((st.valid & ZIP_STAT_SIZE) && total != st.size)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: длина записи не совпадает")
                               .arg(archive));
}

void write(Database &db, const QString &archive, const std::function<void(Step)> &afterStep,
           const FileProgress &progress)
{
    const auto tell = [&](const char *stage, double done) {
        if (progress)
            progress(QString::fromUtf8(stage), done);
    };
    const QFileInfo target(archive);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw LirvenaError(QStringLiteral("Папка %1 не существует").arg(folder));
    if (target.isDir())
        throw LirvenaError(QStringLiteral("%1 - это папка, а не файл").arg(archive));
    OutputGuard::refuse(archive);

    // The snapshot lives beside the database (same disk, room it already has), else in
    // the system's temporary folder.
    const QString dbDir = QFileInfo(db.path()).absolutePath();
    auto snapshot = makeTemp(Leftovers::snapshotTemplate(dbDir));
    if (!snapshot) {
        Leftovers::removeTempSnapshots();
        snapshot = makeTemp(Leftovers::snapshotTemplate(QDir::tempPath()));
    }
    if (!snapshot)
        throw LirvenaError(QStringLiteral("Не удалось создать временный файл для копии базы"));
    // Half-written archives of killed backups to this folder go before this one is begun.
    Leftovers::removeParts(folder);
    auto part = makeTemp(Leftovers::partTemplate(folder + u'/' + target.fileName()));
    if (!part)
        throw LirvenaError(QStringLiteral("Не удалось создать файл в папке %1: запись запрещена "
                                          "или нет места на диске")
                               .arg(folder));
    tell("Копирование базы данных", 0);
    db.backupTo(snapshot->fileName());
    if (afterStep)
        afterStep(Step::Snapshot);
    tell("Запись архива", kSnapshotShare);
    std::function<void(double)> archiveProgress;
    if (progress)
        archiveProgress = [&](double done) {
            tell("Запись архива", kSnapshotShare + kArchiveShare * done);
        };
    addEntry(part->fileName(), archive, snapshot->fileName(), archiveProgress);
    constexpr double verifyFrom = kSnapshotShare + kArchiveShare;
    std::function<void(double)> verifyProgress;
    if (progress)
        verifyProgress = [&](double done) {
            tell("Проверка архива", verifyFrom + (1 - verifyFrom) * done);
        };
    try {
        FileSafety::syncFile(part->fileName());
        if (afterStep)
            afterStep(Step::Archive);
        tell("Проверка архива", verifyFrom);
        verify(part->fileName(), snapshot->fileName(), verifyProgress);
    } catch (const LirvenaError &e) {
        // The half-written file's name means nothing to the user.
        throw LirvenaError(e.message().replace(part->fileName(), archive));
    }
    if (afterStep)
        afterStep(Step::Verified);
    // A temporary file is the owner's alone; the archive may be read by whoever may read the
    // database it holds.
    QFile written(part->fileName());
    if (!written.setPermissions(QFileInfo(db.path()).permissions()))
        throw LirvenaError(QStringLiteral("Не удалось задать права доступа к архиву %1: %2")
                               .arg(archive, written.errorString()));
    FileSafety::renameReplacing(part->fileName(), archive);
    part->setAutoRemove(false);
    FileSafety::syncDir(folder);
    tell("Архив записан", 1);
}

} // namespace Backup
