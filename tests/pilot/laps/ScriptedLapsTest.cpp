// Laps the pilot drove in its own process, replayed by the real game binary from the script it wrote: the replay
// must drive the same laps (the stored best lap equals the pilot's to the millisecond) and show the race as the
// game draws it. Drawing in software makes each run take minutes a lap.
#include "support/OpenGlAvailable.h"
#include "tests/pilot/PilotRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using pilot::testing::blue;
using pilot::testing::green;
using pilot::testing::isBlack;
using pilot::testing::Picture;
using pilot::testing::PilotReport;
using pilot::testing::red;
using testing_support::readFile;
using testing_support::TemporaryFolder;

// A lap of drawn frames takes three to four minutes on six software-rendering cores shared with other work, for the
// pilot and again for the replay; a limit of about three times that still ends a stuck run.
std::chrono::minutes lapsLimit(int laps) {
    return std::chrono::minutes(5 + 8 * laps);
}
// The pilot and each replay of the effect runs end just after the race starts: under a minute each.
constexpr std::chrono::minutes raceStartLimit(5);

int scriptedLaps() {
    const char* laps = std::getenv("KORVALDE_SCRIPTED_LAPS");
    return laps && std::atoi(laps) > 0 ? std::atoi(laps) : 3;
}

class ScriptedLapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OPENGL();
        std::filesystem::create_directories(pilotHome());
        std::filesystem::create_directories(replayHome());
        pilot::testing::storeRacePreferences(pilotHome());
        pilot::testing::storeRacePreferences(replayHome());
        const char* shots = std::getenv("KORVALDE_SHOTS_DIR");
        shotFolder = shots && *shots ? shots : folder.path();
        std::filesystem::create_directories(shotFolder);
    }

    std::string file(const std::string& name) const { return folder.path() + "/" + name; }
    std::string pilotHome() const { return file("pilot-config"); }
    std::string replayHome() const { return file("replay-config"); }
    std::string shot(const std::string& name) const { return shotFolder + "/" + name + ".png"; }

    static std::map<std::string, std::string> headless(const std::string& configHome) {
        return {{"SDL_AUDIODRIVER", "dummy"}, {"XDG_CONFIG_HOME", configHome}, {"KORVALDE_FIXED_CLOCK", "1"}};
    }

    // The pilot drives; its script and report land in the test's folder.
    PilotReport fly(const std::vector<std::string>& race, std::chrono::seconds limit) {
        auto variables = headless(pilotHome());
        variables["SDL_VIDEODRIVER"] = "offscreen";
        variables["KORVALDE_MESSAGE_LOG"] = file("pilot-messages.txt");
        std::vector<std::string> command{KORVALDE_PILOT, "--script", file("script.txt"), "--report",
                                         file("report.txt")};
        command.insert(command.end(), race.begin(), race.end());
        const auto result = pilot::testing::runInDataFolder(command, variables, file("pilot-errors.txt"), limit);
        EXPECT_TRUE(result.finished && result.exitCode == 0) << readFile(file("pilot-errors.txt"));
        return pilot::testing::readPilotReport(file("report.txt"));
    }

    // The game binary replays a script, taking the screenshots asked for.
    void replay(const std::string& script, const std::string& screenshots, std::chrono::seconds limit,
                const std::string& configHome = {}) {
        auto variables = headless(configHome.empty() ? replayHome() : configHome);
        variables["SDL_VIDEODRIVER"] = "offscreen";
        variables["KORVALDE_INPUT_SCRIPT"] = script;
        variables["KORVALDE_SCREENSHOT"] = screenshots;
        variables["KORVALDE_MESSAGE_LOG"] = file("replay-messages.txt");
        const auto result =
            pilot::testing::runInDataFolder({KORVALDE_BINARY}, variables, file("replay-errors.txt"), limit);
        EXPECT_TRUE(result.finished && result.exitCode == 0) << readFile(file("replay-errors.txt"));
    }

    std::optional<std::string> storedBest() const {
        EnvironmentGuard environment;
        environment.set("XDG_CONFIG_HOME", replayHome());
        const Game::RegistryKey key = Game::openRegistryPath("software/Korvalde/LapTimes");
        if (!key.isOpen() || !Game::registryValueExists(key, "Best"))
            return std::nullopt;
        return Game::readRegistryString(key, "Best");
    }

    TemporaryFolder folder;
    std::string shotFolder;
};

// The first sampled frame of the given lap (1-based) whose place passes the test; 0 when none does.
template <typename Test> unsigned long frameInLap(const PilotReport& report, std::size_t lap, Test test) {
    const unsigned long from = lap <= 1 ? report.raceFrame : report.laps[lap - 2].frame;
    const unsigned long to = lap <= report.laps.size() ? report.laps[lap - 1].frame : report.frames;
    for (const auto& place : report.places)
        if (place.frame > from && place.frame < to && test(place))
            return place.frame;
    return 0;
}

// A drawn race view: sky at the top, no black holes where the scene is, the dials at the bottom left and the
// times at the top right.
void expectRaceView(const std::string& png) {
    SCOPED_TRACE(png);
    const Picture picture(png);
    ASSERT_GT(picture.width, 0);
    EXPECT_GT(picture.share(0.3, 0.0, 0.7, 0.06, [](unsigned p) { return blue(p) >= red(p) && blue(p) > 120; }), 0.8)
        << "sky colours at the top";
    // The guard rails' unlit faces are black too: on the hairpin's inside, where the car runs close to the rail, they
    // take up to about 1.3 % of the view. A draw that went missing leaves far more (the car alone is about 3 %).
    EXPECT_LT(picture.share(0.0, 0.1, 1.0, 0.75, isBlack), 0.02) << "black where the scene should be";
    EXPECT_GT(picture.distinctColours(0.0, 0.75, 0.45, 1.0), 200) << "the dials";
    EXPECT_GT(
        picture.share(0.65, 0.0, 1.0, 0.14, [](unsigned p) { return red(p) > 200 && green(p) > 200 && blue(p) > 200; }),
        0.01)
        << "the times";
}

