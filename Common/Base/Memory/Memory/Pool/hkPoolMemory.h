#pragma once
// The main memory manager: size-class blocks carved from 8 KiB pages, large blocks from the system, reusable
// runtime blocks, memory limits and garbage collection of wholly free pages.
//
// A freed large block is kept for the next request of its large class (eight classes per doubling, up to
// MAX_CACHED_LARGE_BLOCK) instead of going back to the system: a step that takes and frees the same big arrays every
// frame then never meets the system allocator's locks and heap trimming. Cached blocks go back to the system on
// garbage collection, at once while the pool is over its soft (else hard) limit, and before a request meets a
// limit or a failing system allocator.
//
// Each size class keeps its free blocks in one list per stripe, each list with a lock of its own; a thread keeps one
// stripe for life, shared with no other while threads are no more than stripes: it gives blocks back to that list
// and takes from it first, so threads neither wait for each other nor pass blocks between them. A list that runs
// dry takes what other stripes hold beyond what they handed out and the blocks of stripes no living thread has, then
// carves pages, and takes other living threads' blocks only when no page can be had. Chains of exactly a thread
// memory's refill size (what its spills give back with an even cap) are kept whole, so that a refill or spill holds a
// list's lock only to link or unlink one chain, never to walk its blocks. The pool lock guards the pages, large
// blocks, runtime blocks and limits. Only a holder of the pool lock waits for a lock while holding another: any other
// thread holds one list's lock at a time.
#include "Common/Base/Memory/Memory/Pool/hkFreeListLock.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Memory/hkMemorySizeClasses.h"
#include "Common/Base/Memory/System/hkSystemMemory.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"

#include <atomic>

class hkPoolMemory : public hkMemory {
public:
    HK_DECLARE_SYSTEM_ALLOCATOR()

    static constexpr int MAX_RUNTIME_BLOCKS = 128;
    static constexpr int PAGE_SIZE = 8192;
    // The header's first word links the page into its list; the rest keeps the payload aligned to 64.
    static constexpr int PAGE_HEADER_SIZE = 64;
    static constexpr int PAGE_ALIGNMENT = 64;
    static constexpr int LARGE_BLOCK_ALIGNMENT = 64;
    // Carving takes at least this many bytes of blocks per request, so that the next requests are pops.
    static constexpr int MIN_CARVE_BYTES = 512;
    // Larger blocks are taken from and given back to the system as they are asked for, never cached.
    static constexpr int MAX_CACHED_LARGE_BLOCK = 16 << 20;
    static constexpr int LARGE_CLASSES_PER_DOUBLING = 8;
    static constexpr int NUM_LARGE_CLASSES = 11 * LARGE_CLASSES_PER_DOUBLING; // 8 KiB to 16 MiB

    struct RuntimeBlock {
        hkBool m_available; // free for reuse
        int m_size;
        void* m_block;
        HK_MEMORY_CLASS m_memoryClass;
        hkBool m_userProvided; // the block belongs to the caller and is never freed here
    };

    explicit hkPoolMemory(int freeListCap);
    ~hkPoolMemory() override;

    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void deallocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    int allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override;

    void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override;
    void freeRuntimeBlocks() override;

    // Takes nbytes / (page size with header) pages from the system ahead of need.
    void reservePages(int nbytes) override;
    void optimize() override;
    void garbageCollect() override;
    void releaseFreePages() override;
    void printStatistics(hkOstream& out) override;
    int getAllocatedSize(int nbytes) override;
    void calcMemoryInfo(hkMemoryInfo& info) override;

    void setHardLimit(hkUint32 bytes) override;
    hkUint32 getHardLimit() override { return m_hardLimit.load(std::memory_order_relaxed); }
    void setSoftLimit(hkUint32 bytes) override;
    hkUint32 getSoftLimit() override { return m_softLimit.load(std::memory_order_relaxed); }
    void setListener(hkOutOfMemoryListener* listener) override;
    hkOutOfMemoryListener* getListener() override { return m_listener.load(std::memory_order_relaxed); }
    bool hasMemoryAvailable(int nbytes) override;

