#pragma once
// For the scope's life, the calling thread's stack area holds `stackAreaBytes` and every scratch request beyond it is
// refused, as when the heap behind a full stack area refuses the frame; blocks from the thread memory's heap are
// still given. The thread memory of before is put back at the end.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <vector>

class RefusedScratchFrames {
public:
    explicit RefusedScratchFrames(int stackAreaBytes = 0)
        : m_previous(hkThreadMemory::getInstancePtr()),
          m_memory(new FramelessThreadMemory(m_previous->getMainMemoryManager())),
          m_stackArea(size_t(stackAreaBytes + int(sizeof(hkVector4)) - 1) / sizeof(hkVector4)) {
        m_memory->setStackArea(m_stackArea.data(), stackAreaBytes);
        m_previous->addReference();
        hkThreadMemory::replaceInstance(m_memory);
    }
    ~RefusedScratchFrames() {
        hkThreadMemory::replaceInstance(m_previous);
        m_previous->removeReference();
        m_memory->removeReference();
    }
    RefusedScratchFrames(const RefusedScratchFrames&) = delete;
    RefusedScratchFrames& operator=(const RefusedScratchFrames&) = delete;

private:
    class FramelessThreadMemory : public hkThreadMemory {
    public:
        using hkThreadMemory::hkThreadMemory;
        void* allocateStackFrameSlow(int) override { return nullptr; }
    };

    hkThreadMemory* m_previous;
    hkThreadMemory* m_memory;
    std::vector<hkVector4> m_stackArea;
};
