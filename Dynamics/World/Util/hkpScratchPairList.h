#pragma once
// A broad-phase pair list whose first pairs live in the thread's stack area, so a step's usual handful of pairs
// touches no heap; more pairs than that spill to the heap. Lists are released in reverse order of making.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>

class hkpScratchPairList {
public:
    explicit hkpScratchPairList(int capacity)
        : m_capacity(std::max(capacity, 1)),
          m_buffer(hkThreadMemory::getInstance().allocateStack(m_capacity * int(sizeof(hkpBroadPhasePair)))),
          pairs(static_cast<hkpBroadPhasePair*>(m_buffer), 0, m_capacity) {}
    ~hkpScratchPairList() {
        hkThreadMemory::getInstance().deallocateStack(m_buffer);
    }
    hkpScratchPairList(const hkpScratchPairList&) = delete;
    hkpScratchPairList& operator=(const hkpScratchPairList&) = delete;

private:
    int m_capacity;
    void* m_buffer;

public:
    hkArray<hkpBroadPhasePair> pairs;
};
