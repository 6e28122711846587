/*
 * Lays out a sound bank: a fixed header, wave bank names, sounds, cues, then cue names.
 * writeSoundBank checks the bank, reserves zeroed offset fields in the header and patches each
 * when its section begins. Sounds come before cues because a cue refers to its sound by file
 * offset, known only once the sound is placed. writeSound picks a short or a long form per sound
 * and patches in the entry's length.
 */
#include "content/tools/xact/ByteWriter.h"
#include "content/tools/xact/XactBanks.h"

#include <limits>
#include <stdexcept>

namespace Content::Xact {
namespace {

constexpr std::uint8_t soundBankUnityVolume = 180;
constexpr std::uint32_t soundBankAbsent = 0xFFFFFFFF;
constexpr std::uint8_t complexSound = 0x01;
constexpr std::uint8_t soundHasCurves = 0x02;
constexpr std::uint8_t cuePlaysSound = 0x04;
constexpr std::uint32_t playWaveAtStart = 0x00000001; // event type 1, timestamp 0

// A sound that loops or follows a curve needs a track of its own; anything else is a simple sound.
bool isComplex(const Sound& sound) {
    return sound.loops || !sound.curveCodes.empty();
}

// Limits are settled before any output, so the wave bank, sound and cue counts fit their fields
// and the lookup soundCodes[cue.sound] stays in range.
void check(const SoundBank& bank) {
    if (bank.waveBankNames.empty() || bank.waveBankNames.size() > 255)
        throw std::invalid_argument("a sound bank names 1 to 255 wave banks");
    for (const Sound& sound : bank.sounds) {
        if (sound.waveBank >= bank.waveBankNames.size())
            throw std::invalid_argument("sound's wave bank out of range");
        if (sound.curveCodes.size() > 255)
            throw std::invalid_argument("too many curves on one sound");
    }
    for (const Cue& cue : bank.cues)
        if (cue.sound >= bank.sounds.size())
            throw std::invalid_argument("cue's sound out of range: " + cue.name);
    if (bank.sounds.size() > std::numeric_limits<std::uint16_t>::max() ||
        bank.cues.size() >= std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("too many sounds or cues");
}

void writeSound(ByteWriter& out, const Sound& sound) {
    const std::size_t start = out.position();
    const bool complex = isComplex(sound);
    // A looping sound with a curve gets 0x03, a loop without curves 0x01, a plain one-shot 0x00.
    out.u8(static_cast<std::uint8_t>((complex ? complexSound : 0) | (sound.curveCodes.empty() ? 0 : soundHasCurves)));
    out.u16(sound.category);
    out.u8(soundBankUnityVolume);
    out.u16(0); // pitch (cents)
    out.u8(0);  // priority
    // The entry's length is filled in last, since it depends on the form: 9 + 3 = 12 bytes for a
    // simple sound, 43 for a complex one with one curve. Even 255 curves give 1059 bytes, well
    // within 16 bits.
    const std::size_t length = out.position();
    out.u16(0);
    if (!complex) {
        out.u16(sound.wave);
        out.u8(sound.waveBank);
    } else {
        out.u8(1); // tracks
        if (!sound.curveCodes.empty()) {
            // The block's size counts its own two bytes and the count byte: 7 for one curve.
            out.u16(static_cast<std::uint16_t>(2 + 1 + 4 * sound.curveCodes.size()));
            out.u8(static_cast<std::uint8_t>(sound.curveCodes.size()));
            for (std::uint32_t code : sound.curveCodes)
                out.u32(code);
        }
        out.u8(soundBankUnityVolume);
        // offset() is read before the field is written, so it is the field's own place; 4 bytes
        // for the field and 2 + 2 for the filter lead to the event count. For a field at byte 220
        // the value is 228.
        out.u32(out.offset() + 4 + 2 + 2); // the event list follows this track entry
        out.u16(0);                        // no filter
        out.u16(0);                        // filter frequency
        out.u8(1);                         // events
        out.u32(playWaveAtStart);
        out.u16(0);   // random offset
        out.u8(0xFF); // separator
        out.u8(0);    // play flags
        out.u16(sound.wave);
        out.u8(sound.waveBank);
        out.u8(sound.loops ? loopForever : 0);
        out.u16(0); // position
        out.u16(0); // angle
    }
    out.patch16(length, static_cast<std::uint16_t>(out.position() - start));
}

} // namespace

std::vector<std::uint8_t> writeSoundBank(const SoundBank& bank) {
    check(bank);
    // Bytes of the cue names with their terminating zeros, as the text() loop at the end writes
    // them; "engine" adds 7.
    std::uint16_t nameLength = 0;
    for (const Cue& cue : bank.cues)
        nameLength = static_cast<std::uint16_t>(nameLength + cue.name.size() + 1);

    ByteWriter out;
    out.fileStart("SDBK", 43, 1);
    out.u16(static_cast<std::uint16_t>(bank.cues.size()));
    out.u16(0); // complex cues
    out.u16(0);
    out.u16(static_cast<std::uint16_t>(bank.cues.size())); // hash table size; no table is written
    out.u8(static_cast<std::uint8_t>(bank.waveBankNames.size()));
    out.u16(static_cast<std::uint16_t>(bank.sounds.size()));
    out.u16(nameLength);
    out.u16(0);
    const std::size_t cueOffsetField = out.position();
    out.u32(0);
    out.u32(soundBankAbsent); // complex cues
    const std::size_t nameOffsetField = out.position();
    out.u32(0);
    out.u32(0);
    out.u32(soundBankAbsent); // variations
    out.u32(soundBankAbsent); // transitions
    const std::size_t waveBankNameField = out.position();
    out.u32(0);
    out.u32(soundBankAbsent); // cue hash table
    out.u32(soundBankAbsent); // cue name index
    const std::size_t soundOffsetField = out.position();
    out.u32(0);
    out.fixedName(bank.name, 64);
    out.patch32(waveBankNameField, out.offset());
    for (const std::string& name : bank.waveBankNames)
        out.fixedName(name, 64);

    out.patch32(soundOffsetField, out.offset());
    std::vector<std::uint32_t> soundCodes;
    for (const Sound& sound : bank.sounds) {
        // The header with the bank's name takes 138 bytes, so with one wave bank name the first
        // sound's code is 202.
        soundCodes.push_back(out.offset());
        writeSound(out, sound);
    }
    out.patch32(cueOffsetField, out.offset());
    for (const Cue& cue : bank.cues) {
        out.u8(cuePlaysSound);
        out.u32(soundCodes[cue.sound]);
    }
    out.patch32(nameOffsetField, out.offset());
    for (const Cue& cue : bank.cues)
        out.text(cue.name);
    return std::move(out.bytes);
}

} // namespace Content::Xact
