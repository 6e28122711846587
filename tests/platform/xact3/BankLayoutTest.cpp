// Our own check of settings and bank files: what the content writer writes is accepted and read back, and
// every kind of damage the audio library would not notice is refused, as is every truncation.
#include "support/TestBanks.h"
#include "platform/xact3/bank_layouts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <span>

namespace {

using namespace platform::xact3;
using testing_support::Bytes;
using testing_support::readU32;
using testing_support::writeU32;
namespace Xact = Content::Xact;

// Stores the low byte first: 45 becomes 0x2D, 0x00. The checked at() throws when an offset lies
// outside the file, so a wrong offset fails the test instead of writing past the buffer.
void writeU16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Stores the float's bit pattern unchanged, which also lets a NaN be written.
void writeF32(Bytes& bytes, std::size_t at, float value) {
    writeU32(bytes, at, std::bit_cast<std::uint32_t>(value));
}

// A named change to a valid file. It works in place and may alter the size as well as the
// contents.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
};

// Failure messages show the case name, as the function member has no readable form.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

// Becomes part of the test's name, so case names must be unique within a suite and limited to
// letters, digits and underscores.
std::string nameOf(const ::testing::TestParamInfo<Damage>& info) {
    return info.param.name;
}

// Each reader refuses every proper prefix of a file it accepts.
template <typename Read> void expectEveryTruncationRefused(const Bytes& file, Read read) {
    // Runs from the empty file up to one byte short of the whole. ASSERT leaves this helper at the
    // first prefix that is accepted, so the message gives the shortest one.
    for (std::size_t size = 0; size < file.size(); ++size)
        ASSERT_FALSE(read(std::span(file.data(), size))) << "accepted the first " << size << " bytes";
}

// --- Global settings -------------------------------------------------------------------------------------

constexpr std::size_t categoryAt(std::size_t index) {
    // Category records start at byte 77 and take 10 bytes each, so category 1 is at 87 and
    // category 2 at 97.
    return 77 + 10 * index;
}
constexpr std::size_t variableAt(std::size_t index) {
    // Variables follow directly after the three categories, at 77 + 30 = 107, and take 13 bytes
    // each: variable 1 is at 120. A different number of categories in the test settings would move
    // them.
    return categoryAt(3) + 13 * index;
}
// The code by which sounds refer to a curve is also its byte offset in the settings file, so it
// serves here as a position.
std::size_t curveAt(Xact::GameCurve curve) {
    return testing_support::gameCurve(curve);
}

// Also the control for the damage cases below: the undamaged file is accepted, so a refusal there
// is due to the damage.
TEST(SettingsLayoutTest, ReadsTheGameSettings) {
    const auto layout = readSettingsLayout(testing_support::gameSettingsFile().bytes);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->categoryCount, 3);
    EXPECT_EQ(layout->variableCount, 5);
    EXPECT_EQ(layout->curveCodes, testing_support::gameSettingsFile().curveCodes);
}

TEST(SettingsLayoutTest, RefusesEveryTruncation) {
    expectEveryTruncationRefused(testing_support::gameSettingsFile().bytes, readSettingsLayout);
}

class DamagedSettingsTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSettingsTest, IsRefused) {
    // Each case damages its own copy, so exactly one thing is wrong with the file.
    Bytes file = testing_support::gameSettingsFile().bytes;
    GetParam().apply(file);
    EXPECT_FALSE(readSettingsLayout(file));
}

