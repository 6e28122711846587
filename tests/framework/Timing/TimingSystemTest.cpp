#include "framework/Timing/TimingSystem.h"
#include "framework/Timing/SyncWrappers.h"
#include "framework/Timing/WorkerThread.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The samples are taken somewhere inside each call that asks for them. Timing those calls bounds what a
// correct measurement can be, however late a loaded machine runs the timing thread; when both calls were
// quick, the measurement must also be close to the nominal time.
struct Handshake {
    Clock::time_point before;
    Clock::time_point after;
    bool quick() const { return after - before < std::chrono::milliseconds(1); }
};

template <class Call> Handshake timed(Call call) {
    Handshake handshake{Clock::now(), {}};
    call();
    handshake.after = Clock::now();
    return handshake;
}

class TimingSystemTest : public ::testing::Test {
protected:
    void SetUp() override { Game::TimingSystem::start(); }
    void TearDown() override { Game::TimingSystem::stop(); }
};

TEST_F(TimingSystemTest, MeasuresASleep) {
    const Handshake start = timed(&Game::TimingSystem::reset);
    const auto sleepStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::chrono::duration<double> slept = std::chrono::steady_clock::now() - sleepStart;
    const Handshake end = timed(&Game::TimingSystem::measureFrameTime);
    const double measured = Game::TimingSystem::getFrameTime();
    EXPECT_GE(measured, seconds(end.before - start.after) - 1e-6);
    EXPECT_LE(measured, seconds(end.after - start.before) + 1e-6);
    // A loaded machine may oversleep: compare with the time really slept, not the time asked for.
    if (start.quick() && end.quick()) {
        EXPECT_NEAR(measured, slept.count(), 0.010);
    }
}

// Every measurement rests on a fresh sample, so no time is lost or counted twice between frames.
TEST_F(TimingSystemTest, FrameTimesAddUpToTheWallTime) {
    const Handshake start = timed(&Game::TimingSystem::reset);
    double total = 0;
    Handshake end;
    for (int frame = 0; frame < 100; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        end = timed(&Game::TimingSystem::measureFrameTime);
        EXPECT_GT(Game::TimingSystem::getFrameTime(), 0.0f) << frame;
        total += Game::TimingSystem::getFrameTime();
    }
    EXPECT_GE(total, seconds(end.before - start.after) * (1 - 1e-6));
    EXPECT_LE(total, seconds(end.after - start.before) * (1 + 1e-6));
    const double wall = seconds(end.after - start.after);
    if (start.quick() && end.quick()) {
        EXPECT_NEAR(total, wall, wall * 0.01);
    }
}

TEST_F(TimingSystemTest, ResetStartsAFreshMeasurement) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Handshake start = timed(&Game::TimingSystem::reset);
    EXPECT_EQ(Game::TimingSystem::getFrameTime(), 0.0f);
    const Handshake end = timed(&Game::TimingSystem::measureFrameTime);
    EXPECT_GT(Game::TimingSystem::getFrameTime(), 0.0f);
    // Bounded by the calls themselves, not a fixed time, so a loaded machine cannot fail it.
    EXPECT_LE(Game::TimingSystem::getFrameTime(), seconds(end.after - start.before) + 1e-6)
        << "not the time before the reset";
}

TEST(TimingSystemRestartTest, StartsAgainAfterAStop) {
    for (int round = 0; round < 3; ++round) {
        Game::TimingSystem::start();
        Game::TimingSystem::reset();
        Game::TimingSystem::measureFrameTime();
        EXPECT_GT(Game::TimingSystem::getFrameTime(), 0.0f);
        Game::TimingSystem::stop();
    }
}

// The timing thread reads the same fixed clock as the loop: each frame measures exactly one update step, however
// long the frame took in real time, and a measurement without a frame in between is zero.
TEST(TimingSystemFixedClockTest, EveryFrameMeasuresOneSixtieth) {
    setenv("KORVALDE_FIXED_CLOCK", "1", 1);
    Game::TimingSystem::start();
    Game::TimingSystem::reset();
    MSG message;
    for (int frame = 0; frame < 4; ++frame) {
        PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(frame * 10));
        Game::TimingSystem::measureFrameTime();
        EXPECT_EQ(Game::TimingSystem::getFrameTime(), 1.0f / 60.0f) << "frame " << frame;
    }
    Game::TimingSystem::measureFrameTime();
    EXPECT_EQ(Game::TimingSystem::getFrameTime(), 0.0f);
    Game::TimingSystem::stop();
    unsetenv("KORVALDE_FIXED_CLOCK");
}

std::atomic<int> callbacks{0};
std::atomic<DWORD> lastValue{0};

TEST(WorkerThreadTest, RunsOneCallbackPerStartAndSignalsDoneOnceMoreWhenStopped) {
    Game::WorkerRecord worker;
    worker.callback = [](DWORD value) {
        ++callbacks;
        lastValue = value;
    };
    worker.startEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker.doneEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    worker.userValue = 42;
    HANDLE thread = CreateThread(nullptr, 0, &Game::workerThreadProc, &worker, 0, nullptr);
    for (int round = 1; round <= 3; ++round) {
        Game::setEvent(worker.startEvent);
        Game::waitForEvent(worker.doneEvent);
        EXPECT_EQ(callbacks, round);
    }
    EXPECT_EQ(lastValue, 42u);
    worker.stop = true;
    Game::setEvent(worker.startEvent);
    EXPECT_EQ(WaitForSingleObject(worker.doneEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(callbacks, 3) << "no callback after the stop";
    for (HANDLE handle : {thread, worker.startEvent, worker.doneEvent})
        Game::closeHandleIfSet(handle);
    Game::closeHandleIfSet(nullptr);
}

} // namespace
