/*
 * Reads the first worksheet of an .xlsx back for checks. read pulls the sheet, workbook,
 * shared-strings and styles parts out through the unzip tool, then parses them in a fixed order,
 * because readCells resolves each cell's shared-string index and style number against the tables
 * built by the earlier steps. Cells are kept by their reference, such as B4, with kind, text,
 * number format and boldness; row and rowCount give a row's texts and the highest row number seen.
 */
#pragma once
// Reads back an .xlsx the program wrote: unzips its sheet, shared strings and styles with
// the unzip tool and gives each cell its kind, value and number format, so tests check a
// book cell by cell as a spreadsheet would read it.
#include "support/testprocess.h"

#include <QHash>
#include <QStandardPaths>
#include <QXmlStreamReader>

struct XlsxCell {
    // Missing means the sheet has no c element for the reference; Empty means a c element with no
    // v child, such as a cell that carries only a style.
    enum class Kind { Missing, Empty, Number, Text };
    Kind kind = Kind::Missing;
    QString text;     // a text cell's string, a number's value as written
    QString format;   // the number format of its style; empty for the general one
    bool bold = false;
    double number() const { return text.toDouble(); }
};

class XlsxSheet
{
public:
    // Fails the running test (returns false) when unzip is missing or a part is unreadable.
    bool read(const QString &path)
    {
        // No unzip on the path makes read return false without parsing anything.
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        if (unzip.isEmpty())
            return false;
        // unzip -p writes the named archive member to standard output, so a member that is absent
        // comes back as empty bytes rather than as an error.
        const auto part = [&](const char *name) {
            return runProcess(unzip, {QStringLiteral("-p"), path, QLatin1String(name)}).out;
        };
        // Only the first sheet's cells are read; an empty result is the one case where read
        // reports failure after unzip was found.
        m_sheetXml = part("xl/worksheets/sheet1.xml");
        if (m_sheetXml.isEmpty())
            return false;
        readSheetNames(part("xl/workbook.xml"));
        readStrings(part("xl/sharedStrings.xml"));
        readStyles(part("xl/styles.xml"));
        // Must run last: each cell looks up m_strings, m_styleFormats and m_styleBold, which the
        // three calls above fill.
        readCells();
        return true;
    }

    // An unknown reference yields a default cell, with Kind::Missing and empty text.
    XlsxCell cell(const QString &ref) const { return m_cells.value(ref); }
    // The names on the sheets' tabs, as a spreadsheet shows them.
    QStringList sheetNames() const { return m_sheetNames; }
    QByteArray sheetXml() const { return m_sheetXml; }
    // The texts and values of a row, A on, up to its last written cell.
    QStringList row(int r) const
    {
        QStringList values;
        // Only columns A to Z are scanned. With A3 and C3 written and B3 absent, row(3) gives {A3,
        // "", C3}; blanks inside the row stay, and only trailing ones are dropped below.
        for (int c = 0; c < 26; ++c) {
            const QString ref = QChar(u'A' + c) + QString::number(r);
            values << m_cells.value(ref).text;
        }
        while (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        return values;
    }
    // The highest row number of any c element seen, 0 for a sheet with no cells.
    int rowCount() const { return m_lastRow; }

    // Excel's serial of a date (days from 30.12.1899).
    static QString serial(const QDate &d) { return QString::number(QDate(1899, 12, 30).daysTo(d)); }

private:
    // Tab names in workbook order, taken from each sheet element's name attribute.
    void readSheetNames(const QByteArray &xml)
    {
        QXmlStreamReader r(xml);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet"))
                m_sheetNames << r.attributes().value(QLatin1String("name")).toString();
        }
    }

