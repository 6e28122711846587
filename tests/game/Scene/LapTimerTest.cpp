#include "game/Scene/LapTimer.h"
#include "framework/Settings/Registry.h"
#include "game/Scene/CheckpointTrigger.h"
#include "game/Scene/GameObjectManager.h"
#include "platform/testhooks/tick_count.h"
#include "support/TemporaryFolder.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Game::LapTimer;
using Game::Testing::readRegistryFileValue;
using platform::testhooks::pinTickCount;

constexpr std::uint32_t noLapTime = LapTimer::noTime;
const char* const lapTimesFile = "software/korvalde/laptimes.reg";

// A scene's manager with numbered checkpoints, the registry in a folder of the test's own and GetTickCount
// pinned for the clock's start; the game time then moves only with the updates the test passes.
class LapTimerTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& [number, trigger] : triggers)
            Game::releaseReference(trigger);
        manager->clear();
        Game::releaseReference(manager);
        platform::testhooks::unpinTickCount();
    }

    void addCheckpoints(const std::vector<int>& numbers) {
        for (int number : numbers) {
            auto* trigger = new Game::CheckpointTrigger();
            trigger->checkpointNum = number;
            manager->add(trigger);
            triggers[number] = trigger;
        }
    }

    // Game updates of 1/60 s: 6 make 100 ms.
    static void passUpdates(LapTimer& timer, int updates) {
        for (int u = 0; u < updates; ++u)
            timer.advanceClock();
    }

    // Reports the checkpoints one after the other, 100 ms of game time apart; returns how many laps they
    // completed.
    int report(LapTimer& timer, const std::vector<int>& numbers) {
        int laps = 0;
        for (int number : numbers) {
            passUpdates(timer, 6);
            const std::uint32_t lapStart = timer.startTick;
            timer.onCheckpoint(triggers.at(number));
            laps += timer.startTick != lapStart;
        }
        return laps;
    }

    static void storeBest(const std::string& text) {
        const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/LapTimes");
        ASSERT_TRUE(Game::writeRegistryString(key, "Best", text));
    }

    testing_support::TemporaryConfigHome configHome;
    Game::GameObjectManager* manager = new Game::GameObjectManager();
    std::map<int, Game::CheckpointTrigger*> triggers;
    std::uint32_t ticks = 1000000;
};

TEST_F(LapTimerTest, FormatsHoursMinutesSecondsAndMillisecondsBelowOneDay) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00:00:000"},        {83456, "00:01:23:456"},    {3600000, "01:00:00:000"},
        {86399999, "23:59:59:999"}, {86400000, "--:--:--:---"}, {0xFFFFFFFFu, "--:--:--:---"},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(LapTimer::formatTime(milliseconds), text) << milliseconds;
}

struct SequenceCase {
    const char* label;
    std::vector<int> checkpoints;
    std::vector<int> reports;
    int laps;
};

const SequenceCase sequenceCases[] = {
    {"after the finish, 0 to the finish in order is a lap", {0, 1, 2, 3}, {3, 0, 1, 2, 3}, 1},
    {"out of order is no lap", {0, 1, 2, 3}, {3, 0, 2, 1, 3}, 0},
    {"the next lap follows at once", {0, 1, 2, 3}, {3, 0, 1, 2, 3, 0, 1, 2, 3}, 2},
    {"a lap without passing the finish first is not counted", {0, 1, 2, 3}, {0, 1, 2, 3}, 0},
    {"an out-of-order report leaves the chain waiting for the checkpoint it expects",
     {0, 1, 2, 3},
     {3, 0, 2, 3, 0, 1, 2, 3},
     1},
    {"staying inside a checkpoint repeats its report and changes nothing",
     {0, 1, 2, 3},
     {3, 3, 3, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3},
     1},
    {"a negative checkpoint is never accepted", {-1, 0, 1}, {1, -1, 0, 1, -1, -1}, 0},
    {"a level of negative checkpoints has no laps", {-2, -1}, {-1, -2, -1, -2, -1}, 0},
    {"the first pass of a lone checkpoint 0 completes no lap, each later pass one", {0}, {0, 0, 0}, 2},
};

class LapSequenceTest : public LapTimerTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(LapSequenceTest, CountsLapsOverTheCheckpointsInOrder) {
    const SequenceCase& c = GetParam();
    addCheckpoints(c.checkpoints);
    pinTickCount(ticks);
    LapTimer timer(manager);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(report(timer, c.reports), c.laps);
}

