#include "Common/Base/Thread/Semaphore/hkSemaphore.h"

hkSemaphore::hkSemaphore(int initialCount, int maxCount) : m_count(initialCount), m_maxCount(maxCount) {}

void hkSemaphore::acquire() {
    int count = m_count.load(std::memory_order_relaxed);
    for (;;) {
        if (count > 0) {
            if (m_count.compare_exchange_weak(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        // Sleeps only while the count is still 0; a release in between returns at once.
        m_count.wait(0, std::memory_order_relaxed);
        count = m_count.load(std::memory_order_relaxed);
    }
}

void hkSemaphore::release(int count) {
    int current = m_count.load(std::memory_order_relaxed);
    do {
        if (count <= 0 || count > m_maxCount - current)
            return;
    } while (
        !m_count.compare_exchange_weak(current, current + count, std::memory_order_release, std::memory_order_relaxed));
    // The library wakes only when some thread sleeps on the word.
    if (count == 1)
        m_count.notify_one();
    else
        m_count.notify_all();
}
