/*
 * Checks that the Win32 mutexes, semaphores, events, critical sections, thread-local slots and
 * interlocked operations give the results and error codes that Windows callers expect. Ownership
 * shows only from a second thread, so those cases mix calls on the test's own thread with probes
 * sent through onOtherThread, which ends its thread before the next line runs. The counter cases
 * let eight threads compete instead and compare the total. Each case makes its own objects, so the
 * cases can run in any order.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Runs the function on another thread and gives its result.
template <class Function> auto onOtherThread(Function function) {
    // The result is value-initialised first and assigned on the other thread, so the function must
    // return a type that allows both.
    decltype(function()) result{};
    // Joining before the return keeps the captured references alive for the whole run and makes
    // the written result visible to the caller.
    std::thread([&] { result = function(); }).join();
    return result;
}

TEST(MutexTest, IsRecursiveAndOwnedByItsThread) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The owner's second wait must succeed at once rather than deadlock. It raises the hold count
    // to two, so two releases are needed below.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(mutex, 20); }), WAIT_TIMEOUT);
    // Holding the handle is not enough to release: a thread that does not own the mutex is
    // refused, and the hold count stays at two.
    EXPECT_EQ(onOtherThread([&] { return ReleaseMutex(mutex); }), FALSE);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT); // still held once
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Two waits were matched by two releases, so this third one has nothing to give back. The
    // error code is read straight after it, before another call can replace it.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(onOtherThread([&] {
                  const DWORD result = WaitForSingleObject(mutex, 0);
                  // The probe releases before its thread ends, since a mutex whose owner has ended
                  // counts as abandoned.
                  ReleaseMutex(mutex);
                  return result;
              }),
              WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(MutexTest, InitialOwnerHoldsItFromTheStart) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    // Creation with TRUE counts as one hold by the creating thread, so another thread times out
    // until the single release below.
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(MutexTest, GuardsACounterAcrossThreads) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // The counter is a plain int, so the mutex alone keeps the increments apart. Eight
                // threads of 1000 rounds must give exactly 8000; a smaller total means that two
                // threads were inside together.
                WaitForSingleObject(mutex, INFINITE);
                ++counter;
                ReleaseMutex(mutex);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    CloseHandle(mutex);
}

TEST(SemaphoreTest, CountsWithinItsMaximum) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    // The count starts at 1 of at most 2. This wait takes it to 0, the next one times out, and the
    // release of 2 reports the previous count 0 and fills the semaphore to its maximum.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    // One more would make 3 with a maximum of 2, so the call must fail as a whole and leave the
    // count alone.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, 0); // unchanged by the failed call
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    // Exactly two waits succeed before the third times out, which shows that neither refused
    // release changed the count of 2.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);

    // Refused in turn: an initial count above the maximum, a maximum of zero and a negative
    // initial count.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreA(nullptr, -1, 2, nullptr), nullptr);
}

TEST(SemaphoreTest, AReleaseWakesAWaiter) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 10, nullptr);
    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(semaphore, 5000), WAIT_OBJECT_0); });
    // Gives the waiter time to block first, so that the release has to wake it. If the waiter
    // starts late, it finds the count at 1 and the case still passes.
    Sleep(10);
    ReleaseSemaphore(semaphore, 1, nullptr);
    waiter.join();
    CloseHandle(semaphore);
}

// Each SetEvent lets one waiter through. The waiters' limit is reached only when a wake-up is lost, so a busy
// machine that runs them late cannot make them miss the event; a second waiter let through wrongly shows at the
// next count.
TEST(EventTest, AutoResetEventsLetOneWaiterThrough) {
    // Auto-reset and signalled from the start: the first wait succeeds and uses up the signal, so
    // the second times out.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    constexpr int waiterCount = 3;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < waiterCount; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 60000) == WAIT_OBJECT_0)
                ++through;
        });
    for (int set = 1; set <= waiterCount; ++set) {
        // An auto-reset event remembers just one signal, so setting it again before a waiter has
        // taken the last one would merge the two and leave a waiter stranded. The loop below
        // therefore waits for the count to reach this round's number.
        SetEvent(event);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (through.load() < set && std::chrono::steady_clock::now() < limit)
            Sleep(1);
        Sleep(20); // a chance for a second waiter to get through wrongly
        EXPECT_EQ(through.load(), set);
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the last waiter took the event";
    CloseHandle(event);
}

TEST(EventTest, ManualResetEventsStaySignalled) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A manual-reset event is not used up by a successful wait, so a second thread gets through as
    // well, until ResetEvent.
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(event, 0); }), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(SetEvent(nullptr));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_FALSE(SetEvent(mutex)); // not an event
    // These handles are valid but of the wrong kind, so each call has to check the type of the
    // object and not just that the handle exists.
    EXPECT_FALSE(ReleaseSemaphore(mutex, 1, nullptr));
    EXPECT_FALSE(ReleaseMutex(event));
    CloseHandle(mutex);
    CloseHandle(event);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    EnterCriticalSection(&section);
    // The second entry by the same thread needs its own leave, hence the two LeaveCriticalSection
    // calls further down.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_FALSE(onOtherThread([&] {
        const BOOL entered = TryEnterCriticalSection(&section);
        // Only a thread that got in may leave. Leaving here also keeps the section from staying
        // owned by a thread that has ended.
        if (entered)
            LeaveCriticalSection(&section);
        return entered != FALSE;
    }));
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_TRUE(onOtherThread([&] {
        const BOOL entered = TryEnterCriticalSection(&section);
        if (entered)
            LeaveCriticalSection(&section);
        return entered != FALSE;
    }));
    DeleteCriticalSection(&section);
}

TEST(CriticalSectionTest, GuardsACounterWithAndWithoutSpinning) {
    // With 0 a contended entry blocks without spinning, with 4000 it may spin first. Both ways
    // must keep the plain counter exact: 8 threads times 5000 rounds is 40000.
    for (DWORD spinCount : {0u, 4000u}) {
        CRITICAL_SECTION section;
        InitializeCriticalSectionAndSpinCount(&section, spinCount);
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5000; ++i) {
                    EnterCriticalSection(&section);
                    ++counter;
                    LeaveCriticalSection(&section);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 40000);
        DeleteCriticalSection(&section);
    }
}

TEST(ThreadLocalSlotTest, EachThreadSeesItsOwnValue) {
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    int mine = 1, theirs = 2;
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_TRUE(TlsSetValue(slot, &mine));
    EXPECT_EQ(onOtherThread([&] {
                  // The slot number is shared but its value is not: the new thread must start with
                  // null, although this thread has already stored a pointer, and its own store
                  // must not replace that pointer.
                  const bool startsEmpty = TlsGetValue(slot) == nullptr;
                  TlsSetValue(slot, &theirs);
                  return startsEmpty && TlsGetValue(slot) == &theirs;
              }),
              true);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    // A successful TlsGetValue clears the last error, which is how callers tell a stored null from
    // a failure.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(TlsFree(slot));
}

TEST(InterlockedTest, OperationsGiveTheWindowsResults) {
    volatile LONG value = 5;
    // Increment and decrement return the new value, while the exchange forms return the one
    // before. The value runs 5, 6, 5, 9, 12.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(value, 12);
    // The new value comes before the comparand: this call would store 1 only if the value were 7.
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12); // no match: unchanged
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
    EXPECT_EQ(value, 1);

    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Being volatile does not make an update atomic; the total of 80000 rests on
            // InterlockedIncrement alone.
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&counter);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

} // namespace
