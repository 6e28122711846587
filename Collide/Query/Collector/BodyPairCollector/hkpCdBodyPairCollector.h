#pragma once
// Receives pairs of overlapping bodies from a query. A collector may set earlyOut to ask the query to stop.
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstddef>

class hkpCdBody;

class hkpCdBodyPairCollector {
public:
    // Collectors made on the heap come from the calling thread's thread memory.
    static void* operator new(std::size_t nbytes) noexcept {
        return hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), HK_MEMORY_CLASS_COLLECTOR);
    }
    static void operator delete(void* p, std::size_t nbytes) {
        hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(nbytes), HK_MEMORY_CLASS_COLLECTOR);
    }

    virtual ~hkpCdBodyPairCollector() = default;
    virtual void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) = 0;
    // Ready for another query.
    virtual void reset() { earlyOut = false; }

    hkBool earlyOut = false;
};