// Parent indices sit at +6 in a category: 3 is the first value past categories 0 to 2, and 1 in
// category 1 makes it its own parent. A variable has a flag byte, then floats from +1. A curve has
// 5 bytes of header, then points of 9 bytes each, so +5+9 is the start of the second point and
// +5+8 the last byte of the first. Variable 5 is the first past variables 0 to 4.
INSTANTIATE_TEST_SUITE_P(
    Settings, DamagedSettingsTest,
    ::testing::Values(Damage{"magic", [](Bytes& f) { f[0] = 'Y'; }},
                      Damage{"contentVersion", [](Bytes& f) { writeU16(f, 4, 45); }},
                      Damage{"formatVersion", [](Bytes& f) { writeU16(f, 6, 41); }},
                      Damage{"platform", [](Bytes& f) { f[18] = 1; }},
                      Damage{"dspPresets", [](Bytes& f) { writeU16(f, 29, 1); }},
                      Damage{"offsetField", [](Bytes& f) { writeU32(f, 61, readU32(f, 61) + 1); }},
                      Damage{"trailingByte", [](Bytes& f) { f.push_back(0); }},
                      Damage{"limitBehaviour", [](Bytes& f) { f[categoryAt(0) + 5] = 5 << 3; }},
                      Damage{"parentOutOfRange", [](Bytes& f) { writeU16(f, categoryAt(1) + 6, 3); }},
                      Damage{"ownParent", [](Bytes& f) { writeU16(f, categoryAt(1) + 6, 1); }},
                      Damage{"parentCycle",
                             [](Bytes& f) {
                                 // Category 1 gets parent 2 and category 2 gets parent 1. Each
                                 // index is in range and neither is its own parent, so only
                                 // following the chain reveals the cycle.
                                 writeU16(f, categoryAt(1) + 6, 2);
                                 writeU16(f, categoryAt(2) + 6, 1);
                             }},
                      Damage{"variableFlag", [](Bytes& f) { f[variableAt(1)] |= 0x08; }},
                      Damage{"variableNaN", [](Bytes& f) { writeF32(f, variableAt(1) + 1, NAN); }},
                      Damage{"variableRange", [](Bytes& f) { writeF32(f, variableAt(1) + 5, 5.0f); }},
                      Damage{"curveVariable", [](Bytes& f) { writeU16(f, curveAt(Xact::enginePitch), 5); }},
                      Damage{"curveWithoutPoints", [](Bytes& f) { f[curveAt(Xact::enginePitch) + 2] = 0; }},
                      Damage{"reverbCurve", [](Bytes& f) { writeU16(f, curveAt(Xact::enginePitch) + 3, 2); }},
                      Damage{"curveEqualX", [](Bytes& f) { writeF32(f, curveAt(Xact::enginePitch) + 5 + 9, 0.25f); }},
                      Damage{"curveShape", [](Bytes& f) { f[curveAt(Xact::enginePitch) + 5 + 8] = 4; }}),
    nameOf);

// --- Wave banks ------------------------------------------------------------------------------------------

constexpr std::size_t entryAt(std::size_t index) {
    // The header takes 52 bytes (12, then five offset and length pairs of 8) and the bank data 96,
    // which puts the entries at 148. At 24 bytes each, entry 1 starts at 172.
    return 148 + 24 * index;
}

// Written anew on each call, so a caller may damage the result freely.
Bytes testWaveBankFile() {
    return Xact::writeWaveBank(testing_support::testWaveBank("Car"));
}

TEST(WaveBankLayoutTest, ReadsNameAndWaveCountOfMonoAndStereoBanks) {
    Xact::WaveBank stereo{"Stereo", {testing_support::testWave(100, false)}};
    // The helper's wave is turned into a stereo one before writing, to show that two channels are
    // accepted as well as one.
    stereo.waves[0].channels = 2;
    const auto mono = readWaveBankLayout(testWaveBankFile());
    const auto twoChannels = readWaveBankLayout(Xact::writeWaveBank(stereo));
    // Both results must exist before they are dereferenced below, hence ASSERT.
    ASSERT_TRUE(mono && twoChannels);
    EXPECT_EQ(mono->name, "Car");
    EXPECT_EQ(mono->waveCount, 2u);
    EXPECT_EQ(twoChannels->name, "Stereo");
    EXPECT_EQ(twoChannels->waveCount, 1u);
}

TEST(WaveBankLayoutTest, RefusesEveryTruncation) {
    expectEveryTruncationRefused(testWaveBankFile(), readWaveBankLayout);
}

class DamagedWaveBankTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedWaveBankTest, IsRefused) {
    // The same bank is read successfully in the test above, so the damage is what causes the
    // refusal.
    Bytes file = testWaveBankFile();
    GetParam().apply(file);
    EXPECT_FALSE(readWaveBankLayout(file));
}

