#include "Common/Base/Thread/Semaphore/hkSemaphore.h"
#include "Common/Base/Thread/Thread/hkThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>

namespace {

struct Handoff {
    hkSemaphore started{0, 1};
    hkSemaphore finish{0, 1};
    char name[16] = {};
};

hkUint32 waitForFinish(void* argument) {
    auto* handoff = static_cast<Handoff*>(argument);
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
    EXPECT_EQ(thread.getThreadId() >> 32, 0u);
    handoff.started.acquire();
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_RUNNING);
    EXPECT_EQ(std::string(handoff.name), "hkWorkerThreadW");

    hkSemaphore::release(&handoff.finish);
    WaitForSingleObject(thread.getHandle(), INFINITE);
    EXPECT_EQ(thread.getStatus(), hkThread::THREAD_TERMINATED);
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
    semaphore.release(3);
    WaitForSingleObject(thread.getHandle(), INFINITE);
    EXPECT_EQ(taken.load(), 3);
}

} // namespace
