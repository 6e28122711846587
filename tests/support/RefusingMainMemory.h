#pragma once
// A main memory manager that threads share: it passes every request on until armed, then grants the next `grants`
// requests for new blocks, from whichever thread asks, and refuses the `refusals` after them (every later one by
// default). Worker threads whose memories sit over it can so be refused memory in the middle of a step. Blocks go back
// to the inner manager, whoever took them.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "PassingOnMemory.h"

#include <atomic>

class RefusingMainMemory : public PassingOnMemory {
public:
    static constexpr int everyLaterRequest = 1 << 30;

    // Thread memories over it cache at most freeListCap blocks per size class: with 0 every request of theirs
    // reaches it, where a warm cache would serve a whole step without asking.
    RefusingMainMemory(hkMemory* inner, int freeListCap) : PassingOnMemory(inner, freeListCap) {}
    // Armed at once, over the inner manager's cache size.
    RefusingMainMemory(hkMemory* inner, int grants, int refusals) : PassingOnMemory(inner) { arm(grants, refusals); }

    void arm(int grants, int refusals = everyLaterRequest) {
        m_grants = grants;
        m_refusalLimit = refusals;
        m_requests.store(0);
        m_refusals.store(0);
        m_armed.store(true);
    }
    void disarm() { m_armed.store(false); }

    // Whether a request was refused since the last arm.
    bool refused() const { return m_refusals.load() > 0; }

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

private:
    bool grant() {
        if (!m_armed.load())
            return true;
        const long request = m_requests.fetch_add(1);
        if (request < m_grants || request >= long(m_grants) + m_refusalLimit)
            return true;
        m_refusals.fetch_add(1);
        return false;
    }

    std::atomic<bool> m_armed{false};
    std::atomic<long> m_requests{0};
    std::atomic<int> m_refusals{0};
    int m_grants = 0;
    int m_refusalLimit = everyLaterRequest;
};

// For the scope's life the calling thread's memory requests go to the given main manager through a thread memory of
// their own; the thread memory of before is put back at the end.
class CallingThreadMemoryOver {
public:
    explicit CallingThreadMemoryOver(hkMemory* manager)
        : m_previous(hkThreadMemory::getInstancePtr()), m_memory(new hkThreadMemory(manager)) {
        m_previous->addReference();
        hkThreadMemory::replaceInstance(m_memory);
    }
    ~CallingThreadMemoryOver() {
        hkThreadMemory::replaceInstance(m_previous);
        m_previous->removeReference();
        m_memory->releaseCachedMemory();
        m_memory->removeReference();
    }
    CallingThreadMemoryOver(const CallingThreadMemoryOver&) = delete;
    CallingThreadMemoryOver& operator=(const CallingThreadMemoryOver&) = delete;

private:
    hkThreadMemory* m_previous;
    hkThreadMemory* m_memory;
};
