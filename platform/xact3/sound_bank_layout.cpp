#include "platform/byte_reader.h"
#include "platform/xact3/bank_layouts.h"
#include "platform/xact3/file_start.h"

#include <algorithm>
#include <map>

namespace platform::xact3 {
namespace {

constexpr std::uint32_t soundBankAbsent = 0xFFFFFFFF;
constexpr std::size_t nameWidth = 64;
constexpr std::uint32_t waveBankNamesOffset = 74 + nameWidth;
constexpr std::uint8_t complexSound = 0x01, soundCurves = 0x02, trackCurves = 0x04;
constexpr std::uint8_t knownSoundFlags = complexSound | soundCurves | trackCurves;
constexpr std::uint8_t cuePlaysSound = 0x04;
constexpr std::uint32_t eventType = 0x1F;
constexpr std::uint32_t playWave = 1;
constexpr std::uint8_t eventSeparator = 0xFF;

struct Header {
    std::uint16_t cueCount, hashSize, soundCount, nameLength;
    std::uint8_t waveBankCount;
    std::uint32_t cues, cueNames, waveBankNames, cueHash, cueNameIndex, sounds;
};

struct Reading {
    ByteReader& in;
    const SettingsLayout& settings;
    const std::vector<std::string>& waveBanks;
};

void readCurveCodes(Reading& r) {
    const std::uint8_t count = r.in.u8();
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint32_t code = r.in.u32();
        // A code that names no curve leaves the player with a null curve.
        r.in.expect(std::find(r.settings.curveCodes.begin(), r.settings.curveCodes.end(), code) !=
                    r.settings.curveCodes.end());
    }
}

WaveReference readWave(Reading& r) {
    const std::uint16_t wave = r.in.u16();
    const std::uint8_t bank = r.in.u8();
    return r.in.expect(bank < r.waveBanks.size()) ? WaveReference{r.waveBanks[bank], wave} : WaveReference{};
}

// An event list of play-wave events, the only kind our sounds use.
void readEvents(Reading& r, std::vector<WaveReference>& waves) {
    const std::uint8_t count = r.in.u8();
    r.in.expect(count > 0); // the player reads the first event of every track
    for (std::uint8_t i = 0; i < count && !r.in.failed(); ++i) {
        r.in.expect((r.in.u32() & eventType) == playWave);
        r.in.u16(); // random offset
        r.in.expect(r.in.u8() == eventSeparator);
        r.in.u8(); // play flags
        waves.push_back(readWave(r));
        r.in.u8();  // loop count
        r.in.u16(); // position
        r.in.u16(); // angle
    }
}

// A sound record; returns the waves it plays.
std::vector<WaveReference> readSound(Reading& r) {
    const std::size_t start = r.in.position();
    const std::uint8_t flags = r.in.u8();
    r.in.expect((flags & ~knownSoundFlags) == 0);
    r.in.expect(r.in.u16() < r.settings.categoryCount); // read unchecked on every tick
    r.in.u8();                                          // volume
    r.in.u16();                                         // pitch (cents)
    r.in.u8();                                          // priority
    const std::uint16_t length = r.in.u16();

    std::vector<WaveReference> waves;
    std::uint8_t tracks = 1;
    if (flags & complexSound) {
        tracks = r.in.u8();
        r.in.expect(tracks > 0);
    } else {
        waves.push_back(readWave(r));
    }
    if (flags & (soundCurves | trackCurves)) {
        const std::size_t blockStart = r.in.position();
        const std::uint16_t blockLength = r.in.u16();
        if (flags & soundCurves)
            readCurveCodes(r);
        if (flags & trackCurves)
            for (std::uint8_t t = 0; t < tracks; ++t)
                readCurveCodes(r);
        r.in.expect(r.in.position() - blockStart == blockLength);
    }
    if (flags & complexSound) {
        std::vector<std::uint32_t> trackCodes;
        for (std::uint8_t t = 0; t < tracks; ++t) {
            r.in.u8(); // volume
            trackCodes.push_back(r.in.u32());
            r.in.expect(r.in.u16() == 0); // no filter
            r.in.u16();                   // filter frequency
        }
        for (std::uint8_t t = 0; t < tracks && !r.in.failed(); ++t) {
            r.in.expect(trackCodes[t] == r.in.position());
            readEvents(r, waves);
        }
    }
    r.in.expect(r.in.position() - start == length);
    return waves;
}

} // namespace

std::optional<SoundBankLayout> readSoundBankLayout(std::span<const std::uint8_t> file, const SettingsLayout& settings) {
    ByteReader in(file);
    const std::uint8_t platform = readFileStart(in, "SDBK", 43);
    in.expect(platform == 0 || platform == 1 || platform == 3);
    Header h{};
    h.cueCount = in.u16();
    in.expect(in.u16() == 0); // complex cues: variations and transitions are not in our subset
    in.u16();
    h.hashSize = in.u16();
    h.waveBankCount = in.u8();
    h.soundCount = in.u16();
    h.nameLength = in.u16();
    in.u16();
    h.cues = in.u32();
    in.expect(in.u32() == soundBankAbsent); // complex cues
    h.cueNames = in.u32();
    in.u32();
    in.expect(in.u32() == soundBankAbsent); // variations
    in.expect(in.u32() == soundBankAbsent); // transitions
    h.waveBankNames = in.u32();
    h.cueHash = in.u32();
    h.cueNameIndex = in.u32();
    h.sounds = in.u32();
    in.fixedName(nameWidth); // the bank's own name
    in.expect(h.waveBankNames == waveBankNamesOffset && in.position() == waveBankNamesOffset);
    std::vector<std::string> waveBanks;
    for (std::uint8_t i = 0; i < h.waveBankCount; ++i)
        waveBanks.push_back(in.fixedName(nameWidth));
    if (in.failed())
        return std::nullopt;

    // Sections follow in a fixed order, each where the header says; cues name sounds by their offsets.
    Reading r{in, settings, waveBanks};
    in.expect(h.sounds == in.position());
    std::map<std::uint32_t, std::vector<WaveReference>> sounds;
    for (std::uint16_t i = 0; i < h.soundCount && !in.failed(); ++i) {
        const auto code = static_cast<std::uint32_t>(in.position());
        sounds[code] = readSound(r);
    }
    in.expect(h.cues == in.position());
    SoundBankLayout layout;
    for (std::uint16_t i = 0; i < h.cueCount && !in.failed(); ++i) {
        in.expect(in.u8() == cuePlaysSound); // without a sound of its own a cue looks for a variation table
        const auto sound = sounds.find(in.u32());
        if (in.expect(sound != sounds.end()))
            layout.cueWaves.push_back(sound->second);
    }
    if (h.cueHash != soundBankAbsent) {
        in.expect(h.cueHash == in.position());
        in.skip(2u * h.hashSize);
    }
    if (h.cueNameIndex != soundBankAbsent) {
        in.expect(h.cueNameIndex == in.position());
        in.skip(6u * h.cueCount);
    }
    // Without names the bank finds no cue by name.
    in.expect(h.cueNames == in.position());
    std::size_t nameLength = 0;
    for (std::uint16_t i = 0; i < h.cueCount && !in.failed(); ++i)
        nameLength += in.text().size() + 1;
    in.expect(nameLength == h.nameLength);
    if (in.failed() || !in.atEnd())
        return std::nullopt;
    return layout;
}

} // namespace platform::xact3
