// Sound and wave banks through their managers: noBankBytes read while the engine is off, refused files not
// loaded, banks destroyed before their memory, one entry per name in any letter case, and the engine kept
// until the last bank is gone.
#include "support/AudioCallLog.h"
#include "support/GameAudio.h"

#include <gtest/gtest.h>

namespace Game {
namespace {

using Testing::AudioCallLog;

class BankResourceTest : public Testing::GameAudio {};

TEST_F(BankResourceTest, EngineOffReadsNoBankFile) {
    std::filesystem::remove("Audio/DurIraz.xgs");
    start();
    ASSERT_FALSE(audio->isInitialised());
    AudioCallLog log;
    log.watchBlockOfSize(Testing::shippedAudioFile("Car.xwb").size(), "wave bank file");
    const WaveBankHandle waves = waveBanks->getWaveBank("Audio/Car.xwb");
    const SoundBankHandle sounds = soundBanks->getSoundBank("Audio/Car.xsb");
    EXPECT_FALSE(waves.isLoaded());
    EXPECT_FALSE(sounds.isLoaded());
    EXPECT_EQ(waves.getEntry()->data, nullptr);
    EXPECT_EQ(sounds.getEntry()->data, nullptr);
    EXPECT_FALSE(log.watchedBlockAllocated());
}

struct UnusableFile {
    const char* name;
    const char* path;
    bool present;
    std::vector<std::uint8_t> (*bytes)();
};

void PrintTo(const UnusableFile& file, std::ostream* out) {
    *out << file.name;
}

class UnusableBankFileTest : public BankResourceTest, public ::testing::WithParamInterface<UnusableFile> {};

// An empty file, a file our checks refuse and a missing one give an entry without data: the file's memory
// goes at once, and the library never sees the bytes.
TEST_P(UnusableBankFileTest, IsNotLoaded) {
    start();
    if (GetParam().present)
        writeAudioFile(GetParam().path, GetParam().bytes());
    AudioCallLog log;
    const SoundBankHandle sounds = soundBanks->getSoundBank(("Audio/" + std::string(GetParam().path)).c_str());
    const WaveBankHandle waves = waveBanks->getWaveBank(("Audio/" + std::string(GetParam().path)).c_str());
    EXPECT_FALSE(sounds.isLoaded());
    EXPECT_FALSE(waves.isLoaded());
    EXPECT_EQ(sounds.getEntry()->data, nullptr);
    EXPECT_EQ(waves.getEntry()->data, nullptr);
    EXPECT_TRUE(log.entries().empty());
}

std::vector<std::uint8_t> noBankBytes() {
    return {};
}

template <const char* name> std::vector<std::uint8_t> truncated() {
    std::vector<std::uint8_t> bytes = Testing::shippedAudioFile(name);
    bytes.pop_back();
    return bytes;
}

constexpr char carSounds[] = "Car.xsb";
constexpr char carWaves[] = "Car.xwb";

INSTANTIATE_TEST_SUITE_P(Files, UnusableBankFileTest,
                         ::testing::Values(UnusableFile{"empty", "Empty.xsb", true, noBankBytes},
                                           UnusableFile{"missing", "Missing.xsb", false, noBankBytes},
                                           UnusableFile{"truncatedSoundBank", carSounds, true, truncated<carSounds>},
                                           UnusableFile{"truncatedWaveBank", carWaves, true, truncated<carWaves>}),
                         [](const auto& info) { return std::string(info.param.name); });

// The library plays waves from the file's memory until the bank is destroyed.
TEST_F(BankResourceTest, LastHandleDestroysEachBankBeforeItsFileMemory) {
    start();
    AudioCallLog log;
    log.watchBlockOfSize(Testing::shippedAudioFile("Car.xwb").size(), "wave bank file");
    {
        const WaveBankHandle first = waveBanks->getWaveBank("Audio/Car.xwb");
        const WaveBankHandle second = first;
        ASSERT_TRUE(second.isLoaded());
        log.clear();
    }
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"FACTWaveBank_Destroy", "free wave bank file"}));

    log.watchBlockOfSize(Testing::shippedAudioFile("Car.xsb").size(), "sound bank file");
    {
        const SoundBankHandle sounds = soundBanks->getSoundBank("Audio/Car.xsb");
        ASSERT_TRUE(sounds.isLoaded());
        log.clear();
    }
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"FACTSoundBank_Destroy", "free sound bank file"}));
}

TEST_F(BankResourceTest, PathInOtherLetterCasesGivesTheSameEntry) {
    start();
    AudioCallLog log;
    const SoundBankHandle written = soundBanks->getSoundBank("Audio/Car.xsb");
    const SoundBankHandle shouted = soundBanks->getSoundBank("AUDIO/CAR.XSB");
    EXPECT_TRUE(shouted.isLoaded());
    EXPECT_EQ(written.getEntry(), shouted.getEntry());
    EXPECT_EQ(shouted.getName(), "audio/car.xsb");
    EXPECT_EQ(std::count(log.entries().begin(), log.entries().end(), "FACTAudioEngine_CreateSoundBank"), 1);
}

// The game lets go of its engine before its banks; the managers keep the engine until the last bank is gone.
TEST_F(BankResourceTest, EngineOutlivesEveryBank) {
    start();
    WaveBankHandle waves = waveBanks->getWaveBank("Audio/Music.xwb");
    SoundBankHandle sounds = soundBanks->getSoundBank("Audio/Music.xsb");
    audio.reset();
    soundBanks.reset();
    Cue* music = Cue::prepareByName("Music", sounds);
    EXPECT_NE(music->getCue(), nullptr);
    Testing::ReleaseReference()(music);

    AudioCallLog log;
    sounds = SoundBankHandle();
    waves = WaveBankHandle();
    waveBanks.reset();
    const std::vector<std::string> expected{"FACTSoundBank_Destroy", "FACTWaveBank_Destroy", "FACTAudioEngine_ShutDown",
                                            "FACTAudioEngine_Release"};
    EXPECT_EQ(log.entries(), expected);
}

} // namespace
} // namespace Game
