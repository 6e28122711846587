#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"

#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

using namespace hkMemorySizeClasses;

namespace {

constexpr int PAGE_BYTES_FROM_SYSTEM = hkPoolMemory::PAGE_HEADER_SIZE + hkPoolMemory::PAGE_SIZE;
// Runtime blocks are powers of two less what the system allocator keeps for itself.
constexpr hkUint64 RUNTIME_BLOCK_OVERHEAD = 64;
// Source lines that the runtime-block warnings name.
constexpr int RUNTIME_SLOTS_EXHAUSTED_LINE = 965;
constexpr int UNMANAGED_BIG_BLOCK_LINE = 993;
constexpr int BATCH_SIZE_REFUSED_ID = 0x6D0B0001;

// The smallest power of two greater than nbytes + 64, less 64: 8192 gives 16320, 16320 gives 32704.
int runtimeBlockSize(int nbytes) {
    const hkUint64 wanted = static_cast<hkUint64>(nbytes) + RUNTIME_BLOCK_OVERHEAD;
    hkUint64 p = 1;
    while (p <= wanted)
        p <<= 1;
    return static_cast<int>(p - RUNTIME_BLOCK_OVERHEAD);
}

} // namespace

hkPoolMemory::hkPoolMemory(int freeListCap)
    : hkMemory(freeListCap), m_criticalSection(4000, true), m_chainSize(hkThreadMemory::refillSizeForCap(freeListCap)) {
    for (int c = 0; c < NUM_CLASSES; ++c)
        m_blockSize[c] = BLOCK_SIZES[c];
}

hkPoolMemory::~hkPoolMemory() {
    freeRuntimeBlocks();
    releaseCachedLargeBlocks();
    for (Page* lists : {m_usedPages, m_freePages}) {
        for (Page* page = lists; page;) {
            Page* next = page->m_next;
            hkSystemFree(page);
            page = next;
        }
    }
}

namespace {

// Living threads per stripe.
template <int NUM_STRIPES> std::atomic<int> poolThreadsOnStripe[NUM_STRIPES];

// The stripe with the fewest living threads, counted for the calling thread until it ends (a trip to the pool made
// later in its end still finds the stripe it had).
template <int NUM_STRIPES> [[gnu::noinline, gnu::cold]] int poolTakeStripe() {
    // Claimed only if its count is still the one seen: threads coming at once would otherwise take one stripe.
    int stripe, seen;
    do {
        stripe = 0;
        seen = poolThreadsOnStripe<NUM_STRIPES>[0].load(std::memory_order_relaxed);
        for (int s = 1; s < NUM_STRIPES; ++s) {
            const int count = poolThreadsOnStripe<NUM_STRIPES>[s].load(std::memory_order_relaxed);
            if (count < seen) {
                stripe = s;
                seen = count;
            }
        }
    } while (
        !poolThreadsOnStripe<NUM_STRIPES>[stripe].compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed));
    struct Leave {
        int stripe;
        ~Leave() { poolThreadsOnStripe<NUM_STRIPES>[stripe].fetch_sub(1, std::memory_order_relaxed); }
    };
    static thread_local Leave leave{stripe};
    return stripe;
}

} // namespace

// A thread keeps its stripe for life, so that the blocks it frees come back to it: with a stripe per processor, a
// thread moved to another processor took blocks whose cache-line neighbours another thread still held, and threads
// running at once ended up writing to the same lines. The stripe with the fewest living threads is taken on the
// first trip to the pool, so that up to NUM_STRIPES threads never share one.
inline int hkPoolMemory::stripeOfThisThread() {
    if (s_stripeOfThisThread < 0) [[unlikely]]
        s_stripeOfThisThread = poolTakeStripe<NUM_STRIPES>();
    return s_stripeOfThisThread;
}

void hkPoolMemory::push(FreeList& list, void* block) {
    auto* freeBlock = static_cast<FreeBlock*>(block);
    freeBlock->m_next = list.m_head;
    list.m_head = freeBlock;
}

void hkPoolMemory::Chain::append(FreeBlock* block) {
    block->m_next = nullptr;
    if (m_head)
        tail()->m_next = block;
    else
        m_head = block;
    m_tail = block;
    ++m_count;
}

void hkPoolMemory::Chain::append(Chain& other) {
    if (!other.m_head)
        return;
    if (m_head)
        tail()->m_next = other.m_head;
    else
        m_head = other.m_head;
    m_tail = other.m_tail;
    m_count += other.m_count;
}

hkPoolMemory::FreeBlock* hkPoolMemory::Chain::tail() {
    if (!m_tail && m_head) {
        m_tail = m_head;
        while (m_tail->m_next)
            m_tail = m_tail->m_next;
    }
    return m_tail;
}

