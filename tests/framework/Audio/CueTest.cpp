// Cues and cue playback by name with the game's banks (SDL's dummy driver): unknown names and unloaded banks
// give cues that do nothing and never reach the library.
#include "support/AudioCallLog.h"
#include "support/GameAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace Game {
namespace {

using Testing::AudioCallLog;
using Testing::Held;

// The banks are fixture members, so they outlive the cues a test body holds in its local
// variables; a cue goes before the bank it was prepared from.
class CueTest : public Testing::GameAudio {
protected:
    // Must return void, because ASSERT_TRUE leaves the function it stands in with a plain return.
    void startWithCarBanks() {
        start();
        carWaves = waveBanks->getWaveBank("Audio/Car.xwb");
        carSounds = soundBanks->getSoundBank("Audio/Car.xsb");
        ASSERT_TRUE(carWaves.isLoaded() && carSounds.isLoaded());
    }

    WaveBankHandle carWaves;
    SoundBankHandle carSounds;
};

// Takes over the caller's reference and releases it at the end, so the cue must not be used after
// the call. The log is cleared first, which leaves only what play, stop and setVariable do to be
// judged.
void expectEmptyCueDoesNothing(Cue* cue, AudioCallLog& log) {
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->getCue(), nullptr);
    log.clear();
    cue->play();
    cue->stop(XACT_FLAG_STOP_IMMEDIATE);
    EXPECT_FALSE(Cue::setVariable(cue, "EngineSndPitch", 1.0f));
    EXPECT_TRUE(log.entries().empty());
    Testing::ReleaseReference()(cue);
}

// Past the bank's cues the library would read beyond its cue table: such indices never reach it.
TEST_F(CueTest, UnknownCueGivesAnEmptyCueThatDoesNothing) {
    startWithCarBanks();
    AudioCallLog log;
    expectEmptyCueDoesNothing(Cue::prepareByName("no_such_cue", carSounds), log);
    // The last index needs more than 16 bits: 0x10005 cut to 16 bits would be 5, so the check has
    // to see the full DWORD.
    for (DWORD index : {DWORD{5}, DWORD{0xFFFE}, DWORD{0xFFFF}, DWORD{0x10005}}) {
        log.clear();
        Cue* cue = Cue::prepare(carSounds, index);
        EXPECT_FALSE(log.contains("FACTSoundBank_Prepare")) << index;
        expectEmptyCueDoesNothing(cue, log);
    }
}

struct UnloadedBank {
    const char* name;
    // A function instead of a handle, since the test parameters are built before the fixture and
    // its bank manager exist.
    std::function<SoundBankHandle(SoundBankManager&)> handle;
    bool engineOn;
};

void PrintTo(const UnloadedBank& bank, std::ostream* out) {
    *out << bank.name;
}

class UnloadedBankTest : public CueTest, public ::testing::WithParamInterface<UnloadedBank> {};

TEST_P(UnloadedBankTest, NeverReachesTheLibrary) {
    // Has to come before start(), so that the engine finds no settings and stays off.
    if (!GetParam().engineOn)
        std::filesystem::remove("Audio/DurIraz.xgs");
    start();
    const SoundBankHandle bank = GetParam().handle(*soundBanks);
    // Created after the bank was asked for, so the calls of that request do not count.
    AudioCallLog log;
    EXPECT_FALSE(playSoundBankCue("engine", bank));
    Cue* cue = Cue::prepareByName("engine", bank);
    // Checked before the helper below, which clears the log.
    EXPECT_TRUE(log.entries().empty());
    expectEmptyCueDoesNothing(cue, log);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, UnloadedBankTest,
    ::testing::Values(
        UnloadedBank{"emptyHandle", [](SoundBankManager&) { return SoundBankHandle(); }, true},
        UnloadedBank{"missingFile", [](SoundBankManager& m) { return m.getSoundBank("Audio/None.xsb"); }, true},
        UnloadedBank{"engineOff", [](SoundBankManager& m) { return m.getSoundBank("Audio/Car.xsb"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CueTest, VariablesAreSetByTheirExactNames) {
    startWithCarBanks();
    Held<Cue> engine(Cue::prepareByName("engine", carSounds));
    ASSERT_NE(engine->getCue(), nullptr);
    EXPECT_TRUE(Cue::setVariable(engine.get(), "EngineSndPitch", 1.0f));
    // Unlike bank paths, variable names are matched by letter case.
    EXPECT_FALSE(Cue::setVariable(engine.get(), "enginesndpitch", 1.0f));
    EXPECT_FALSE(Cue::setVariable(engine.get(), "NoSuchVariable", 1.0f));
    // The name is known here, so it is the value that gets refused.
    EXPECT_FALSE(Cue::setVariable(engine.get(), "EngineSndPitch", NAN));
    EXPECT_FALSE(Cue::setVariable(nullptr, "EngineSndPitch", 1.0f));
}

// The state is compared as a whole, so a cue that reports playing together with another state flag
// counts as not playing.
bool isPlaying(Cue& cue) {
    DWORD state = 0;
    return cue.getCue()->GetState(&state) == S_OK && state == XACT_CUESTATE_PLAYING;
}

// The game core starts "Music" from the music banks; the car plays its one-shots by name.
TEST_F(CueTest, MusicPlaysAndOneShotsStartByName) {
    startWithCarBanks();
    // Never used by name again, but the handle keeps the wave bank, and with it the music's waves,
    // alive while the cue plays.
    const WaveBankHandle musicWaves = waveBanks->getWaveBank("Audio/Music.xwb");
    const SoundBankHandle musicSounds = soundBanks->getSoundBank("Audio/Music.xsb");
    Held<Cue> music(Cue::prepareByName("Music", musicSounds));
    ASSERT_NE(music->getCue(), nullptr);
    music->play();
    EXPECT_TRUE(isPlaying(*music));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    audio->doWork();
    EXPECT_TRUE(isPlaying(*music));
    EXPECT_TRUE(playSoundBankCue("gearshift", carSounds));
    EXPECT_TRUE(playSoundBankCue("car_impact", carSounds));
    // The name exists, but in the music bank: the lookup stays within the bank it is given.
    EXPECT_FALSE(playSoundBankCue("Music", carSounds));
    music->stop(XACT_FLAG_STOP_IMMEDIATE);
}

} // namespace
} // namespace Game
