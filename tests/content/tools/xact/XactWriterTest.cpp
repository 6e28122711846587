// The bank writers against byte layouts worked out by hand from the format description, their refusal of
// content they cannot write, and the synthesized loops.
#include "content/tools/xact/Synthesis.h"
#include "content/tools/xact/XactBanks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace {

using namespace Content::Xact;
using Bytes = std::vector<std::uint8_t>;

// Little-endian fields in order, for writing out an expected layout.
class Expected {
public:
    // Each call appends to the same object and returns it, so a layout can be written as one chain
    // in file order.
    Expected& u8(std::uint8_t v) { return put(v, 1); }
    Expected& u16(std::uint16_t v) { return put(v, 2); }
    Expected& u32(std::uint32_t v) { return put(v, 4); }
    // The terminating zero counts towards the size: "Engine" takes 7 bytes.
    Expected& text(const std::string& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return u8(0);
    }
    // Public so that a test can pad a fixed-size field with resize and use the current size as an
    // offset.
    Bytes bytes;

private:
    // Shifting out the lowest byte first gives the same layout on every machine: 185 as a u16
    // becomes 185, 0.
    Expected& put(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// The range must lie inside bytes, because the iterators are not checked.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Copies instead of casting the pointer, since offsets such as 65 are not aligned to four bytes.
// The result matches the file's value on a little-endian machine.
std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Three categories and six variables put the first curve at 77 + 30 + 78 = 185; a two-point curve is 23 bytes.
GlobalSettings sixVariables() {
    GlobalSettings settings;
    settings.categories = {{"Global", noParent}, {"Default", 0}, {"Music", 0}};
    for (const char* name : {"NumCueInstances", "A", "Pitch", "B", "C", "Volume"})
        settings.variables.push_back({name, variablePublic | variableCueInstance, 0.0f, 0.0f, 10.0f});
    // Each curve starts with the index of its variable: 2 is "Pitch" and 5 is "Volume".
    settings.curves = {{2, CurveParameter::pitch, {{0.0f, -1200.0f}, {1.0f, 1200.0f}}},
                       {5, CurveParameter::volume, {{0.0f, -9600.0f}, {1.0f, 0.0f}}}};
    return settings;
}

TEST(XactWriterTest, SettingsPlaceCurvesAfterCategoriesAndVariables) {
    const WrittenSettings written = writeGlobalSettings(sixVariables());
    // A curve's code is its byte offset in the settings: the second follows the first at 185 + 23
    // = 208. Sound banks refer to curves by these codes, so the two files must be built from the
    // same settings.
    EXPECT_EQ(written.curveCodes, (std::vector<std::uint32_t>{185, 208}));
    // Category "Default": no instance limit, no fades, parent Global, volume byte 180 (0 dB), visible.
    EXPECT_EQ(slice(written.bytes, 87, 10), Expected().u8(255).u16(0).u16(0).u8(0).u16(0).u8(180).u8(1).bytes);
    // The pitch curve: variable 2, two points, parameter 1, points (0, -1200) and (1, 1200), linear.
    EXPECT_EQ(slice(written.bytes, 185, 5), Expected().u16(2).u8(2).u16(1).bytes);
    // Skips the curve's 5-byte head and the first point's 4-byte x to reach its y.
    EXPECT_EQ(u32At(written.bytes, 185 + 5 + 4), 0xC4960000u); // -1200.0f
    // The header's curve offset, and no DSP sections.
    EXPECT_EQ(u32At(written.bytes, 65), 185u);
    EXPECT_EQ(u32At(written.bytes, 69), 0xFFFFFFFFu);
}

// Engine (loop, pitch curve), Jingle (one-shot simple sound, music category) and Impact (one-shot, volume
// curve): 336 bytes with sounds at 202, 245 and 257, cues at 300 and names at 315.
TEST(XactWriterTest, SoundBankMatchesTheHandWorkedLayout) {
    SoundBank bank{"CarSB", {"CarWB"}, {}, {}};
    // The curve codes 185 and 208 are the ones the settings test expects. The first and third
    // sounds have a curve and need the long form; the second has neither loop nor curve and takes
    // the short one.
    bank.sounds = {{1, 0, 0, true, {185}}, {2, 1, 0, false, {}}, {1, 1, 0, false, {208}}};
    bank.cues = {{"Engine", 0}, {"Jingle", 1}, {"Impact", 2}};
    const Bytes written = writeSoundBank(bank);

    Expected e;
    e.u8('S').u8('D').u8('B').u8('K').u16(46).u16(43).u16(0).u32(0).u32(0).u8(1);
    // The 21 is the length of the cue names: three names of six letters, each with its zero.
    e.u16(3).u16(0).u16(0).u16(3).u8(1).u16(3).u16(21).u16(0);
    e.u32(300)
        .u32(0xFFFFFFFF)
        .u32(315)
        .u32(0)
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .u32(138)
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .u32(202);
    // The fields so far take 74 bytes, and each name is padded with zeros to 64: 74 + 64 = 138,
    // then 138 + 64 = 202, where the first sound starts.
    e.text("CarSB").bytes.resize(138);
    e.text("CarWB").bytes.resize(202);
    const auto complexSound = [&e](std::uint16_t category, std::uint32_t curve, std::uint16_t wave,
                                   std::uint8_t loops) {
        // Taken before anything is appended, because the sound stores an absolute offset into
        // itself. Its event data begins 26 bytes in, so the sound at 202 stores 228 and the one at
        // 257 stores 283.
        const std::uint32_t start = static_cast<std::uint32_t>(e.bytes.size());
        e.u8(0x03).u16(category).u8(180).u16(0).u8(0).u16(43).u8(1);
        // The 7 covers this whole block: its own two bytes, the count and one four-byte curve
        // code.
        e.u16(7).u8(1).u32(curve);
        e.u8(180).u32(start + 26).u16(0).u16(0);
        e.u8(1).u32(0x00000001).u16(0).u8(0xFF).u8(0).u16(wave).u8(0).u8(loops).u16(0).u16(0);
    };
    // A looping sound is written with 255 loops, a one-shot with 0.
    complexSound(1, 185, 0, 255);
    e.u8(0x00).u16(2).u8(180).u16(0).u8(0).u16(12).u16(1).u8(0);
    complexSound(1, 208, 1, 0);
    // A cue takes 5 bytes and points at its sound by offset, so three cues fill 300 to 315.
    e.u8(0x04).u32(202).u8(0x04).u32(245).u8(0x04).u32(257);
    e.text("Engine").text("Jingle").text("Impact");
    // Checks the hand-made layout itself first, so that a slip in it is not taken for a fault of
    // the writer.
    ASSERT_EQ(e.bytes.size(), 336u);
    EXPECT_EQ(written, e.bytes);
}

// One second of 44.1 kHz mono looping, then half a second of 22.05 kHz stereo played once.
TEST(XactWriterTest, WaveBankEntriesCarryFormatPlaceAndLoop) {
    WaveBank bank{"CarWB",
                  {Wave{1, 44100, std::vector<std::int16_t>(44100), true},
                   Wave{2, 22050, std::vector<std::int16_t>(22050), false}}};
    const Bytes written = writeWaveBank(bank);
    // Offset and length pairs, each segment starting where the last used one ended: 52 + 96 = 148,
    // and two 24-byte entries bring the samples to 196. They hold 88200 + 44100 = 132300 bytes.
    const Bytes segments =
        Expected().u32(52).u32(96).u32(148).u32(48).u32(0).u32(0).u32(0).u32(0).u32(196).u32(132300).bytes;
    EXPECT_EQ(slice(written, 12, 40), segments);
    EXPECT_EQ(slice(written, 52 + 72, 8), Expected().u32(24).u32(0).bytes); // entry size, no entry names
    // Durations and loop lengths count frames, while places and sizes count bytes: 22050 stereo
    // samples are 11025 frames but 44100 bytes. The format word packs channels from bit 2, rate
    // from bit 5, frame size from bit 23 and the 16-bit flag on top, so mono at 44100 gives 4 +
    // (44100 << 5) + (2 << 23) + (1 << 31) = 0x81158884.
    EXPECT_EQ(slice(written, 148, 48), Expected()
                                           .u32(44100 << 4)
                                           .u32(0x81158884)
                                           .u32(0)
                                           .u32(88200)
                                           .u32(0)
                                           .u32(44100)
                                           .u32(11025 << 4)
                                           .u32(0x820AC448)
                                           .u32(88200)
                                           .u32(44100)
                                           .u32(0)
                                           .u32(0)
                                           .bytes);
    EXPECT_EQ(written.size(), 196u + 132300u);
}

struct Unwritable {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Deferred in a function so that the exception is raised inside the test, not while the
    // parameter list is being built.
    std::function<void()> write;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Unwritable.
void PrintTo(const Unwritable& c, std::ostream* out) {
    *out << c.name;
}

class UnwritableTest : public ::testing::TestWithParam<Unwritable> {};

// Content the library would misread is refused when the banks are built, not found when the game plays.
TEST_P(UnwritableTest, Throws) {
    // Exceptions derived from std::logic_error, such as std::invalid_argument, pass as well.
    EXPECT_THROW(GetParam().write(), std::logic_error);
}

// Replaces both curves but keeps the valid categories and variables, leaving the given curve as
// the only thing to object to.
GlobalSettings withCurve(Curve curve) {
    GlobalSettings settings = sixVariables();
    settings.curves = {std::move(curve)};
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Content, UnwritableTest,
    ::testing::Values(Unwritable{"curveWithoutPoints",
                                 [] {
                                     writeGlobalSettings(withCurve({1, CurveParameter::pitch, {}}));
                                 }},
                      Unwritable{
                          "curveEqualX",
                          [] {
                              // Two points at x = 0.5 leave no width to interpolate over.
                              writeGlobalSettings(withCurve({1, CurveParameter::pitch, {{0.5f, 0.0f}, {0.5f, 1.0f}}}));
                          }},
                      Unwritable{"curveVariable",
                                 [] {
                                     // Six variables have indices 0 to 5, so 6 is the first one
                                     // out of range.
                                     writeGlobalSettings(withCurve({6, CurveParameter::pitch, {{0.0f, 0.0f}}}));
                                 }},
                      Unwritable{"parent",
                                 [] {
                                     GlobalSettings settings = sixVariables();
                                     // Likewise, three categories end at index 2.
                                     settings.categories[1].parent = 3;
                                     writeGlobalSettings(settings);
                                 }},
                      Unwritable{"threeChannels",
                                 [] {
                                     // Thirty samples make ten whole frames of three, so the
                                     // channel count alone is at fault.
                                     writeWaveBank({"W", {Wave{3, 22050, std::vector<std::int16_t>(30), false}}});
                                 }},
                      Unwritable{"emptyWave",
                                 [] {
                                     writeWaveBank({"W", {Wave{1, 22050, {}, false}}});
                                 }},
                      Unwritable{"partFrame",
                                 [] {
                                     // Three samples are one and a half stereo frames.
                                     writeWaveBank({"W", {Wave{2, 22050, std::vector<std::int16_t>(3), false}}});
                                 }},
                      Unwritable{"longName",
                                 [] {
                                     // Sixty-four characters would fill a 64-byte name field and
                                     // leave no room for the terminating zero.
                                     writeWaveBank({std::string(64, 'n'), {}});
                                 }},
                      Unwritable{"cueSound",
                                 [] {
                                     // The bank has one sound, index 0, but the cue asks for index
                                     // 1.
                                     writeSoundBank({"S", {"W"}, {{1, 0, 0, false, {}}}, {{"c", 1}}});
                                 }},
                      Unwritable{"waveBankIndex",
                                 [] {
                                     writeSoundBank({"S", {"W"}, {{1, 0, 1, false, {}}}, {}});
                                 }},
                      Unwritable{"noWaveBank",
                                 [] {
                                     writeSoundBank({"S", {}, {}, {}});
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A loop plays its last sample straight into its first: the jump there is no larger than the loop's own.
TEST(SynthesisTest, LoopsJoinWithoutAClick) {
    const std::pair<const char*, std::vector<std::int16_t>> loops[] = {
        {"engine", engineTone()}, {"tyreRoar", tyreRoar()}, {"tyreSqueal", tyreSqueal()}, {"music", musicLoop()}};
    for (const auto& [name, samples] : loops) {
        // The limit comes from each loop's own samples, so a noisy loop may have a larger jump at
        // its join than a smooth one. The differences are computed as int and cannot overflow 16
        // bits.
        int largestStep = 0;
        for (std::size_t i = 1; i < samples.size(); ++i)
            largestStep = std::max(largestStep, std::abs(samples[i] - samples[i - 1]));
        EXPECT_LE(std::abs(samples.front() - samples.back()), largestStep) << name;
    }
}

TEST(SynthesisTest, EngineHoldsWholePeriodsAndMusicLastsAtLeastTwentySeconds) {
    const std::vector<std::int16_t> engine = engineTone();
    ASSERT_EQ(engine.size() % enginePeriod, 0u);
    // Compares every sample with the one a period earlier. Together with the whole number of
    // periods, this makes the loop restart at the same point of the wave.
    EXPECT_TRUE(std::equal(engine.begin() + enginePeriod, engine.end(), engine.begin()));
    EXPECT_GE(musicLoop().size(), 20u * soundRate);
}

} // namespace