// A request of a whole chain's size takes one whole chain; otherwise single blocks go first, and a whole chain is
// broken up into single blocks once they run out.
void hkPoolMemory::take(FreeList& list, int nblocks, Chain& chain) {
    if (nblocks == m_chainSize && list.m_chains) {
        Chain whole;
        whole.m_head = list.m_chains;
        whole.m_count = m_chainSize;
        list.m_chains = whole.m_head->m_nextChain;
        chain.append(whole);
        return;
    }
    int wanted = nblocks;
    while (wanted > 0) {
        if (!list.m_head) {
            if (!list.m_chains)
                return;
            list.m_head = list.m_chains;
            list.m_chains = list.m_chains->m_nextChain;
        }
        Chain run;
        run.m_head = list.m_head;
        run.m_tail = run.m_head;
        run.m_count = 1;
        while (run.m_count < wanted && run.m_tail->m_next) {
            run.m_tail = run.m_tail->m_next;
            ++run.m_count;
        }
        list.m_head = run.m_tail->m_next;
        run.m_tail->m_next = nullptr;
        wanted -= run.m_count;
        chain.append(run);
    }
}

hkPoolMemory::Chain hkPoolMemory::takeAll(FreeList& list) {
    Chain all;
    all.m_head = list.m_head;
    while (all.m_head) {
        all.m_tail = all.m_head;
        ++all.m_count;
        all.m_head = all.m_head->m_next;
    }
    all.m_head = list.m_head;
    while (FreeBlock* first = list.m_chains) {
        list.m_chains = first->m_nextChain;
        Chain whole;
        whole.m_head = first;
        whole.m_count = m_chainSize;
        // Its own tail, so that the next chain joins without walking all gathered so far.
        whole.tail();
        all.append(whole);
    }
    list.m_head = nullptr;
    return all;
}

void hkPoolMemory::lockClass(int sizeClass) {
    for (FreeList& list : m_freeLists[sizeClass])
        list.m_lock.lock();
}

void hkPoolMemory::unlockClass(int sizeClass) {
    for (FreeList& list : m_freeLists[sizeClass])
        list.m_lock.unlock();
}

void* hkPoolMemory::allocateFromSystem(int nbytes, int alignment, int bytesWanted) {
    void* p = hkSystemMalloc(nbytes, alignment);
    // Kept large blocks are the pool's own to give back before the listener hears the system is out.
    if (!p && releaseCachedLargeBlocks())
        p = hkSystemMalloc(nbytes, alignment);
    hkOutOfMemoryListener* listener = getListener();
    if (!p && listener) {
        listener->tryToFreeMemory(this, bytesWanted);
        p = hkSystemMalloc(nbytes, alignment);
        if (!p)
            listener->allocationFailed(this, bytesWanted);
    }
    return p;
}

