#include "platform/byte_reader.h"
#include "platform/xact3/bank_layouts.h"
#include "platform/xact3/file_start.h"

#include <cmath>

namespace platform::xact3 {
namespace {

constexpr std::uint32_t absent = 0xFFFFFFFF;
constexpr std::uint16_t noParent = 0xFFFF;
constexpr std::uint8_t knownVariableFlags = 0x07;
constexpr std::uint8_t lastLimitBehaviour = 4; // replace the lowest priority
constexpr std::uint8_t lastCurveShape = 3;     // sine/cosine
constexpr std::uint16_t volumeParameter = 0, pitchParameter = 1;

struct Offsets {
    std::uint32_t categories, variables, blob1, categoryNameIndex, blob2, variableNameIndex, categoryNames,
        variableNames, curves, dspPresets, dspParameters;
};

// A parent chain that loops would hang the library's category walks. Each category is walked once: a chain
// stops at the root or at a category already known to reach it.
bool parentsEndAtRoot(const std::vector<std::uint16_t>& parents) {
    enum State : std::uint8_t { unknown, walking, reachesRoot };
    std::vector<State> state(parents.size(), unknown);
    for (std::size_t start = 0; start < parents.size(); ++start) {
        std::vector<std::size_t> chain;
        std::size_t category = start;
        while (category != noParent && state[category] == unknown) {
            state[category] = walking;
            chain.push_back(category);
            category = parents[category];
        }
        if (category != noParent && state[category] == walking)
            return false;
        for (std::size_t walked : chain)
            state[walked] = reachesRoot;
    }
    return true;
}

bool readCategories(ByteReader& in, std::uint16_t count) {
    std::vector<std::uint16_t> parents;
    for (std::uint16_t i = 0; i < count; ++i) {
        in.u8();  // instance limit
        in.u16(); // fade in (ms)
        in.u16(); // fade out (ms)
        in.expect((in.u8() >> 3) <= lastLimitBehaviour);
        const std::uint16_t parent = in.u16();
        in.expect(parent == noParent || (parent < count && parent != i));
        parents.push_back(parent);
        in.u8(); // volume
        in.u8(); // visibility
    }
    return !in.failed() && parentsEndAtRoot(parents);
}

void readVariables(ByteReader& in, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
        in.expect((in.u8() & ~knownVariableFlags) == 0);
        const float initial = in.f32(), minimum = in.f32(), maximum = in.f32();
        in.expect(std::isfinite(initial) && std::isfinite(minimum) && std::isfinite(maximum) && minimum <= maximum);
    }
}

void readCurves(ByteReader& in, std::uint16_t count, SettingsLayout& layout) {
    for (std::uint16_t i = 0; i < count && !in.failed(); ++i) {
        layout.curveCodes.push_back(static_cast<std::uint32_t>(in.position()));
        in.expect(in.u16() < layout.variableCount);
        const std::uint8_t points = in.u8();
        const std::uint16_t parameter = in.u16();
        // Reverb and filter parameters need voices our sounds never have.
        in.expect(points > 0 && (parameter == volumeParameter || parameter == pitchParameter));
        float previous = -INFINITY;
        for (std::uint8_t p = 0; p < points; ++p) {
            const float x = in.f32(), y = in.f32();
            // Equal x would divide by zero in the evaluation.
            in.expect(std::isfinite(x) && std::isfinite(y) && x > previous);
            in.expect(in.u8() <= lastCurveShape);
            previous = x;
        }
    }
}

// A section of 2-byte items nobody reads, then the name index (6 bytes a name, ignored), then the names.
void readNames(ByteReader& in, std::uint16_t blobCount, std::uint16_t count, std::uint32_t blobOffset,
               std::uint32_t indexOffset, std::uint32_t namesOffset) {
    in.expect(blobOffset == in.position());
    in.skip(2u * blobCount);
    in.expect(indexOffset == in.position());
    in.skip(6u * count);
    in.expect(namesOffset == in.position());
    for (std::uint16_t i = 0; i < count && !in.failed(); ++i)
        in.text();
}

} // namespace

std::optional<SettingsLayout> readSettingsLayout(std::span<const std::uint8_t> file) {
    ByteReader in(file);
    const std::uint8_t platform = readFileStart(in, "XGSF", 42);
    in.expect(platform == 3 || platform == 7);
    SettingsLayout layout;
    layout.categoryCount = in.u16();
    layout.variableCount = in.u16();
    const std::uint16_t blob1Count = in.u16();
    const std::uint16_t blob2Count = in.u16();
    const std::uint16_t curveCount = in.u16();
    in.expect(in.u16() == 0); // DSP presets would need a reverb set-up we never write
    in.expect(in.u16() == 0); // DSP parameters
    Offsets offsets{};
    for (std::uint32_t* field : {&offsets.categories, &offsets.variables, &offsets.blob1, &offsets.categoryNameIndex,
                                 &offsets.blob2, &offsets.variableNameIndex, &offsets.categoryNames,
                                 &offsets.variableNames, &offsets.curves, &offsets.dspPresets, &offsets.dspParameters})
        *field = in.u32();
    in.expect(offsets.dspPresets == absent && offsets.dspParameters == absent);
    if (in.failed())
        return std::nullopt;

    // The library reads the sections one after the other; each must start where the header says.
    const auto here = [&in](std::uint32_t offset) { return in.expect(offset == in.position()); };
    here(offsets.categories);
    if (!readCategories(in, layout.categoryCount))
        return std::nullopt;
    here(offsets.variables);
    readVariables(in, layout.variableCount);
    if (curveCount > 0)
        here(offsets.curves);
    else
        in.expect(offsets.curves == absent);
    readCurves(in, curveCount, layout);
    readNames(in, blob1Count, layout.categoryCount, offsets.blob1, offsets.categoryNameIndex, offsets.categoryNames);
    readNames(in, blob2Count, layout.variableCount, offsets.blob2, offsets.variableNameIndex, offsets.variableNames);
    if (in.failed() || !in.atEnd())
        return std::nullopt;
    return layout;
}

} // namespace platform::xact3
