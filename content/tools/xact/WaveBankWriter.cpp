/*
 * Packs waves into a bank: a header with a table of five segments, bank data, one 24-byte entry
 * per wave, then the samples. Every wave is checked before anything is written. Two passes run
 * over the waves, entries first and samples second, and both must round up to the same alignment
 * so that the stored offsets match where the samples land. The total data length is patched in at
 * the end.
 */
#include "content/tools/xact/ByteWriter.h"
#include "content/tools/xact/XactBanks.h"

#include <stdexcept>

namespace Content::Xact {
namespace {

// 12 bytes of magic and versions plus five 8-byte segment records.
constexpr std::uint32_t waveBankHeaderSize = 52;
constexpr std::uint32_t bankDataSize = 96;
constexpr std::uint32_t entrySize = 24;
constexpr std::uint32_t alignment = 4;
constexpr std::uint32_t largestRate = (1u << 18) - 1;
constexpr std::uint32_t largestDuration = (1u << 28) - 1;

std::uint32_t blockAlign(const Wave& wave) {
    return 2u * wave.channels;
}

// 16-bit PCM: tag 0, channels, rate, block align, 16-bit flag.
std::uint32_t miniFormat(const Wave& wave) {
    // The fields are added, not masked, so they must not overlap: channels from bit 2, rate from
    // bit 5, block align from bit 23. The rate limit in check keeps the rate to 18 bits. Mono at
    // 22050 Hz gives 4 + 705600 + 2 * 2^23 + 2^31 = 2164966468.
    return 4u * wave.channels + 32u * wave.sampleRate + (blockAlign(wave) << 23) + (1u << 31);
}

void check(const Wave& wave) {
    if (wave.channels < 1 || wave.channels > 2)
        throw std::invalid_argument("a wave has one or two channels");
    if (wave.sampleRate < 1000 || wave.sampleRate > largestRate)
        throw std::invalid_argument("sample rate out of range");
    if (wave.samples.empty() || wave.samples.size() % wave.channels != 0 ||
        wave.samples.size() / wave.channels > largestDuration)
        throw std::invalid_argument("a wave holds whole frames, at least one");
}

} // namespace

std::vector<std::uint8_t> writeWaveBank(const WaveBank& bank) {
    for (const Wave& wave : bank.waves)
        check(wave);
    const auto count = static_cast<std::uint32_t>(bank.waves.size());
    const std::uint32_t metadataOffset = waveBankHeaderSize + bankDataSize;
    const std::uint32_t dataOffset = metadataOffset + entrySize * count; // a multiple of the alignment

    ByteWriter out;
    out.bytes.assign({'W', 'B', 'N', 'D'});
    out.u32(46); // content version
    out.u32(44); // header version
    // The fifth segment's record, at byte 12 + 32 = 44; its length field is 4 further on.
    const std::size_t dataSegment = out.position() + 4 * 8;
    const std::uint32_t segments[5][2] = {
        {waveBankHeaderSize, bankDataSize}, {metadataOffset, entrySize * count}, {0, 0}, {0, 0}, {dataOffset, 0}};
    for (const auto& segment : segments) {
        out.u32(segment[0]);
        out.u32(segment[1]);
    }

    out.u32(0); // flags: in memory, no entry names
    out.u32(count);
    out.fixedName(bank.name, 64);
    out.u32(entrySize);
    out.u32(0); // entry name size: no names
    out.u32(alignment);
    out.u32(0); // compact format, unused
    out.u64(0); // build time

    std::uint32_t waveOffset = 0;
    for (const Wave& wave : bank.waves) {
        const auto frames = static_cast<std::uint32_t>(wave.samples.size() / wave.channels);
        const std::uint32_t length = frames * blockAlign(wave);
        out.u32(frames << 4);
        out.u32(miniFormat(wave));
        out.u32(waveOffset);
        out.u32(length);
        out.u32(0);                       // loop start (frames)
        out.u32(wave.loops ? frames : 0); // loop length (frames)
        // Offsets count from the start of the sample data; a wave of 3 mono frames has length 6
        // but takes up 8 bytes.
        waveOffset += (length + alignment - 1) / alignment * alignment;
    }
    for (const Wave& wave : bank.waves) {
        for (std::int16_t sample : wave.samples)
            out.u16(static_cast<std::uint16_t>(sample));
        out.pad(alignment);
    }
    out.patch32(dataSegment + 4, waveOffset);
    return std::move(out.bytes);
}

} // namespace Content::Xact
