#pragma once
// For the scope's life, the calling thread's memory requests reach the test's main manager through one that grants
// the first `grants` requests for new blocks and refuses every later one, so a test can stop an operation at each of
// its allocations in turn. Blocks go back to the same main manager, whoever took them. The thread memory of before
// is put back at the end.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

class GrantedThenRefusedMemory {
public:
    explicit GrantedThenRefusedMemory(int grants)
        : m_previous(hkThreadMemory::getInstancePtr()),
          m_manager(m_previous->getMainMemoryManager(), grants), m_memory(new hkThreadMemory(&m_manager)) {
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
    struct Manager : hkMemory {
        Manager(hkMemory* inner, int grants) : hkMemory(inner->getFreeListCap()), inner(inner), grantsLeft(grants) {}
        bool grant() {
            if (grantsLeft > 0) {
                --grantsLeft;
                return true;
            }
            ++refusals;
            return false;
        }
        void allocateChunkBatch(void** blocks, int n, int nbytes, HK_MEMORY_CLASS c) override {
            if (grant())
                return inner->allocateChunkBatch(blocks, n, nbytes, c);
            for (int i = 0; i < n; ++i)
                blocks[i] = nullptr;
        }
        void deallocateChunkBatch(void** blocks, int n, int nbytes, HK_MEMORY_CLASS c) override {
            inner->deallocateChunkBatch(blocks, n, nbytes, c);
        }
        int allocateChunkChain(void** head, int n, int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateChunkChain(head, n, nbytes, c) : 0;
        }
        void deallocateChunkChain(void* head, int n, int nbytes, HK_MEMORY_CLASS c) override {
            inner->deallocateChunkChain(head, n, nbytes, c);
        }
        void* allocateChunk(int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateChunk(nbytes, c) : nullptr;
        }
        void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS c) override { inner->deallocateChunk(p, nbytes, c); }
        void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS c) override {
            return grant() ? inner->allocateRuntimeBlock(nbytes, c) : nullptr;
        }
        void deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS c) override {
            inner->deallocateRuntimeBlock(p, nbytes, c);
        }
        void preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS c) override { inner->preAllocateRuntimeBlock(nbytes, c); }
        void provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS c) override {
            inner->provideRuntimeBlock(p, nbytes, c);
        }
        void freeRuntimeBlocks() override { inner->freeRuntimeBlocks(); }
        void printStatistics(hkOstream& out) override { inner->printStatistics(out); }
        void calcMemoryInfo(hkMemoryInfo& info) override { inner->calcMemoryInfo(info); }

        hkMemory* inner;
        int grantsLeft;
        int refusals = 0;
    };

    hkThreadMemory* m_previous;
    Manager m_manager;
    hkThreadMemory* m_memory;
};
