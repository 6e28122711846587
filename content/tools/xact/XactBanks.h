#pragma once
// The XACT3 global-settings, wave-bank and sound-bank files our content uses, and their writers. The subset
// written is described in docs/formats.md: 16-bit PCM waves in memory, simple cues, sounds of one track that
// play one wave once or forever, volume and pitch curves.
#include <cstdint>
#include <string>
#include <vector>

namespace Content::Xact {

constexpr std::uint16_t noParent = 0xFFFF;

struct Category {
    std::string name;
    std::uint16_t parent = noParent; // index of the parent category, noParent for the root
};

// Accessibility flags of a variable.
constexpr std::uint8_t variablePublic = 0x01;
constexpr std::uint8_t variableReadOnly = 0x02;
constexpr std::uint8_t variableCueInstance = 0x04; // each cue has its own value, set through the cue

struct Variable {
    std::string name;
    std::uint8_t flags = variablePublic | variableCueInstance;
    float initial = 0.0f;
    float minimum = 0.0f; // set values are clamped to [minimum, maximum]
    float maximum = 1.0f;
};

enum class CurveParameter : std::uint16_t {
    volume = 0, // y in hundredths of a decibel, 0 unchanged, -9600 silent
    pitch = 1,  // y in cents, 1200 an octave up
};

struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t shape = 0; // of the segment to the next point: 0 linear, 1 fast, 2 slow, 3 sine
};

// Maps a variable onto a sound parameter; points in strictly increasing x, at least one.
struct Curve {
    std::uint16_t variable = 0;
    CurveParameter parameter = CurveParameter::volume;
    std::vector<CurvePoint> points;
};

struct GlobalSettings {
    std::vector<Category> categories;
    std::vector<Variable> variables;
    std::vector<Curve> curves;
};

struct WrittenSettings {
    std::vector<std::uint8_t> bytes;
    // The code of each curve (its offset in the file), by which sounds refer to it.
    std::vector<std::uint32_t> curveCodes;
};

// Throws std::invalid_argument for a curve without points or with x not strictly increasing, a variable
// index out of range, a parent index out of range, and std::length_error for a section too large.
WrittenSettings writeGlobalSettings(const GlobalSettings& settings);

struct Wave {
    std::uint16_t channels = 1;       // 1 or 2, interleaved
    std::uint32_t sampleRate = 22050; // (Hz)
    std::vector<std::int16_t> samples;
    bool loops = false; // the whole wave is its loop region
};

struct WaveBank {
    std::string name; // sound banks find the bank by this name
    std::vector<Wave> waves;
};

std::vector<std::uint8_t> writeWaveBank(const WaveBank& bank);

constexpr std::uint8_t loopForever = 255;

struct Sound {
    std::uint16_t category = 0;
    std::uint16_t wave = 0;
    std::uint8_t waveBank = 0; // index into the sound bank's wave-bank names
    bool loops = false;
    std::vector<std::uint32_t> curveCodes; // from WrittenSettings
};

struct Cue {
    std::string name;
    std::uint16_t sound = 0; // index into the bank's sounds
};

struct SoundBank {
    std::string name;
    std::vector<std::string> waveBankNames;
    std::vector<Sound> sounds;
    std::vector<Cue> cues; // cue i gets index i
};

std::vector<std::uint8_t> writeSoundBank(const SoundBank& bank);

} // namespace Content::Xact
