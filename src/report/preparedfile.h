#pragma once
// The program's own file of a prepared report (*.lrp): its pages exactly as laid out, the
// figures of its charts and the rows of its CSV, so that it is shown, printed and exported
// later without the data it came from. A header names the format and its version, and a
// SHA-256 of the contents refuses a damaged or foreign file before any of it is read; every
// count and size read is bounded, so a hostile file cannot make the program allocate much.
#include "preparedreport.h"

#include <QByteArray>
#include <QString>

namespace PreparedFile {

inline constexpr char Magic[] = "LIRVENA-PREPARED"; // 16 bytes, no terminator in the file
inline constexpr quint32 Version = 1;
inline constexpr qint64 MaxFileSize = qint64(1) << 30;

// The whole file for a report and the CSV rows it exports. With progress, a stop throws
// WorkStopped.
QByteArray encode(const PreparedReport &report, const QByteArray &csv,
                  WorkProgress *progress = nullptr);
// Reads a file's bytes; throws LirvenaError with one Russian line naming path when they are
// not a prepared report of this program or are damaged. report and csv change only on success.
void decode(const QByteArray &data, const QString &path, PreparedReport &report,
            QByteArray &csv);
// The one line a damaged or foreign file is refused with.
QString refusal(const QString &path);

} // namespace PreparedFile
