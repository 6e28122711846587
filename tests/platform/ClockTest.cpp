#include "platform/testhooks/frame_counter.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {

TEST(ClockTest, PerformanceCounterCountsNanosecondsForward) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000000LL);
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Sleep(20);
    QueryPerformanceCounter(&after);
    const double seconds = static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart;
    EXPECT_GE(seconds, 0.019);
    EXPECT_LT(seconds, 1.0);
}

TEST(ClockTest, TickCountFollowsSleep) {
    const DWORD before = GetTickCount();
    Sleep(30);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 1000u);
}

TEST(ClockTest, SleepZeroYields) {
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Sleep(0);
    QueryPerformanceCounter(&after);
    // A yield on a busy machine may wait out other threads' turns; only a Sleep(0) that really sleeps takes this
    // long.
    EXPECT_LT(after.QuadPart - before.QuadPart, 1000000000LL);
}

TEST(SystemInfoTest, ProcessorsAndPageSize) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_NE(info.dwActiveProcessorMask, 0u);
}

// A frame begins with each PeekMessageA; nothing else moves the fixed clock. The frame count is the process's, so
// the tests measure from wherever earlier tests in the same process left it.
class FixedClockTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KORVALDE_FIXED_CLOCK", "1", 1); }
    void TearDown() override { unsetenv("KORVALDE_FIXED_CLOCK"); }
    static void beginFrames(int count) {
        MSG message;
        for (int i = 0; i < count; ++i)
            PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    }
    static LONGLONG counter() {
        LARGE_INTEGER value;
        EXPECT_TRUE(QueryPerformanceCounter(&value));
        return value.QuadPart;
    }
};

TEST_F(FixedClockTest, CounterAdvancesOneSixtiethPerFrameAndNeverOnItsOwn) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 60000000LL);
    const LONGLONG start = counter();
    usleep(20000);
    EXPECT_EQ(counter(), start);
    for (int frame = 1; frame <= 5; ++frame) {
        beginFrames(1);
        EXPECT_EQ(counter() - start, frame * 1000000LL);
    }
}

TEST_F(FixedClockTest, TickCountIsTheFloorOfTheFramesMilliseconds) {
    struct Case {
        int frame;
        DWORD ticks;
    };
    // 1000/60 is not whole: the floor keeps the ticks from running ahead of the counter. Counted from a whole
    // second of frames, where the ticks are whole too.
    const Case cases[] = {{0, 0}, {1, 16}, {2, 33}, {3, 50}, {59, 983}, {60, 1000}, {61, 1016}, {3600, 60000}};
    beginFrames(static_cast<int>((60 - platform::testhooks::currentFrame() % 60) % 60));
    const DWORD second = GetTickCount();
    EXPECT_EQ(second % 1000, 0u);
    int frame = 0;
    for (const Case& c : cases) {
        beginFrames(c.frame - frame);
        frame = c.frame;
        EXPECT_EQ(GetTickCount() - second, c.ticks) << "frame " << c.frame;
    }
}

TEST_F(FixedClockTest, SleepAndAnEmptyQueueReturnAtOnce) {
    const auto before = std::chrono::steady_clock::now();
    const LONGLONG start = counter();
    Sleep(5000);
    MSG message{};
    // Without a window no message ever arrives: a waiting GetMessageA would never return.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
        EXPECT_EQ(message.message, static_cast<UINT>(WM_NULL));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(counter() - start, 3 * 1000000LL);
}

TEST_F(FixedClockTest, OtherValuesLeaveRealTime) {
    for (const char* value : {"0", "", "2", "yes"}) {
        setenv("KORVALDE_FIXED_CLOCK", value, 1);
        LARGE_INTEGER frequency;
        ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
        EXPECT_EQ(frequency.QuadPart, 1000000000LL) << "\"" << value << "\"";
        const LONGLONG start = counter();
        const auto before = std::chrono::steady_clock::now();
        Sleep(20);
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15))
            << "Sleep returned at once with \"" << value << "\"";
        EXPECT_GT(counter(), start) << "\"" << value << "\"";
    }
}

} // namespace
