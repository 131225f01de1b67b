#pragma once
// Small owners of libzip's archive and entry handles, so that every error path closes what
// it opened; errors become LirvenaError with a Russian sentence and libzip's own text.
#include <QString>
#include <zip.h>

namespace ZipIo {

// An archive opened for reading; throws when it cannot be opened as a zip archive.
class Reader
{
public:
    explicit Reader(const QString &path);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    zip_t *handle() const { return m_zip; }
    qint64 entryCount() const;
    QString path() const { return m_path; }
    QString lastError() const;

private:
    QString m_path;
    zip_t *m_zip = nullptr;
};

// One entry opened for reading; read() returns 0 at its end, where libzip has checked the
// CRC, and throws on a damaged entry.
class EntryReader
{
public:
    EntryReader(Reader &archive, zip_uint64_t index, const QString &name);
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    qint64 read(char *buffer, qint64 size);
    // Closes the entry, throwing when libzip reports a failure of it.
    void close();

private:
    Reader &m_archive;
    QString m_name;
    zip_file_t *m_file = nullptr;
};

QString errorText(int code);
QString errorText(zip_error_t *error);

} // namespace ZipIo