    static int getSizeClass(int nbytes) { return hkMemorySizeClasses::sizeClassOf(nbytes); }
    int getBlockSize(int sizeClass) const { return m_blockSize[sizeClass]; }
    // Blocks in a whole chain: a thread memory's refill size over this pool; 0 without free lists.
    int getChainSize() const { return m_chainSize; }
    // A whole chain from, or back to, the calling thread's own list of the size class, only when that list's lock is
    // free at once and the thread has had its stripe: null or false sends the caller the general way. This is nearly
    // every trip a thread memory makes, so it is built into the caller.
    [[gnu::always_inline]] void* tryTakeOwnWholeChain(int sizeClass);
    [[gnu::always_inline]] bool tryGiveBackOwnWholeChain(int sizeClass, void* head);
    int getNumBlocksInUse(int sizeClass);
    int getNumFreeBlocks(int sizeClass);
    int getNumPages() const { return m_numPages.load(std::memory_order_relaxed); }
    int getNumFreePages();
    hkUint32 getLargeBytes() const { return m_largeBytes.load(std::memory_order_relaxed); }
    // What the system allocator holds for large blocks: in use or cached, each at its class's size.
    hkUint32 getLargeBytesFromSystem() const { return m_largeBytesFromSystem.load(std::memory_order_relaxed); }
    int getNumCachedLargeBlocks();
    // The size taken from the system for a large request of nbytes (above 8192).
    static int largeBlockSize(int nbytes);
    // Where the next block is carved from the current page; null before the first carving page.
    const void* getCarveCursor();
    int getNumRuntimeBlocks();
    RuntimeBlock getRuntimeBlock(int index);

private:
    struct Page {
        Page* m_next;
    };
    // The second word is read only on the first block of a whole chain.
    struct FreeBlock {
        FreeBlock* m_next;
        FreeBlock* m_nextChain;
    };
    // Blocks linked through m_next, the last linking to null. The tail is found when first needed: a whole chain
    // taken from a list is handed on without walking it.
    struct Chain {
        FreeBlock* m_head = nullptr;
        FreeBlock* m_tail = nullptr;
        int m_count = 0;

        void append(FreeBlock* block);
        void append(Chain& other);
        FreeBlock* tail();
    };
    // One stripe's free list of one class: single blocks, and whole chains of m_chainSize blocks linked through
    // their first blocks. A class's blocks in use are the sum over its stripes; one stripe's part goes below zero
    // when its threads free blocks that another stripe handed out.
    struct FreeListState {
        hkFreeListLock m_lock;
        int m_blocksInUse = 0;
        FreeBlock* m_head = nullptr;
        FreeBlock* m_chains = nullptr;
    };
    // Two cache lines a list, so that no list's lock and head share a line with another list's.
    static constexpr int FREE_LIST_STRIDE = 128;
    struct FreeList : FreeListState {
        char m_padding[FREE_LIST_STRIDE - sizeof(FreeListState)];
    };
    static constexpr int NUM_STRIPES = 8;

    // The calling thread's stripe.
    static int stripeOfThisThread();
    // -1 until the thread's first trip to a pool; constant-initialised, so that reading it is one load with no guard.
    static inline thread_local int s_stripeOfThisThread = -1;

    static void push(FreeList& list, void* block);
    // With the list's lock held: appends up to nblocks of its blocks to the chain.
    void take(FreeList& list, int nblocks, Chain& chain);
    // Every free block of the list as one chain, the list left empty.
    Chain takeAll(FreeList& list);
    // A chain of up to nblocks blocks from the free lists, then from pages, counted as in use.
    Chain takeBlocks(int sizeClass, int nblocks);
    // Appends blocks to the chain, up to nblocks in all, from the stripes in turn from home: everyBlock false
    // leaves the blocks of other living threads' stripes that those stripes handed out themselves, and answers
    // whether it left any that the request could have used.
    bool takeFromStripes(int sizeClass, int home, int nblocks, bool everyBlock, Chain& chain);
    void giveBackBlocks(int sizeClass, Chain& chain);
    // Every chain call that is not a whole chain of a size class.
    [[gnu::noinline]] int allocateChunkChainSlow(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass);
    [[gnu::noinline]] void deallocateChunkChainSlow(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass);
    // A whole chain from the calling thread's stripe, counted as in use; null when the stripe has none.
    FreeBlock* takeWholeChain(int sizeClass);
    void giveBackWholeChain(int sizeClass, FreeBlock* head);
    // The calling thread's own list of the size class, locked; null when its lock is held or the thread has had no
    // stripe yet.
    [[gnu::always_inline]] FreeList* lockOwnListIfFree(int sizeClass);
    // With the list's lock held.
    [[gnu::always_inline]] FreeBlock* popWholeChain(FreeList& list);
    [[gnu::always_inline]] void pushWholeChain(FreeList& list, FreeBlock* head);
    // requestServed: the first block of the batch is already had, so a page that cannot be had ends it quietly.
    void takeBlocksFromPages(int sizeClass, int stripe, int nblocks, bool requestServed, Chain& chain);
    void* carveFromCurrentPage(int sizeClass, int stripe, bool requestServed);
    // toTheEnd: the page is being left, so no block is kept at the cursor.
    void spreadPageTail(int sizeClass, int stripe, bool toTheEnd);
    void* splitWholePage(int sizeClass, int stripe, bool requestServed);
    Page* getPage(bool requestServed);
    // A used page goes back to the free pages, no longer counted.
    void keepFreePage(Page* page);
    // bytesWanted: what the out-of-memory listener is told was asked for.
    void* allocateFromSystem(int nbytes, int alignment, int bytesWanted);
    // With the pool lock held: the locks of all stripes' lists of one class, for a view of the class at once.
    void lockClass(int sizeClass);
    void unlockClass(int sizeClass);
    hkUint32 sizeClassBytesInUse();
    int findPage(const hkUlong* sortedPages, int numPages, hkUlong address) const;
    void* allocateLargeBlock(int nbytes);
    void deallocateLargeBlock(void* p, int nbytes);
    bool overLimitWithLargeBytes(hkUint64 largeBytesFromSystem) const;
    static bool isCachedSize(int nbytes);
    // Whether any block was given back.
    bool releaseCachedLargeBlocks();
    void releaseCachedLargeBlocksOverLimit();
    void warnRuntimeSlotsExhausted(int nbytes, const char* outcome);
    bool refuseBatchSize(int nbytes);
    [[gnu::noinline, gnu::cold]] void reportRefusedBatch(int nbytes);

