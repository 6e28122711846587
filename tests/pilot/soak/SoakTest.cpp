// Half an hour of game time, laps after laps: the pilot drives it, the game binary replays it while its resident
// memory is read from /proc every 10 s. Memory must level off after the first tenth of the run, the physics
// memory must be the same at the start line of every lap after the first, and the replay must keep the pilot's
// best lap.
#include "support/OpenGlAvailable.h"
#include "tests/pilot/PilotRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using pilot::testing::PilotReport;
using testing_support::readFile;
using testing_support::TemporaryFolder;

constexpr std::int64_t mebibyte = 1024 * 1024;

// 30 minutes at 60 updates a second, unless the variable asks for fewer frames.
unsigned long soakFrames() {
    const char* frames = std::getenv("KORVALDE_SOAK_FRAMES");
    return frames && std::atol(frames) > 0 ? static_cast<unsigned long>(std::atol(frames)) : 108000;
}

TEST(SoakTest, MemoryLevelsOffOverHalfAnHourOfLapsAndTheBestSurvivesTheReplay) {
    REQUIRE_OPENGL();
    TemporaryFolder folder;
    const auto file = [&](const std::string& name) { return folder.path() + "/" + name; };
    std::filesystem::create_directories(file("pilot-config"));
    std::filesystem::create_directories(file("replay-config"));
    pilot::testing::storeRacePreferences(file("pilot-config"));
    pilot::testing::storeRacePreferences(file("replay-config"));
    // The pilot runs about twelve game frames a second on six loaded software-rendering cores, the replay about
    // eighteen: some two and a half and one and a half hours.
    const auto limit = std::chrono::hours(8);

    const auto flown = pilot::testing::runInDataFolder({KORVALDE_PILOT, "--script", file("script.txt"), "--report",
                                                        file("report.txt"), "--frames", std::to_string(soakFrames())},
                                                       {{"SDL_VIDEODRIVER", "offscreen"},
                                                        {"SDL_AUDIODRIVER", "dummy"},
                                                        {"XDG_CONFIG_HOME", file("pilot-config")},
                                                        {"KORVALDE_MESSAGE_LOG", file("pilot-messages.txt")}},
                                                       file("pilot-errors.txt"), limit);
    ASSERT_TRUE(flown.finished && flown.exitCode == 0) << readFile(file("pilot-errors.txt"));
    const PilotReport report = pilot::testing::readPilotReport(file("report.txt"));
    ASSERT_GE(report.laps.size(), 3u);
    // The physics allocates what a lap needs in the first lap and reuses it from then on. The car crosses the line
    // a little differently each lap, and the contacts it has there come and go in 2 KiB steps (four 512-byte
    // blocks), so the laps after the first may differ by a few of those; over the half hour's 50-odd laps, a leak of
    // more than about 160 bytes a lap still leaves that band.
    constexpr std::int64_t contactsAtTheLine = 8 * 1024;
    for (std::size_t lap = 2; lap < report.laps.size(); ++lap)
        EXPECT_LE(std::llabs(report.laps[lap].physics - report.laps[1].physics), contactsAtTheLine)
            << "lap " << lap + 1;

    std::vector<std::int64_t> samples;
    const auto replayed = pilot::testing::runInDataFolder(
        {KORVALDE_BINARY},
        {{"SDL_VIDEODRIVER", "offscreen"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"XDG_CONFIG_HOME", file("replay-config")},
         {"KORVALDE_FIXED_CLOCK", "1"},
         {"KORVALDE_INPUT_SCRIPT", file("script.txt")},
         {"KORVALDE_MESSAGE_LOG", file("replay-messages.txt")}},
        file("replay-errors.txt"), limit, [&](pid_t group) {
            if (const std::int64_t resident = pilot::testing::residentMemoryOf(group, KORVALDE_BINARY))
                samples.push_back(resident);
        });
    // The samples stay in the test's output: a run this long is worth reading after the fact, pass or fail.
    std::printf("resident memory (KiB) every 10 s:");
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::printf("%s%lld", i % 12 ? " " : "\n  ", static_cast<long long>(samples[i] / 1024));
    std::printf("\nphysics in use at each lap's end (bytes):");
    for (const auto& lap : report.laps)
        std::printf(" %lld", static_cast<long long>(lap.physics));
    std::printf("\n");
    ASSERT_TRUE(replayed.finished && replayed.exitCode == 0) << readFile(file("replay-errors.txt"));
    ASSERT_GE(samples.size(), 10u);

    // The level loads and the caches fill during the first tenth; from then on nothing may grow.
    const std::size_t tenth = samples.size() / 10;
    const std::int64_t settled = samples[tenth];
    for (std::size_t i = tenth; i < samples.size(); ++i)
        EXPECT_LE(samples[i], settled + 4 * mebibyte) << "sample " << i << " of " << samples.size();
    EXPECT_LE(std::llabs(samples.back() - settled), 2 * mebibyte);

    EnvironmentGuard environment;
    environment.set("XDG_CONFIG_HOME", file("replay-config"));
    const Game::RegistryKey key = Game::openRegistryPath("software/Korvalde/LapTimes");
    ASSERT_TRUE(key.isOpen());
    EXPECT_EQ(Game::readRegistryString(key, "Best"), std::to_string(report.best));
}

} // namespace
