#pragma once
// The closing sound of the bonus calculation. Plays EndGrand.wav from the data directory,
// or the copy built into the program when that file is missing, without waiting for it.
// Every failure (no file, no audio device, a bad file) is ignored silently. The sounds
// belong to the object that played them and go with it.
#include <QObject>
#include <QString>

class QSoundEffect;

class EndSound : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *FileName = "EndGrand.wav";

    explicit EndSound(QObject *parent = nullptr);
    ~EndSound() override;

    void play(const QString &dataDir);

    // Sound effects of every EndSound not yet freed, for the tests.
    static int liveEffects();

private:
    static void release(QSoundEffect *effect);
    static void reap(bool now);
};
