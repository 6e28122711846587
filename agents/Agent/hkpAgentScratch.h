#pragma once
// Scratch blocks of an agent's step from the thread's stack area, given back in reverse order of taking when the
// scope ends. When neither the stack area nor the heap behind it can give a block, `take` returns null and marks
// the memory manager out of memory, as the agents do when the manager refuses a request: the caller then writes
// nothing for this step.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

class hkpAgentScratch {
public:
    hkpAgentScratch() : m_memory(hkThreadMemory::getInstance()) {}
    ~hkpAgentScratch() {
        while (m_count > 0)
            m_memory.deallocateStack(m_blocks[--m_count]);
    }
    hkpAgentScratch(const hkpAgentScratch&) = delete;
    hkpAgentScratch& operator=(const hkpAgentScratch&) = delete;

    // At most MAX_BLOCKS blocks per scope.
    template <typename T> T* take(int bytes) {
        void* block = m_memory.allocateStack(bytes);
        if (!block) {
            hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
            return nullptr;
        }
        m_blocks[m_count++] = block;
        return static_cast<T*>(block);
    }

private:
    static constexpr int MAX_BLOCKS = 8;
    hkThreadMemory& m_memory;
    void* m_blocks[MAX_BLOCKS];
    int m_count = 0;
};
