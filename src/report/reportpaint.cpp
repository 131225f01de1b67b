#include "report.h"
#include "reportchart.h"
#include "reportfit.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <cmath>

QString printableFontFamily(const QString &family)
{
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    return family;
}

namespace {

// A font in points for drawing straight onto the device (the built-in chart).
QFont fontFor(const TextStyle &s)
{
    QFont f(printableFontFamily(s.fontFamily));
    f.setPointSizeF(s.fontSize);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString keyOf(const TextStyle &s, double pointSize)
{
    return QStringLiteral("%1|%2|%3%4%5")
        .arg(s.fontFamily)
        .arg(pointSize)
        .arg(int(s.bold))
        .arg(int(s.italic))
        .arg(int(s.underline));
}

// Plain bars for when no chart painter is installed (a program without widgets).
void paintBars(QPainter &p, const QRectF &rect, const ChartData &data, double dpmm)
{
    const ChartSpec &spec = *data.spec;
    p.save();
    p.setClipRect(rect);
    if (spec.background.isValid())
        p.fillRect(rect, spec.background);
    QFont titleFont = fontFor(spec.titleStyle);
    p.setFont(titleFont);
    p.setPen(spec.titleStyle.color);
    const double titleH = QFontMetricsF(titleFont, p.device()).height() * 1.4;
    p.drawText(QRectF(rect.left() + 2 * dpmm, rect.top(), rect.width() - 4 * dpmm, titleH),
               int(spec.titleStyle.hAlign | Qt::AlignVCenter), spec.title);
    QFont labelFont(printableFontFamily(QStringLiteral("Arial")));
    labelFont.setPointSizeF(7);
    const QFontMetricsF lm(labelFont, p.device());
    double labelW = 0;
    for (const auto &l : data.labels)
        labelW = qMax(labelW, lm.horizontalAdvance(l));
    labelW = qMin(labelW + lm.height(), (rect.height() - titleH) / 2);
    const QRectF below(rect.left(), rect.top() + titleH, rect.width(), rect.height() - titleH);
    const ChartLegend legend = layoutChartLegend(data, below, p.device());
    const double legendW = legend.isEmpty() ? 0 : legend.box.width() + 1 * dpmm;
    const QRectF plot(rect.left() + 12 * dpmm, rect.top() + titleH,
                      rect.width() - 14 * dpmm - legendW, rect.height() - titleH - labelW);
    double maxV = 0;
    for (double v : data.values)
        maxV = qMax(maxV, v);
    p.setFont(labelFont);
    p.setPen(QPen(Qt::gray, 0));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    if (maxV > 0) {
        for (int i = 0; i <= 4; ++i) {
            const double y = plot.bottom() - plot.height() * i / 4;
            p.drawText(QRectF(rect.left(), y - lm.height() / 2, 11 * dpmm, lm.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(maxV * i / 4, 'f', 0));
        }
    }
    const int n = int(data.values.size());
    const double slot = n > 0 ? plot.width() / n : 0;
    for (int i = 0; i < n; ++i) {
        const double h = maxV > 0 ? plot.height() * qMax(0.0, data.values[i]) / maxV : 0;
        const QRectF bar(plot.left() + slot * (i + 0.15), plot.bottom() - h, slot * 0.7, h);
        const QColor c = chartBarColour(spec, i);
        if (spec.gradient) {
            QLinearGradient g(bar.topLeft(), bar.topRight());
            g.setColorAt(0, c.lighter(150));
            g.setColorAt(1, c);
            p.fillRect(bar, g);
        } else {
            p.fillRect(bar, c);
        }
        p.save();
        p.setPen(Qt::black);
        p.translate(plot.left() + slot * (i + 0.5), plot.bottom() + 1 * dpmm);
        p.rotate(spec.labelAngle == 0 ? 0 : -90);
        if (spec.labelAngle == 0)
            p.drawText(QRectF(-slot / 2, 0, slot, lm.height()), Qt::AlignHCenter,
                       data.labels.value(i));
        else
            p.drawText(QRectF(-labelW, -lm.height() / 2, labelW, lm.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       lm.elidedText(data.labels.value(i), Qt::ElideRight, labelW));
        p.restore();
    }
    paintChartLegend(p, legend, spec);
    p.restore();
}

} // namespace

void paintPreparedPage(const PreparedReport &report, int n, QPainter &p,
                       const Report::ChartPainter &chartPainter)
{
    const QPaintDevice *device = p.device();
    const double sx = device->logicalDpiX() / 25.4;
    const double sy = device->logicalDpiY() / 25.4;
    const auto page = report.page(n);
    const auto &items = page->items;
    auto toDevice = [&](const QRectF &mm) {
        return QRectF(mm.x() * sx, mm.y() * sy, mm.width() * sx, mm.height() * sy);
    };

    // One font per distinct look, made once per page; a number made smaller to fit its
    // cell has a look of its own.
    std::vector<int> fontOfStyle(report.styles.size(), -1);
    std::vector<QFont> fonts;
    QHash<QString, int> fontIds;
    auto fontId = [&](const PreparedItem &item) {
        const TextStyle &s = report.styles[item.style];
        const bool ownSize = item.fontSize > 0 && item.fontSize != s.fontSize;
        if (!ownSize && fontOfStyle[item.style] >= 0)
            return fontOfStyle[item.style];
        const double size = ownSize ? item.fontSize : s.fontSize;
        const QString key = keyOf(s, size);
        auto it = fontIds.constFind(key);
        if (it == fontIds.constEnd()) {
            it = fontIds.insert(key, int(fonts.size()));
            fonts.push_back(ReportCell::font(s, size));
        }
        if (!ownSize)
            fontOfStyle[item.style] = *it;
        return *it;
    };

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // Fills first, then texts, lines and charts, frames last, so that a neighbour's
    // background never covers a shared border.
    for (const auto &item : items) {
        if (item.kind == PreparedItem::Kind::Text && report.styles[item.style].fill.isValid())
            p.fillRect(toDevice(item.rect), report.styles[item.style].fill);
    }

    // Texts are set in layout units, at the fonts the layout measured them with, and
    // scaled to the device: a device's resolution would round the font to whole pixels
    // and make a text wider than it was measured.
    const QTransform deviceTransform = p.worldTransform();
    const QTransform textTransform =
        QTransform::fromScale(sx / ReportCell::UnitsPerMm, sy / ReportCell::UnitsPerMm)
        * deviceTransform;
    bool inTextUnits = false;
    auto setTextUnits = [&](bool on) {
        if (on != inTextUnits) {
            p.setWorldTransform(on ? textTransform : deviceTransform);
            inTextUnits = on;
        }
    };
    auto toUnits = [](const QRectF &mm) {
        constexpr double u = ReportCell::UnitsPerMm;
        return QRectF(mm.x() * u, mm.y() * u, mm.width() * u, mm.height() * u);
    };

    int currentFont = -1;
    QColor currentColor;
    const double gapX = ReportCell::GapX * ReportCell::UnitsPerMm;
    const double gapY = ReportCell::GapY * ReportCell::UnitsPerMm;
    for (const auto &item : items) {
        const TextStyle &s = report.styles[item.style];
        if (item.kind != PreparedItem::Kind::Text)
            setTextUnits(false);
        switch (item.kind) {
        case PreparedItem::Kind::Text: {
            if (item.text.isEmpty())
                break;
            setTextUnits(true);
            const int f = fontId(item);
            if (f != currentFont) {
                p.setFont(fonts[f]);
                currentFont = f;
            }
            if (s.color != currentColor) {
                p.setPen(s.color);
                currentColor = s.color;
            }
            const QRectF r = toUnits(item.rect).adjusted(gapX, gapY, -gapX, -gapY);
            int flags = int(s.hAlign | s.vAlign);
            if (!item.lines.isEmpty()) {
                // Broken by the layout already, each line measured to fit.
                p.drawText(r, flags, item.lines.join(u'\n'));
                break;
            }
            if (s.wordWrap)
                flags |= Qt::TextWordWrap;
            p.drawText(r, flags, item.text);
            break;
        }
        case PreparedItem::Kind::Line: {
            p.setPen(QPen(s.color, qMax(s.frameWidth * sx, 0.5), Qt::SolidLine, Qt::FlatCap));
            currentColor = QColor();
            const QRectF r = toDevice(item.rect);
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case PreparedItem::Kind::Chart: {
            const QRectF r = toDevice(item.rect);
            const ChartData &data = report.charts.at(item.chart);
            p.save();
            if (chartPainter)
                chartPainter(p, r, data);
            else
                paintBars(p, r, data, sx);
            p.restore();
            currentFont = -1;
            currentColor = QColor();
            break;
        }
        }
    }

    setTextUnits(false);
    for (const auto &item : items) {
        if (item.kind != PreparedItem::Kind::Text)
            continue;
        const TextStyle &s = report.styles[item.style];
        if (!s.frameSides)
            continue;
        p.setPen(QPen(s.frameColor, qMax(s.frameWidth * sx, 0.5), Qt::SolidLine,
                      Qt::SquareCap));
        const QRectF r = toDevice(item.rect);
        if (s.frameSides == TextStyle::All) {
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            continue;
        }
        if (s.frameSides & TextStyle::Left)
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (s.frameSides & TextStyle::Top)
            p.drawLine(r.topLeft(), r.topRight());
        if (s.frameSides & TextStyle::Right)
            p.drawLine(r.topRight(), r.bottomRight());
        if (s.frameSides & TextStyle::Bottom)
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    p.restore();
}