// A page wanted only for the rest of a batch is asked of the system once, quietly: its failure is no failure of
// the request, which is already served.
hkPoolMemory::Page* hkPoolMemory::getPage(bool requestServed) {
    Page* page = m_freePages;
    if (page) {
        m_freePages = page->m_next;
    } else if (requestServed) {
        page = static_cast<Page*>(hkSystemMalloc(PAGE_BYTES_FROM_SYSTEM, PAGE_ALIGNMENT));
        if (!page)
            return nullptr;
    } else {
        page = static_cast<Page*>(allocateFromSystem(PAGE_BYTES_FROM_SYSTEM, PAGE_ALIGNMENT, PAGE_BYTES_FROM_SYSTEM));
        if (!page) {
            // A debug build stops here; a release build hands the failure to the caller as a null block.
            HK_BREAKPOINT();
            return nullptr;
        }
    }
    m_numPages.store(m_numPages.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return page;
}

void hkPoolMemory::keepFreePage(Page* page) {
    page->m_next = m_freePages;
    m_freePages = page;
    m_numPages.store(m_numPages.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

// A thread whose own list has run dry leaves the blocks of other living threads' stripes alone while a page can be
// had: taking them moved a thread's blocks to another whose turns came at other times, and from then on the two
// kept taking each other's blocks, each use of one a cache miss on the processor that wrote it last. Stripes of no
// living thread, and blocks a stripe was given back beyond what it handed out (freed there by threads that took
// them elsewhere), are taken first. The page for the rest is asked for quietly while blocks were left: if none can
// be had, those blocks serve the request before the out-of-memory listener hears of it.
hkPoolMemory::Chain hkPoolMemory::takeBlocks(int sizeClass, int nblocks) {
    const int home = stripeOfThisThread();
    Chain chain;
    if (takeFromStripes(sizeClass, home, nblocks, false, chain) && chain.m_count < nblocks) {
        takeBlocksFromPages(sizeClass, home, nblocks - chain.m_count, true, chain);
        if (chain.m_count < nblocks)
            takeFromStripes(sizeClass, home, nblocks, true, chain);
    }
    if (chain.m_count < nblocks)
        takeBlocksFromPages(sizeClass, home, nblocks - chain.m_count, chain.m_count > 0, chain);
    return chain;
}

bool hkPoolMemory::takeFromStripes(int sizeClass, int home, int nblocks, bool everyBlock, Chain& chain) {
    bool blocksLeft = false;
    for (int i = 0; i < NUM_STRIPES && chain.m_count < nblocks; ++i) {
        const int stripe = (home + i) % NUM_STRIPES;
        const bool all =
            everyBlock || i == 0 || poolThreadsOnStripe<NUM_STRIPES>[stripe].load(std::memory_order_relaxed) == 0;
        FreeList& list = m_freeLists[sizeClass][stripe];
        std::lock_guard lock(list.m_lock);
        const int before = chain.m_count;
        const int wanted = all ? nblocks - before : std::min(nblocks - before, -list.m_blocksInUse);
        if (wanted > 0) {
            take(list, wanted, chain);
            list.m_blocksInUse += chain.m_count - before;
        }
        blocksLeft |= !all && chain.m_count < nblocks && (list.m_head || list.m_chains);
    }
    return blocksLeft;
}

// Carving leaves the blocks beyond the request on the stripe's list, and other threads may refill it meanwhile:
// the list is looked at before each carving. Its lock is not held while a page is sought, since an out-of-memory
// listener may collect garbage then, which takes every list's lock.
void hkPoolMemory::takeBlocksFromPages(int sizeClass, int stripe, int nblocks, bool requestServed, Chain& chain) {
    hkCriticalSectionLock poolLock(&m_criticalSection);
    FreeList& list = m_freeLists[sizeClass][stripe];
    const int before = chain.m_count;
    const int wanted = before + nblocks;
    for (;;) {
        {
            std::lock_guard lock(list.m_lock);
            take(list, wanted - chain.m_count, chain);
        }
        if (chain.m_count == wanted)
            break;
        const bool served = requestServed || chain.m_count > before;
        void* block = sizeClass <= LAST_CARVED_CLASS ? carveFromCurrentPage(sizeClass, stripe, served)
                                                     : splitWholePage(sizeClass, stripe, served);
        if (!block)
            break;
        chain.append(static_cast<FreeBlock*>(block));
    }
    std::lock_guard lock(list.m_lock);
    list.m_blocksInUse += chain.m_count - before;
}

// A chain of a whole chain's size is kept whole; any other is spliced in front of the single blocks, its tail found
// before the lock is taken.
void hkPoolMemory::giveBackBlocks(int sizeClass, Chain& chain) {
    if (!chain.m_head)
        return;
    if (chain.m_count == m_chainSize) {
        giveBackWholeChain(sizeClass, chain.m_head);
        return;
    }
    FreeBlock* tail = chain.tail();
    FreeList& list = m_freeLists[sizeClass][stripeOfThisThread()];
    std::lock_guard lock(list.m_lock);
    tail->m_next = list.m_head;
    list.m_head = chain.m_head;
    list.m_blocksInUse -= chain.m_count;
}

hkPoolMemory::FreeBlock* hkPoolMemory::takeWholeChain(int sizeClass) {
    FreeList& list = m_freeLists[sizeClass][stripeOfThisThread()];
    std::lock_guard lock(list.m_lock);
    return popWholeChain(list);
}

void hkPoolMemory::giveBackWholeChain(int sizeClass, FreeBlock* head) {
    FreeList& list = m_freeLists[sizeClass][stripeOfThisThread()];
    std::lock_guard lock(list.m_lock);
    pushWholeChain(list, head);
}

// An out-of-memory listener that takes memory while the page is sought may have carved a fresh page meanwhile:
// carving goes on there, or that page would be left with a sliver carved and never be wholly free.
void* hkPoolMemory::carveFromCurrentPage(int sizeClass, int stripe, bool requestServed) {
    const int blockSize = m_blockSize[sizeClass];
    if (m_currentPageEnd - m_carveCursor < blockSize) {
        Page* page = getPage(requestServed);
        if (!page)
            return nullptr;
        if (m_currentPageEnd - m_carveCursor >= blockSize) {
            keepFreePage(page);
        } else {
            // The sliver left on the page goes on a list, or the page could never be counted wholly free.
            spreadPageTail(sizeClass, stripe, true);
            page->m_next = m_usedPages;
            m_usedPages = page;
            m_carveCursor = reinterpret_cast<char*>(page) + PAGE_HEADER_SIZE;
            m_currentPageEnd = m_carveCursor + PAGE_SIZE;
        }
    }
    void* result = m_carveCursor;
    m_carveCursor += blockSize;
    // Carve whole cache lines' worth, at least MIN_CARVE_BYTES, while the page has room.
    bool pageRanOut = false;
    {
        FreeList& list = m_freeLists[sizeClass][stripe];
        std::lock_guard lock(list.m_lock);
        for (int carved = blockSize; carved < MIN_CARVE_BYTES || carved % 64 != 0; carved += blockSize) {
            pageRanOut = m_currentPageEnd - m_carveCursor <= blockSize;
            if (pageRanOut)
                break;
            push(list, m_carveCursor);
            m_carveCursor += blockSize;
        }
    }
    if (pageRanOut)
        spreadPageTail(sizeClass, stripe, false);
    return result;
}

// The rest of a page that ran out goes to the smaller classes instead of being wasted; a remainder that no class
// fits strictly before the end stays at the cursor for a request that fits it exactly, until the next page takes
// over and the rest goes to the lists to the page's end.
void hkPoolMemory::spreadPageTail(int sizeClass, int stripe, bool toTheEnd) {
    const auto fits = [&](int k) {
        const std::ptrdiff_t rest = m_currentPageEnd - m_carveCursor;
        return toTheEnd ? rest >= m_blockSize[k] : rest > m_blockSize[k];
    };
    for (int k = sizeClass - 1; k >= 1; --k) {
        if (!fits(k))
            continue;
        FreeList& list = m_freeLists[k][stripe];
        std::lock_guard lock(list.m_lock);
        while (fits(k)) {
            push(list, m_carveCursor);
            m_carveCursor += m_blockSize[k];
        }
    }
}

void* hkPoolMemory::splitWholePage(int sizeClass, int stripe, bool requestServed) {
    Page* page = getPage(requestServed);
    if (!page)
        return nullptr;
    // Second in the used list, so that the head stays the current carving page.
    if (m_usedPages) {
        page->m_next = m_usedPages->m_next;
        m_usedPages->m_next = page;
    } else {
        page->m_next = nullptr;
        m_usedPages = page;
    }
    char* payload = reinterpret_cast<char*>(page) + PAGE_HEADER_SIZE;
    const int blockSize = m_blockSize[sizeClass];
    FreeList& list = m_freeLists[sizeClass][stripe];
    std::lock_guard lock(list.m_lock);
    for (int offset = blockSize; offset < PAGE_SIZE; offset += blockSize)
        push(list, payload + offset);
    return payload;
}

void* hkPoolMemory::allocateChunk(int nbytes, HK_MEMORY_CLASS) {
    if (static_cast<unsigned>(nbytes) > MAX_BLOCK_SIZE)
        return allocateLargeBlock(nbytes);
    return takeBlocks(getSizeClass(nbytes), 1).m_head;
}

void hkPoolMemory::deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS) {
    if (!p)
        return;
    if (static_cast<unsigned>(nbytes) > MAX_BLOCK_SIZE) {
        deallocateLargeBlock(p, nbytes);
        return;
    }
    Chain chain;
    chain.append(static_cast<FreeBlock*>(p));
    giveBackBlocks(getSizeClass(nbytes), chain);
}

namespace {

// Requests in (2^b, 2^(b+1)] fall into eight classes of 2^(b-3) bytes each.
int largeClassOf(int nbytes) {
    const hkUint32 last = static_cast<hkUint32>(nbytes) - 1;
    const int b = 31 - __builtin_clz(last);
    static_assert(hkPoolMemory::LARGE_CLASSES_PER_DOUBLING == 1 << 3);
    const int step = static_cast<int>(last >> (b - 3)) - hkPoolMemory::LARGE_CLASSES_PER_DOUBLING;
    return (b - 13) * hkPoolMemory::LARGE_CLASSES_PER_DOUBLING + step;
}

int largeClassSize(int largeClass) {
    constexpr int perDoubling = hkPoolMemory::LARGE_CLASSES_PER_DOUBLING;
    return (perDoubling + 1 + largeClass % perDoubling) << (largeClass / perDoubling + 10);
}

} // namespace

// A negative size has no class: the system allocator refuses it.
bool hkPoolMemory::isCachedSize(int nbytes) {
    return static_cast<unsigned>(nbytes) <= MAX_CACHED_LARGE_BLOCK;
}

int hkPoolMemory::largeBlockSize(int nbytes) {
    return isCachedSize(nbytes) ? largeClassSize(largeClassOf(nbytes)) : nbytes;
}

void* hkPoolMemory::allocateLargeBlock(int nbytes) {
    if (isCachedSize(nbytes)) {
        FreeBlock* block;
        {
            hkCriticalSectionLock lock(&m_largeCacheLock);
            FreeBlock*& head = m_largeCache[largeClassOf(nbytes)];
            block = head;
            if (block)
                head = block->m_next;
        }
        if (block) {
            m_largeBytes.fetch_add(static_cast<hkUint32>(nbytes), std::memory_order_relaxed);
            return block;
        }
    }
    const int size = largeBlockSize(nbytes);
    // Kept blocks of other classes must not hold the pool past its limit once this one is taken too.
    if (overLimitWithLargeBytes(static_cast<hkUint64>(getLargeBytesFromSystem()) + static_cast<hkUint32>(size)))
        releaseCachedLargeBlocks();
    void* p = allocateFromSystem(size, LARGE_BLOCK_ALIGNMENT, nbytes);
    if (p) {
        m_largeBytes.fetch_add(static_cast<hkUint32>(nbytes), std::memory_order_relaxed);
        m_largeBytesFromSystem.fetch_add(static_cast<hkUint32>(size), std::memory_order_relaxed);
    }
    return p;
}

void hkPoolMemory::deallocateLargeBlock(void* p, int nbytes) {
    m_largeBytes.fetch_sub(static_cast<hkUint32>(nbytes), std::memory_order_relaxed);
    const int size = largeBlockSize(nbytes);
    if (isCachedSize(nbytes) && !overLimitWithLargeBytes(getLargeBytesFromSystem())) {
        auto* block = static_cast<FreeBlock*>(p);
        hkCriticalSectionLock lock(&m_largeCacheLock);
        FreeBlock*& head = m_largeCache[largeClassOf(nbytes)];
        block->m_next = head;
        head = block;
        return;
    }
    m_largeBytesFromSystem.fetch_sub(static_cast<hkUint32>(size), std::memory_order_relaxed);
    hkSystemFree(p);
}

// Whether memory held from the system has reached the soft limit, or the hard one without a soft limit.
bool hkPoolMemory::overLimitWithLargeBytes(hkUint64 largeBytesFromSystem) const {
    const hkUint32 softLimit = m_softLimit.load(std::memory_order_relaxed);
    const hkUint64 limit = softLimit ? softLimit : m_hardLimit.load(std::memory_order_relaxed);
    return limit != 0 && static_cast<hkUint64>(getNumPages()) * PAGE_SIZE + largeBytesFromSystem >= limit;
}

// The lists are taken whole under the lock and freed outside it.
bool hkPoolMemory::releaseCachedLargeBlocks() {
    bool released = false;
    FreeBlock* taken[NUM_LARGE_CLASSES];
    {
        hkCriticalSectionLock lock(&m_largeCacheLock);
        for (int c = 0; c < NUM_LARGE_CLASSES; ++c) {
            taken[c] = m_largeCache[c];
            m_largeCache[c] = nullptr;
        }
    }
    for (int c = 0; c < NUM_LARGE_CLASSES; ++c) {
        while (FreeBlock* block = taken[c]) {
            taken[c] = block->m_next;
            m_largeBytesFromSystem.fetch_sub(static_cast<hkUint32>(largeClassSize(c)), std::memory_order_relaxed);
            hkSystemFree(block);
            released = true;
        }
    }
    return released;
}

int hkPoolMemory::getNumCachedLargeBlocks() {
    hkCriticalSectionLock lock(&m_largeCacheLock);
    int count = 0;
    for (FreeBlock* list : m_largeCache) {
        for (FreeBlock* block = list; block; block = block->m_next)
            ++count;
    }
    return count;
}

// Entries that no page could be had for are null; only the blocks handed out are counted.
void hkPoolMemory::allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS) {
    if (refuseBatchSize(nbytes)) {
        for (int i = 0; i < nblocks; ++i)
            blocks[i] = nullptr;
        return;
    }
    FreeBlock* block = takeBlocks(getSizeClass(nbytes), nblocks).m_head;
    for (int i = 0; i < nblocks; ++i) {
        blocks[i] = block;
        block = block ? block->m_next : nullptr;
    }
}

// Blocks of a size no class holds cannot have come from a batch; they are left alone. The blocks are chained in the
// order that freeing them one by one would give.
void hkPoolMemory::deallocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS) {
    if (refuseBatchSize(nbytes))
        return;
    Chain chain;
    for (int i = 0; i < nblocks; ++i) {
        if (auto* block = static_cast<FreeBlock*>(blocks[i])) {
            block->m_next = chain.m_head;
            chain.m_head = block;
            chain.m_tail = chain.m_tail ? chain.m_tail : block;
            ++chain.m_count;
        }
    }
    giveBackBlocks(getSizeClass(nbytes), chain);
}

