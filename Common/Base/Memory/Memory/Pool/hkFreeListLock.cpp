#include "Common/Base/Memory/Memory/Pool/hkFreeListLock.h"

#include <chrono>
#include <thread>

namespace {

// Longer than a holder needs to move a batch of blocks, and short beside giving the processor up.
constexpr int SPINS_BEFORE_YIELDING = 200;
// A holder that keeps the lock through this many yields is most likely walking a whole list for the statistics or
// garbage collection: the waiter then looks again only after a nap, instead of keeping a processor busy.
constexpr int YIELDS_BEFORE_NAPPING = 16;
constexpr std::chrono::microseconds NAP{20};

void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void hkFreeListLock::lockContended() {
    for (int spin = 0; spin < SPINS_BEFORE_YIELDING; ++spin) {
        pauseProcessor();
        if (m_state.load(std::memory_order_relaxed) == FREE && tryLock())
            return;
    }
    for (int round = 0;; ++round) {
        if (round < YIELDS_BEFORE_NAPPING)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(NAP);
        if (m_state.load(std::memory_order_relaxed) == FREE && tryLock())
            return;
    }
}
