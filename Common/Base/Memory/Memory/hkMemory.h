#pragma once
// The interface of the main memory manager: it serves the thread memories with batches of small blocks, large
// blocks straight from the system, reusable runtime blocks for big scratch buffers, and answers memory limits.
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Types/hkBaseTypes.h"

#include <atomic>

class hkMemory;
class hkOstream;

// Told when the system allocator fails: tryToFreeMemory before one retry, allocationFailed when that failed too.
class hkOutOfMemoryListener {
public:
    virtual ~hkOutOfMemoryListener() = default;
    virtual void tryToFreeMemory(hkMemory* memory, int bytesWanted) = 0;
    virtual void allocationFailed(hkMemory* memory, int bytesWanted) = 0;
};

// Byte counts of a memory manager.
struct hkMemoryInfo {
    hkInt32 m_allocatedFromSystem;             // pages with their headers, plus large blocks
    hkInt32 m_inUse;                           // large blocks plus size-class blocks handed out
    hkInt32 m_freeInPages;                     // page payload not handed out
    hkInt32 m_hardLimitLessBlocksInUse;        // -1 without a hard limit
    hkInt32 m_hardLimitLessPagesAndLargeBytes; // -1 without a hard limit
};

class hkMemory {
public:
    // Values of memoryState. The manager never sets it: the simulation records there that it ran out.
    enum MemoryState { MEMORY_STATE_OK = 0, MEMORY_STATE_OUT_OF_MEMORY = 1 };

    // freeListCap: how many blocks per size class each thread memory over this manager may cache.
    explicit hkMemory(int freeListCap) : m_freeListCap(freeListCap) {}
    virtual ~hkMemory() = default;

    hkMemory(const hkMemory&) = delete;
    hkMemory& operator=(const hkMemory&) = delete;

    // Fills all nblocks entries with blocks of the size class of nbytes (at most 8192).
    virtual void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    // Takes back the non-null entries, all of the size class of nbytes.
    virtual void deallocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    // The same as chains, blocks linked through their first word and the last linking to null, so that a thread
    // memory hands its cached list over whole. Takes up to nblocks blocks (fewer when memory runs out) and returns how
    // many; the defaults go through the batches above, so a manager that overrides the batches alone still sees every
    // block a thread memory moves.
    virtual int allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass);
    // Takes back a chain of exactly nblocks blocks of the size class of nbytes.
    virtual void deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass);
    virtual void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    virtual void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) = 0;

    // Big scratch buffers that are kept for reuse instead of going back to the system.
    virtual void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    virtual void deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    virtual void preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    // The block stays the caller's: the manager lends it out but never frees it.
    virtual void provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) = 0;
    virtual void freeRuntimeBlocks() = 0;

    virtual void reservePages(int /*nbytes*/) {}
    virtual void optimize() {}
    virtual void garbageCollect() {}
    virtual void releaseFreePages() {}
    virtual void printStatistics(hkOstream& out) = 0;
    // What the manager really reserves for a request of nbytes.
    virtual int getAllocatedSize(int nbytes);
    virtual bool supportsLeakDetection() { return false; }
    virtual void calcMemoryInfo(hkMemoryInfo& info) = 0;

    // Limits in bytes, 0 for none. They never refuse an allocation; they only answer hasMemoryAvailable.
    virtual void setHardLimit(hkUint32 /*bytes*/) {}
    virtual hkUint32 getHardLimit() { return 0; }
    virtual void setSoftLimit(hkUint32 /*bytes*/) {}
    virtual hkUint32 getSoftLimit() { return 0; }
    virtual void setListener(hkOutOfMemoryListener* /*listener*/) {}
    virtual hkOutOfMemoryListener* getListener() { return nullptr; }
    virtual bool hasMemoryAvailable(int /*nbytes*/) { return true; }

    int getFreeListCap() const { return m_freeListCap; }

    // The manager's own count; the last release deletes it.
    void addReference() { ++m_referenceCount; }
    void removeReference();
    int getReferenceCount() const { return m_referenceCount; }

    // The manager installed for the whole process, or null.
    static hkMemory* getInstancePtr() { return s_instance; }
    static hkMemory& getInstance() { return *s_instance; }
    // Installs m, counting the installed reference, and releases the manager installed before.
    static void replaceInstance(hkMemory* m);

    // Job threads raise it on their refusal paths while the stepping thread reads and clears it, so every access is
    // atomic. Relaxed is enough: the flag orders nothing, and the job queue's hand-over orders a worker's raise before
    // the stepping thread's read after the jobs. Reads and writes keep the plain int's syntax.
    class StateFlag {
    public:
        StateFlag& operator=(int state) {
            m_state.store(state, std::memory_order_relaxed);
            return *this;
        }
        operator int() const { return m_state.load(std::memory_order_relaxed); }

    private:
        std::atomic<int> m_state{MEMORY_STATE_OK};
    };
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

    StateFlag memoryState;

protected:
    int m_referenceCount = 1;
    int m_freeListCap;

private:
    static inline hkMemory* s_instance = nullptr;
};
