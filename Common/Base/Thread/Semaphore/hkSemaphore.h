#pragma once
// A counting semaphore on a word of its own: taking and giving cost no system call unless a thread must sleep or
// a sleeping thread must be woken.
#include <atomic>

class hkSemaphore {
public:
    hkSemaphore(int initialCount, int maxCount);

    hkSemaphore(const hkSemaphore&) = delete;
    hkSemaphore& operator=(const hkSemaphore&) = delete;

    // Waits without a time limit until the count is above 0, then takes one.
    void acquire();
    // A release that would lift the count above the maximum, or of no count, is refused and changes nothing.
    void release(int count = 1);

    static void acquire(hkSemaphore* semaphore) { semaphore->acquire(); }
    static void release(hkSemaphore* semaphore, int count = 1) { semaphore->release(count); }

private:
    std::atomic<int> m_count;
    int m_maxCount;
};
