#pragma once
// "Сохранить": the database as one zip entry "Lirvena.mde". The archive is made from a
// snapshot taken through SQLite, never from the live file, written under a temporary name,
// read back and compared, and only then renamed to the chosen name; after any error there
// is no partial archive and an older archive of that name is as it was.
#include "progress.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>

class Database;

namespace Backup {

constexpr const char *EntryName = "Lirvena.mde";

// The date part of the proposed name: the short date without its dots and its fifth and
// sixth characters (09.12.2024 gives 091224).
QString dateText(const QDate &date, const QLocale &locale = QLocale());
// "Lirvena" + dateText.
QString proposedName(const QDate &date, const QLocale &locale = QLocale());
// The name the archive is written under: what was chosen, with ".zip" appended always.
QString archivePath(const QString &chosen);
// The archive written before a month close: DIR/backups/Lirvena-YYYYMMDD-HHMMSS-before-close.zip.
QString beforeClosePath(const QString &dataDir, const QDateTime &when);

// Steps at which tests make a backup fail.
enum class Step { Snapshot, Archive, Verified };

// Writes the archive of the open database to exactly archive (replacing an existing file).
// Throws LirvenaError with the reason; then neither archive nor a temporary file is left.
void write(Database &db, const QString &archive,
           const std::function<void(Step)> &afterStep = {}, const FileProgress &progress = {});

// Checks that archive holds exactly one entry, "Lirvena.mde", deflated and read through to
// its end (CRC), and, when snapshot names the database copy it was made from, byte for byte
// equal to it, so a damaged write is caught before the archive is trusted. Throws LirvenaError.
// progress, when given, is told the share of the entry read (from 0 to 1).
void verify(const QString &archive, const QString &snapshot = {},
            const std::function<void(double)> &progress = {});

} // namespace Backup