// A whole chain on the calling thread's own stripe, with its list's lock free, is nearly every trip to the pool:
// it is tried first and calls nothing, so that it saves no registers and sets up no frame; all else (a lock held by
// another thread, a stripe not yet claimed, no whole chain, any other request) goes on out of line.
int hkPoolMemory::allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) {
    if (nblocks == m_chainSize && static_cast<unsigned>(nbytes) <= MAX_BLOCK_SIZE) [[likely]] {
        if (void* whole = tryTakeOwnWholeChain(getSizeClass(nbytes))) [[likely]] {
            *head = whole;
            return nblocks;
        }
    }
    return allocateChunkChainSlow(head, nblocks, nbytes, memoryClass);
}

int hkPoolMemory::allocateChunkChainSlow(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS) {
    if (refuseBatchSize(nbytes)) {
        *head = nullptr;
        return 0;
    }
    if (nblocks == m_chainSize) {
        if (FreeBlock* whole = takeWholeChain(getSizeClass(nbytes))) {
            *head = whole;
            return nblocks;
        }
    }
    const Chain chain = takeBlocks(getSizeClass(nbytes), nblocks);
    *head = chain.m_head;
    return chain.m_count;
}

void hkPoolMemory::deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) {
    if (nblocks == m_chainSize && head && static_cast<unsigned>(nbytes) <= MAX_BLOCK_SIZE) [[likely]] {
        if (tryGiveBackOwnWholeChain(getSizeClass(nbytes), head)) [[likely]]
            return;
    }
    deallocateChunkChainSlow(head, nblocks, nbytes, memoryClass);
}

