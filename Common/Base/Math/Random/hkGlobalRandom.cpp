#include "Common/Base/Math/Random/hkGlobalRandom.h"

#include <atomic>

namespace {
// Relaxed atomic accesses: racing threads may repeat a value, but never read a torn seed.
std::atomic<hkInt32> s_seed{537};
} // namespace

hkReal hkGlobalRandomReal() {
    const hkUint32 seed = (12345u - hkUint32(s_seed.load(std::memory_order_relaxed)) * 0x3E39B193u) & 0x7FFFFFFFu;
    s_seed.store(hkInt32(seed), std::memory_order_relaxed);
    return hkReal(seed) * 4.656612873077393e-10f; // 2^-31
}
