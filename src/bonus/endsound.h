#pragma once
// The closing sound of the bonus calculation. Plays EndGrand.wav from the data directory,
// or the copy built into the program when that file is missing, without waiting for it.
// Every failure (no file, no audio device, a bad file) is ignored silently.
#include <QString>

namespace EndSound {

constexpr const char *FileName = "EndGrand.wav";

void play(const QString &dataDir);

} // namespace EndSound
