#include "platform/byte_reader.h"
#include "platform/xact3/bank_layouts.h"

namespace platform::xact3 {
namespace {

constexpr std::uint32_t headerSize = 52;
constexpr std::uint32_t bankDataSize = 96;
constexpr std::uint32_t entrySize = 24;
constexpr std::uint32_t entryNameSize = 64;
constexpr std::uint32_t entryNames = 0x00010000;
constexpr std::uint32_t syncDisabled = 0x00040000;
// Compact entries carry no format (waves of no channels) and seek tables are only for compressed waves.
constexpr std::uint32_t allowedFlags = entryNames | syncDisabled;
constexpr std::uint32_t lowestRate = 1000, highestRate = 200000; // (Hz) the voices take no other rates

enum Segment { bankData, entryMetadata, seekTables, entryNameTable, waveData, segmentCount };

struct Region {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool inside(std::uint64_t size) const { return std::uint64_t{offset} + length <= size; }
};

// A 16-bit or 8-bit PCM wave of one or two channels, lying inside the wave data and played whole.
void readEntry(ByteReader& in, const Region& data) {
    const std::uint32_t duration = in.u32() >> 4; // (frames); the low bits are flags
    const std::uint32_t format = in.u32();
    const std::uint32_t tag = format & 0x3, channels = (format >> 2) & 0x7, rate = (format >> 5) & 0x3FFFF;
    const std::uint32_t blockAlign = (format >> 23) & 0xFF, bytesPerSample = (format >> 31) ? 2 : 1;
    in.expect(tag == 0 && (channels == 1 || channels == 2) && rate >= lowestRate && rate <= highestRate &&
              blockAlign == channels * bytesPerSample);
    if (in.failed())
        return; // the block size below must not be 0
    const Region play{in.u32(), in.u32()};
    in.expect(play.length > 0 && play.length % blockAlign == 0 && play.inside(data.length));
    // The mixer plays Duration frames from the wave's bytes: more would read past them.
    in.expect(duration == play.length / blockAlign);
    const std::uint32_t loopStart = in.u32(), loopLength = in.u32();
    in.expect(std::uint64_t{loopStart} + loopLength <= duration);
}

} // namespace

std::optional<WaveBankLayout> readWaveBankLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    in.expectMagic("WBND");
    in.expect(in.u32() == 46); // content version
    in.expect(in.u32() == 44); // header version
    Region segments[segmentCount];
    for (Region& segment : segments) {
        segment.offset = in.u32();
        segment.length = in.u32();
    }
    if (in.failed())
        return std::nullopt;
    // Segments are read where the header says, so each must lie in the file.
    const Region& data = segments[bankData];
    in.expect(data.offset >= headerSize && data.length == bankDataSize && data.inside(file.size()));
    in.expect(segments[waveData].inside(file.size()));
    if (in.failed())
        return std::nullopt;

    in.skip(data.offset - in.position());
    const std::uint32_t flags = in.u32();
    in.expect((flags & ~allowedFlags) == 0); // in memory, never streaming
    WaveBankLayout layout;
    layout.waveCount = in.u32();
    layout.name = in.fixedName(64);
    // Larger elements overflow the library's entry records, smaller ones give every wave the whole data.
    in.expect(in.u32() == entrySize);
    in.u32(); // entry name size: the library always takes 64
    in.u32(); // alignment
    in.u32(); // compact format
    in.u64(); // build time
    const Region& metadata = segments[entryMetadata];
    in.expect(std::uint64_t{metadata.length} == std::uint64_t{entrySize} * layout.waveCount &&
              metadata.offset >= headerSize && metadata.inside(file.size()));
    if (in.failed())
        return std::nullopt;

    ByteReader entries(file.subspan(metadata.offset, metadata.length));
    for (std::uint32_t i = 0; i < layout.waveCount && !entries.failed(); ++i)
        readEntry(entries, segments[waveData]);
    if (entries.failed())
        return std::nullopt;
    if (flags & entryNames) {
        const Region& names = segments[entryNameTable];
        if (!(std::uint64_t{names.length} == std::uint64_t{entryNameSize} * layout.waveCount &&
              names.offset >= headerSize && names.inside(file.size())))
            return std::nullopt;
        ByteReader table(file.subspan(names.offset, names.length));
        for (std::uint32_t i = 0; i < layout.waveCount && !table.failed(); ++i)
            table.fixedName(entryNameSize);
        if (table.failed())
            return std::nullopt;
    }
    return layout;
}

} // namespace platform::xact3
