#include "Common/Base/Memory/Memory/Pool/hkFreeListLock.h"

namespace {

// Longer than a holder needs to move a batch of blocks, and short beside going to sleep and being woken.
constexpr int SPINS_BEFORE_SLEEPING = 200;

void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// A sleeper marks the word so that the holder's unlock wakes one; after waking it marks it again, since it cannot
// tell whether others still sleep.
void hkFreeListLock::lockContended() {
    for (int spin = 0; spin < SPINS_BEFORE_SLEEPING; ++spin) {
        pauseProcessor();
        if (m_state.load(std::memory_order_relaxed) == FREE && tryLock())
            return;
    }
    while (m_state.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE)
        m_state.wait(HELD_WITH_SLEEPERS, std::memory_order_relaxed);
}
