#include "platform/win32.h"

#include <gtest/gtest.h>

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
    EXPECT_LT(after.QuadPart - before.QuadPart, 100000000LL);
}

TEST(SystemInfoTest, ProcessorsAndPageSize) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_NE(info.dwActiveProcessorMask, 0u);
}

} // namespace
