#include "zipio.h"
#include "core/error.h"

#include <QFile>

namespace ZipIo {

QString errorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString errorText(zip_error_t *error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

Reader::Reader(const QString &path) : m_path(path)
{
    int code = 0;
    // CHECKCONS also compares the central directory with the local headers.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip)
        throw LirvenaError(QStringLiteral("Файл %1 не является исправным zip-архивом: %2")
                               .arg(path, errorText(code)));
}

Reader::~Reader()
{
    if (m_zip)
        zip_discard(m_zip);
}

qint64 Reader::entryCount() const
{
    return zip_get_num_entries(m_zip, 0);
}

QString Reader::lastError() const
{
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

qint64 EntryReader::read(char *buffer, qint64 size)
{
    const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(size));
    if (n < 0)
        throw LirvenaError(QStringLiteral("Архив %1 повреждён: запись «%2» не читается: %3")
                               .arg(m_archive.path(), m_name,
                                    errorText(zip_file_get_error(m_file))));
    return n;
}

} // namespace ZipIo
