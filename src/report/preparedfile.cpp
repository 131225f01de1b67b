/*
 * Writes and reads the program's prepared-report file. encode serialises the report's name, page
 * size, styles, charts, pages of items and the CSV bytes into a payload through a QDataStream at a
 * fixed stream version. It then prefixes the payload with the magic, the format version, the
 * payload size and a SHA-256 of the payload. decode checks that header, the size and the hash
 * before parsing, then walks the payload with Reader, whose range checks throw Damaged; decode
 * turns Damaged into the single refusal line. Each write helper and its read counterpart must keep
 * the same field order, or every later field is misread.
 */
#include "preparedfile.h"

#include "core/error.h"
#include "core/workprogress.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <cmath>
#include <cstring>

namespace PreparedFile {

namespace {

constexpr int MagicSize = 16;
constexpr int HashSize = 32;
// 16 bytes of magic, a quint32 version, a quint64 payload size and a 32-byte hash, 60 bytes in
// all, before the payload starts.
constexpr int HeaderSize = MagicSize + 4 + 8 + HashSize;
// Writer and reader both pin this version, so doubles and colours have the same byte layout on
// both sides.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

// Bounds of what a file may hold, at or above what the layout of any template can produce.
constexpr quint32 MaxPages = 1'000'000;
constexpr quint32 MaxItems = 1'000'000;   // on one page
constexpr quint32 MaxStyles = 1'000'000;
constexpr quint32 MaxCharts = 1'000'000;
constexpr quint32 MaxPoints = 1'000'000;  // bars of one chart
constexpr quint32 MaxLines = 10'000;      // lines of one broken number
constexpr double MaxCoordinate = 1e6;     // millimetres
constexpr double MinPageSide = 20;        // as templates allow
constexpr double MaxPageSide = 2000;
constexpr double MaxFontSize = 200;
constexpr double MaxFrameWidth = 10;

// Thrown inside decode() for anything wrong with the bytes.
struct Damaged {};

// A quint32 count of UTF-8 bytes followed by the bytes themselves, the form Reader::bytes reads
// back. Even an empty text takes 4 bytes, which is the minimum the read counts assume.
void writeText(QDataStream &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out << quint32(utf8.size());
    out.writeRawData(utf8.constData(), int(utf8.size()));
}

void writeStyle(QDataStream &out, const TextStyle &s)
{
    writeText(out, s.fontFamily);
    // The four booleans are packed into bits 1, 2, 4 and 8, so bold with word wrap is 9. readStyle
    // refuses any value above 15.
    out << s.fontSize
        << quint8((s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0)
                  | (s.wordWrap ? 8 : 0))
        << s.color << quint32(s.hAlign.toInt()) << quint32(s.vAlign.toInt()) << s.frameSides
        << s.frameWidth << s.frameColor << s.fill;
    writeText(out, s.format);
    out << quint16(s.decimalSeparator.unicode());
}

void writeChart(QDataStream &out, const ChartData &c)
{
    const ChartSpec &spec = *c.spec;
    writeText(out, spec.dataset);
    writeText(out, spec.labelField);
    writeText(out, spec.valueField);
    writeText(out, spec.title);
    writeStyle(out, spec.titleStyle);
    out << spec.barColor << spec.colorEach << spec.gradient << spec.view3d
        << qint32(spec.elevation) << qint32(spec.rotation) << qint32(spec.labelAngle)
        << qint32(spec.legendRows) << spec.legend << spec.background;
    // A chart with fewer labels than values still writes a label for each value, because
    // QList::value gives an empty string past the end.
    out << quint32(c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
        writeText(out, c.labels.value(qsizetype(i)));
        out << c.values[i];
    }
}

void writeItem(QDataStream &out, const PreparedItem &item)
{
    out << quint8(item.kind) << qint32(item.style) << qint32(item.chart) << item.rect.x()
        << item.rect.y() << item.rect.width() << item.rect.height();
    writeText(out, item.text);
    out << item.fontSize << quint32(item.lines.size());
    for (const QString &line : item.lines)
        writeText(out, line);
}

// Reads the payload; every read is checked, every count bounded by its limit and by what is
// left of the bytes, so nothing is allocated beyond the size of the file.
class Reader
{
public:
    // The payload is copied into m_data and read through a QBuffer over it, so the buffer's
    // bytesAvailable is what count compares against.
    explicit Reader(const QByteArray &payload) : m_data(payload), m_buffer(&m_data)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_in.setDevice(&m_buffer);
        m_in.setVersion(StreamVersion);
    }

    // A read past the end or a malformed value leaves the stream status not Ok, and check turns
    // that into Damaged straight away.
    template<typename T> T get()
    {
        T value{};
        m_in >> value;
        check();
        return value;
    }

    double number(double min, double max)
    {
        const double v = get<double>();
        // isfinite is tested first because NaN compares false with both bounds and would otherwise
        // pass the range test.
        if (!std::isfinite(v) || v < min || v > max)
            throw Damaged();
        return v;
    }

