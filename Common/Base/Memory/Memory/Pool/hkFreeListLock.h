#pragma once
// The lock of one of the pool's free lists. Its holders only push or pop a few blocks, so taking it free is one
// compare-and-swap and giving it back one exchange, with no owner bookkeeping; a thread that finds it held spins a
// while, reading only, and then sleeps on the word, so that a holder that lost its processor is not spun against.
// Not re-entrant.
#include <atomic>

class hkFreeListLock {
public:
    void lock() {
        if (!tryLock())
            lockContended();
    }
    void unlock() {
        if (m_state.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS)
            m_state.notify_one();
    }

private:
    // Never overwrites the mark of sleepers, so that the unlock that follows still wakes one.
    bool tryLock() {
        int expected = FREE;
        return m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed);
    }

    enum : int { FREE = 0, HELD = 1, HELD_WITH_SLEEPERS = 2 };
    void lockContended();

    std::atomic<int> m_state{FREE};
};
