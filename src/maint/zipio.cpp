/*
 * Turns libzip's numeric errors into Russian sentences and wraps its archive and entry handles in
 * owners that release them on every path. errorText() joins a libzip code with the system errno
 * behind it, when it has one, into a single phrase. Reader and EntryReader build their
 * LirvenaError messages from that phrase. An EntryReader uses its Reader's handle and keeps a
 * reference to it, so the Reader must outlive it. close() gives a caller the final failure, which
 * the destructor would otherwise swallow.
 */
#include "zipio.h"
#include "core/error.h"

#include <QFile>
#include <cerrno>
#include <utility>

namespace ZipIo {

namespace {

// What libzip's error means, said to the user; empty where its own text is all there is.
QString meaning(int code)
{
    // Codes without a case here give an empty text, and said() then falls back to naming the code
    // by its number.
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("это не zip-архив");
    case ZIP_ER_INCONS:
        return QStringLiteral("оглавление архива не сходится с его записями");
    case ZIP_ER_CRC:
        return QStringLiteral("контрольная сумма не сходится, данные повреждены");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("сжатые данные повреждены");
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("многотомные архивы не поддерживаются");
    case ZIP_ER_EOF:
        return QStringLiteral("архив обрывается раньше конца");
    case ZIP_ER_READ:
        return QStringLiteral("ошибка чтения");
    case ZIP_ER_WRITE:
        return QStringLiteral("ошибка записи");
    case ZIP_ER_SEEK:
        return QStringLiteral("ошибка перемещения по файлу");
    case ZIP_ER_OPEN:
        return QStringLiteral("файл не открывается");
    case ZIP_ER_NOENT:
        return QStringLiteral("файл не найден");
    case ZIP_ER_EXISTS:
        return QStringLiteral("файл уже существует");
    case ZIP_ER_TMPOPEN:
        return QStringLiteral("не удалось создать временный файл");
    case ZIP_ER_RENAME:
        return QStringLiteral("не удалось переименовать временный файл");
    case ZIP_ER_CLOSE:
        return QStringLiteral("не удалось закрыть файл");
    case ZIP_ER_REMOVE:
        return QStringLiteral("не удалось удалить файл");
    case ZIP_ER_MEMORY:
        return QStringLiteral("не хватает памяти");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("способ сжатия не поддерживается");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("архив зашифрован");
    case ZIP_ER_RDONLY:
        return QStringLiteral("архив открыт только для чтения");
    default:
        return {};
    }
}

// The system's reason behind a failed read, write or open, in Russian.
QString systemReason(int err)
{
    switch (err) {
    case 0:
        return {};
    case ENOENT:
        return QStringLiteral("файла нет");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EROFS:
        return QStringLiteral("диск только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EISDIR:
        return QStringLiteral("это папка");
    default:
        // An errno not listed here is shown by its number.
        return QStringLiteral("системная ошибка %1").arg(err);
    }
}

// Said in Russian only: libzip's own texts are English.
QString said(int code, int systemError)
{
    // For example, ZIP_ER_WRITE with ENOSPC gives "ошибка записи: на диске нет места", while an
    // unlisted code 99 with errno 0 gives "ошибка архива (код 99)".
    QString m = meaning(code);
    if (m.isEmpty())
        m = QStringLiteral("ошибка архива (код %1)").arg(code);
    const QString reason = systemReason(systemError);
    return reason.isEmpty() ? m : QStringLiteral("%1: %2").arg(m, reason);
}

} // namespace

QString errorText(int code)
{
    // A bare libzip code carries no system reason.
    return said(code, 0);
}

QString errorText(zip_error_t *error)
{
    // The second code is an errno only for system-type errors. For zlib-type errors it holds a
    // zlib code, so it is passed as 0 there.
    const bool system = zip_error_system_type(error) == ZIP_ET_SYS;
    return said(zip_error_code_zip(error), system ? zip_error_code_system(error) : 0);
}

Reader::Reader(const QString &path) : m_path(path)
{
    int code = 0;
    // CHECKCONS also compares the central directory with the local headers.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // On failure, zip_open leaves its libzip error code in code.
    if (!m_zip)
        throw LirvenaError(QStringLiteral("Файл %1 не является исправным zip-архивом: %2")
                               .arg(path, errorText(code)));
}

Reader::~Reader()
{
    // zip_discard closes the archive without writing anything back.
    if (m_zip)
        zip_discard(m_zip);
}

qint64 Reader::entryCount() const
{
    return zip_get_num_entries(m_zip, 0);
}

QString Reader::lastError() const
{
    // The archive's last error, which is where zip_fopen_index records why an entry failed to
    // open.
    return errorText(zip_get_error(m_zip));
}

EntryReader::EntryReader(Reader &archive, zip_uint64_t index, const QString &name)
    : m_archive(archive), m_name(name)
{
    m_file = zip_fopen_index(archive.handle(), index, 0);
    if (!m_file)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: запись «%2» не открывается: %3")
                               .arg(archive.path(), name, archive.lastError()));
}

EntryReader::~EntryReader()
{
    if (m_file)
        zip_fclose(m_file);
}

void EntryReader::close()
{
    // m_file is cleared before closing, so the destructor never closes the same entry twice, even
    // when this throws.
    zip_file_t *file = std::exchange(m_file, nullptr);
    if (!file)
        return;
    // A non-zero result is a libzip error code, reported with the entry's name.
    if (const int code = zip_fclose(file); code != 0)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: запись «%2» не читается: %3")
                               .arg(m_archive.path(), m_name, errorText(code)));
}

qint64 EntryReader::read(char *buffer, qint64 size)
{
    if (!m_file)
        return 0;
    const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(size));
    // A negative count means failure, and the reason is read from the entry's own error record.
    if (n < 0)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: запись «%2» не читается: %3")
                               .arg(m_archive.path(), m_name,
                                    errorText(zip_file_get_error(m_file))));
    return n;
}

} // namespace ZipIo
