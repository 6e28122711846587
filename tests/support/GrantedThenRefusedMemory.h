#pragma once
// For the scope's life, the calling thread's memory requests reach the test's main manager through one that grants
// the first `grants` requests for new blocks and refuses the next `refusals` (every later one by default), so a test
// can stop an operation at each of its allocations in turn, or refuse one request alone. Blocks go back to the same
// main manager, whoever took them. The thread memory of before is put back at the end.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "PassingOnMemory.h"

class GrantedThenRefusedMemory {
public:
    explicit GrantedThenRefusedMemory(int grants, int refusals = 1 << 30)
        : m_previous(hkThreadMemory::getInstancePtr()), m_manager(m_previous->getMainMemoryManager(), grants, refusals),
          m_memory(new hkThreadMemory(&m_manager)) {
        m_previous->addReference();
        hkThreadMemory::replaceInstance(m_memory);
    }
    ~GrantedThenRefusedMemory() {
        m_manager.grantsLeft = 1 << 30;
        hkThreadMemory::replaceInstance(m_previous);
        m_previous->removeReference();
        m_memory->releaseCachedMemory();
        m_memory->removeReference();
    }
    GrantedThenRefusedMemory(const GrantedThenRefusedMemory&) = delete;
    GrantedThenRefusedMemory& operator=(const GrantedThenRefusedMemory&) = delete;

    // Whether a request was refused.
    bool refused() const { return m_manager.refusals > 0; }

private:
    struct Manager : PassingOnMemory {
        Manager(hkMemory* inner, int grants, int refusalLimit)
            : PassingOnMemory(inner), grantsLeft(grants), refusalLimit(refusalLimit) {}
        bool grant() {
            if (grantsLeft > 0) {
                --grantsLeft;
                return true;
            }
            if (refusals >= refusalLimit)
                return true;
            ++refusals;
            return false;
        }
        void allocateChunkBatch(void** blocks, int n, int nbytes, HK_MEMORY_CLASS c) override {
            if (grant())
                return inner->allocateChunkBatch(blocks, n, nbytes, c);
            for (int i = 0; i < n; ++i)
                blocks[i] = nullptr;
        }
        int allocateChunkChain(void** head, int n, int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateChunkChain(head, n, nbytes, c) : 0;
        }
        void* allocateChunk(int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateChunk(nbytes, c) : nullptr;
        }
        void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateRuntimeBlock(nbytes, c) : nullptr;
        }

        int grantsLeft;
        int refusalLimit;
        int refusals = 0;
    };

    hkThreadMemory* m_previous;
    Manager m_manager;
    hkThreadMemory* m_memory;
};