INSTANTIATE_TEST_SUITE_P(LapTimerTest, LapSequenceTest, ::testing::ValuesIn(sequenceCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(LapTimerTest, AFirstLapBecomesTheStoredBestAndOnlyAFasterOneReplacesIt) {
    addCheckpoints({0, 1, 2, 3});
    pinTickCount(ticks);
    {
        LapTimer timer(manager);
        EXPECT_EQ(LapTimer::instance, &timer);
        EXPECT_EQ(timer.bestTime, noLapTime);
        EXPECT_EQ(timer.highestCheckpoint, 3);
        report(timer, {3, 0, 1, 2});
        passUpdates(timer, 3600 - 4 * 6); // 60 s of game time since the lap began
        timer.onCheckpoint(triggers[3]);
        EXPECT_EQ(timer.lastLapTime, 60000u);
        EXPECT_EQ(timer.bestTime, 60000u);
        EXPECT_EQ(timer.currentTime, 0u);
        EXPECT_EQ(readRegistryFileValue(lapTimesFile, "BEST"), "60000");

        report(timer, {0, 1, 2});
        passUpdates(timer, 4200 - 3 * 6);
        timer.onCheckpoint(triggers[3]);
        EXPECT_EQ(timer.lastLapTime, 70000u);
        EXPECT_EQ(timer.bestTime, 60000u);
        EXPECT_EQ(readRegistryFileValue(lapTimesFile, "Best"), "60000");
    }
    EXPECT_EQ(LapTimer::instance, nullptr);
    LapTimer next(manager);
    EXPECT_EQ(next.bestTime, 60000u) << "read back by the next run";
    EXPECT_EQ(next.lastLapTime, noLapTime);
}

// The stored text is a decimal within 32 bits or nothing: a sign or a number beyond 32 bits must not wrap into a
// best time no lap can beat (or undercut), and no lap takes 0 ms.
TEST_F(LapTimerTest, LoadsOnlyAnUnsignedDecimalWithin32BitsAsTheBestTime) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"83250", 83250},          {"0", noLapTime},   {"4294967294", 4294967294u}, {"", noLapTime},
        {"abc", noLapTime},        {"-5", noLapTime},  {"-0", noLapTime},           {"99999999999", noLapTime},
        {"4294967296", noLapTime}, {"12 ", noLapTime}, {"+7", noLapTime},
    };
    for (const auto& [text, best] : cases) {
        storeBest(text);
        LapTimer timer(manager);
        EXPECT_EQ(timer.bestTime, best) << '"' << text << '"';
    }
}

TEST_F(LapTimerTest, WithoutAStoredBestOrCheckpointsNothingIsTimedAgainst) {
    LapTimer timer(nullptr);
    EXPECT_EQ(timer.bestTime, noLapTime);
    EXPECT_EQ(timer.highestCheckpoint, 0);
    EXPECT_EQ(LapTimer::formatTime(timer.bestTime), "--:--:--:---");
}

// Game time, not the tick count: however long the updates took, a lap of 90 updates is 1.5 s; the tick count at
// the start only sets the clock, to the first 1/60 s step at or after it.
TEST_F(LapTimerTest, TimesLapsInGameUpdatesWhateverTheTickCountDoes) {
    addCheckpoints({0, 1});
    pinTickCount(1000); // step 60 exactly
    LapTimer timer(manager);
    EXPECT_EQ(timer.startTick, 1000u);
    report(timer, {1, 0});
    for (int u = 0; u < 90 - 12; ++u) {
        ticks += 50; // a slow machine: 50 ms a frame
        pinTickCount(ticks);
        timer.advanceClock();
    }
    timer.onCheckpoint(triggers[1]);
    EXPECT_EQ(timer.lastLapTime, 1500u);
    EXPECT_EQ(timer.startTick, 2500u);

    // Every frame one update under a clock of 1/60 s a frame: the times are the tick count's, to the millisecond,
    // whichever third of a millisecond the clock starts on.
    for (const std::uint32_t startFrame : {600u, 601u, 602u}) {
        const auto tickOfFrame = [](std::uint64_t frame) { return static_cast<std::uint32_t>(frame * 1000u / 60u); };
        pinTickCount(tickOfFrame(startFrame));
        timer.restart();
        for (std::uint32_t frame = startFrame + 1; frame <= startFrame + 7; ++frame) {
            timer.advanceClock();
            EXPECT_EQ(timer.now(), tickOfFrame(frame)) << "frame " << frame;
        }
    }
}

// Two reports of a lone finish within one update would end a lap of 0 ms and store a best no lap can beat.
TEST_F(LapTimerTest, ALapThatTookNoTimeIsNoLap) {
    addCheckpoints({0});
    pinTickCount(ticks);
    LapTimer timer(manager);
    report(timer, {0, 0});
    ASSERT_EQ(timer.lastLapTime, 200u) << "the first lap runs from the start";
    timer.onCheckpoint(triggers[0]);
    EXPECT_EQ(timer.lastLapTime, 200u);
    EXPECT_EQ(timer.bestTime, 200u);
    EXPECT_EQ(readRegistryFileValue(lapTimesFile, "Best"), "200");
    report(timer, {0});
    EXPECT_EQ(timer.lastLapTime, 100u) << "the lap runs on from where it began";
    EXPECT_EQ(timer.bestTime, 100u);
}

} // namespace
