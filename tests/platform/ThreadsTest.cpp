/*
 * Checks threads made with CreateThread: their start, exit code, id, suspension, processor
 * affinity and last error, and what bad handles give. Thread functions take a single pointer, so a
 * case passes its data through that parameter or shares it through static atomics, which a lambda
 * without captures can reach. Where a thread must still be running at a certain step, it is held
 * at an event until the case sets it.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>

namespace {

// Hands the pointer value back as the exit code, so a case can choose the code by casting a number
// such as 42. Only the low 32 bits survive.
DWORD returnParameter(LPVOID parameter) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST(ThreadsTest, RunsAndReportsItsExitCode) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, returnParameter, reinterpret_cast<LPVOID>(42), 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadsTest, ASuspendedThreadWaitsForResume) {
    std::atomic<bool> ran{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID flag) -> DWORD {
            static_cast<std::atomic<bool>*>(flag)->store(true);
            return 7;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // The timeout shows that the thread has not ended, and the flag shows that its function has
    // not even begun.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // The return value is the suspend count before the call: 1 for the thread made suspended, and
    // 0 further down, once it has ended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(ThreadsTest, TheThreadIdIsKnownInsideTheThread) {
    static std::atomic<DWORD> inside{0};
    DWORD outside = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            inside = GetCurrentThreadId();
            return 0;
        },
        nullptr, 0, &outside);
    // After this wait both ids have been written, so comparing them does not depend on which
    // thread ran first.
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(inside.load(), outside);
    CloseHandle(thread);
}

TEST(ThreadsTest, ClosingTheHandleOfARunningThreadLetsItFinish) {
    static std::atomic<int> finished{0};
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 64 * 1024,
        [](LPVOID event) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
            ++finished;
            return 0;
        },
        started, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread is still held at the event here, so the handle is certain to be closed before its
    // function has finished.
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(started);
    // With the handle gone there is nothing to wait on, so the counter is polled, for 2500 times 2
    // ms or about five seconds. The event is closed only after that, because the thread uses it.
    for (int i = 0; i < 2500 && finished.load() == 0; ++i)
        Sleep(2);
    EXPECT_EQ(finished.load(), 1);
    CloseHandle(started);
}

// Reads the calling thread's allowed processors into one bit each; those numbered beyond the width
// of the mask are left out. If the system call fails, the set stays empty and the result is 0.
DWORD_PTR currentAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    DWORD_PTR mask = 0;
    for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR{1} << cpu;
    return mask;
}

TEST(ThreadsTest, AffinityOfARunningThread) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<int> cpuSeen{-1};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID event) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
            cpuSeen = sched_getcpu();
            return 0;
        },
        release, 0, nullptr);
    const DWORD_PTR all = currentAffinity();
    ASSERT_NE(all, 0u);
    // Adding one to the complement leaves just the lowest set bit in common: for binary 1100 the
    // result is 0100.
    const DWORD_PTR first = all & (~all + 1); // lowest allowed processor
    // Each call returns the mask it replaces. The new thread inherited this thread's mask, so the
    // first call gives back all.
    EXPECT_EQ(SetThreadAffinityMask(thread, first), all);
    EXPECT_EQ(SetThreadAffinityMask(thread, all), first);
    EXPECT_EQ(SetThreadAffinityMask(thread, first), all);
    // An empty mask is refused and must leave the thread on the first processor, which the
    // processor it reports after its release confirms.
    EXPECT_EQ(SetThreadAffinityMask(thread, 0), 0u);
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(DWORD_PTR{1} << cpuSeen.load(), first);
    CloseHandle(thread);
    CloseHandle(release);
}

// Once a thread has ended its handle no longer names a running thread: setting its affinity fails and must
// not touch any other thread, the caller included.
TEST(ThreadsTest, AffinityOfAFinishedThreadFailsWithoutSideEffects) {
    const DWORD_PTR before = currentAffinity();
    // Clearing the lowest set bit leaves 0 when there is just one processor. Then first would
    // equal before, and a wrong change to this thread could not be seen.
    if ((before & (before - 1)) == 0)
        GTEST_SKIP() << "needs two processors";
    HANDLE thread = CreateThread(nullptr, 0, returnParameter, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    Sleep(20); // let the thread leave the system entirely
    const DWORD_PTR first = before & (~before + 1);
    EXPECT_EQ(SetThreadAffinityMask(thread, first), 0u);
    EXPECT_EQ(currentAffinity(), before);
    CloseHandle(thread);
}

TEST(ThreadsTest, BadArguments) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // ResumeThread reports failure as all bits set, since 0 is a valid earlier suspend count.
    EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
    EXPECT_EQ(SetThreadAffinityMask(nullptr, 1), 0u);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1)); // not a thread
    CloseHandle(event);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(ThreadsTest, TheLastErrorBelongsToEachThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // Read before any other call in the new thread. It must not see the access error set
            // by its creator, and its own error set next must not reach the creator.
            const DWORD seen = GetLastError();
            SetLastError(ERROR_FILE_NOT_FOUND);
            return seen;
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Starts at a value other than ERROR_SUCCESS, which is 0, so an exit code that was never
    // filled in cannot pass.
    DWORD seen = 99;
    GetExitCodeThread(thread, &seen);
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(thread);
}

} // namespace
