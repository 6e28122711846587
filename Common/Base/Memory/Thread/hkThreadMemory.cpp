#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"

#include <algorithm>
#include <typeinfo>

using namespace hkMemorySizeClasses;

namespace {

struct BlockHeader {
    hkUint32 m_magic;
    hkUint32 m_size;
    hkUint32 m_memoryClass;
    hkUint32 m_offset; // aligned blocks: bytes from the raw block's start to the returned pointer
};
static_assert(sizeof(BlockHeader) == hkThreadMemory::BLOCK_HEADER_SIZE);

BlockHeader* headerOf(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - sizeof(BlockHeader));
}

constexpr int MISSING_STACK_AREA_LINE = 303;
// A heap frame has room for the request and this much more, and never less than MIN_HEAP_FRAME.
constexpr int HEAP_FRAME_SLACK = 1024;
constexpr int MIN_HEAP_FRAME = 4096;

// Only the pool itself: a manager derived from it may watch or change what its chain calls do.
hkPoolMemory* poolTakingWholeChainsOf(hkMemory* manager, int refillSize) {
    if (refillSize == 0 || typeid(*manager) != typeid(hkPoolMemory))
        return nullptr;
    auto* pool = static_cast<hkPoolMemory*>(manager);
    return pool->getChainSize() == refillSize ? pool : nullptr;
}

} // namespace

hkThreadMemory::hkThreadMemory(hkMemory* mainMemoryManager)
    : m_memory(mainMemoryManager), m_stack{nullptr, nullptr, reinterpret_cast<char*>(~hkUlong(0)), nullptr, 0},
      m_maxNumElemsOnFreeList(std::clamp(mainMemoryManager->getFreeListCap(), 0, MAX_FREE_LIST_CAP)),
      m_numElemsAfterSpill(m_maxNumElemsOnFreeList / 2), m_refillSize(refillSizeForCap(m_maxNumElemsOnFreeList)),
      m_pool(poolTakingWholeChainsOf(mainMemoryManager, m_refillSize)) {
    for (int c = 0; c < NUM_CLASSES; ++c)
        m_blockSize[c] = BLOCK_SIZES[c];
}

hkThreadMemory::~hkThreadMemory() {
    releaseCachedMemory();
}

void hkThreadMemory::replaceInstance(hkThreadMemory* t) {
    if (t)
        t->addReference();
    hkThreadMemory* previous = s_threadMemory;
    s_threadMemory = t;
    if (previous)
        previous->removeReference();
}

// Half the cap (never fewer than four blocks, or the cap) leaves the list about as far from a spill as from the
// next refill.
int hkThreadMemory::refillSizeForCap(int cap) {
    const int clamped = std::clamp(cap, 0, MAX_FREE_LIST_CAP);
    return std::min(std::max(clamped / 2, std::min(clamped, 4)), MAX_BATCH_SIZE);
}

// A whole chain of the thread's own in the pool is nearly every refill: taken inline, it calls nothing, and the
// main manager is asked only out of line.
void* hkThreadMemory::refillAndAllocate(int sizeClass, HK_MEMORY_CLASS memoryClass) {
    if (m_pool) [[likely]] {
        if (void* whole = m_pool->tryTakeOwnWholeChain(sizeClass)) [[likely]]
            return cacheRefill(sizeClass, static_cast<FreeBlock*>(whole), m_refillSize);
    }
    return refillFromMainManager(sizeClass, memoryClass);
}

void* hkThreadMemory::refillFromMainManager(int sizeClass, HK_MEMORY_CLASS memoryClass) {
    if (m_maxNumElemsOnFreeList == 0)
        return m_memory->allocateChunk(m_blockSize[sizeClass], memoryClass);
    void* chain;
    const int numBlocks = m_memory->allocateChunkChain(&chain, m_refillSize, m_blockSize[sizeClass], memoryClass);
    if (numBlocks == 0)
        return nullptr;
    return cacheRefill(sizeClass, static_cast<FreeBlock*>(chain), numBlocks);
}

// Refills come only to an empty list, so the chain handed over becomes the list as it is; a chain the main manager
// could not fill is shorter. Only with caps of 3 to 5 does a refill fill the list past what a spill leaves, and then
// by exactly one block, the head, which is the spill's mark.
inline void* hkThreadMemory::cacheRefill(int sizeClass, FreeBlock* chain, int numBlocks) {
    FreeList& list = m_freeList[sizeClass];
    list.m_head = chain->m_next;
    list.m_numElem = numBlocks - 1;
    if (list.m_numElem > m_numElemsAfterSpill)
        list.m_lastToSpill = list.m_head;
    return chain;
}

// A full list goes down to half the cap before p joins it, so that alternating frees and allocations around the
// cap do not reach the main manager every time. The most recently cached blocks go, cut off the list's front as
// one chain; p is cached first, so that handing the chain on is the last thing done, and the main manager is asked
// only out of line.
void hkThreadMemory::spillAndDeallocate(void* p, int sizeClass, HK_MEMORY_CLASS memoryClass) {
    if (m_maxNumElemsOnFreeList == 0) {
        m_memory->deallocateChunk(p, m_blockSize[sizeClass], memoryClass);
        return;
    }
    FreeList& list = m_freeList[sizeClass];
    const int numBlocks = list.m_numElem - m_numElemsAfterSpill;
    FreeBlock* first = list.m_head;
    FreeBlock* last = list.m_lastToSpill;
    auto* block = static_cast<FreeBlock*>(p);
    block->m_next = last->m_next;
    last->m_next = nullptr;
    list.m_head = block;
    list.m_numElem = m_numElemsAfterSpill + 1;
    list.m_lastToSpill = block;
    if (m_pool && numBlocks == m_refillSize && m_pool->tryGiveBackOwnWholeChain(sizeClass, first)) [[likely]]
        return;
    m_memory->deallocateChunkChain(first, numBlocks, m_blockSize[sizeClass], memoryClass);
}