    int integer(int min, int max)
    {
        const qint32 v = get<qint32>();
        if (v < min || v > max)
            throw Damaged();
        return v;
    }

    bool flag()
    {
        const quint8 v = get<quint8>();
        if (v > 1)
            throw Damaged();
        return v == 1;
    }

    // A count of elements each taking at least minBytes in the file.
    quint32 count(quint32 max, qint64 minBytes)
    {
        const quint32 n = get<quint32>();
        // The product is computed in 64 bits, so a count near 2^32 cannot wrap. For example, 1000
        // chart points at 12 bytes each need 12000 bytes left, or the file is refused before
        // anything is reserved.
        if (n > max || qint64(n) * minBytes > m_buffer.bytesAvailable())
            throw Damaged();
        return n;
    }

    QByteArray bytes()
    {
        // A minimum of one byte per element means the length can never exceed the bytes that
        // remain, and MaxFileSize caps it at 2^30.
        const quint32 n = count(quint32(MaxFileSize), 1);
        QByteArray out(qsizetype(n), Qt::Uninitialized);
        if (n > 0 && m_in.readRawData(out.data(), int(n)) != int(n))
            throw Damaged();
        return out;
    }

    QString text()
    {
        return QString::fromUtf8(bytes());
    }

    QColor color()
    {
        QColor c;
        m_in >> c;
        check();
        return c;
    }

    bool atEnd() const { return m_in.atEnd(); }

private:
    void check()
    {
        if (m_in.status() != QDataStream::Ok)
            throw Damaged();
    }

    QByteArray m_data;
    QBuffer m_buffer;
    QDataStream m_in;
};

TextStyle readStyle(Reader &in)
{
    TextStyle s;
    s.fontFamily = in.text();
    s.fontSize = in.number(0.01, MaxFontSize);
    const quint8 flags = in.get<quint8>();
    // Any bit above the four known flags marks the bytes as damaged.
    if (flags > 15)
        throw Damaged();
    s.bold = flags & 1;
    s.italic = flags & 2;
    s.underline = flags & 4;
    s.wordWrap = flags & 8;
    s.color = in.color();
    const quint32 h = in.get<quint32>();
    const quint32 v = in.get<quint32>();
    // Alignment bits outside the horizontal or vertical mask are refused rather than passed on to
    // the painter.
    if ((h & ~quint32(Qt::AlignHorizontal_Mask)) || (v & ~quint32(Qt::AlignVertical_Mask)))
        throw Damaged();
    s.hAlign = Qt::Alignment(int(h));
    s.vAlign = Qt::Alignment(int(v));
    s.frameSides = in.get<quint8>();
    if (s.frameSides > TextStyle::All)
        throw Damaged();
    s.frameWidth = in.number(0, MaxFrameWidth);
    s.frameColor = in.color();
    s.fill = in.color();
    s.format = in.text();
    s.decimalSeparator = QChar(in.get<quint16>());
    return s;
}

ChartData readChart(Reader &in)
{
    auto spec = std::make_shared<ChartSpec>();
    spec->dataset = in.text();
    spec->labelField = in.text();
    spec->valueField = in.text();
    spec->title = in.text();
    spec->titleStyle = readStyle(in);
    spec->barColor = in.color();
    spec->colorEach = in.flag();
    spec->gradient = in.flag();
    spec->view3d = in.flag();
    spec->elevation = in.integer(0, 360);
    spec->rotation = in.integer(0, 360);
    spec->labelAngle = in.integer(-90, 90);
    spec->legendRows = in.integer(0, 1000);
    spec->legend = in.flag();
    spec->background = in.color();
    ChartData c;
    // Each point takes at least a 4-byte label length plus an 8-byte double.
    const quint32 n = in.count(MaxPoints, 4 + 8);
    c.labels.reserve(n);
    c.values.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        c.labels.append(in.text());
        const double value = in.get<double>();
        if (!std::isfinite(value))
            throw Damaged();
        c.values.push_back(value);
    }
    c.spec = std::move(spec);
    return c;
}

PreparedItem readItem(Reader &in, int styles, int charts)
{
    PreparedItem item;
    const quint8 kind = in.get<quint8>();
    if (kind > quint8(PreparedItem::Kind::Chart))
        throw Damaged();
    item.kind = PreparedItem::Kind(kind);
    // The painter looks up the style of every item and the figures of every chart.
    item.style = in.integer(0, styles - 1);
    // Only a chart item may point into the chart list; every other kind must carry -1.
    item.chart = item.kind == PreparedItem::Kind::Chart ? in.integer(0, charts - 1)
                                                        : in.integer(-1, -1);
    const double x = in.number(-MaxCoordinate, MaxCoordinate);
    const double y = in.number(-MaxCoordinate, MaxCoordinate);
    // Width and height are only bounded, so a negative extent is accepted.
    const double w = in.number(-MaxCoordinate, MaxCoordinate);
    const double h = in.number(-MaxCoordinate, MaxCoordinate);
    item.rect = QRectF(x, y, w, h);
    item.text = in.text();
    item.fontSize = in.number(0, MaxFontSize);
    const quint32 lines = in.count(MaxLines, 4);
    for (quint32 i = 0; i < lines; ++i)
        item.lines.append(in.text());
    return item;
}

} // namespace