void hkPoolMemory::deallocateChunkChainSlow(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS) {
    if (refuseBatchSize(nbytes) || !head)
        return;
    if (nblocks == m_chainSize) {
        giveBackWholeChain(getSizeClass(nbytes), static_cast<FreeBlock*>(head));
        return;
    }
    Chain chain;
    chain.m_head = static_cast<FreeBlock*>(head);
    chain.m_count = nblocks;
    giveBackBlocks(getSizeClass(nbytes), chain);
}

// Batches serve one size class; a size above the largest class (or negative) has none and is reported.
bool hkPoolMemory::refuseBatchSize(int nbytes) {
    if (static_cast<unsigned>(nbytes) <= MAX_BLOCK_SIZE) [[likely]]
        return false;
    reportRefusedBatch(nbytes);
    return true;
}

void hkPoolMemory::reportRefusedBatch(int nbytes) {
    char text[128];
    std::snprintf(text, sizeof(text), "A batch of blocks of %d bytes was refused: batches serve sizes 0 to %d.", nbytes,
                  MAX_BLOCK_SIZE);
    if (hkErrorMessage(hkError::MESSAGE_ERROR, BATCH_SIZE_REFUSED_ID, text, __FILE__, __LINE__))
        HK_BREAKPOINT();
}

int hkPoolMemory::getAllocatedSize(int nbytes) {
    if (static_cast<unsigned>(nbytes) <= MAX_BLOCK_SIZE)
        return m_blockSize[getSizeClass(nbytes)];
    return hkMemory::getAllocatedSize(nbytes);
}

