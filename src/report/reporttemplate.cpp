/*
 * Turns report template XML into a ReportTemplate, reporting each problem by throwing
 * TemplateError with a line and column. TemplateReader pulls tokens through next(), which records
 * in m_tokenStart where each token begins, so element-level errors point at the opening tag rather
 * than at where the reader stopped. readReport hands variables, datasets, styles and the single
 * page to their readers. The page yields bands and objects whose TextStyle is layered from page,
 * band, named style and own attributes. Names are checked against what has already been read, so
 * <variables>, <datasets> and <styles> must come before <page> to be usable there.
 */
#include "reporttemplate.h"

#include <QPageSize>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>

// The line, column and detail are also kept apart from the formatted message.
TemplateError::TemplateError(const QString &templateName, int line, int column,
                             const QString &detail)
    : LirvenaError(QStringLiteral("Ошибка в шаблоне отчета «%1», строка %2, столбец %3: %4")
                       .arg(templateName).arg(line).arg(column).arg(detail))
    , m_line(line)
    , m_column(column)
    , m_detail(detail)
{
}

// Maps an offset into the decoded text back to a source position. Example: rawText a&amp;b with
// offset 2 steps one column for a and five for the entity, landing on b at textPos.column + 6.
SourcePos ReportObject::positionOf(int offset) const
{
    // Walk the text as written alongside the text as read, so that entities, character
    // references and CDATA markers do not shift the column.
    SourcePos p = textPos;
    int decoded = 0;
    int i = 0;
    const int n = int(rawText.size());
    bool inCdata = false;
    auto step = [&](int count) {
        for (int k = 0; k < count && i < n; ++k, ++i) {
            if (rawText.at(i) == u'\n') {
                ++p.line;
                p.column = 1;
            } else {
                ++p.column;
            }
        }
    };
    // Stops once offset characters have been decoded or the raw text runs out; with empty rawText
    // the result is textPos itself.
    while (i < n && decoded < offset) {
        // CDATA markers move the column but decode to nothing, so decoded is not advanced for
        // them.
        if (!inCdata && rawText.mid(i, 9) == QLatin1String("<![CDATA[")) {
            step(9);
            inCdata = true;
            continue;
        }
        if (inCdata && rawText.mid(i, 3) == QLatin1String("]]>")) {
            step(3);
            inCdata = false;
            continue;
        }
        if (!inCdata && rawText.mid(i, 4) == QLatin1String("<!--")) {
            const int end = int(rawText.indexOf(QLatin1String("-->"), i));
            // An unterminated comment swallows the rest of the text; a closed one is skipped up to
            // and including -->.
            step(end < 0 ? n - i : end + 3 - i);
            continue;
        }
        if (!inCdata && rawText.at(i) == u'&') {
            const int end = int(rawText.indexOf(u';', i));
            // A character or entity reference up to its semicolon counts as one decoded character;
            // a lone & with no semicolon counts as itself.
            step(end < 0 ? 1 : end + 1 - i);
        } else if (rawText.mid(i, 2) == QLatin1String("\r\n")) {
            // A CRLF pair counts as one decoded character, matching XML's line-ending
            // normalisation.
            step(2);
        } else {
            step(1);
        }
        ++decoded;
    }
    return p;
}

// Page size less margins, in millimetres: A4 with 10 mm margins gives 190 by 277.
QSizeF ReportTemplate::printableSize() const
{
    return {pageSize.width() - margins.left() - margins.right(),
            pageSize.height() - margins.top() - margins.bottom()};
}

