// kondens: compacts Lirvena.mde in place. The program starts it detached after closing its
// own connection; it refuses while any other process has the database open, because a
// compaction under a live connection could not be atomic for that connection.
//   kondens [FILE]     FILE defaults to Lirvena.mde in the current directory
// Exit codes: 0 compacted, 1 refused or failed (one line on standard error), 2 bad usage.
#include "core/error.h"
#include "db/database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--help")}) {
        out << "Использование: kondens [ФАЙЛ]\n"
               "Сжимает базу данных «Вердины» на месте. ФАЙЛ по умолчанию — Lirvena.mde\n"
               "в текущей папке. Программа запускает kondens сама по команде «Сжать данные»,\n"
               "закрыв свою базу; пока базу держит открытой другая программа, сжатие\n"
               "не выполняется.\n\n"
               "Коды завершения: 0 — сжато, 1 — отказ или ошибка, 2 — неверный вызов.\n";
        return 0;
    }
    if (args.size() > 1) {
        err << "usage: kondens [Lirvena.mde]" << Qt::endl;
        return 2;
    }
    const QString path = args.isEmpty() ? QString::fromLatin1(Database::FileName) : args[0];
    const QFileInfo info(path);
    const qint64 before = info.size();
    try {
        Database db;
        db.open(path);
        // Exclusive locking takes the whole file at the next transaction; a connection of
        // another process (even an idle one) keeps it from being granted.
        db.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        try {
            db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            db.exec(QStringLiteral("COMMIT"));
        } catch (const LirvenaError &e) {
            throw LirvenaError(QStringLiteral("База данных %1 открыта другой программой; "
                                              "закройте её и повторите сжатие (%2)")
                                   .arg(info.absoluteFilePath(), e.message()));
        }
        db.exec(QStringLiteral("VACUUM"));
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString integrity = db.integrityCheck();
        db.close();
        if (integrity != QLatin1String("ok"))
            throw LirvenaError(QStringLiteral("Проверка базы данных после сжатия: %1")
                                   .arg(integrity));
    } catch (const LirvenaError &e) {
        err << "kondens: " << e.message() << Qt::endl;
        return 1;
    }
    out << "Сжато: " << info.absoluteFilePath() << " (" << before << " -> "
        << QFileInfo(path).size() << " байт)" << Qt::endl;
    return 0;
}