// The flags are at 52, the entry count at 56, the name in bytes 60 to 123 and the entry size at
// 124. In an entry, the duration starts at bit 4 of the first word, so adding 1 << 4 lengthens it
// by one. The format word at +4 holds the format in bits 0 and 1, the channels in bits 2 to 4 and
// the rate in 18 bits from bit 5. The bank has two entries, so a count of 3 goes past their 48
// bytes.
INSTANTIATE_TEST_SUITE_P(
    WaveBanks, DamagedWaveBankTest,
    ::testing::Values(
        Damage{"magic", [](Bytes& f) { f[0] = 'X'; }}, Damage{"contentVersion", [](Bytes& f) { writeU32(f, 4, 45); }},
        Damage{"headerVersion", [](Bytes& f) { writeU32(f, 8, 43); }},
        Damage{"bankDataOutside", [](Bytes& f) { writeU32(f, 12, static_cast<std::uint32_t>(f.size())); }},
        Damage{"waveDataPastEnd", [](Bytes& f) { writeU32(f, 12 + 4 * 8 + 4, readU32(f, 12 + 4 * 8 + 4) + 4); }},
        Damage{"streaming", [](Bytes& f) { f[52] |= 0x01; }},
        Damage{"compactEntries", [](Bytes& f) { writeU32(f, 52, 0x00020000); }},
        Damage{"seekTables", [](Bytes& f) { writeU32(f, 52, 0x00080000); }},
        Damage{"namesWithoutTable", [](Bytes& f) { writeU32(f, 52, 0x00010000); }},
        Damage{"moreEntriesThanMetadata", [](Bytes& f) { writeU32(f, 56, 3); }},
        Damage{"unterminatedName", [](Bytes& f) { std::fill(f.begin() + 60, f.begin() + 124, 'N'); }},
        Damage{"smallerEntries", [](Bytes& f) { writeU32(f, 52 + 72, 20); }},
        Damage{"largerEntries", [](Bytes& f) { writeU32(f, 52 + 72, 28); }},
        Damage{"durationPastWave", [](Bytes& f) { writeU32(f, entryAt(1), readU32(f, entryAt(1)) + (1 << 4)); }},
        Damage{"adpcm", [](Bytes& f) { writeU32(f, entryAt(0) + 4, readU32(f, entryAt(0) + 4) | 2); }},
        Damage{"threeChannels",
               [](Bytes& f) { writeU32(f, entryAt(0) + 4, (readU32(f, entryAt(0) + 4) & ~0x1Cu) | (3 << 2)); }},
        Damage{"rateTooLow",
               [](Bytes& f) {
                   // Clears just the 18 rate bits and puts 500 in their place, leaving the format,
                   // the channels and the upper bits as they were.
                   writeU32(f, entryAt(0) + 4, (readU32(f, entryAt(0) + 4) & ~(0x3FFFFu << 5)) | (500 << 5));
               }},
        Damage{"blockAlign", [](Bytes& f) { writeU32(f, entryAt(0) + 4, readU32(f, entryAt(0) + 4) ^ (1u << 31)); }},
        Damage{"playPastData", [](Bytes& f) { writeU32(f, entryAt(1) + 8, readU32(f, entryAt(1) + 8) + 4); }},
        Damage{"emptyWave",
               [](Bytes& f) {
                   // Duration and data length are both set to zero, so they do not contradict each
                   // other and the wave is refused for being empty.
                   writeU32(f, entryAt(1), 0);
                   writeU32(f, entryAt(1) + 12, 0);
               }},
        Damage{"loopPastWave", [](Bytes& f) { writeU32(f, entryAt(0) + 20, readU32(f, entryAt(0) + 20) + 1); }}),
    nameOf);

// --- Sound banks -----------------------------------------------------------------------------------------

struct SoundBankCase {
    // Names the test, so it must be unique among the cases.
    const char* name;
    // What is written, with sounds that refer to wave banks by position in the bank's list.
    Xact::SoundBank bank;
    // What must be read back: one list for each cue, in cue order, with wave banks given by name
    // instead of position.
    std::vector<std::vector<WaveReference>> cueWaves;
};

void PrintTo(const SoundBankCase& c, std::ostream* out) {
    *out << c.name;
}

