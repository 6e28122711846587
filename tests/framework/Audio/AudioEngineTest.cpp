// The audio engine: off without usable global settings or without a device, on with the game's settings,
// and shut down before its settings buffer is freed.
#include "framework/Audio/AudioEngine.h"
#include "support/AudioCallLog.h"
#include "support/HeadlessAudio.h"

#include <gtest/gtest.h>

namespace Game {
namespace {

using Testing::AudioCallLog;
using Testing::HeadlessAudio;

struct BrokenSettings {
    const char* name;
    bool present;
    std::vector<std::uint8_t> (*bytes)();
    bool engineCreated; // a file that is read reaches engine creation, and is refused before the library parses it
};

std::vector<std::uint8_t> nothing() {
    return {};
}

std::vector<std::uint8_t> notSettings() {
    return {'R', 'I', 'F', 'F', 0, 0};
}

std::vector<std::uint8_t> truncatedSettings() {
    std::vector<std::uint8_t> bytes = Testing::shippedAudioFile("DurIraz.xgs");
    bytes.resize(bytes.size() / 2);
    return bytes;
}

void PrintTo(const BrokenSettings& settings, std::ostream* out) {
    *out << settings.name;
}

class EngineOffTest : public HeadlessAudio, public ::testing::WithParamInterface<BrokenSettings> {};

TEST_P(EngineOffTest, StaysOffAndDoesNothing) {
    if (GetParam().present)
        writeAudioFile("DurIraz.xgs", GetParam().bytes());
    AudioCallLog log;
    AudioEngine audio;
    EXPECT_FALSE(audio.isInitialised());
    EXPECT_EQ(audio.getEngine(), nullptr);
    EXPECT_EQ(log.contains("FACTCreateEngine"), GetParam().engineCreated);
    EXPECT_FALSE(log.contains("FACTAudioEngine_Initialize"));

    log.clear();
    audio.doWork();
    audio.setCategoryVolume("Music", 0.5f);
    EXPECT_TRUE(log.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, EngineOffTest,
                         ::testing::Values(BrokenSettings{"missing", false, nothing, false},
                                           BrokenSettings{"empty", true, nothing, false},
                                           BrokenSettings{"notSettings", true, notSettings, true},
                                           BrokenSettings{"truncated", true, truncatedSettings, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class AudioEngineTest : public HeadlessAudio {
protected:
    AudioEngineTest() { installShippedAudio({"DurIraz.xgs"}); }
};

TEST_F(AudioEngineTest, StartsWithTheGameSettingsAndSetsKnownCategoriesOnly) {
    AudioEngine audio;
    ASSERT_TRUE(audio.isInitialised());
    AudioCallLog log;
    audio.setCategoryVolume("Music", 1.0f);
    audio.setCategoryVolume("Default", 1.0f);
    audio.setCategoryVolume("NoSuchCategory", 1.0f);
    const std::vector<std::string> expected{"FACTAudioEngine_GetCategory", "FACTAudioEngine_SetVolume",
                                            "FACTAudioEngine_GetCategory", "FACTAudioEngine_SetVolume",
                                            "FACTAudioEngine_GetCategory"};
    EXPECT_EQ(log.entries(), expected);
    log.clear();
    audio.doWork();
    EXPECT_EQ(log.entries(), std::vector<std::string>{"FACTAudioEngine_DoWork"});
}

// A thread on which COM already runs answers "already initialised": that is success, not silence.
TEST_F(AudioEngineTest, LaterEngineOnTheSameThreadStartsToo) {
    for (int round = 0; round < 2; ++round) {
        AudioEngine audio;
        EXPECT_TRUE(audio.isInitialised()) << "round " << round;
    }
}

// The device is taken by the first engine, so the library fails to start the second after counting a
// device, and has then freed its mixer: that engine must never be called into again.
TEST_F(AudioEngineTest, EngineWhoseDeviceIsTakenStaysOffSafely) {
    AudioEngine first;
    AudioCallLog log;
    AudioEngine second;
    EXPECT_TRUE(first.isInitialised());
    EXPECT_FALSE(second.isInitialised());
    EXPECT_TRUE(log.contains("FACTAudioEngine_Initialize"));
    EXPECT_FALSE(log.contains("FACTAudioEngine_ShutDown"));
    EXPECT_FALSE(log.contains("FACTAudioEngine_Release"));
}

// Without a device the library would free its mixer and use it again on shut-down; the engine stays off
// without starting it.
TEST_F(AudioEngineTest, NoAudioDeviceLeavesTheEngineOff) {
    environment.set("SDL_AUDIODRIVER", "no-such-driver");
    AudioCallLog log;
    AudioEngine audio;
    EXPECT_FALSE(audio.isInitialised());
    EXPECT_TRUE(log.contains("FACTAudioEngine_GetRendererCount"));
    EXPECT_FALSE(log.contains("FACTAudioEngine_Initialize"));
    EXPECT_LT(log.indexOf("FACTAudioEngine_ShutDown"), log.indexOf("FACTAudioEngine_Release"));
}

TEST_F(AudioEngineTest, ShutsDownAndReleasesBeforeFreeingTheSettings) {
    AudioCallLog log;
    log.watchBlockOfSize(Testing::shippedAudioFile("DurIraz.xgs").size(), "settings");
    auto* audio = new AudioEngine;
    ASSERT_TRUE(audio->isInitialised());
    log.clear();
    releaseReference(audio);
    const std::vector<std::string> expected{"FACTAudioEngine_ShutDown", "FACTAudioEngine_Release", "free settings"};
    EXPECT_EQ(log.entries(), expected);
}

} // namespace
} // namespace Game
