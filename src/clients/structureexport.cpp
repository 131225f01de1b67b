/*
 * Turns a listing of the client structure into output. One path gives CSV text: a header row, then
 * one row per listing line, each row ended by CR LF. That text is saved through QSaveFile, so the
 * target is replaced only when the whole write commits. The other path gives a prepared report
 * that reads the same lines row by row through StructureSource. runDownlineCommand ties these
 * together for the command line: it checks the target, reads the books, picks one client's
 * downline or the roots, and writes the CSV.
 */
#include "structureexport.h"

#include "core/error.h"
#include "core/outputguard.h"
#include "report/report.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>

namespace {

// A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled:
// Ann "A" becomes "Ann ""A""".
QString csvText(QStringView text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text.toString();
    QString quoted = text.toString();
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The decimal point is fixed, so an amount never brings a comma that would split its CSV field.
QString plain(Currency v)
{
    return v.toString(Currency::Format::Plain4, u'.');
}

// The rows of a listing as the report reads them.
class StructureSource : public ReportDataSource
{
public:
    // The lines are copied but the structure is held by reference, so the structure must outlive
    // every report that holds this source.
    StructureSource(const ClientStructure &s, const std::vector<StructureLine> &lines)
        : m_s(s), m_lines(lines)
    {
    }
    int rowCount() const override { return int(m_lines.size()); }
    QStringList fieldNames() const override
    {
        return {QStringLiteral("Depth"),   QStringLiteral("IDKlient"),
                QStringLiteral("KlienteName"), QStringLiteral("Own"),
                QStringLiteral("Group"),   QStringLiteral("Children"),
                QStringLiteral("Downline"), QStringLiteral("Points")};
    }
    // Field numbers follow the order of fieldNames, and any other number gives an empty value.
    ReportValue value(int row, int field) const override
    {
        const StructureLine &l = m_lines[size_t(row)];
        const int v = l.node;
        switch (field) {
        case 0: return ReportValue::integer(l.depth);
        case 1: return ReportValue::integer(m_s.code(v));
        case 2: {
            // Two en spaces a generation: the printed tree without lines of its own.
            const int indent = std::min(l.depth, StructureExport::MaxIndent) * 2;
            // Depth past MaxIndent adds no more indent, so very deep chains stop shifting right.
            return ReportValue::text(QString(indent, QChar(0x2002)) + m_s.name(v).toString());
        }
        case 3: return ReportValue::decimal(m_s.own(v));
        case 4: return ReportValue::decimal(m_s.group(v));
        case 5: return ReportValue::integer(m_s.childCount(v));
        case 6: return ReportValue::integer(m_s.downline(v));
        case 7: return ReportValue::decimal(m_s.points(v));
        default: return {};
        }
    }

private:
    const ClientStructure &m_s;
    std::vector<StructureLine> m_lines;
};

} // namespace

namespace StructureExport {

// These names are also the CSV header row, so the header and the row layout in csv must stay in
// the same order; unlike the report, this order puts the code first and adds the consultant.
QStringList csvFields()
{
    return {QStringLiteral("IDKlient"), QStringLiteral("KlienteName"), QStringLiteral("Depth"),
            QStringLiteral("IDTopKlient"), QStringLiteral("Own"), QStringLiteral("Group"),
            QStringLiteral("Children"), QStringLiteral("Downline"), QStringLiteral("Points")};
}

QByteArray csv(const ClientStructure &s, const std::vector<StructureLine> &lines)
{
    QString text;
    // The 80 characters per row is only an estimate, used to spare reallocations.
    text.reserve(qsizetype(lines.size()) * 80 + 80);
    text += csvFields().join(u',');
    text += QLatin1String("\r\n");
    for (const StructureLine &l : lines) {
        const int v = l.node;
        text += QString::number(s.code(v));
        text += u',';
        text += csvText(s.name(v));
        text += u',';
        text += QString::number(l.depth);
        text += u',';
        text += QString::number(s.consultant(v));
        text += u',';
        text += plain(s.own(v));
        text += u',';
        text += plain(s.group(v));
        text += u',';
        text += QString::number(s.childCount(v));
        text += u',';
        text += QString::number(s.downline(v));
        text += u',';
        text += plain(s.points(v));
        text += QLatin1String("\r\n");
    }
    // toUtf8 writes the text as UTF-8 without a byte order mark.
    return text.toUtf8();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    OutputGuard::refuse(path);
    QSaveFile file(path);
    // A failed open, a short write or a failed commit throws with the native path and Qt's error
    // text; without a commit the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw LirvenaError(QStringLiteral("Не удалось записать файл %1: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
}

std::unique_ptr<Report> prepareReport(const QString &templateXml, const ClientStructure &s,
                                      const std::vector<StructureLine> &lines,
                                      const QString &title, const QString &firm)
{
    auto report = std::make_unique<Report>();
    // The variables and the data source are set after the template loads and before prepare.
    report->loadTemplate(templateXml, QString::fromLatin1(ReportName));
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(firm));
    report->setVariable(QStringLiteral("Title"), ReportValue::text(title));
    report->setDataSource(QStringLiteral("frxDBStructure"),
                          std::make_shared<StructureSource>(s, lines));
    report->prepare();
    return report;
}

} // namespace StructureExport

void runDownlineCommand(const QString &dbPath, std::optional<qint64> code, int maxDepth,
                        const QString &csvFile, QTextStream &out)
{
    // Refused before the books are read: nothing to do for a file that cannot be written.
    OutputGuard::refuse(csvFile);
    const auto s = ClientStructure::read(dbPath);
    std::vector<StructureLine> lines;
    // Without a code, the listing is every root at depth 0 and nothing below. With a code, an
    // unknown one throws before any file is written.
    if (code) {
        const int node = s->find(*code);
        if (node < 0)
            throw LirvenaError(QStringLiteral("клиент с кодом %1 не найден").arg(*code));
        lines = s->downlineLines(node, maxDepth);
    } else {
        lines = s->rootLines();
    }
    StructureExport::writeFile(csvFile, StructureExport::csv(*s, lines));
    // The count covers data rows only, not the header.
    out << "downline: " << lines.size() << " строк, " << csvFile << Qt::endl;
}