// Returns the first band of the type, or null when there is none; with several data bands only the
// first is found.
const ReportBand *ReportTemplate::band(ReportBand::Type type) const
{
    for (const auto &b : bands) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

namespace {

// Names reserved for built-in variables; a declared variable may not take one.
const QStringList kBuiltins = {QStringLiteral("Line"), QStringLiteral("Page"),
                               QStringLiteral("Date"), QStringLiteral("Time")};

// Attributes read by applyStyle, allowed on <style>, <page>, <band> and <text>.
const QStringList kStyleAttributes = {
    QStringLiteral("font"), QStringLiteral("size"), QStringLiteral("bold"),
    QStringLiteral("italic"), QStringLiteral("underline"), QStringLiteral("color"),
    QStringLiteral("align"), QStringLiteral("valign"), QStringLiteral("frame"),
    QStringLiteral("frameWidth"), QStringLiteral("frameColor"), QStringLiteral("fill"),
    QStringLiteral("wrap"), QStringLiteral("format"), QStringLiteral("decimal")};

// Single-use reader over one XML string; read() builds the template while the members below carry
// parse state between the helper calls.
class TemplateReader
{
public:
    TemplateReader(const QString &xml, const QString &name) : m_xml(xml), m_name(name)
    {
        // m_lineStarts[k] is the offset where line k + 1 begins, which posAt searches.
        m_lineStarts.push_back(0);
        for (qint64 i = 0; i < xml.size(); ++i) {
            if (xml.at(i) == u'\n')
                m_lineStarts.push_back(i + 1);
        }
    }

    std::unique_ptr<ReportTemplate> read()
    {
        m_tmpl = std::make_unique<ReportTemplate>();
        m_tmpl->name = m_name;
        // Skips the prolog, comments and whitespace up to the first element; running out of input
        // first is an error.
        while (next() != QXmlStreamReader::StartElement) {
            if (m_reader.atEnd())
                fail(QStringLiteral("нет элемента <report>"));
        }
        if (m_reader.name() != QLatin1String("report"))
            failAtElement(QStringLiteral("ожидается элемент <report>, а не <%1>")
                              .arg(m_reader.name()));
        readReport();
        // After </report> anything but another element may follow, such as comments or whitespace.
        while (!m_reader.atEnd()) {
            if (next() == QXmlStreamReader::StartElement)
                failAtElement(QStringLiteral("лишний элемент <%1> после </report>")
                                  .arg(m_reader.name()));
        }
        // Reports any reader error left once the document has been consumed.
        checkXmlError();
        return std::move(m_tmpl);
    }

private:
    SourcePos posAt(qint64 offset) const
    {
        const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
        const int line = int(it - m_lineStarts.begin());
        return {line, int(offset - m_lineStarts[line - 1]) + 1};
    }

    // Reads the next token and notes where it starts. The reader looks one character past
    // a run of text, so a text token ends one before the reported offset.
    QXmlStreamReader::TokenType next()
    {
        const auto type = m_reader.readNext();
        const qint64 offset = m_reader.characterOffset();
        // An Invalid token means a reader error, which checkXmlError turns into an exception at
        // once.
        if (type == QXmlStreamReader::Invalid)
            checkXmlError();
        if (type == QXmlStreamReader::StartElement) {
            // characterOffset lies past the whole start tag, so the tag begins at the last <
            // before it.
            m_tokenStart = posAt(m_xml.lastIndexOf(u'<', offset - 1));
        } else {
            // Other tokens begin where the previous one ended.
            qint64 start = m_lastEnd;
            if (type == QXmlStreamReader::Characters) {
                // Leading whitespace of text is skipped so an error about stray text points at its
                // first visible character.
                while (start < m_xml.size() && m_xml.at(start).isSpace())
                    ++start;
            }
            m_tokenStart = posAt(start);
        }
        m_lastEnd = type == QXmlStreamReader::Characters ? offset - 1 : offset;
        return type;
    }

    void checkXmlError()
    {
        // Well-formedness errors carry the reader's own message, a premature end gets a fixed
        // message instead; both use the reader's current position.
        if (m_reader.hasError()
            && m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            throw TemplateError(m_name, int(m_reader.lineNumber()),
                                int(m_reader.columnNumber()), m_reader.errorString());
        }
        if (m_reader.hasError())
            throw TemplateError(m_name, int(m_reader.lineNumber()),
                                int(m_reader.columnNumber()),
                                QStringLiteral("документ оборван"));
    }

    [[noreturn]] void fail(const QString &detail)
    {
        // Uses the reader's current position, which lies after the token just read.
        throw TemplateError(m_name, int(m_reader.lineNumber()), int(m_reader.columnNumber()),
                            detail);
    }
    [[noreturn]] void failAtElement(const QString &detail)
    {
        // Points at the start of the current token, normally the element's opening <.
        throw TemplateError(m_name, m_tokenStart.line, m_tokenStart.column, detail);
    }
    [[noreturn]] void failAt(SourcePos pos, const QString &detail)
    {
        throw TemplateError(m_name, pos.line, pos.column, detail);
    }

    void checkAttributes(const QStringList &allowed)
    {
        // Checks the element's real attributes, never a style override; names are compared
        // case-sensitively and the first unlisted one fails.
        for (const auto &a : m_reader.attributes()) {
            if (!allowed.contains(a.name().toString()))
                failAtElement(QStringLiteral("неизвестный атрибут «%1» у <%2>")
                                  .arg(a.name(), m_reader.name()));
        }
    }

    // While a named style is laid over, its saved attributes stand for the element's own.
    QXmlStreamAttributes attrs() const
    {
        // m_override is set only for the span of applyNamedStyle's applyStyle call.
        return m_override ? *m_override : m_reader.attributes();
    }
    QString attr(const QString &name) const { return attrs().value(name).toString(); }
    bool has(const QString &name) const { return attrs().hasAttribute(name); }

    double number(const QString &name, double fallback, double min = -1e6, double max = 1e6)
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const double v = attr(name).trimmed().toDouble(&ok);
        if (!ok || v < min || v > max)
            failAtElement(QStringLiteral("неверное число в атрибуте «%1»: «%2»")
                              .arg(name, attr(name)));
        return v;
    }

    double required(const QString &name, double min = -1e6, double max = 1e6)
    {
        if (!has(name))
            failAtElement(QStringLiteral("у <%1> нет атрибута «%2»").arg(m_reader.name(), name));
        // Presence is already checked, so the fallback 0 is never used.
        return number(name, 0, min, max);
    }

    // Matching is case-insensitive after trimming: TRUE, 1 and yes all give true; any other value
    // fails.
    bool boolean(const QString &name, bool fallback)
    {
        if (!has(name))
            return fallback;
        const QString v = attr(name).trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no"))
            return false;
        failAtElement(QStringLiteral("атрибут «%1» должен быть true или false").arg(name));
    }

    // none yields an invalid QColor, meaning no colour rather than an error.
    QColor color(const QString &name, const QColor &fallback)
    {
        if (!has(name))
            return fallback;
        const QString v = attr(name).trimmed();
        if (v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            return QColor();
        static const QRegularExpression rgb(
            QStringLiteral("^(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})$"));
        const auto m = rgb.match(v);
        // Decimal triples such as 255, 128, 0 are tried first; anything else, including a triple
        // with a component over 255, goes to QColor::fromString, and an invalid result fails.
        if (m.hasMatch()) {
            const int r = m.captured(1).toInt(), g = m.captured(2).toInt(),
                      b = m.captured(3).toInt();
            if (r <= 255 && g <= 255 && b <= 255)
                return QColor(r, g, b);
        }
        const QColor c = QColor::fromString(v);
        if (!c.isValid())
            failAtElement(QStringLiteral("неизвестный цвет «%1»").arg(v));
        return c;
    }

    // The range check is done on the double, then the cast truncates toward zero: 2.7 becomes 2.
    int integer(const QString &name, int fallback, int min, int max)
    {
        return int(number(name, fallback, min, max));
    }

    // Always reads the name attribute; the value must be non-empty, made of word characters and
    // not start with a digit, so 2a and a-b are rejected.
    QString identifier(const QString &what)
    {
        const QString v = attr(QStringLiteral("name")).trimmed();
        static const QRegularExpression re(QStringLiteral("^[\\w]+$"));
        if (v.isEmpty() || !re.match(v).hasMatch() || v.at(0).isDigit())
            failAtElement(QStringLiteral("неверное имя %1: «%2»").arg(what, v));
        return v;
    }

    // Only attributes present change s; absent ones keep the inherited value, which is what makes
    // the page, band, style and element layering work.
    void applyStyle(TextStyle &s)
    {
        if (has(QStringLiteral("font")))
            s.fontFamily = attr(QStringLiteral("font")).trimmed();
        s.fontSize = number(QStringLiteral("size"), s.fontSize, 1, 200);
        s.bold = boolean(QStringLiteral("bold"), s.bold);
        s.italic = boolean(QStringLiteral("italic"), s.italic);
        s.underline = boolean(QStringLiteral("underline"), s.underline);
        s.color = color(QStringLiteral("color"), s.color);
        if (has(QStringLiteral("align"))) {
            const QString a = attr(QStringLiteral("align")).trimmed();
            if (a == QLatin1String("left"))
                s.hAlign = Qt::AlignLeft;
            else if (a == QLatin1String("center"))
                s.hAlign = Qt::AlignHCenter;
            else if (a == QLatin1String("right"))
                s.hAlign = Qt::AlignRight;
            else
                failAtElement(QStringLiteral("align: left, center или right, а не «%1»").arg(a));
        }
        if (has(QStringLiteral("valign"))) {
            const QString a = attr(QStringLiteral("valign")).trimmed();
            if (a == QLatin1String("top"))
                s.vAlign = Qt::AlignTop;
            else if (a == QLatin1String("center"))
                s.vAlign = Qt::AlignVCenter;
            else if (a == QLatin1String("bottom"))
                s.vAlign = Qt::AlignBottom;
            else
                failAtElement(
                    QStringLiteral("valign: top, center или bottom, а не «%1»").arg(a));
        }
        if (has(QStringLiteral("frame"))) {
            quint8 sides = 0;
            // Words split on whitespace or commas apply left to right, and none clears what came
            // before: left none top gives only Top. An empty value sets no sides.
            const auto words = attr(QStringLiteral("frame"))
                                   .split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                          Qt::SkipEmptyParts);
            for (const auto &w : words) {
                if (w == QLatin1String("all"))
                    sides |= TextStyle::All;
                else if (w == QLatin1String("none"))
                    sides = 0;
                else if (w == QLatin1String("left"))
                    sides |= TextStyle::Left;
                else if (w == QLatin1String("top"))
                    sides |= TextStyle::Top;
                else if (w == QLatin1String("right"))
                    sides |= TextStyle::Right;
                else if (w == QLatin1String("bottom"))
                    sides |= TextStyle::Bottom;
                else
                    failAtElement(QStringLiteral("неизвестная сторона рамки «%1»").arg(w));
            }
            s.frameSides = sides;
        }
        s.frameWidth = number(QStringLiteral("frameWidth"), s.frameWidth, 0, 10);
        s.frameColor = color(QStringLiteral("frameColor"), s.frameColor);
        s.fill = color(QStringLiteral("fill"), s.fill);
        s.wordWrap = boolean(QStringLiteral("wrap"), s.wordWrap);
        // format is stored untrimmed and checked later, when readText parses it.
        if (has(QStringLiteral("format")))
            s.format = attr(QStringLiteral("format"));
        if (has(QStringLiteral("decimal"))) {
            // Taken untrimmed, so exactly one character is required and a padded value fails.
            const QString d = attr(QStringLiteral("decimal"));
            if (d.size() != 1)
                failAtElement(QStringLiteral("разделитель дробной части - один символ"));
            s.decimalSeparator = d.at(0);
        }
    }

    // Skips an element's content; only whitespace and comments may stand inside.
    void expectEmpty()
    {
        for (;;) {
            const auto t = next();
            if (t == QXmlStreamReader::EndElement)
                return;
            if (t == QXmlStreamReader::StartElement)
                failAtElement(QStringLiteral("лишний элемент <%1>").arg(m_reader.name()));
            if (t == QXmlStreamReader::Characters && !m_reader.isWhitespace())
                failAtElement(QStringLiteral("лишний текст «%1»")
                                  .arg(m_reader.text().toString().trimmed()));
            if (m_reader.atEnd())
                checkXmlError();
        }
    }

    void readReport()
    {
        // Only name and preview are allowed; preview must be exactly maximized or normal.
        checkAttributes({QStringLiteral("name"), QStringLiteral("preview")});
        if (has(QStringLiteral("preview"))) {
            const QString p = attr(QStringLiteral("preview"));
            if (p != QLatin1String("maximized") && p != QLatin1String("normal"))
                failAtElement(QStringLiteral("preview: maximized или normal"));
            m_tmpl->previewMaximized = p == QLatin1String("maximized");
        }
        bool seenPage = false;
        forEachChild([&](const QString &tag) {
            if (tag == QLatin1String("variables")) {
                checkAttributes({});
                readNames(QStringLiteral("variable"), m_tmpl->variables);
            } else if (tag == QLatin1String("datasets")) {
                checkAttributes({});
                readNames(QStringLiteral("dataset"), m_tmpl->datasets);
            } else if (tag == QLatin1String("styles")) {
                checkAttributes({});
                readStyles();
            } else if (tag == QLatin1String("page")) {
                // A second <page> fails at its own tag.
                if (seenPage)
                    failAtElement(QStringLiteral("в шаблоне может быть только одна страница"));
                seenPage = true;
                readPage();
            } else {
                failAtElement(QStringLiteral("неизвестный элемент <%1>").arg(tag));
            }
        });
        // Reported at the reader's position, which is by then past </report>.
        if (!seenPage)
            fail(QStringLiteral("в шаблоне нет элемента <page>"));
    }

    // Calls fn with each child element's tag. fn must read its element through the matching end
    // tag, or that end tag would end this loop early. Whitespace, comments and other non-text
    // tokens between children pass; visible text fails.
    void forEachChild(const std::function<void(const QString &)> &fn)
    {
        for (;;) {
            const auto t = next();
            if (t == QXmlStreamReader::EndElement || m_reader.atEnd()) {
                checkXmlError();
                return;
            }
            if (t == QXmlStreamReader::Characters && !m_reader.isWhitespace())
                failAtElement(QStringLiteral("лишний текст «%1»")
                                  .arg(m_reader.text().toString().trimmed()));
            if (t == QXmlStreamReader::StartElement)
                fn(m_reader.name().toString());
        }
    }

    // Each child must be the given tag with only a name attribute and no content. Names are
    // case-sensitive; duplicates and, for variables, built-in names fail.
    void readNames(const QString &tag, QStringList &into)
    {
        forEachChild([&](const QString &child) {
            if (child != tag)
                failAtElement(QStringLiteral("ожидается <%1>, а не <%2>").arg(tag, child));
            checkAttributes({QStringLiteral("name")});
            const QString n = identifier(tag == QLatin1String("variable")
                                             ? QStringLiteral("переменной")
                                             : QStringLiteral("набора данных"));
            if (tag == QLatin1String("variable") && kBuiltins.contains(n))
                failAtElement(QStringLiteral("имя «%1» занято встроенной переменной").arg(n));
            if (into.contains(n))
                failAtElement(QStringLiteral("имя «%1» объявлено дважды").arg(n));
            into.append(n);
            expectEmpty();
        });
    }

    // Style values are not checked here. A bad value surfaces when a <text> uses the style and is
    // reported at that element; a style never used is never checked, nor is its base.
    void readStyles()
    {
        forEachChild([&](const QString &child) {
            if (child != QLatin1String("style"))
                failAtElement(QStringLiteral("ожидается <style>, а не <%1>").arg(child));
            checkAttributes(kStyleAttributes + QStringList{QStringLiteral("name"),
                                                           QStringLiteral("base")});
            const QString n = identifier(QStringLiteral("стиля"));
            if (m_styles.contains(n))
                failAtElement(QStringLiteral("стиль «%1» объявлен дважды").arg(n));
            // A style holds only what it sets; it is laid over the defaults at use.
            m_styles.insert(n, m_reader.attributes());
            expectEmpty();
        });
    }

    // Page defaults, then the band's, then a named style, then the element's own attributes.
    TextStyle styleFor(const QXmlStreamAttributes &own, const TextStyle &inherited)
    {
        TextStyle s = inherited;
        const QString styleName = own.value(QStringLiteral("style")).toString();
        // An empty or absent style attribute applies no named style.
        if (!styleName.isEmpty()) {
            if (!m_styles.contains(styleName))
                failAtElement(QStringLiteral("неизвестный стиль «%1»").arg(styleName));
            applyNamedStyle(s, styleName, 0);
        }
        applyStyle(s);
        return s;
    }

    void applyNamedStyle(TextStyle &s, const QString &name, int depth)
    {
        // Depth counts bases followed from the first style, so a chain of ten styles fails here
        // even without a cycle.
        if (depth > 8)
            failAtElement(QStringLiteral("стили ссылаются друг на друга по кругу"));
        // saved is a local copy, and m_override points at it only until applyStyle returns.
        const QXmlStreamAttributes saved = m_styles.value(name);
        const QString base = saved.value(QStringLiteral("base")).toString();
        if (!base.isEmpty()) {
            if (!m_styles.contains(base))
                failAtElement(QStringLiteral("неизвестный стиль «%1»").arg(base));
            // The base is applied first so the deriving style's own settings win over it.
            applyNamedStyle(s, base, depth + 1);
        }
        // applyStyle reads the current element's attributes, so read them from the style.
        m_override = &saved;
        applyStyle(s);
        m_override = nullptr;
    }

    void readPage()
    {
        // On <page>, size is also a style attribute and applyStyle reads it as the font size; the
        // sheet comes from paper, width and height.
        checkAttributes(kStyleAttributes
                        + QStringList{QStringLiteral("size"), QStringLiteral("width"),
                                      QStringLiteral("height"), QStringLiteral("orientation"),
                                      QStringLiteral("left"), QStringLiteral("right"),
                                      QStringLiteral("top"), QStringLiteral("bottom"),
                                      QStringLiteral("paper")});
        // Defaults to A4 portrait in millimetres.
        QSizeF size(210, 297);
        if (has(QStringLiteral("paper"))) {
            const QString p = attr(QStringLiteral("paper")).trimmed();
            QPageSize::PageSizeId id = QPageSize::A4;
            if (p == QLatin1String("A3"))
                id = QPageSize::A3;
            else if (p == QLatin1String("A5"))
                id = QPageSize::A5;
            else if (p == QLatin1String("Letter"))
                id = QPageSize::Letter;
            else if (p != QLatin1String("A4"))
                failAtElement(QStringLiteral("неизвестный формат бумаги «%1»").arg(p));
            // QPageSize gives the standard sizes in millimetres, portrait.
            size = QPageSize::size(id, QPageSize::Millimeter);
        }
        // Explicit width and height override the paper size, each from 20 to 2000.
        size.setWidth(number(QStringLiteral("width"), size.width(), 20, 2000));
        size.setHeight(number(QStringLiteral("height"), size.height(), 20, 2000));
        // Orientation is compared untrimmed; only portrait, landscape or no value is accepted.
        const QString orientation = attr(QStringLiteral("orientation"));
        if (!orientation.isEmpty() && orientation != QLatin1String("portrait")
            && orientation != QLatin1String("landscape"))
            failAtElement(QStringLiteral("orientation: portrait или landscape"));
        m_tmpl->landscape = orientation == QLatin1String("landscape");
        // Orientation wins over the given dimensions: landscape A4 turns 210 by 297 into 297 by
        // 210, and width 300 height 200 without orientation becomes 200 by 300.
        if (m_tmpl->landscape != (size.width() > size.height()))
            size.transpose();
        m_tmpl->pageSize = size;
        // Margins default to 10 each, in left, top, right, bottom order.
        m_tmpl->margins = QMarginsF(number(QStringLiteral("left"), 10, 0, 500),
                                    number(QStringLiteral("top"), 10, 0, 500),
                                    number(QStringLiteral("right"), 10, 0, 500),
                                    number(QStringLiteral("bottom"), 10, 0, 500));
        const QSizeF printable = m_tmpl->printableSize();
        // Each printable side must keep at least 10: width 210 with left and right of 100 leaves
        // 10 and passes, 101 fails.
        if (printable.width() < 10 || printable.height() < 10)
            failAtElement(QStringLiteral("поля не оставляют места на странице"));
        TextStyle pageStyle;
        // The page's own style attributes over the defaults become the base for every band and
        // page object.
        applyStyle(pageStyle);
        m_pageStyle = pageStyle;

        // Children are bands or objects placed straight on the page, whose y is bounded by the
        // printable height.
        forEachChild([&](const QString &tag) {
            if (tag == QLatin1String("band"))
                readBand();
            else
                m_tmpl->pageObjects.push_back(readObject(tag, m_pageStyle, printable.height()));
        });
    }

    void readBand()
    {
        // A band takes style attributes but no named style.
        checkAttributes(kStyleAttributes + QStringList{QStringLiteral("type"),
                                                       QStringLiteral("height"),
                                                       QStringLiteral("dataset")});
        ReportBand band;
        band.pos = m_tokenStart;
        const QString type = attr(QStringLiteral("type"));
        static const struct { const char *name; ReportBand::Type type; } types[] = {
            {"title", ReportBand::Type::Title}, {"pageHeader", ReportBand::Type::PageHeader},
            {"data", ReportBand::Type::Data}, {"summary", ReportBand::Type::Summary},
            {"pageFooter", ReportBand::Type::PageFooter}};
        bool known = false;
        // An unknown or absent type fails, listing the accepted names.
        for (const auto &t : types) {
            if (type == QLatin1String(t.name)) {
                band.type = t.type;
                known = true;
            }
        }
        if (!known)
            failAtElement(QStringLiteral("неизвестный тип бэнда «%1» (title, pageHeader, data, "
                                         "summary, pageFooter)").arg(type));
        // Only data bands may repeat; the check looks at bands already read.
        if (band.type != ReportBand::Type::Data) {
            for (const auto &other : m_tmpl->bands) {
                if (other.type == band.type)
                    failAtElement(QStringLiteral("бэнд «%1» может быть только один").arg(type));
            }
        }
        // Height is required, from 0 to the printable height.
        band.height = required(QStringLiteral("height"), 0, m_tmpl->printableSize().height());
        if (band.type == ReportBand::Type::Data) {
            band.dataset = attr(QStringLiteral("dataset")).trimmed();
            if (band.dataset.isEmpty())
                failAtElement(QStringLiteral("у бэнда данных нет атрибута «dataset»"));
            // A data band's dataset must already be declared under <datasets>; other bands may not
            // name one.
            if (!m_tmpl->datasets.contains(band.dataset))
                failAtElement(QStringLiteral("неизвестный набор данных «%1»").arg(band.dataset));
        } else if (has(QStringLiteral("dataset"))) {
            failAtElement(QStringLiteral("набор данных задается только бэнду данных"));
        }
        // Band style: page style with the band's own attributes over it.
        TextStyle bandStyle = m_pageStyle;
        applyStyle(bandStyle);
        forEachChild([&](const QString &tag) {
            // Objects in the band take their y bounds from the band height.
            band.objects.push_back(readObject(tag, bandStyle, band.height));
        });
        m_tmpl->bands.push_back(std::move(band));
    }

    void readGeometry(ReportObject &o, double containerHeight)
    {
        // x and w are bounded by the page width, y by the container height and h by 2000, either
        // sign; text and charts then reject non-positive sizes while lines keep them. Missing
        // values are 0.
        const double maxW = m_tmpl->pageSize.width();
        o.rect = QRectF(number(QStringLiteral("x"), 0, -maxW, maxW),
                        number(QStringLiteral("y"), 0, -containerHeight, containerHeight),
                        number(QStringLiteral("w"), 0, -maxW, maxW),
                        number(QStringLiteral("h"), 0, -2000, 2000));
        o.visible = boolean(QStringLiteral("visible"), true);
        o.locked = boolean(QStringLiteral("locked"), false);
    }

    ReportObject readObject(const QString &tag, const TextStyle &inherited,
                            double containerHeight)
    {
        ReportObject o;
        // pos keeps the opening tag for errors reported after the element is consumed, as readText
        // does for the format.
        o.pos = m_tokenStart;
        const QStringList geometry = {QStringLiteral("x"), QStringLiteral("y"),
                                      QStringLiteral("w"), QStringLiteral("h"),
                                      QStringLiteral("visible"), QStringLiteral("locked"),
                                      QStringLiteral("style")};
        if (tag == QLatin1String("text")) {
            checkAttributes(kStyleAttributes + geometry);
            o.kind = ReportObject::Kind::Text;
            readGeometry(o, containerHeight);
            if (o.rect.width() <= 0 || o.rect.height() <= 0)
                failAtElement(QStringLiteral("у текста должны быть ширина и высота"));
            // The style is resolved before readText, which parses the display format from it.
            o.style = styleFor(m_reader.attributes(), inherited);
            readText(o);
        } else if (tag == QLatin1String("line")) {
            checkAttributes(geometry + QStringList{QStringLiteral("color"),
                                                   QStringLiteral("width")});
            o.kind = ReportObject::Kind::Line;
            readGeometry(o, containerHeight);
            // Lines take no inherited style: colour defaults to black and the stroke width, 0.26
            // by default, is kept in frameWidth.
            o.style.color = color(QStringLiteral("color"), Qt::black);
            o.style.frameWidth = number(QStringLiteral("width"), 0.26, 0, 10);
            expectEmpty();
        } else if (tag == QLatin1String("chart")) {
            readChart(o, containerHeight, geometry);
        } else {
            failAtElement(QStringLiteral("неизвестный элемент <%1>").arg(tag));
        }
        return o;
    }

    void readChart(ReportObject &o, double containerHeight, const QStringList &geometry)
    {
        // Charts take no style attributes; the title carries its own font settings.
        checkAttributes(geometry + QStringList{
            QStringLiteral("dataset"), QStringLiteral("label"), QStringLiteral("value"),
            QStringLiteral("title"), QStringLiteral("titleFont"), QStringLiteral("titleSize"),
            QStringLiteral("titleBold"), QStringLiteral("titleColor"),
            QStringLiteral("titleAlign"), QStringLiteral("color"), QStringLiteral("colorEach"),
            QStringLiteral("gradient"), QStringLiteral("view3d"), QStringLiteral("elevation"),
            QStringLiteral("rotation"), QStringLiteral("labelAngle"),
            QStringLiteral("legendRows"), QStringLiteral("legend"),
            QStringLiteral("background")});
        o.kind = ReportObject::Kind::Chart;
        readGeometry(o, containerHeight);
        if (o.rect.width() <= 0 || o.rect.height() <= 0)
            failAtElement(QStringLiteral("у диаграммы должны быть ширина и высота"));
        auto c = std::make_shared<ChartSpec>();
        c->dataset = attr(QStringLiteral("dataset")).trimmed();
        // An empty dataset never matches, since declared names are non-empty.
        if (!m_tmpl->datasets.contains(c->dataset))
            failAtElement(QStringLiteral("неизвестный набор данных «%1»").arg(c->dataset));
        c->labelField = attr(QStringLiteral("label")).trimmed();
        c->valueField = attr(QStringLiteral("value")).trimmed();
        if (c->labelField.isEmpty() || c->valueField.isEmpty())
            failAtElement(QStringLiteral("диаграмме нужны атрибуты «label» и «value»"));
        c->title = attr(QStringLiteral("title"));
        // The title font falls back to the page font and is used untrimmed when given.
        c->titleStyle.fontFamily = has(QStringLiteral("titleFont"))
                                       ? attr(QStringLiteral("titleFont"))
                                       : m_pageStyle.fontFamily;
        c->titleStyle.fontSize = number(QStringLiteral("titleSize"), 12, 1, 200);
        c->titleStyle.bold = boolean(QStringLiteral("titleBold"), true);
        c->titleStyle.color = color(QStringLiteral("titleColor"), QColor(128, 0, 0));
        const QString align = attr(QStringLiteral("titleAlign"));
        // An unknown or missing titleAlign falls to left without an error.
        c->titleStyle.hAlign = align == QLatin1String("center") ? Qt::AlignHCenter
                               : align == QLatin1String("right") ? Qt::AlignRight
                                                                  : Qt::AlignLeft;
        c->barColor = color(QStringLiteral("color"), c->barColor);
        c->colorEach = boolean(QStringLiteral("colorEach"), false);
        c->gradient = boolean(QStringLiteral("gradient"), true);
        c->view3d = boolean(QStringLiteral("view3d"), false);
        // Integer settings are range-checked then truncated: elevation and rotation 0 to 360,
        // labelAngle -90 to 90, legendRows 0 to 1000.
        c->elevation = integer(QStringLiteral("elevation"), 345, 0, 360);
        c->rotation = integer(QStringLiteral("rotation"), 0, 0, 360);
        c->labelAngle = integer(QStringLiteral("labelAngle"), 90, -90, 90);
        c->legendRows = integer(QStringLiteral("legendRows"), 30, 0, 1000);
        c->legend = boolean(QStringLiteral("legend"), true);
        c->background = color(QStringLiteral("background"), Qt::white);
        o.chart = c;
        expectEmpty();
    }

    void readText(ReportObject &o)
    {
        // The content is taken as written: leading blanks and line breaks print.
        const qint64 rawStart = m_reader.characterOffset();
        // rawStart is the offset just past the start tag, where the content begins.
        o.textPos = posAt(rawStart);
        bool started = false;
        for (;;) {
            const auto t = next();
            // Text and CDATA pieces arrive decoded and are joined; comments inside are dropped
            // here, and positionOf skips them too.
            if (t == QXmlStreamReader::Characters) {
                started = true;
                o.text += m_reader.text();
            } else if (t == QXmlStreamReader::EndElement) {
                // The end tag begins at the last < before the reader's offset, so rawText spans
                // exactly the content as written.
                const qint64 rawEnd = m_xml.lastIndexOf(u'<', m_reader.characterOffset() - 1);
                // Empty content leaves rawText empty, and positionOf then answers textPos.
                if (started && rawEnd > rawStart)
                    o.rawText = m_xml.mid(rawStart, rawEnd - rawStart);
                break;
            } else if (t == QXmlStreamReader::StartElement) {
                failAtElement(QStringLiteral("внутри <text> не может быть элементов"));
            } else if (m_reader.atEnd()) {
                checkXmlError();
            }
        }
        // Format errors are reported at the <text> tag, since the format comes from attributes or
        // a style.
        const auto fmt = DisplayFormat::parse(o.style.format, o.style.decimalSeparator);
        if (!fmt)
            failAt(o.pos, QStringLiteral("неизвестный формат «%1»").arg(o.style.format));
        o.format = *fmt;
        try {
            o.parts = parseTextTemplate(o.text);
        } catch (const ExprSyntaxError &e) {
            // Syntax error offsets count decoded characters; positionOf turns them into a source
            // line and column.
            failAt(o.positionOf(e.offset), e.message);
        }
        // Each expression node is checked: variable names against <variables>, field references'
        // names against <datasets>. Parts without an expression are plain text.
        for (auto &part : o.parts) {
            if (!part.expr)
                continue;
            part.expr->visit([&](ReportExpr &n) {
                if (n.kind == ReportExpr::Kind::Variable && !m_tmpl->variables.contains(n.name))
                    failAt(o.positionOf(n.offset),
                           QStringLiteral("неизвестная переменная «%1»").arg(n.name));
                if (n.kind == ReportExpr::Kind::Field && !m_tmpl->datasets.contains(n.name))
                    failAt(o.positionOf(n.offset),
                           QStringLiteral("неизвестный набор данных «%1»").arg(n.name));
            });
        }
    }

    // Held by reference: the XML string must outlive the reader, as it does inside
    // parseReportTemplate.
    const QString &m_xml;
    QString m_name;
    // Declared after m_xml, so the reference is bound before the stream reader is built from it.
    QXmlStreamReader m_reader{m_xml};
    std::unique_ptr<ReportTemplate> m_tmpl;
    // Start of the most recent token; 1, 1 until one is read.
    SourcePos m_tokenStart{1, 1};
    std::vector<qint64> m_lineStarts;
    // Offset just past the previous token, where next() starts the following one.
    qint64 m_lastEnd = 0;
    // Raw attributes of each declared style, by name, including name and base.
    QHash<QString, QXmlStreamAttributes> m_styles;
    // Non-null only while applyNamedStyle replays a style.
    const QXmlStreamAttributes *m_override = nullptr;
    // Style from the <page> attributes; base for bands, page objects and the chart title font.
    TextStyle m_pageStyle;
};

} // namespace

std::unique_ptr<ReportTemplate> parseReportTemplate(const QString &xml,
                                                    const QString &templateName)
{
    // Throws TemplateError on any problem; on success the template carries templateName as its
    // name.
    TemplateReader reader(xml, templateName);
    return reader.read();
}
