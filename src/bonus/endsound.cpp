#include "endsound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace EndSound {

namespace {

// Destroying an effect (or changing its source) while its sample is still loading waits for
// the loader, which needs this thread: a hang. So each sound gets its own effect without a
// parent, destroyed only once it is no longer loading; one left loading at exit is left be.
void release(QSoundEffect *effect)
{
    if (effect->status() != QSoundEffect::Loading)
        effect->deleteLater();
}

} // namespace

void play(const QString &dataDir)
{
    if (!QCoreApplication::instance())
        return;
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(FileName));
    const QUrl source = QFileInfo(path).isFile()
                            ? QUrl::fromLocalFile(path)
                            : QUrl(QStringLiteral("qrc:/sounds/EndGrand.wav"));
    auto *effect = new QSoundEffect;
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Error)
            release(effect);
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            release(effect);
    });
    // Without an audio device an effect may report playing for ever.
    QTimer::singleShot(60000, effect, [effect] { release(effect); });
    effect->setSource(source);
    effect->play();
}

} // namespace EndSound