    int m_numRuntimeBlocks = 0;
    RuntimeBlock m_runtimeBlocks[MAX_RUNTIME_BLOCKS];
    Page* m_usedPages = nullptr;
    Page* m_freePages = nullptr;
    char* m_currentPageEnd = nullptr;
    char* m_carveCursor = nullptr;
    hkCriticalSection m_criticalSection;
    FreeList m_freeLists[hkMemorySizeClasses::NUM_CLASSES][NUM_STRIPES];
    // A thread memory's refill size over this pool; 0 without free lists.
    int m_chainSize;
    int m_blockSize[hkMemorySizeClasses::NUM_CLASSES];
    // Its own lock, so that large blocks wait neither for carving nor for the small free lists; it is never held
    // while another lock is taken or the system allocator is called.
    hkCriticalSection m_largeCacheLock{4000, false};
    FreeBlock* m_largeCache[NUM_LARGE_CLASSES] = {};
    // Read without the lock by the quick test of hasMemoryAvailable and the getters.
    std::atomic<hkUint32> m_largeBytes{0};
    std::atomic<hkUint32> m_largeBytesFromSystem{0};
    std::atomic<int> m_numPages{0};
    std::atomic<hkOutOfMemoryListener*> m_listener{nullptr};
    std::atomic<hkUint32> m_hardLimit{0};
    std::atomic<hkUint32> m_softLimit{0};
};

inline hkPoolMemory::FreeList* hkPoolMemory::lockOwnListIfFree(int sizeClass) {
    const int stripe = s_stripeOfThisThread;
    if (stripe < 0) [[unlikely]]
        return nullptr;
    FreeList& list = m_freeLists[sizeClass][stripe];
    return list.m_lock.tryLock() ? &list : nullptr;
}

inline void* hkPoolMemory::tryTakeOwnWholeChain(int sizeClass) {
    FreeList* list = lockOwnListIfFree(sizeClass);
    if (!list) [[unlikely]]
        return nullptr;
    FreeBlock* whole = popWholeChain(*list);
    list->m_lock.unlock();
    return whole;
}

inline bool hkPoolMemory::tryGiveBackOwnWholeChain(int sizeClass, void* head) {
    FreeList* list = lockOwnListIfFree(sizeClass);
    if (!list) [[unlikely]]
        return false;
    pushWholeChain(*list, static_cast<FreeBlock*>(head));
    list->m_lock.unlock();
    return true;
}

// A whole chain moves by linking or unlinking its first block: the lock is held for a few stores.
inline hkPoolMemory::FreeBlock* hkPoolMemory::popWholeChain(FreeList& list) {
    FreeBlock* whole = list.m_chains;
    if (whole) {
        list.m_chains = whole->m_nextChain;
        list.m_blocksInUse += m_chainSize;
    }
    return whole;
}

inline void hkPoolMemory::pushWholeChain(FreeList& list, FreeBlock* head) {
    head->m_nextChain = list.m_chains;
    list.m_chains = head;
    list.m_blocksInUse -= m_chainSize;
}
