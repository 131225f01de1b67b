/*
 * Edits a template's XML text in place to match values set in the template editor. Only the
 * attributes and content that changed are touched, so the rest of the file keeps its layout. The
 * parsed ReportTemplate gives each object's and band's source position. offsetOf and readStartTag
 * find that start tag in the text and record where each attribute value stands. Edits collects
 * replacements at those offsets, and result applies them. refusal and bandHeightRefusal check
 * values against the reader's ranges before any edit, and any disagreement between the text and
 * the parsed template throws through mismatch.
 */
#include "templateedit.h"

#include "core/error.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Reads back only the fields the editor changes. Alignments are masked to their own axis, so a
// combined alignment compares cleanly.
ObjectValues ObjectValues::of(const ReportObject &object)
{
    ObjectValues v;
    v.text = object.text;
    v.rect = object.rect;
    v.fontFamily = object.style.fontFamily;
    v.fontSize = object.style.fontSize;
    v.bold = object.style.bold;
    v.italic = object.style.italic;
    v.hAlign = object.style.hAlign & Qt::AlignHorizontal_Mask;
    v.vAlign = object.style.vAlign & Qt::AlignVertical_Mask;
    v.frameSides = object.style.frameSides;
    return v;
}

namespace TemplateEdit {

namespace {

QString title(const char *t)
{
    return QString::fromUtf8(t);
}

// Bounds as a person reads them: "210", "-21", "297,5".
QString shown(double value)
{
    // numberText drops trailing zeros, then the point becomes a comma: 297.5 shows as "297,5", and
    // 210.0 as "210".
    QString s = numberText(value);
    s.replace(u'.', u',');
    return s;
}

QString rangeRefusal(const char *field, double value, double min, double max,
                     const QString &unit)
{
    // An empty string means the value is accepted. Both bounds are inclusive.
    if (value >= min && value <= max)
        return {};
    return QStringLiteral("%1: от %2 до %3%4").arg(title(field), shown(min), shown(max), unit);
}

QString escapedContent(QString text)
{
    // Only &, < and > are escaped in content. & goes first so that the entities added afterwards
    // are not escaped again.
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

QString escapedAttribute(QString value, QChar quote)
{
    value.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
    // Only the quote character the attribute already uses is escaped, so a replaced value keeps
    // its original quoting.
    return quote == u'"' ? value.replace(u'"', QStringLiteral("&quot;"))
                         : value.replace(u'\'', QStringLiteral("&apos;"));
}

QString alignText(Qt::Alignment a)
{
    // HCenter is tested before Right, so a value holding both reads as center. Any other
    // horizontal flag falls to left.
    if (a & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

QString valignText(Qt::Alignment a)
{
    if (a & Qt::AlignVCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignBottom)
        return QStringLiteral("bottom");
    return QStringLiteral("top");
}

QString frameText(quint8 sides)
{
    // Single words stand for all sides and for none. Otherwise the set sides are listed in left,
    // top, right, bottom order: 5 gives "left right".
    if (sides == TextStyle::All)
        return QStringLiteral("all");
    if (sides == 0)
        return QStringLiteral("none");
    QStringList words;
    if (sides & TextStyle::Left)
        words << QStringLiteral("left");
    if (sides & TextStyle::Top)
        words << QStringLiteral("top");
    if (sides & TextStyle::Right)
        words << QStringLiteral("right");
    if (sides & TextStyle::Bottom)
        words << QStringLiteral("bottom");
    return words.join(u' ');
}

[[noreturn]] void mismatch()
{
    throw LirvenaError(QStringLiteral("Текст шаблона не совпадает с прочитанным шаблоном: "
                                      "примените его на вкладке «XML» заново"));
}

// One element's start tag in the XML text, with where each attribute's value stands.
struct StartTag {
    struct Attribute {
        QString name;
        qsizetype valueStart = 0;    // after the opening quote
        qsizetype valueEnd = 0;      // at the closing quote
        QChar quote;
    };
    QString name;
    qsizetype start = 0;             // at '<'
    qsizetype nameEnd = 0;
    qsizetype end = 0;               // after '>'
    bool selfClosing = false;
    std::vector<Attribute> attributes;

    const Attribute *find(const QString &n) const
    {
        for (const auto &a : attributes)
            if (a.name == n)
                return &a;
        return nullptr;
    }
};

qsizetype offsetOf(const QString &xml, SourcePos pos)
{
    qsizetype offset = 0;
    for (int line = 1; line < pos.line; ++line) {
        offset = xml.indexOf(u'\n', offset);
        if (offset < 0)
            mismatch();
        ++offset;
    }
    offset += pos.column - 1;
    // Checked after the offset is computed, so a zero line or column and a column past the end of
    // the text are all refused.
    if (pos.line < 1 || pos.column < 1 || offset >= xml.size())
        mismatch();
    return offset;
}

StartTag readStartTag(const QString &xml, qsizetype at, const QString &expected)
{
    StartTag tag;
    tag.start = at;
    // The stored position must point at '<', and the element name must be the expected one.
    // Otherwise the text differs from the one the template was read from.
    if (xml.at(at) != u'<')
        mismatch();
    qsizetype i = at + 1;
    const qsizetype n = xml.size();
    auto isNameChar = [&](qsizetype k) {
        const QChar c = xml.at(k);
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u':' || c == u'.';
    };
    while (i < n && isNameChar(i))
        ++i;
    tag.name = xml.mid(at + 1, i - at - 1);
    tag.nameEnd = i;
    if (tag.name != expected)
        mismatch();
    for (;;) {
        while (i < n && xml.at(i).isSpace())
            ++i;
        if (i >= n)
            mismatch();
        if (xml.at(i) == u'>') {
            tag.end = i + 1;
            return tag;
        }
        // Returns at '>' or '/>'. Anything else must begin another attribute.
        if (xml.at(i) == u'/' && i + 1 < n && xml.at(i + 1) == u'>') {
            tag.selfClosing = true;
            tag.end = i + 2;
            return tag;
        }
        const qsizetype nameStart = i;
        while (i < n && isNameChar(i))
            ++i;
        StartTag::Attribute a;
        a.name = xml.mid(nameStart, i - nameStart);
        while (i < n && xml.at(i).isSpace())
            ++i;
        if (a.name.isEmpty() || i >= n || xml.at(i) != u'=')
            mismatch();
        ++i;
        while (i < n && xml.at(i).isSpace())
            ++i;
        if (i >= n || (xml.at(i) != u'"' && xml.at(i) != u'\''))
            mismatch();
        a.quote = xml.at(i);
        a.valueStart = i + 1;
        // The value runs to the next matching quote, so the other kind of quote may appear inside
        // it.
        a.valueEnd = xml.indexOf(a.quote, a.valueStart);
        if (a.valueEnd < 0)
            mismatch();
        i = a.valueEnd + 1;
        tag.attributes.push_back(a);
    }
}

// Where an element's content ends: at its end tag, past comments and CDATA sections.
qsizetype contentEnd(const QString &xml, qsizetype from)
{
    qsizetype i = from;
    while (i < xml.size()) {
        // Comments and CDATA sections are skipped whole, so a '</' inside them is not taken for
        // the end tag.
        if (xml.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype e = xml.indexOf(QLatin1String("-->"), i);
            if (e < 0)
                mismatch();
            i = e + 3;
        } else if (xml.mid(i, 9) == QLatin1String("<![CDATA[")) {
            const qsizetype e = xml.indexOf(QLatin1String("]]>"), i);
            if (e < 0)
                mismatch();
            i = e + 3;
        } else if (xml.mid(i, 2) == QLatin1String("</")) {
            return i;
        } else {
            ++i;
        }
    }
    // Reaching the end of the text without an end tag means the text and the template disagree.
    mismatch();
}

// Text replacements applied from the last to the first, so earlier offsets stay valid.
class Edits
{
public:
    explicit Edits(const QString &xml) : m_xml(xml) {}

    void replace(qsizetype at, qsizetype length, const QString &with)
    {
        // order records the order of the calls, which breaks ties between edits at the same
        // offset.
        m_edits.push_back({at, length, with, int(m_edits.size())});
    }

    void setAttribute(const StartTag &tag, const QString &name, const QString &value)
    {
        // An existing attribute has only its value replaced, between its quotes.
        if (const auto *a = tag.find(name)) {
            replace(a->valueStart, a->valueEnd - a->valueStart,
                    escapedAttribute(value, a->quote));
            return;
        }
        // After the last attribute, so a start tag broken over lines keeps its shape.
        const qsizetype at = tag.attributes.empty() ? tag.nameEnd
                                                    : tag.attributes.back().valueEnd + 1;
        replace(at, 0, QStringLiteral(" %1=\"%2\"").arg(name, escapedAttribute(value, u'"')));
    }

    QString result() const
    {
        auto edits = m_edits;
        // At one place the later edit goes first, so the earlier one ends up in front of it.
        std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
            // Edits run from the highest offset down, so each replacement happens to the right of
            // every edit still to apply. Two inserts at one offset keep their call order: the
            // later one is applied first, and the earlier one is then inserted in front of it.
            return a.at != b.at ? a.at > b.at : a.order > b.order;
        });
        QString out = m_xml;
        for (const auto &e : edits)
            out.replace(e.at, e.length, e.with);
        return out;
    }

private:
    struct Edit {
        qsizetype at;
        qsizetype length;
        QString with;
        int order;
    };
    // Holds a reference, so the XML string must outlive this Edits object.
    const QString &m_xml;
    std::vector<Edit> m_edits;
};

QString tagOf(ReportObject::Kind kind)
{
    switch (kind) {
    case ReportObject::Kind::Text:
        return QStringLiteral("text");
    case ReportObject::Kind::Line:
        return QStringLiteral("line");
    case ReportObject::Kind::Chart:
        return QStringLiteral("chart");
    }
    return {};
}

} // namespace

const ReportBand *bandAt(const ReportTemplate &t, int band)
{
    // Out-of-range indices, negative ones included, give null.
    return band >= 0 && band < int(t.bands.size()) ? &t.bands[band] : nullptr;
}

const ReportObject *objectAt(const ReportTemplate &t, TemplatePlace at)
{
    // A negative band index means the page itself, whose objects stand outside the bands.
    const std::vector<ReportObject> *objects = &t.pageObjects;
    if (at.band >= 0) {
        const ReportBand *b = bandAt(t, at.band);
        if (!b)
            return nullptr;
        objects = &b->objects;
    }
    return at.object >= 0 && at.object < int(objects->size()) ? &(*objects)[at.object]
                                                                : nullptr;
}

double containerHeight(const ReportTemplate &t, int band)
{
    const ReportBand *b = bandAt(t, band);
    // For a page object, the limit is the page's printable height.
    return b ? b->height : t.printableSize().height();
}

double readNumber(const QString &typed, const QString &title)
{
    QString t = typed.trimmed();
    if (t.isEmpty())
        throw LirvenaError(QStringLiteral("%1: укажите число").arg(title));
    // A comma is accepted as the decimal separator, so "297,5" reads as 297.5. Infinite and NaN
    // results are refused as well as unreadable text.
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw LirvenaError(QStringLiteral("%1: нужно число, а не «%2»").arg(title, typed.trimmed()));
    return v;
}

QString numberText(double value)
{
    // Three decimals are kept, then trailing zeros and a bare point are removed: 12.500 gives
    // "12.5", and 10.000 gives "10". -0.0004 gives "-0.000", then "-0", which becomes "0".
    QString s = QString::number(value, 'f', 3);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString refusal(const ReportTemplate &t, TemplatePlace at, const ObjectValues &values)
{
    const ReportObject *o = objectAt(t, at);
    if (!o)
        return QStringLiteral("В шаблоне нет такого объекта");
    const QString mm = QStringLiteral(" мм");
    const double pageWidth = t.pageSize.width();
    const double container = containerHeight(t, at.band);
    // The bounds the template reader keeps to, so that what is taken here reads back.
    QString why = rangeRefusal(LeftTitle, values.rect.x(), -pageWidth, pageWidth, mm);
    if (why.isEmpty())
        why = rangeRefusal(TopTitle, values.rect.y(), -container, container, mm);
    // A line may have zero width or height, so that it can lie flat or stand upright. Texts and
    // charts must be larger than zero.
    const bool sized = o->kind != ReportObject::Kind::Line;
    // Width is capped at the page width and height at 2000 mm. The first check that fails gives
    // the message.
    for (const auto &[field, value, max] :
         {std::tuple{WidthTitle, values.rect.width(), pageWidth},
          std::tuple{HeightTitle, values.rect.height(), 2000.0}}) {
        if (!why.isEmpty())
            break;
        if (sized && value <= 0)
            why = QStringLiteral("%1: больше 0%2").arg(title(field), mm);
        else if (value < 0)
            why = QStringLiteral("%1: не меньше 0%2").arg(title(field), mm);
        else if (value > max)
            why = QStringLiteral("%1: не больше %2%3").arg(title(field), shown(max), mm);
    }
    // Font checks apply only to texts. The name must not be blank, and the size must stay between
    // 1 and 200 points.
    if (why.isEmpty() && o->kind == ReportObject::Kind::Text) {
        if (values.fontFamily.trimmed().isEmpty())
            why = QStringLiteral("%1: укажите название шрифта").arg(title(FontTitle));
        else
            why = rangeRefusal(FontSizeTitle, values.fontSize, 1, 200, QStringLiteral(" пт"));
    }
    return why;
}

QString bandHeightRefusal(const ReportTemplate &t, int band, double height)
{
    if (!bandAt(t, band))
        return QStringLiteral("В шаблоне нет такого бэнда");
    // A band's height may range from 0 up to the printable page height.
    return rangeRefusal(BandHeightTitle, height, 0, t.printableSize().height(),
                        QStringLiteral(" мм"));
}

QString changeObject(const QString &xml, const ReportTemplate &t, TemplatePlace at,
                     const ObjectValues &values)
{
    const ReportObject *o = objectAt(t, at);
    if (!o)
        throw LirvenaError(QStringLiteral("В шаблоне нет такого объекта"));
    // A locked object is refused before any range check.
    if (o->locked)
        throw LirvenaError(QStringLiteral("Объект закреплен в шаблоне: его нельзя изменить"));
    const QString why = refusal(t, at, values);
    if (!why.isEmpty())
        throw LirvenaError(why);

    // Throws through mismatch when the XML no longer matches the template that the positions came
    // from.
    const StartTag tag = readStartTag(xml, offsetOf(xml, o->pos), tagOf(o->kind));
    const ObjectValues old = ObjectValues::of(*o);
    Edits edits(xml);
    auto number = [&](const char *name, double now, double was) {
        // Numbers are compared in their written form, so a change smaller than a thousandth of a
        // millimetre writes nothing.
        if (numberText(now) != numberText(was))
            edits.setAttribute(tag, QString::fromLatin1(name), numberText(now));
    };
    number("x", values.rect.x(), old.rect.x());
    number("y", values.rect.y(), old.rect.y());
    number("w", values.rect.width(), old.rect.width());
    number("h", values.rect.height(), old.rect.height());
    if (o->kind == ReportObject::Kind::Text) {
        auto text = [&](const char *name, const QString &now, const QString &was) {
            if (now != was)
                edits.setAttribute(tag, QString::fromLatin1(name), now);
        };
        // The font name is trimmed before it is compared and written.
        text("font", values.fontFamily.trimmed(), old.fontFamily);
        number("size", values.fontSize, old.fontSize);
        auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        // Flags and alignments are compared as the words written, so only a change that alters the
        // XML adds an attribute.
        text("bold", flag(values.bold), flag(old.bold));
        text("italic", flag(values.italic), flag(old.italic));
        text("align", alignText(values.hAlign), alignText(old.hAlign));
        text("valign", valignText(values.vAlign), valignText(old.vAlign));
        text("frame", frameText(values.frameSides), frameText(old.frameSides));
        if (values.text != old.text) {
            // A self-closing text element gets content: its '/>' is replaced by '>', the escaped
            // text and an end tag.
            if (tag.selfClosing) {
                edits.replace(tag.end - 2, 2,
                              QStringLiteral(">%1</text>").arg(escapedContent(values.text)));
            } else {
                // Everything up to the end tag, comments and CDATA included, is replaced by the
                // new escaped text.
                const qsizetype end = contentEnd(xml, tag.end);
                edits.replace(tag.end, end - tag.end, escapedContent(values.text));
            }
        }
    }
    // With nothing recorded, result returns the XML unchanged.
    return edits.result();
}

QString changeBandHeight(const QString &xml, const ReportTemplate &t, int band, double height)
{
    const QString why = bandHeightRefusal(t, band, height);
    if (!why.isEmpty())
        throw LirvenaError(why);
    const ReportBand *b = bandAt(t, band);
    // Heights that agree to a thousandth of a millimetre return the XML as it is.
    if (numberText(height) == numberText(b->height))
        return xml;
    const StartTag tag = readStartTag(xml, offsetOf(xml, b->pos), QStringLiteral("band"));
    Edits edits(xml);
    edits.setAttribute(tag, QStringLiteral("height"), numberText(height));
    return edits.result();
}

} // namespace TemplateEdit
