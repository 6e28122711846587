/*
 * Checks a thread's status, name and id over its life, and a counting semaphore under one taker
 * and under several. Semaphores put the test and the worker in step, so the running state is
 * examined while the worker is held. The last test keeps the semaphore close to its maximum and to
 * zero by turns, and a lost wakeup would show as a hang.
 */
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"
#include "Common/Base/Thread/Thread/hkThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lives on the test's stack and is used by the worker, so the test must wait for the thread before
// it returns.
struct Handoff {
    hkSemaphore started{0, 1};
    hkSemaphore finish{0, 1};
    // Linux limits a thread name to 16 bytes with its terminator, so 15 characters of the long
    // name survive.
    char name[16] = {};
};

hkUint32 waitForFinish(void* argument) {
    auto* handoff = static_cast<Handoff*>(argument);
    // The name is stored before started is released, so the test can read it once its acquire
    // returns.
    pthread_getname_np(pthread_self(), handoff->name, sizeof(handoff->name));
    handoff->started.release();
    handoff->finish.acquire();
    return 7;
}

TEST(ThreadTest, StatusFollowsTheThreadAndItCarriesItsName) {
    Handoff handoff;
    hkThread thread;
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_NOT_STARTED);
    EXPECT_EQ(thread.closeHandle(), HK_SUCCESS);

    ASSERT_EQ(thread.startThread(waitForFinish, &handoff, "hkWorkerThreadWithALongName", 0), HK_SUCCESS);
    EXPECT_NE(thread.getHandle(), nullptr);
    EXPECT_NE(thread.getThreadId(), 0u);
    // The id must fit in 32 bits, because hkMultiThreadCheck keeps thread ids in an hkUint32.
    EXPECT_EQ(thread.getThreadId() >> 32, 0u);
    handoff.started.acquire();
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_RUNNING);
    EXPECT_EQ(std::string(handoff.name), "hkWorkerThreadW");

    hkSemaphore::release(&handoff.finish);
    WaitForSingleObject(thread.getHandle(), INFINITE);
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_TERMINATED);
    // A finished thread stays THREAD_TERMINATED until its handle is closed; then the object looks
    // as if it was not started.
    thread.closeHandle();
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_NOT_STARTED);
}

TEST(ThreadTest, SemaphoreCountsReleases) {
    hkSemaphore semaphore(0, 10);
    std::atomic<int> taken{0};
    hkThread thread;
    struct Work {
        hkSemaphore* semaphore;
        std::atomic<int>* taken;
    } work{&semaphore, &taken};
    thread.startThread(
        [](void* argument) -> hkUint32 {
            auto* w = static_cast<Work*>(argument);
            for (int i = 0; i < 3; ++i) {
                w->semaphore->acquire();
                ++*w->taken;
            }
            return 0;
        },
        &work, "sem", 0);
    // One release of 3 has to satisfy three separate acquires.
    semaphore.release(3);
    WaitForSingleObject(thread.getHandle(), INFINITE);
    EXPECT_EQ(taken.load(), 3);
}

// Takers outnumber the releases in flight, releases come one and three at a time, and every taker sleeps at times:
// each release must reach a taker, or one of them sleeps for good.
TEST(ThreadTest, SemaphoreHandsEveryReleaseToASleepingTaker) {
    constexpr int TAKERS = 4;
    constexpr int TAKES_EACH = 3000;
    hkSemaphore semaphore(0, 8);
    std::atomic<int> taken{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < TAKERS; ++t)
        takers.emplace_back([&] {
            for (int i = 0; i < TAKES_EACH; ++i) {
                semaphore.acquire();
                taken.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // Releases beyond the maximum are refused: give only what the count has room for, and as much as was taken.
    int given = 0;
    for (int round = 0; given < TAKERS * TAKES_EACH; ++round) {
        // Rounds give 1 and 3 by turns, 4 per pair, so 12000 takes need 3000 pairs. The minimum
        // keeps the total exact if the constants change.
        const int count = std::min(round % 2 == 0 ? 1 : 3, TAKERS * TAKES_EACH - given);
        // A taker counts after its acquire, so given - taken is never less than the semaphore's
        // true count. Waiting until the sum is at most 8, the maximum set above, keeps the release
        // from being refused.
        while (given - taken.load(std::memory_order_relaxed) + count > 8)
            std::this_thread::yield();
        semaphore.release(count);
        given += count;
    }
    for (std::thread& taker : takers)
        taker.join();
    EXPECT_EQ(taken.load(), TAKERS * TAKES_EACH);
}

} // namespace
