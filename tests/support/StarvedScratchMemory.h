#pragma once
// For the scope's life, the calling thread's scratch requests find neither a stack area nor a heap block: a thread
// memory of its own, over a pool of its own that holds no page yet, while the test's system allocator refuses every
// call. The main memory manager (where out-of-memory is recorded) stays the test's. Put the thread memory of before
// back at the end.
#include "support/BaseTestContext.h"

class StarvedScratchMemory {
public:
    StarvedScratchMemory()
        : m_previous(hkThreadMemory::getInstancePtr()), m_pool(new hkPoolMemory(16)),
          m_memory(new hkThreadMemory(m_pool)) {
        m_previous->addReference();
        hkThreadMemory::replaceInstance(m_memory);
        RecordingSystemAllocator::failures = 1 << 20;
    }
    ~StarvedScratchMemory() {
        RecordingSystemAllocator::failures = 0;
        hkThreadMemory::replaceInstance(m_previous);
        m_previous->removeReference();
        m_memory->removeReference();
        m_pool->removeReference();
    }
    StarvedScratchMemory(const StarvedScratchMemory&) = delete;
    StarvedScratchMemory& operator=(const StarvedScratchMemory&) = delete;

private:
    hkThreadMemory* m_previous;
    hkPoolMemory* m_pool;
    hkThreadMemory* m_memory;
};