void hkPoolMemory::warnRuntimeSlotsExhausted(int nbytes, const char* outcome) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "No runtime block of size %d currently available and out of big block memory slots. %s", nbytes,
                  outcome);
    hkErrorMessage(hkError::MESSAGE_WARNING, static_cast<int>(0xAF55ADDEu), text, __FILE__,
                   RUNTIME_SLOTS_EXHAUSTED_LINE);
}

void* hkPoolMemory::allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) {
    if (nbytes < MAX_BLOCK_SIZE)
        return hkThreadMemory::getInstance().allocateChunk(nbytes, memoryClass);
    hkCriticalSectionLock lock(&m_criticalSection);
    RuntimeBlock* best = nullptr;
    for (int i = 0; i < m_numRuntimeBlocks; ++i) {
        RuntimeBlock& slot = m_runtimeBlocks[i];
        if (slot.m_available && slot.m_size >= nbytes && (!best || slot.m_size < best->m_size))
            best = &slot;
    }
    if (best) {
        best->m_available = false;
        return best->m_block;
    }
    if (m_numRuntimeBlocks < MAX_RUNTIME_BLOCKS) {
        const int size = runtimeBlockSize(nbytes);
        void* block = allocateChunk(size, memoryClass);
        if (block)
            m_runtimeBlocks[m_numRuntimeBlocks++] = {false, size, block, memoryClass, false};
        return block;
    }
    warnRuntimeSlotsExhausted(nbytes, "Allocating unmanaged system memory.");
    return allocateChunk(nbytes, memoryClass);
}

void hkPoolMemory::deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) {
    if (nbytes < MAX_BLOCK_SIZE) {
        hkThreadMemory::getInstance().deallocateChunk(p, nbytes, memoryClass);
        return;
    }
    if (!p)
        return;
    hkCriticalSectionLock lock(&m_criticalSection);
    for (int i = 0; i < m_numRuntimeBlocks; ++i) {
        if (m_runtimeBlocks[i].m_block == p) {
            m_runtimeBlocks[i].m_available = true;
            return;
        }
    }
    hkErrorMessage(hkError::MESSAGE_WARNING, static_cast<int>(0xAF55ADDFu), "Deallocating unmanaged big block.",
                   __FILE__, UNMANAGED_BIG_BLOCK_LINE);
    deallocateChunk(p, nbytes, memoryClass);
}

// With every slot taken, a new slot would be written past the slot table: the request is refused with a warning.
void hkPoolMemory::preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS memoryClass) {
    hkCriticalSectionLock lock(&m_criticalSection);
    if (m_numRuntimeBlocks == MAX_RUNTIME_BLOCKS) {
        warnRuntimeSlotsExhausted(nbytes, "Nothing was pre-allocated.");
        return;
    }
    void* block = allocateChunk(nbytes, memoryClass);
    if (block)
        m_runtimeBlocks[m_numRuntimeBlocks++] = {true, nbytes, block, memoryClass, false};
}

void hkPoolMemory::provideRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) {
    hkCriticalSectionLock lock(&m_criticalSection);
    if (m_numRuntimeBlocks == MAX_RUNTIME_BLOCKS) {
        warnRuntimeSlotsExhausted(nbytes, "The provided block is not used.");
        return;
    }
    m_runtimeBlocks[m_numRuntimeBlocks++] = {true, nbytes, p, memoryClass, true};
}

void hkPoolMemory::freeRuntimeBlocks() {
    hkCriticalSectionLock lock(&m_criticalSection);
    for (int i = 0; i < m_numRuntimeBlocks; ++i) {
        const RuntimeBlock& slot = m_runtimeBlocks[i];
        if (!slot.m_userProvided)
            deallocateChunk(slot.m_block, slot.m_size, slot.m_memoryClass);
    }
    m_numRuntimeBlocks = 0;
}