TEST_F(ScriptedLapsTest, ReplayDrivesThePilotsLapsToTheSameBestAndDrawsTheRace) {
    const int laps = scriptedLaps();
    const PilotReport report = fly({"--laps", std::to_string(laps)}, lapsLimit(laps));
    ASSERT_EQ(report.laps.size(), static_cast<std::size_t>(laps));
    ASSERT_NE(report.best, 0xFFFFFFFFu);
    const auto fastest =
        std::min_element(report.laps.begin(), report.laps.end(), [](auto& a, auto& b) { return a.time < b.time; });
    // A fresh registry: the best is the fastest of these laps.
    EXPECT_EQ(report.best, fastest->time);

    // Places on the circuit: the hairpin is its tightest corner (radius about 150), the back straight follows it,
    // and the lake lies beside the main straight, which the lap starts on.
    const PilotReport::Place* hairpin = nullptr;
    for (const auto& place : report.places)
        if (place.frame < report.laps[0].frame && (!hairpin || place.curvature > hairpin->curvature))
            hairpin = &place;
    ASSERT_NE(hairpin, nullptr);
    const unsigned long backStraight = frameInLap(
        report, 1, [&](const auto& place) { return place.frame > hairpin->frame + 60 && place.curvature < 1e-4f; });
    const std::size_t lakeLap = std::min<std::size_t>(2, report.laps.size());
    const unsigned long lake = frameInLap(report, lakeLap, [&](const auto& place) {
        return place.s > 0.1f * report.length && place.s < 0.5f * report.length;
    });
    const std::vector<std::pair<std::string, unsigned long>> named{
        {"launcher", 30},
        {"start-screen", report.startScreenFrame + 5},
        {"loading", report.enterFrame},
        {"race-start", report.raceFrame + 5},
        {"back-straight", backStraight + 20},
        {"hairpin", hairpin->frame},
        {"lake", lake},
        {"after-lap", report.laps[std::min<std::size_t>(1, report.laps.size() - 1)].frame + 30},
    };
    std::string screenshots;
    for (const auto& [name, frame] : named) {
        EXPECT_GT(frame, 0u) << name;
        screenshots += (screenshots.empty() ? "" : ",") + std::to_string(frame) + ":" + shot(name);
    }
    replay(file("script.txt"), screenshots, lapsLimit(laps));

    // The replay drove the same laps: the best it stored is the pilot's, to the millisecond.
    EXPECT_EQ(storedBest(), std::to_string(report.best));

    const Picture launcher(shot("launcher"));
    EXPECT_GT(launcher.distinctColours(0.0, 0.0, 1.0, 1.0), 100) << "the launcher's backdrop, labels and lists";
    const Picture startScreen(shot("start-screen"));
    EXPECT_GT(startScreen.distinctColours(0.0, 0.0, 1.0, 1.0), 20);
    // "Now loading..." at mid-height on a plain screen.
    const Picture loading(shot("loading"));
    ASSERT_GT(loading.width, 0);
    const unsigned background = loading.at(0, 0);
    EXPECT_GT(loading.share(0.0, 0.0, 1.0, 0.3, [&](unsigned p) { return p == background; }), 0.99);
    EXPECT_GT(loading.share(0.2, 0.4, 0.8, 0.6, [&](unsigned p) { return p != background; }), 0.01);
    for (const char* view : {"race-start", "back-straight", "hairpin", "lake", "after-lap"})
        expectRaceView(shot(view));
    // After a lap the last-lap line holds a time where the race start shows none.
    const Picture start(shot("race-start")), afterLap(shot("after-lap"));
    ASSERT_EQ(start.width, afterLap.width);
    int changed = 0;
    for (int y = static_cast<int>(0.07 * start.height); y < static_cast<int>(0.11 * start.height); ++y)
        for (int x = static_cast<int>(0.75 * start.width); x < start.width; ++x)
            changed += start.at(x, y) != afterLap.at(x, y) ? 1 : 0;
    EXPECT_GT(changed, 20) << "the last lap's time";
}

// The race start drawn with every combination of the three screen effects, chosen in the registry before the run.
TEST_F(ScriptedLapsTest, RaceStartIsDrawnInEveryEffectConfiguration) {
    const PilotReport report = fly({"--frames", "80"}, raceStartLimit);
    ASSERT_GT(report.raceFrame, 0u);
    for (int effects = 0; effects < 8; ++effects) {
        const std::string name = "race-start-effects-" + std::to_string(effects);
        SCOPED_TRACE(name);
        const std::string home = file(name);
        std::filesystem::create_directories(home);
        pilot::testing::storeRacePreferences(home, {{"EdgeShaderEnabled", std::to_string(effects & 1)},
                                                    {"DepthOfFieldEnabled", std::to_string((effects >> 1) & 1)},
                                                    {"ShadowMappingEnabled", std::to_string((effects >> 2) & 1)}});
        replay(file("script.txt"), std::to_string(report.raceFrame + 5) + ":" + shot(name), raceStartLimit, home);
        expectRaceView(shot(name));
    }
}

} // namespace
