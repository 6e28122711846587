#pragma once
// The lock of one of the pool's free lists. Its holders only push or pop a few blocks, so taking it free is one
// compare-and-swap and giving it back one plain store, with no owner bookkeeping. A thread that finds it held spins
// a while, reading only, and then gives its processor up between looks, so that a holder that lost its processor is
// not spun against. Nobody sleeps waiting to be woken: that is what lets the unlock do without a locked instruction,
// which costs as much as the rest of a thread memory's trip to the pool. Not re-entrant.
#include <atomic>

class hkFreeListLock {
public:
    void lock() {
        if (!tryLock())
            lockContended();
    }
    void unlock() { m_state.store(FREE, std::memory_order_release); }
    // Whether it was free and is now held, without waiting.
    bool tryLock() {
        int expected = FREE;
        return m_state.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed);
    }

private:
    enum : int { FREE = 0, HELD = 1 };
    void lockContended();

    std::atomic<int> m_state{FREE};
};
