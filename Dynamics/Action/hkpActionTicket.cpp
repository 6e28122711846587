#include "Dynamics/Action/hkpActionTicket.h"

#include <atomic>

hkUint64 hkpNextActionTicket() {
    // Bodies move between worlds stepped on different threads, so every world draws from one counter.
    static std::atomic<hkUint64> lastTicket{0};
    return lastTicket.fetch_add(1, std::memory_order_relaxed) + 1;
}
