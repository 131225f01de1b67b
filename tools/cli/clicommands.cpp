/*
 * Implements the foundation's two commands and the CSV quoting they share. init creates a new
 * database file, with demo data if asked; stock writes the goods and their figures as CSV. Each
 * command reads its own argument list, writes results to out and messages to err, and returns 0, 1
 * or 2. init builds the file under a temporary name and renames it at the end. stock connects
 * through the TDMN it is given and opens the datasets it needs before reading.
 */
#include "clicommands.h"
#include "core/error.h"
#include "data/dmn.h"
#include "db/demodata.h"
#include "db/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Cli {

// A field is quoted only when it holds a comma, a quote, CR or LF. Inner quotes are doubled, so
// a"b becomes "a""b".
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

int init(const QStringList &args, const QString &dataDir, QTextStream &out, QTextStream &err)
{
    // Any argument other than --demo exits 2. An existing database file exits 1 and is never
    // overwritten.
    bool demo = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--demo")) {
            demo = true;
        } else {
            err << "init: неизвестный параметр " << a << Qt::endl;
            return 2;
        }
    }
    const QString path = QDir(dataDir).filePath(QLatin1String(Database::FileName));
    if (QFileInfo::exists(path)) {
        err << "init: файл уже существует: " << path << Qt::endl;
        return 1;
    }
    if (!QDir().mkpath(dataDir)) {
        err << "init: не удалось создать папку " << dataDir << Qt::endl;
        return 1;
    }
    // Build beside the final name and rename, so a failure never leaves a half-made database.
    const QString temp = path + QStringLiteral(".new");
    // Removes any .new file left by an earlier failed run before building.
    QFile::remove(temp);
    try {
        Database db(QStringLiteral("init"));
        db.open(temp, Database::Mode::CreateNew);
        Schema::create(db);
        if (demo)
            DemoData::fill(db);
        db.close();
    } catch (const LirvenaError &e) {
        // Removes the temporary file together with its -wal and -shm companions.
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-wal"));
        QFile::remove(temp + QStringLiteral("-shm"));
        err << "init: " << e.message() << Qt::endl;
        return 1;
    }
    // If the rename fails, the finished temporary file is removed, and the call exits 1.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        err << "init: не удалось записать " << path << Qt::endl;
        return 1;
    }
    out << "Создана база данных " << path << (demo ? " (демонстрационная)" : "") << Qt::endl;
    return 0;
}

int stock(const QStringList &args, const QString &dataDir, TDMN &dmn, QTextStream &out,
          QTextStream &err)
{
    if (!args.isEmpty()) {
        err << "stock: лишние параметры" << Qt::endl;
        return 2;
    }
    dmn.connectOnly(dataDir);
    dmn.openDatasets({dmn.ADOTSprGroup, dmn.ADOQSumPrih, dmn.ADOQSumRasx, dmn.ADOTMatSklad});
    Dataset &ds = *dmn.ADOTMatSklad;
    const QStringList fields = {"IDMatSklad", "NameSklad", "OstKolVo", "OstSum", "NewKolPrih",
                                "NewSumPrih", "NewKolRasx", "NewSumRasx", "NewKolOstEnd",
                                "NewSumOstEnd"};
    out << fields.join(u',') << "\n";
    // Field indices are looked up once, outside the row loop. An invalid value gives an empty
    // cell. Currency values are written in Plain4 form without quoting, and all other values go
    // through csvField.
    std::vector<int> index;
    for (const QString &f : fields)
        index.push_back(ds.fieldIndex(f));
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int i : index) {
            const QVariant v = ds.value(r, i);
            if (!v.isValid())
                cells << QString();
            else if (v.metaType() == QMetaType::fromType<Currency>())
                cells << v.value<Currency>().toString(Currency::Format::Plain4);
            else
                cells << csvField(v.toString());
        }
        out << cells.join(u',') << "\n";
    }
    out.flush();
    return 0;
}

} // namespace Cli
