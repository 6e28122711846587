#pragma once
// Test helper: small banks written by the content writer, over the game's global settings.
#include "content/tools/xact/GameAudio.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline const Content::Xact::WrittenSettings& gameSettingsFile() {
    static const Content::Xact::WrittenSettings written = writeGlobalSettings(Content::Xact::gameSettings());
    return written;
}

inline std::uint32_t gameCurve(Content::Xact::GameCurve curve) {
    return gameSettingsFile().curveCodes.at(curve);
}

// Short mono waves at 22050 Hz: a loop and a one-shot.
inline Content::Xact::Wave testWave(std::size_t frames, bool loops) {
    Content::Xact::Wave wave;
    for (std::size_t i = 0; i < frames; ++i)
        wave.samples.push_back(static_cast<std::int16_t>((i % 50) * 600 - 15000));
    wave.loops = loops;
    return wave;
}

inline Content::Xact::WaveBank testWaveBank(const char* name) {
    return {name, {testWave(2205, true), testWave(441, false)}};
}

// Cues "loop" (wave 0, looping, pitch curve), "once" (wave 1, one-shot, volume curve) and "plain" (wave 1,
// a simple sound), all from the wave bank of the given name.
inline Content::Xact::SoundBank testSoundBank(const char* waveBankName) {
    using Content::Xact::Sound;
    Content::Xact::SoundBank bank{"Test", {waveBankName}, {}, {}};
    bank.sounds = {Sound{1, 0, 0, true, {gameCurve(Content::Xact::enginePitch)}},
                   Sound{1, 1, 0, false, {gameCurve(Content::Xact::impactVolume)}}, Sound{1, 1, 0, false, {}}};
    bank.cues = {{"loop", 0}, {"once", 1}, {"plain", 2}};
    return bank;
}

inline std::uint32_t readU32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void writeU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace testing_support
