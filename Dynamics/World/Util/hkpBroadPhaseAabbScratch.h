#pragma once
// The quantised boxes and handles of one broad-phase update, from the thread's stack area and given back in reverse
// order. When either block is refused the scratch is not valid and the memory manager is marked out of memory: the
// caller leaves the broad phase as it was, so it keeps the pairs it reported, and the step stops.
#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabbUint32.h"

class hkpBroadPhaseAabbScratch {
public:
    explicit hkpBroadPhaseAabbScratch(int count)
        : m_memory(hkThreadMemory::getInstance()),
          boxes(static_cast<hkAabbUint32*>(m_memory.allocateStack(count * int(sizeof(hkAabbUint32))))),
          handles(boxes ? static_cast<hkpBroadPhaseHandle**>(
                              m_memory.allocateStack(count * int(sizeof(hkpBroadPhaseHandle*))))
                        : nullptr) {
        if (!handles)
            if (hkMemory* memory = hkMemory::getInstancePtr())
                memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    }
    ~hkpBroadPhaseAabbScratch() {
        if (handles)
            m_memory.deallocateStack(handles);
        if (boxes)
            m_memory.deallocateStack(boxes);
    }
    hkpBroadPhaseAabbScratch(const hkpBroadPhaseAabbScratch&) = delete;
    hkpBroadPhaseAabbScratch& operator=(const hkpBroadPhaseAabbScratch&) = delete;

    bool valid() const { return handles != nullptr; }

private:
    hkThreadMemory& m_memory;

public:
    hkAabbUint32* const boxes;
    hkpBroadPhaseHandle** const handles;
};
