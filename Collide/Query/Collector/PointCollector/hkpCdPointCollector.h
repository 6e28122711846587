#pragma once
// Receives contact points from a query or an agent. earlyOutDistance is the largest distance (for a cast, the hit
// fraction) still of interest; a collector may lower it as points arrive, and producers that can stop early read it.
#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <cstddef>

class hkpCdBody;

// One point with the two leaf bodies that produced it, in A/B order.
struct hkpCdPoint {
    hkContactPoint contact;
    const hkpCdBody* cdBodyA;
    const hkpCdBody* cdBodyB;
};

class hkpCdPointCollector {
public:
    // Collectors made on the heap come from the calling thread's thread memory.
    static void* operator new(std::size_t nbytes) noexcept {
        return hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), HK_MEMORY_CLASS_COLLECTOR);
    }
    static void operator delete(void* p, std::size_t nbytes) {
        hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(nbytes), HK_MEMORY_CLASS_COLLECTOR);
    }

    virtual ~hkpCdPointCollector() = default;
    virtual void addCdPoint(const hkpCdPoint& point) = 0;
    // Ready for another query: every distance is of interest again.
    virtual void reset() { earlyOutDistance = HK_AABB_EMPTY_BOUND; }

    hkReal earlyOutDistance = HK_AABB_EMPTY_BOUND;
};
