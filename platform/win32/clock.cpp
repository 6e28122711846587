/*
 * Offers the Windows time calls, Sleep and GetSystemInfo on top of POSIX. The time calls and Sleep
 * ask the test hooks first: under the fixed clock they follow its count and nothing waits.
 * Otherwise they use the monotonic clock, which setting the system's date does not disturb.
 */
#include "platform/testhooks/fixed_clock.h"
#include "platform/testhooks/tick_count.h"
#include "platform/win32/kernel.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {
LONGLONG monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (platform::testhooks::fixedClock()) {
        count->QuadPart = platform::testhooks::fixedClockCounter();
        return TRUE;
    }
    count->QuadPart = monotonicNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    // Must match the unit of QueryPerformanceCounter: real counts are nanoseconds, hence a
    // thousand million a second.
    frequency->QuadPart = platform::testhooks::fixedClock() ? platform::testhooks::fixedClockFrequency : 1000000000LL;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    // Under the fixed clock waiting would pass no time, only make the run slower.
    if (platform::testhooks::fixedClock())
        return;
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a full second
    // or more.
    timespec duration{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short and leaves the rest in duration, so the loop sleeps on for
    // what remains.
    while (nanosleep(&duration, &duration) != 0) {
    }
}

DWORD GetTickCount() {
    // The pinned value wins even over the fixed clock.
    if (const auto pinned = platform::testhooks::pinnedTickCount())
        return *pinned;
    if (platform::testhooks::fixedClock())
        return platform::testhooks::fixedClockTicks();
    // The cast wraps to 0 after 2^32 ms, about 49.7 days, as the Windows counter does.
    return static_cast<DWORD>(monotonicNanoseconds() / 1000000LL);
}

void GetSystemInfo(SYSTEM_INFO* info) {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    info->dwActiveProcessorMask = 0;
    // One bit per processor, so 4 processors give 15. The second bound keeps the shift within the
    // mask's width.
    for (DWORD cpu = 0; cpu < info->dwNumberOfProcessors && cpu < sizeof(DWORD_PTR) * 8; ++cpu)
        info->dwActiveProcessorMask |= DWORD_PTR{1} << cpu;
}