hkUint32 hkPoolMemory::sizeClassBytesInUse() {
    hkUint32 bytes = 0;
    for (int c = 1; c < NUM_CLASSES; ++c)
        bytes += static_cast<hkUint32>(getNumBlocksInUse(c)) * static_cast<hkUint32>(m_blockSize[c]);
    return bytes;
}

void hkPoolMemory::calcMemoryInfo(hkMemoryInfo& info) {
    hkCriticalSectionLock lock(&m_criticalSection);
    const hkInt32 blocksInUse = static_cast<hkInt32>(sizeClassBytesInUse());
    const hkInt32 largeBytes = static_cast<hkInt32>(getLargeBytes());
    const hkInt32 pages = getNumPages();
    const hkInt32 hardLimit = static_cast<hkInt32>(getHardLimit());
    info.m_allocatedFromSystem = pages * PAGE_BYTES_FROM_SYSTEM + static_cast<hkInt32>(getLargeBytesFromSystem());
    info.m_inUse = largeBytes + blocksInUse;
    info.m_freeInPages = pages * PAGE_SIZE - blocksInUse;
    info.m_hardLimitLessBlocksInUse = hardLimit ? hardLimit - blocksInUse : -1;
    info.m_hardLimitLessPagesAndLargeBytes = hardLimit ? hardLimit - pages * PAGE_SIZE - largeBytes : -1;
}

void hkPoolMemory::setHardLimit(hkUint32 bytes) {
    hkCriticalSectionLock lock(&m_criticalSection);
    if (bytes == 0) {
        m_hardLimit.store(0, std::memory_order_relaxed);
        return;
    }
    const hkUint64 inUse = static_cast<hkUint64>(getLargeBytes()) + sizeClassBytesInUse();
    if (bytes >= inUse && bytes >= getSoftLimit())
        m_hardLimit.store(bytes, std::memory_order_relaxed);
    releaseCachedLargeBlocksOverLimit();
}

void hkPoolMemory::setSoftLimit(hkUint32 bytes) {
    hkCriticalSectionLock lock(&m_criticalSection);
    const hkUint32 hardLimit = getHardLimit();
    if (bytes == 0 || hardLimit == 0 || bytes <= hardLimit)
        m_softLimit.store(bytes, std::memory_order_relaxed);
    releaseCachedLargeBlocksOverLimit();
}

// A limit lowered below what the pool holds takes the kept large blocks back at once, not at the next free.
void hkPoolMemory::releaseCachedLargeBlocksOverLimit() {
    if (overLimitWithLargeBytes(getLargeBytesFromSystem()))
        releaseCachedLargeBlocks();
}

void hkPoolMemory::setListener(hkOutOfMemoryListener* listener) {
    hkCriticalSectionLock lock(&m_criticalSection);
    m_listener.store(listener, std::memory_order_relaxed);
}

// Sums are taken in 64 bits so that a wrap-around can never answer yes.
bool hkPoolMemory::hasMemoryAvailable(int nbytes) {
    const hkUint32 softLimit = getSoftLimit();
    const hkUint64 limit = softLimit ? softLimit : getHardLimit();
    if (limit == 0)
        return true;
    const hkUint64 wanted = nbytes == 0 ? 4096 : static_cast<hkUint32>(nbytes);
    if (static_cast<hkUint64>(getNumPages()) * PAGE_SIZE + getLargeBytes() + wanted < limit)
        return true;
    hkCriticalSectionLock lock(&m_criticalSection);
    return static_cast<hkUint64>(getLargeBytes()) + sizeClassBytesInUse() + wanted < limit;
}

void hkPoolMemory::printStatistics(hkOstream& out) {
    out << "Statistics are disabled, please enable them in hkbase/config/hkConfigMemoryStats.h\n";
}

void hkPoolMemory::reservePages(int nbytes) {
    for (int i = 0; i < nbytes / PAGE_BYTES_FROM_SYSTEM; ++i) {
        auto* page = static_cast<Page*>(hkSystemMalloc(PAGE_BYTES_FROM_SYSTEM, PAGE_ALIGNMENT));
        if (!page)
            return;
        // Locked although callers reserve before other threads start: the free-page list is shared.
        hkCriticalSectionLock lock(&m_criticalSection);
        page->m_next = m_freePages;
        m_freePages = page;
    }
}

void hkPoolMemory::releaseFreePages() {
    hkCriticalSectionLock lock(&m_criticalSection);
    while (Page* page = m_freePages) {
        m_freePages = page->m_next;
        hkSystemFree(page);
    }
}

void hkPoolMemory::optimize() {
    garbageCollect();
    releaseFreePages();
}

