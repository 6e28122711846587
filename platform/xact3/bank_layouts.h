#pragma once
// Our own check of global-settings, sound-bank and wave-bank files before the audio library parses them: the
// library trusts sizes, offsets and indices, so anything outside the subset described in docs/formats.md is
// refused here. Each reader returns what the adapter needs to guard later calls, or nothing for a file it
// refuses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::xact3 {

struct SettingsLayout {
    std::uint16_t categoryCount = 0;
    std::uint16_t variableCount = 0;
    std::vector<std::uint32_t> curveCodes; // file offset of each curve, by which sounds refer to it
};

std::optional<SettingsLayout> readSettingsLayout(std::span<const std::uint8_t> file);

struct WaveReference {
    std::string waveBank; // the wave bank's own name, by which the library finds it
    std::uint16_t wave = 0;

    bool operator==(const WaveReference&) const = default;
};

struct SoundBankLayout {
    std::vector<std::vector<WaveReference>> cueWaves; // the waves each cue can play, by cue index
};

// Sounds refer to categories and curves of the engine's settings, so those are checked too.
std::optional<SoundBankLayout> readSoundBankLayout(std::span<const std::uint8_t> file, const SettingsLayout& settings);

struct WaveBankLayout {
    std::string name;
    std::uint32_t waveCount = 0;
};

std::optional<WaveBankLayout> readWaveBankLayout(std::span<const std::uint8_t> file);

} // namespace platform::xact3