void hkThreadMemory::releaseCachedMemory() {
    for (int c = NUM_CLASSES - 1; c >= 0; --c) {
        FreeList& list = m_freeList[c];
        if (list.m_head)
            m_memory->deallocateChunkChain(list.m_head, list.m_numElem, m_blockSize[c], HK_MEMORY_CLASS_ROOT);
        list.m_head = nullptr;
        list.m_numElem = 0;
    }
}

void* hkThreadMemory::allocateWithHeader(int nbytes, HK_MEMORY_CLASS memoryClass) {
    char* block = static_cast<char*>(allocateChunk(nbytes + BLOCK_HEADER_SIZE, memoryClass));
    if (!block)
        return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(block);
    header->m_magic = HEADER_MAGIC;
    header->m_size = static_cast<hkUint32>(nbytes);
    header->m_memoryClass = static_cast<hkUint32>(memoryClass);
    return block + BLOCK_HEADER_SIZE;
}

void hkThreadMemory::deallocateWithHeader(void* p) {
    if (!p)
        return;
    BlockHeader* header = headerOf(p);
    header->m_magic = FREED_MAGIC;
    deallocateChunk(header, static_cast<int>(header->m_size) + BLOCK_HEADER_SIZE,
                    static_cast<HK_MEMORY_CLASS>(header->m_memoryClass));
}

void* hkThreadMemory::alignedAllocate(int alignment, int nbytes, HK_MEMORY_CLASS memoryClass) {
    char* raw = static_cast<char*>(allocateChunk(nbytes + alignment + BLOCK_HEADER_SIZE, memoryClass));
    if (!raw)
        return nullptr;
    const hkUlong mask = static_cast<hkUlong>(alignment) - 1;
    char* p = raw + (((reinterpret_cast<hkUlong>(raw) + alignment + 15) & ~mask) - reinterpret_cast<hkUlong>(raw));
    BlockHeader* header = headerOf(p);
    header->m_magic = HEADER_MAGIC;
    header->m_size = static_cast<hkUint32>(nbytes + alignment);
    header->m_memoryClass = static_cast<hkUint32>(memoryClass);
    header->m_offset = static_cast<hkUint32>(p - raw);
    return p;
}

void hkThreadMemory::alignedDeallocate(void* p) {
    if (!p)
        return;
    BlockHeader* header = headerOf(p);
    header->m_magic = FREED_MAGIC;
    deallocateChunk(static_cast<char*>(p) - header->m_offset, static_cast<int>(header->m_size) + BLOCK_HEADER_SIZE,
                    static_cast<HK_MEMORY_CLASS>(header->m_memoryClass));
}

void hkThreadMemory::setStackArea(void* buffer, int nbytes) {
    // Without a buffer there is no stack area: every scratch request then opens heap frames.
    char* start = static_cast<char*>(buffer);
    char* aligned = start ? start + ((16 - (reinterpret_cast<hkUlong>(start) & 15)) & 15) : nullptr;
    m_stack.m_current = aligned;
    m_stack.m_end = start ? start + nbytes : nullptr;
    m_stack.m_frameStart = reinterpret_cast<char*>(~hkUlong(0));
    m_stack.m_stackAreaSize = nbytes;
}

void* hkThreadMemory::allocateStackFrameSlow(int nbytes) {
    if (!m_stack.m_current) {
        const int stop = hkErrorMessage(
            hkError::MESSAGE_ERROR, 0x2BEBBA62,
            "The system needs to use a local stack for simulation.\nYou need to call hkThreadMemory::setStackArea() to "
            "set up a buffer for this stack. Failure to do this results in lots of heap allocations which can lead "
            "to large slowdowns.",
            __FILE__, MISSING_STACK_AREA_LINE);
        if (stop)
            HK_BREAKPOINT();
    }
    const int frameSize = std::max(nbytes + HEAP_FRAME_SLACK, MIN_HEAP_FRAME);
    auto* header = static_cast<HeapFrameHeader*>(
        allocateChunk(frameSize + static_cast<int>(sizeof(HeapFrameHeader)), HK_MEMORY_CLASS_ARRAY));
    if (!header)
        return nullptr;
    *header = {m_stack.m_current, m_stack.m_frameHeader, m_stack.m_frameStart, m_stack.m_end};
    char* block = reinterpret_cast<char*>(header + 1);
    m_stack.m_current = block + nbytes;
    m_stack.m_frameHeader = header;
    m_stack.m_frameStart = block;
    m_stack.m_end = block + frameSize;
    return block;
}

void hkThreadMemory::deallocateStackFrameSlow(void* p) {
    auto* header = static_cast<HeapFrameHeader*>(p) - 1;
    const int frameSize = static_cast<int>(m_stack.m_end - m_stack.m_frameStart);
    m_stack.m_current = header->m_current;
    m_stack.m_frameHeader = header->m_frameHeader;
    m_stack.m_frameStart = header->m_frameStart;
    m_stack.m_end = header->m_end;
    deallocateChunk(header, frameSize + static_cast<int>(sizeof(HeapFrameHeader)), HK_MEMORY_CLASS_ARRAY);
}
