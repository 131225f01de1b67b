/*
 * Turns one client and the clients below him, three generations deep, into fixed-width text lines
 * and into their CP1251 byte form. buildLines runs one root query, then reuses a single prepared
 * statement for every generation below. Each row is formatted by clientLine with the prefix of its
 * depth. CreateTreeView writes those lines to a transfer file in the data directory, reads the
 * file back for the displayed text and removes it. save writes the same bytes to a file the user
 * chose.
 */
#include "treetext.h"

#include "core/cp1251.h"
#include "core/error.h"
#include "core/outputguard.h"
#include "db/database.h"
#include "db/statement.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace {

// Sums the sale volume of the root client alone. Because of the LEFT JOIN, a client with no sale
// lines still yields one row, with a null sum; a code missing from SprKlient yields no row at all.
const QString kRootSql = QStringLiteral(
    "SELECT RasxSklad.IDKlient, SprKlient.KlienteName, Sum(RasxSklad.PV) AS PV "
    "FROM SprKlient LEFT JOIN RasxSklad ON SprKlient.IDKlient = RasxSklad.IDKlient"
    " WHERE (((SprKlient.IDKlient)=:IDK0)) GROUP BY RasxSklad.IDKlient, SprKlient.KlienteName");

// The tree lists the clients below a consultant in code order; SQLite's grouping promises no
// order, so the query asks for it.
const QString kClientsSql = QStringLiteral(
    "SELECT SprKlient.IDKlient, SprKlient.KlienteName, Sum(RasxSklad.PV) AS PV "
    "FROM SprKlient LEFT JOIN RasxSklad ON SprKlient.IDKlient = RasxSklad.IDKlient"
    " WHERE (((SprKlient.IDTopKlient)=:IDK)) GROUP BY SprKlient.IDKlient, SprKlient.KlienteName"
    " ORDER BY SprKlient.IDKlient, SprKlient.KlienteName");

// One client of the tree, as clientsOf reads it from a kClientsSql result row.
struct Row {
    qint64 code = 0;
    QString name;
    std::optional<Currency> volume;  // empty: no sale lines
};

// Reads every direct client of consultant into memory; a consultant without clients gives an empty
// vector. The statement is reset before binding, so it can be reused after an earlier run. It is
// reset again after the last step, so it is idle when the caller binds it for the next consultant.
std::vector<Row> clientsOf(Statement &st, qint64 consultant)
{
    std::vector<Row> rows;
    st.reset();
    st.bind(QStringLiteral("IDK"), consultant);
    while (st.step()) {
        Row r;
        r.code = st.int64(0);
        r.name = st.text(1);
        // A null sum comes from a client with no sale lines. It leaves volume empty, so the
        // callers can choose between 0 and a blank.
        if (!st.isNull(2))
            r.volume = st.currency(2);
        rows.push_back(std::move(r));
    }
    st.reset();
    return rows;
}

// Used for the first generation: a client without sales shows 0.
QString volumeOrZero(const Row &r)
{
    return TreeText::volumeText(r.volume.value_or(Currency()));
}

// Used for the second and third generations: a client without sales gets an empty volume, so his
// line has only padding at the volume column.
QString volumeOrEmpty(const Row &r)
{
    return r.volume ? TreeText::volumeText(*r.volume) : QString();
}

} // namespace