// The largest index whose page address is not above the address.
int hkPoolMemory::findPage(const hkUlong* sortedPages, int numPages, hkUlong address) const {
    int lo = 0;
    int hi = numPages;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (sortedPages[mid] <= address)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void hkPoolMemory::garbageCollect() {
    releaseCachedLargeBlocks();
    hkThreadMemory& threadMemory = hkThreadMemory::getInstance();
    m_criticalSection.enter();
    // A scratch request that overflows the stack area may itself take a page from this pool: size the scratch
    // arrays again until the page count holds still.
    int numPages;
    hkUlong* pageAddresses;
    hkUint32* freeBytes;
    for (;;) {
        numPages = getNumPages();
        pageAddresses = static_cast<hkUlong*>(threadMemory.allocateStack(numPages * int(sizeof(hkUlong))));
        freeBytes = static_cast<hkUint32*>(threadMemory.allocateStack(numPages * int(sizeof(hkUint32))));
        if (numPages == getNumPages() || !pageAddresses || !freeBytes)
            break;
        threadMemory.deallocateStack(freeBytes);
        threadMemory.deallocateStack(pageAddresses);
    }

    if (pageAddresses && freeBytes && numPages > 0) {
        // The free lists are taken whole, one at a time, so that no other thread can take a block that was counted
        // free; blocks freed meanwhile join the emptied lists and only keep their pages.
        FreeBlock* taken[NUM_CLASSES][NUM_STRIPES];
        for (int c = 1; c < NUM_CLASSES; ++c) {
            for (int s = 0; s < NUM_STRIPES; ++s) {
                FreeList& list = m_freeLists[c][s];
                std::lock_guard lock(list.m_lock);
                taken[c][s] = takeAll(list).m_head;
            }
        }
        int i = 0;
        for (Page* page = m_usedPages; page; page = page->m_next)
            pageAddresses[i++] = reinterpret_cast<hkUlong>(page);
        if (numPages > 1)
            hkQuickSortInPlace(pageAddresses, 0, numPages - 1, [](hkUlong a, hkUlong b) { return a < b; });
        std::memset(freeBytes, 0, sizeof(hkUint32) * numPages);

        for (int c = 1; c < NUM_CLASSES; ++c) {
            for (FreeBlock* chain : taken[c]) {
                for (FreeBlock* block = chain; block; block = block->m_next)
                    freeBytes[findPage(pageAddresses, numPages, reinterpret_cast<hkUlong>(block))] += m_blockSize[c];
            }
        }
        for (int c = 1; c < NUM_CLASSES; ++c) {
            for (int s = 0; s < NUM_STRIPES; ++s) {
                FreeList& list = m_freeLists[c][s];
                std::lock_guard lock(list.m_lock);
                FreeBlock* block = taken[c][s];
                while (block) {
                    FreeBlock* next = block->m_next;
                    if (freeBytes[findPage(pageAddresses, numPages, reinterpret_cast<hkUlong>(block))] != PAGE_SIZE)
                        push(list, block);
                    block = next;
                }
            }
        }

        m_usedPages = nullptr;
        for (int p = numPages - 1; p >= 0; --p) {
            Page* page = reinterpret_cast<Page*>(pageAddresses[p]);
            if (freeBytes[p] == PAGE_SIZE) {
                keepFreePage(page);
                // The carving page itself may be wholly free once carved to its end: carve afresh next time.
                if (reinterpret_cast<char*>(page) + PAGE_BYTES_FROM_SYSTEM == m_currentPageEnd)
                    m_carveCursor = m_currentPageEnd = nullptr;
            } else {
                page->m_next = m_usedPages;
                m_usedPages = page;
            }
        }
    }

    m_criticalSection.leave();
    if (freeBytes)
        threadMemory.deallocateStack(freeBytes);
    if (pageAddresses)
        threadMemory.deallocateStack(pageAddresses);
}

// A block taken from one stripe's list may be freed to another's: only the sum over all stripes at once counts.
int hkPoolMemory::getNumBlocksInUse(int sizeClass) {
    hkCriticalSectionLock poolLock(&m_criticalSection);
    lockClass(sizeClass);
    int count = 0;
    for (const FreeList& list : m_freeLists[sizeClass])
        count += list.m_blocksInUse;
    unlockClass(sizeClass);
    return count;
}

int hkPoolMemory::getNumFreeBlocks(int sizeClass) {
    hkCriticalSectionLock poolLock(&m_criticalSection);
    lockClass(sizeClass);
    int count = 0;
    for (const FreeList& list : m_freeLists[sizeClass]) {
        for (FreeBlock* block = list.m_head; block; block = block->m_next)
            ++count;
        for (FreeBlock* chain = list.m_chains; chain; chain = chain->m_nextChain) {
            for (FreeBlock* block = chain; block; block = block->m_next)
                ++count;
        }
    }
    unlockClass(sizeClass);
    return count;
}

int hkPoolMemory::getNumFreePages() {
    hkCriticalSectionLock lock(&m_criticalSection);
    int count = 0;
    for (Page* page = m_freePages; page; page = page->m_next)
        ++count;
    return count;
}

const void* hkPoolMemory::getCarveCursor() {
    hkCriticalSectionLock lock(&m_criticalSection);
    return m_carveCursor;
}

int hkPoolMemory::getNumRuntimeBlocks() {
    hkCriticalSectionLock lock(&m_criticalSection);
    return m_numRuntimeBlocks;
}

hkPoolMemory::RuntimeBlock hkPoolMemory::getRuntimeBlock(int index) {
    hkCriticalSectionLock lock(&m_criticalSection);
    return m_runtimeBlocks[index];
}
