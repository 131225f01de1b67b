#include "cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr char kName[] = "windows-1251";
// The one byte the code page leaves undefined: ICU reads it as the C1 control of that number,
// the tree files keep it a replacement character that writes back as '?'.
constexpr char16_t kUndefined = 0x0098;
// ICU writes SUB for a character outside the code page.
constexpr char kSub = 0x1A;

} // namespace

namespace Cp1251 {

QByteArray encode(const QString &text)
{
    QStringEncoder encoder(kName);
    QByteArray out;
    out.reserve(text.size());
    // Character by character: ICU drops the invisible ones and holds back a lone surrogate at
    // the end, while a file wants one byte, or one '?', for each character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        if (QChar::isSurrogate(u) || u == kUndefined) {
            // Nothing outside the basic plane is in the page: a pair is one '?'.
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            out.append('?');
            continue;
        }
        const QByteArray one = encoder.encode(QStringView(text).mid(i, 1));
        encoder.resetState();
        out.append(one.size() == 1 && one[0] != kSub ? one[0] : '?');
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder(kName);
    QString out = decoder.decode(bytes);
    out.replace(QChar(kUndefined), QChar(QChar::ReplacementCharacter));
    return out;
}

} // namespace Cp1251