namespace TreeText {

const QString &rootPrefix()
{
    // Ten spaces indent every line of the tree. The other prefixes build on this one, so all of
    // them begin at the same column.
    static const QString p(10, u' ');
    return p;
}

const QString &level1Prefix()
{
    static const QString p = rootPrefix() + QStringLiteral("|--");
    return p;
}

const QString &level2Prefix()
{
    static const QString p = rootPrefix() + QStringLiteral("|  |--");
    return p;
}

const QString &level3Prefix()
{
    static const QString p = rootPrefix() + QStringLiteral("|  |  |--");
    return p;
}

const QString &spacer()
{
    static const QString p = rootPrefix() + QStringLiteral("|  |");
    return p;
}

QString volumeText(Currency volume)
{
    return volume.toString(Currency::Format::General, u',');
}

// Example: level1Prefix() is 13 characters, so code 42 and name ABC make a 19-character text,
// which is padded with 131 spaces to 150. A volume "12,5" is then inserted after the first 69
// characters, so it starts at column 70 and the line grows to 154. A text already longer than 150
// is neither padded nor cut, and one longer than 69 gets the volume inside it.
QString clientLine(const QString &prefix, qint64 code, const QString &name,
                   const QString &volume)
{
    QString text = prefix + QString::number(code) + u' ' + name;
    if (text.size() < LineWidth)
        text += QString(LineWidth - text.size(), u' ');
    return text.left(VolumeColumn - 1) + volume + text.mid(VolumeColumn - 1);
}

// Builds the root line, then walks three generations depth first. Each first-generation client is
// followed by his second-generation clients, and each of those by his own clients and a spacer.
// Every first-generation group also ends with a spacer, so a client with nobody below still gets
// his closing spacer.
QStringList buildLines(Database &db, qint64 code, const QString &name)
{
    QStringList lines;
    // Stays at its default value when the root code has no row in SprKlient.
    Currency rootVolume;
    {
        Statement root(db, kRootSql);
        root.bind(QStringLiteral("IDK0"), code);
        if (root.step())
            rootVolume = root.currency(2);  // a null sum reads as 0
    }
    lines << clientLine(rootPrefix(), code, name, volumeText(rootVolume));

    // Each generation is read whole before descending, so one statement serves all levels.
    Statement clients(db, kClientsSql);
    for (const Row &c1 : clientsOf(clients, code)) {
        const std::vector<Row> level2 = clientsOf(clients, c1.code);
        lines << clientLine(level1Prefix(), c1.code, c1.name, volumeOrZero(c1));
        for (const Row &c2 : level2) {
            const std::vector<Row> level3 = clientsOf(clients, c2.code);
            lines << clientLine(level2Prefix(), c2.code, c2.name, volumeOrEmpty(c2));
            for (const Row &c3 : level3)
                lines << clientLine(level3Prefix(), c3.code, c3.name, volumeOrEmpty(c3));
            lines << spacer();
        }
        lines << spacer();
    }
    return lines;
}

// Every line, the last one included, is followed by CR LF. Two lines become line1 CR LF line2 CR
// LF, and an empty list gives no bytes.
QByteArray fileBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += Cp1251::encode(line);
        out += "\r\n";
    }
    return out;
}

// Reverses fileBytes. Splitting "a\r\n\r\n" gives a, an empty string and a trailing empty string;
// dropping only that last one restores the line a and an empty line. Empty input gives an empty
// list.
QStringList linesFromBytes(const QByteArray &bytes)
{
    QStringList lines = Cp1251::decode(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the line end of the last line opens no new line
    return lines;
}

// The lines are returned as built. The text is the transfer file's content decoded again and
// joined with single LF, so the window shows what the file held. The file is removed after
// reading, and also after a failed write or open; every failure throws before built is returned.
Built CreateTreeView(Database &db, const QString &dataDir, qint64 code, const QString &name)
{
    Built built;
    built.lines = buildLines(db, code, name);

    const QString path = QDir(dataDir).filePath(QString::fromLatin1(TransferFileName));
    OutputGuard::refuse(path);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LirvenaError(QStringLiteral("Не удается создать файл «%1». %2")
                               .arg(QDir::toNativeSeparators(path), out.errorString()));
    const QByteArray bytes = fileBytes(built.lines);
    // A short write or a failed flush both count as a write error. The message is taken before the
    // file is closed, and the partial file is then deleted.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        QFile::remove(path);
        throw LirvenaError(QStringLiteral("Ошибка записи в файл «%1». %2")
                               .arg(QDir::toNativeSeparators(path), why));
    }
    out.close();

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        const QString why = in.errorString();
        QFile::remove(path);
        throw LirvenaError(QStringLiteral("Не удается открыть файл «%1». %2")
                               .arg(QDir::toNativeSeparators(path), why));
    }
    const QByteArray back = in.readAll();
    in.close();
    QFile::remove(path);
    built.text = linesFromBytes(back).join(u'\n');
    return built;
}

// QSaveFile writes to a temporary file, and only commit() replaces fileName, so a failed save
// leaves any earlier file as it was. Errors from the write itself surface as a failing commit.
void save(const QStringList &lines, const QString &fileName)
{
    OutputGuard::refuse(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw LirvenaError(QStringLiteral("Не удается создать файл «%1». %2")
                               .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    file.write(fileBytes(lines));
    if (!file.commit())
        throw LirvenaError(QStringLiteral("Ошибка записи в файл «%1». %2")
                               .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

// Example: "tree" becomes "tree.txt".
QString savedFileName(const QString &chosen)
{
    return chosen + QStringLiteral(".txt");
}

} // namespace TreeText