// A function and not a constant table, because the curve codes come from the settings file that
// the test support builds at run time.
std::vector<SoundBankCase> writtenSoundBanks() {
    using Xact::Sound;
    const std::uint32_t pitch = testing_support::gameCurve(Xact::enginePitch);
    const std::uint32_t volume = testing_support::gameCurve(Xact::impactVolume);
    // A sound gives its category, wave, wave bank position, looping and curves. In "twoWaveBanks",
    // cue "b" uses sound 0, which is wave 1 of bank 1, so {"B", 1} is expected. Cues "a" and "a2"
    // share sound 1, wave 3 of bank 0, so {"A", 3} comes twice. A sound that no cue uses, as in
    // "noCues", adds nothing to the result.
    return {
        {"simpleOneShot", {"S", {"Car"}, {Sound{1, 4, 0, false, {}}}, {{"click", 0}}}, {{{"Car", 4}}}},
        {"loopWithCurve", {"S", {"Car"}, {Sound{1, 2, 0, true, {pitch}}}, {{"hum", 0}}}, {{{"Car", 2}}}},
        {"twoCurves", {"S", {"Car"}, {Sound{2, 0, 0, true, {pitch, volume}}}, {{"both", 0}}}, {{{"Car", 0}}}},
        {"twoWaveBanks",
         {"S", {"A", "B"}, {Sound{1, 1, 1, false, {}}, Sound{1, 3, 0, true, {}}}, {{"b", 0}, {"a", 1}, {"a2", 1}}},
         {{{"B", 1}}, {{"A", 3}}, {{"A", 3}}}},
        {"noCues", {"S", {"Car"}, {Sound{1, 0, 0, false, {}}}, {}}, {}},
    };
}

class WrittenSoundBankTest : public ::testing::TestWithParam<SoundBankCase> {};

TEST_P(WrittenSoundBankTest, IsReadBackWithTheWavesOfEachCue) {
    // Sound banks are read against settings, since categories and curves in the sounds are checked
    // with them.
    const auto layout = readSoundBankLayout(Xact::writeSoundBank(GetParam().bank),
                                            *readSettingsLayout(testing_support::gameSettingsFile().bytes));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->cueWaves, GetParam().cueWaves);
}

INSTANTIATE_TEST_SUITE_P(SoundBanks, WrittenSoundBankTest, ::testing::ValuesIn(writtenSoundBanks()),
                         [](const auto& info) { return std::string(info.param.name); });

// Offsets in the test sound bank: sounds "loop" (43 bytes), "once" (43) and "plain" (12), then the cues.
constexpr std::size_t loopSound = 74 + 64 + 64;
// The first sound is at 74 + 64 + 64 = 202, which makes this 202 + 86 = 288.
constexpr std::size_t plainSound = loopSound + 43 + 43;
// 288 + 12 = 300. These positions hold only for the sounds of the test bank; a changed bank needs
// new ones.
constexpr std::size_t firstCue = plainSound + 12;

Bytes testSoundBankFile() {
    return Xact::writeSoundBank(testing_support::testSoundBank("Car"));
}

// Fixes the settings argument so that the function takes just the file, as the truncation helper
// requires. The settings are the valid ones, so a refusal comes from the sound bank.
std::optional<SoundBankLayout> readWithGameSettings(std::span<const std::uint8_t> file) {
    return readSoundBankLayout(file, *readSettingsLayout(testing_support::gameSettingsFile().bytes));
}

TEST(SoundBankLayoutTest, RefusesEveryTruncation) {
    expectEveryTruncationRefused(testSoundBankFile(), readWithGameSettings);
}

// Sounds refer to the engine's settings: a bank for other settings is refused.
TEST(SoundBankLayoutTest, RefusesCategoriesAndCurvesTheSettingsLack) {
    SettingsLayout fewer = *readSettingsLayout(testing_support::gameSettingsFile().bytes);
    // With one category left, 0 is the only valid index, and the test bank's sounds use a higher
    // one.
    fewer.categoryCount = 1;
    EXPECT_FALSE(readSoundBankLayout(testSoundBankFile(), fewer));
    // Reading the settings again restores the category count, so the missing curve is the one
    // remaining reason to refuse.
    fewer = *readSettingsLayout(testing_support::gameSettingsFile().bytes);
    // Removes a curve that the test bank's sounds refer to.
    fewer.curveCodes.erase(fewer.curveCodes.begin());
    EXPECT_FALSE(readSoundBankLayout(testSoundBankFile(), fewer));
}

class DamagedSoundBankTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSoundBankTest, IsRefused) {
    Bytes file = testSoundBankFile();
    // These two checks guard the offsets used by the cases. If the writer's layout moved, the
    // damage would hit other bytes and a case could pass for the wrong reason; here it fails
    // instead.
    ASSERT_EQ(readU32(file, 70), loopSound);
    ASSERT_EQ(readU32(file, 34), firstCue);
    GetParam().apply(file);
    EXPECT_FALSE(readWithGameSettings(file));
}

// Positions are relative to a record's start. The loop sound's length at +7 is 43, so 44
// contradicts it. Category 3 is the first past 0 to 2, and wave bank 1 the first past the single
// bank named in the file. References must hit a record's exact start: with the loop sound at 202,
// both the sound offset and the cue's code are refused at 203. The plain sound's record has 12
// bytes, so its wave bank at +11 is the last of them.
INSTANTIATE_TEST_SUITE_P(
    SoundBanks, DamagedSoundBankTest,
    ::testing::Values(
        Damage{"magic", [](Bytes& f) { f[0] = 'X'; }}, Damage{"contentVersion", [](Bytes& f) { writeU16(f, 4, 45); }},
        Damage{"formatVersion", [](Bytes& f) { writeU16(f, 6, 42); }}, Damage{"platform", [](Bytes& f) { f[18] = 2; }},
        Damage{"complexCues", [](Bytes& f) { writeU16(f, 21, 1); }},
        Damage{"nameLength", [](Bytes& f) { writeU16(f, 30, 99); }},
        Damage{"cueNamesAbsent", [](Bytes& f) { writeU32(f, 42, 0xFFFFFFFF); }},
        Damage{"waveBankNamesOffset", [](Bytes& f) { writeU32(f, 58, 140); }},
        Damage{"soundOffset", [](Bytes& f) { writeU32(f, 70, loopSound + 1); }},
        Damage{"trailingByte", [](Bytes& f) { f.push_back(0); }},
        Damage{"unknownSoundFlag", [](Bytes& f) { f[loopSound] |= 0x08; }},
        Damage{"categoryOutOfRange", [](Bytes& f) { writeU16(f, loopSound + 1, 3); }},
        Damage{"categoryNone", [](Bytes& f) { writeU16(f, loopSound + 1, 0xFFFF); }},
        Damage{"recordLength", [](Bytes& f) { writeU16(f, loopSound + 7, 44); }},
        Damage{"noTracks", [](Bytes& f) { f[loopSound + 9] = 0; }},
        Damage{"curveBlockLength", [](Bytes& f) { writeU16(f, loopSound + 10, 8); }},
        Damage{"unknownCurve", [](Bytes& f) { writeU32(f, loopSound + 13, readU32(f, loopSound + 13) + 1); }},
        Damage{"trackCode", [](Bytes& f) { writeU32(f, loopSound + 18, readU32(f, loopSound + 18) + 1); }},
        Damage{"filter", [](Bytes& f) { writeU16(f, loopSound + 22, 1); }},
        Damage{"noEvents", [](Bytes& f) { f[loopSound + 26] = 0; }},
        Damage{"stopEvent", [](Bytes& f) { writeU32(f, loopSound + 27, 0); }},
        Damage{"separator", [](Bytes& f) { f[loopSound + 33] = 0; }},
        Damage{"eventWaveBank", [](Bytes& f) { f[loopSound + 37] = 1; }},
        Damage{"simpleWaveBank", [](Bytes& f) { f[plainSound + 11] = 1; }},
        Damage{"cueWithoutSound", [](Bytes& f) { f[firstCue] = 0; }},
        Damage{"cueSoundCode", [](Bytes& f) { writeU32(f, firstCue + 1, loopSound + 1); }}),
    nameOf);

} // namespace
