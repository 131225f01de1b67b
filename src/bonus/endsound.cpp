#include "endsound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// Qt's sample cache is shared by every effect: destroying one (or changing its source)
// while any sample is still loading crashes, or waits for the loader's thread, which waits
// for this one: a hang. So an effect done with is freed only once none is loading.
struct Effect {
    QPointer<QSoundEffect> effect;
    bool done = false;
};
std::vector<Effect> g_effects;

// Whether Qt's wave reader can finish with the file. One whose header or sound data ends
// before it says it does stays loading for ever, and with it every effect of the program.
bool playableWave(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const QByteArray head = f.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    auto le32 = [](const QByteArray &b, int at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
               | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
    };
    bool format = false;
    qint64 at = 12;
    for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
        if (!f.seek(at))
            return false;
        const QByteArray chunk = f.read(8);
        if (chunk.size() != 8)
            return false;
        const qint64 length = le32(chunk, 4);
        const qint64 body = at + 8;
        if (chunk.startsWith("fmt ")) {
            if (length < 16 || body + length > size)
                return false;
            format = true;
        } else if (chunk.startsWith("data")) {
            return format && body + length <= size;
        }
        at = body + length + (length & 1);
    }
    return false;
}

Effect *entryOf(QSoundEffect *effect)
{
    for (Effect &e : g_effects)
        if (e.effect == effect)
            return &e;
    return nullptr;
}

} // namespace

EndSound::EndSound(QObject *parent) : QObject(parent) {}

EndSound::~EndSound()
{
    // The sounds go with their owner; those that must wait are handed to the application.
    const auto mine = findChildren<QSoundEffect *>(Qt::FindDirectChildrenOnly);
    for (QSoundEffect *effect : mine) {
        if (Effect *e = entryOf(effect))
            e->done = true;
        effect->setParent(QCoreApplication::instance());
    }
    reap(true);
}

int EndSound::liveEffects()
{
    return int(std::count_if(g_effects.begin(), g_effects.end(),
                             [](const Effect &e) { return !e.effect.isNull(); }));
}

void EndSound::release(QSoundEffect *effect)
{
    if (Effect *e = entryOf(effect))
        e->done = true;
    reap(false);
}

void EndSound::reap(bool now)
{
    g_effects.erase(std::remove_if(g_effects.begin(), g_effects.end(),
                                   [](const Effect &e) { return e.effect.isNull(); }),
                    g_effects.end());
    for (const Effect &e : g_effects)
        if (e.effect->status() == QSoundEffect::Loading)
            return; // its status change reaps again
    std::vector<QSoundEffect *> gone;
    for (Effect &e : g_effects)
        if (e.done)
            gone.push_back(e.effect);
    for (QSoundEffect *effect : gone) {
        if (now)
            delete effect;
        else
            effect->deleteLater();
    }
}

void EndSound::play(const QString &dataDir)
{
    if (!QCoreApplication::instance())
        return;
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(FileName));
    const bool own = QFileInfo(path).isFile();
    if (own && !playableWave(path))
        return; // a bad file is passed over in silence
    const QUrl source = own ? QUrl::fromLocalFile(path)
                            : QUrl(QStringLiteral("qrc:/sounds/EndGrand.wav"));
    // An effect of its own for each sound: one still loading may not be touched.
    auto *effect = new QSoundEffect(this);
    g_effects.push_back({effect, false});
    connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            release(effect);
        else
            reap(false);
    });
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            release(effect);
    });
    // Without an audio device an effect may report playing for ever.
    QTimer::singleShot(60000, effect, [effect] { release(effect); });
    effect->setSource(source);
    effect->play();
}
