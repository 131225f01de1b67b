#pragma once
// Builds zip archives for the restore tests, hostile ones included, with libzip directly.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>
#include <zip.h>

struct ZipEntry {
    QString name;
    QByteArray data;
    bool store = false;   // no compression
    bool symlink = false; // marked as a symbolic link
};

inline bool makeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (const ZipEntry &e : entries) {
        // libzip keeps the buffer until zip_close; copy it so the caller's may go. It takes
        // no buffer of length 0 into its care, so an empty entry gets none.
        void *copy = nullptr;
        if (!e.data.isEmpty()) {
            copy = malloc(size_t(e.data.size()));
            memcpy(copy, e.data.constData(), size_t(e.data.size()));
        }
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(e.data.size()), 1);
        const QByteArray name = e.name.toUtf8();
        const zip_int64_t i = e.name.endsWith(u'/')
            ? zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8)
            : zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        if (e.name.endsWith(u'/'))
            zip_source_free(src);
        if (e.store)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
        if (e.symlink)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    if (zip_close(z) == 0)
        return true;
    zip_discard(z); // a failed close keeps the archive open
    return false;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