    // All t pieces inside one si are joined, so a rich-text string split over several runs reads
    // as one; the list position equals the shared-string index that cells refer to.
    void readStrings(const QByteArray &xml)
    {
        QXmlStreamReader r(xml);
        QString current;
        bool inSi = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (r.isStartElement() && r.name() == QLatin1String("t") && inSi) {
                current += r.readElementText();
            } else if (r.isEndElement() && r.name() == QLatin1String("si")) {
                inSi = false;
                m_strings << current;
            }
        }
    }

    void readStyles(const QByteArray &xml)
    {
        // Built-in format ids that a workbook may use without declaring them; numFmt entries in
        // the styles part add to or override these, and any other id maps to an empty, general
        // format.
        QHash<int, QString> codes{{0, QString()}, {1, QStringLiteral("0")},
                                  {2, QStringLiteral("0.00")}, {14, QStringLiteral("mm-dd-yy")}};
        // One flag per font element in order, so a style's fontId indexes it directly.
        QList<bool> boldFonts;
        QXmlStreamReader r(xml);
        bool inXfs = false;
        bool inFont = false;
        while (!r.atEnd()) {
            r.readNext();
            const auto a = r.attributes();
            if (r.isStartElement() && r.name() == QLatin1String("numFmt")) {
                codes.insert(a.value("numFmtId").toInt(), a.value("formatCode").toString());
            } else if (r.isStartElement() && r.name() == QLatin1String("font")) {
                inFont = true;
                boldFonts << false;
            } else if (r.isEndElement() && r.name() == QLatin1String("font")) {
                inFont = false;
            } else if (r.isStartElement() && r.name() == QLatin1String("b") && inFont) {
                // A b element inside the current font marks the font appended just before as bold.
                boldFonts.last() = true;
            } else if (r.isStartElement() && r.name() == QLatin1String("cellXfs")) {
                inXfs = true;
            } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
                inXfs = false;
            } else if (r.isStartElement() && r.name() == QLatin1String("xf") && inXfs) {
                // An id with no known code gives an empty string, and an out-of-range fontId gives
                // false.
                m_styleFormats << codes.value(a.value("numFmtId").toInt());
                m_styleBold << boldFonts.value(a.value("fontId").toInt());
            }
        }
    }

    void readCells()
    {
        QXmlStreamReader r(m_sheetXml);
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement() || r.name() != QLatin1String("c"))
                continue;
            const auto a = r.attributes();
            const QString ref = a.value("r").toString();
            const QString type = a.value("t").toString();
            // A cell with no s attribute reads as 0 and takes style 0.
            const int style = a.value("s").toInt();
            XlsxCell cell;
            cell.format = m_styleFormats.value(style);
            cell.bold = m_styleBold.value(style);
            QString v;
            bool hasValue = false;
            // Reads on to the end of this c, so a formula child does not end the cell early and
            // only the v text is kept.
            while (!(r.isEndElement() && r.name() == QLatin1String("c")) && !r.atEnd()) {
                r.readNext();
                if (r.isStartElement() && r.name() == QLatin1String("v")) {
                    v = r.readElementText();
                    hasValue = true;
                }
            }
            if (!hasValue)
                cell.kind = XlsxCell::Kind::Empty;
            else if (type == QLatin1String("s")) {
                cell.kind = XlsxCell::Kind::Text;
                cell.text = m_strings.value(v.toInt());
            } else if (type.isEmpty() || type == QLatin1String("n")) {
                cell.kind = XlsxCell::Kind::Number;
                cell.text = v;
            } else {
                cell.kind = XlsxCell::Kind::Text; // an inline or formula string
                cell.text = v;
            }
            m_cells.insert(ref, cell);
            // Skips the column letters to reach the row digits: for "AB12" the index stops at 2
            // and the row read is 12.
            int digits = 0;
            while (digits < ref.size() && !ref.at(digits).isDigit())
                ++digits;
            m_lastRow = qMax(m_lastRow, ref.mid(digits).toInt());
        }
    }

    QByteArray m_sheetXml;
    QStringList m_strings;
    QStringList m_sheetNames;
    QStringList m_styleFormats;
    QList<bool> m_styleBold;
    QHash<QString, XlsxCell> m_cells;
    int m_lastRow = 0;
};