QString refusal(const QString &path)
{
    return QStringLiteral("Файл %1 не является сохранённым отчётом программы или повреждён")
        .arg(path);
}

QByteArray encode(const PreparedReport &report, const QByteArray &csv, WorkProgress *progress)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        writeText(out, report.name);
        out << report.pageSize.width() << report.pageSize.height() << report.landscape;
        out << quint32(report.styles.size());
        for (const TextStyle &s : report.styles)
            writeStyle(out, s);
        out << quint32(report.charts.size());
        for (const ChartData &c : report.charts)
            writeChart(out, c);
        // The page count is followed, for each page, by its item count and then its items.
        out << quint32(report.pageCount());
        Progress::stage(progress, QStringLiteral("Запись отчёта"), report.pageCount(), true);
        for (int n = 0; n < report.pageCount(); ++n) {
            const auto page = report.page(n);
            out << quint32(page->items.size());
            for (const PreparedItem &item : page->items)
                writeItem(out, item);
            Progress::advance(progress, n + 1);
        }
        // The CSV uses the same length-prefixed form as text, so decode reads it back with bytes.
        out << quint32(csv.size());
        out.writeRawData(csv.constData(), int(csv.size()));
    }
    // The header is built after the payload because it holds the payload's size and hash.
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out.writeRawData(Magic, MagicSize);
    out << Version << quint64(payload.size());
    const QByteArray hash = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(hash.constData(), HashSize);
    out.writeRawData(payload.constData(), int(payload.size()));
    return file;
}

void decode(const QByteArray &data, const QString &path, PreparedReport &report,
            QByteArray &csv)
{
    if (data.size() < HeaderSize || std::memcmp(data.constData(), Magic, MagicSize) != 0)
        throw LirvenaError(refusal(path));
    // Bytes 16 to 27 hold the version and the payload size.
    QDataStream header(data.mid(MagicSize, 12));
    header.setVersion(StreamVersion);
    quint32 version = 0;
    quint64 size = 0;
    header >> version >> size;
    // Versions from Version+1 up to 999 ask for a newer program. For example, 2 gets that message,
    // while 1000 or 0 falls through to the plain refusal.
    if (version > Version && version < 1000) // more is a damaged header, not a version
        throw LirvenaError(QStringLiteral("Файл %1 сохранён более новой версией программы; "
                                          "обновите программу, чтобы открыть его")
                               .arg(path));
    // The stated size must equal exactly the bytes after the header, so a truncated file or one
    // with appended bytes is refused.
    if (version < 1 || size != quint64(data.size() - HeaderSize))
        throw LirvenaError(refusal(path));
    const QByteArray payload = data.mid(HeaderSize);
    // Bytes 28 to 59 must equal the SHA-256 of the payload; any change to the payload makes the
    // comparison fail.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256)
        != data.mid(MagicSize + 12, HashSize))
        throw LirvenaError(refusal(path));

    try {
        Reader in(payload);
        PreparedReport r;
        r.name = in.text();
        const double w = in.number(MinPageSide, MaxPageSide);
        const double h = in.number(MinPageSide, MaxPageSide);
        r.pageSize = QSizeF(w, h);
        r.landscape = in.flag();
        // Landscape requires a width of at least the height, and portrait the opposite, so a
        // square page passes either way.
        if (r.landscape ? w < h : w > h)
            throw Damaged();
        // Each count's second argument is a lower bound on one element's bytes, so a large count
        // in a short payload fails before reserve.
        const quint32 styles = in.count(MaxStyles, 40);
        r.styles.reserve(styles);
        for (quint32 i = 0; i < styles; ++i)
            r.styles.push_back(readStyle(in));
        const quint32 charts = in.count(MaxCharts, 100);
        r.charts.reserve(charts);
        for (quint32 i = 0; i < charts; ++i)
            r.charts.push_back(readChart(in));
        const quint32 pages = in.count(MaxPages, 4);
        for (quint32 p = 0; p < pages; ++p) {
            PreparedPage page;
            const quint32 items = in.count(MaxItems, 53);
            page.items.reserve(items);
            for (quint32 i = 0; i < items; ++i)
                page.items.push_back(readItem(in, int(styles), int(charts)));
            r.addPage(std::move(page));
        }
        QByteArray rows = in.bytes();
        // Bytes left over after the CSV mean the payload is not in this layout.
        if (!in.atEnd())
            throw Damaged();
        // report and csv are assigned only here, after the whole payload has parsed.
        report = std::move(r);
        csv = std::move(rows);
    } catch (const Damaged &) {
        // Every Damaged thrown by Reader or the read helpers reaches the user as the one refusal
        // line naming path.
        throw LirvenaError(refusal(path));
    }
}

} // namespace PreparedFile
