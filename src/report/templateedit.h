#pragma once
// Edits of a report template made in its XML text, in place: an object's text, position and
// look, or a band's height, change where they are written, and the rest of the text (named
// styles, comments, line breaks) stays as it was. The template editor of the preview works
// through these; the engine then reads the changed text as any other template.
#include "reporttemplate.h"

#include <QString>

// Where an object of a template stands: band -1 holds the page's objects outside the bands;
// object -1 is the band itself.
struct TemplatePlace {
    int band = -1;
    int object = -1;

    bool operator==(const TemplatePlace &) const = default;
};

// What the editor shows and changes of one object. Lines and charts use only the rectangle.
struct ObjectValues {
    QString text;
    QRectF rect;                     // millimetres
    QString fontFamily;
    double fontSize = 10;            // points
    bool bold = false;
    bool italic = false;
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    quint8 frameSides = 0;           // TextStyle::Side

    static ObjectValues of(const ReportObject &object);
    bool operator==(const ObjectValues &) const = default;
};

namespace TemplateEdit {

// The titles the editor's fields carry and its refusals name.
inline constexpr const char *TextTitle = "Текст";
inline constexpr const char *LeftTitle = "Слева";
inline constexpr const char *TopTitle = "Сверху";
inline constexpr const char *WidthTitle = "Ширина";
inline constexpr const char *HeightTitle = "Высота";
inline constexpr const char *FontTitle = "Шрифт";
inline constexpr const char *FontSizeTitle = "Размер шрифта";
inline constexpr const char *BandHeightTitle = "Высота бэнда";

// The band or object at a place; null when the template has none there.
const ReportBand *bandAt(const ReportTemplate &t, int band);
const ReportObject *objectAt(const ReportTemplate &t, TemplatePlace at);
// The height of what holds the objects at a place: the band's, or the printable page's.
double containerHeight(const ReportTemplate &t, int band);

// A number as typed into a field in millimetres or points, with ',' or '.'; anything else
// throws LirvenaError naming title: "Ширина: нужно число, а не «abc»".
double readNumber(const QString &typed, const QString &title);
// A number as the template writes it: "68.4", "5", "-2.25".
QString numberText(double value);

// The refusal of values for the object at a place, one Russian line naming the field by its
// title ("Ширина: больше 0 мм"); empty when the template can take them.
QString refusal(const ReportTemplate &t, TemplatePlace at, const ObjectValues &values);
QString bandHeightRefusal(const ReportTemplate &t, int band, double height);

// The XML with the object at a place changed to values: only what differs from the template
// is written, as the element's own attributes and content. Throws LirvenaError for a place
// the template does not have, a locked object, values refused above, or XML that does not
// match the template read from it.
QString changeObject(const QString &xml, const ReportTemplate &t, TemplatePlace at,
                     const ObjectValues &values);
QString changeBandHeight(const QString &xml, const ReportTemplate &t, int band, double height);

} // namespace TemplateEdit
