#pragma once
// The per-thread front of the memory system: blocks of up to 8192 bytes from per-size-class free lists cached
// here, refilled from and spilled to the main memory manager as chains of blocks, and a stack area for scratch memory
// given back in last-in-first-out order. Used only by the thread it is installed for, so it takes no lock; it is
// aligned to cache lines so that threads' thread memories made one after another share none.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Memory/hkMemorySizeClasses.h"
#include "Common/Base/Memory/System/hkSystemMemory.h"

#include <array>
#include <cstddef>
#include <cstdint>

class hkPoolMemory;

class alignas(HK_CACHE_LINE_SIZE) hkThreadMemory {
public:
    HK_DECLARE_SYSTEM_ALLOCATOR_ALIGNED(HK_CACHE_LINE_SIZE)

    static constexpr int MAX_BLOCK_SIZE = hkMemorySizeClasses::MAX_BLOCK_SIZE;
    // A refill takes half the cap, at most this many blocks, and a spill gives back down to half the cap; each is
    // one trip to the main manager with the blocks linked as one chain.
    static constexpr int MAX_BATCH_SIZE = 64;
    static constexpr int MAX_FREE_LIST_CAP = 0x0FFFFFFF;

    // Word 0 of the 16-byte header in front of a block with header or an aligned block, and once it is freed.
    static constexpr hkUint32 HEADER_MAGIC = 0x02345656u;
    static constexpr hkUint32 FREED_MAGIC = 0xDEADBEEFu;
    static constexpr int BLOCK_HEADER_SIZE = 16;

    // The stack-area state: the current frame is the stack area itself or a heap frame chained on when it ran out.
    struct Stack {
        char* m_current;     // next free byte; null while no stack area was ever given
        void* m_frameHeader; // header of the current heap frame, null while none is open
        char* m_frameStart;  // first block of the current heap frame; all ones while in the stack area
        char* m_end;         // one past the last usable byte of the current frame
        int m_stackAreaSize; // as given to setStackArea
    };

    // Saved state in front of a heap frame; four pointers, so 32 bytes on 64-bit.
    struct HeapFrameHeader {
        char* m_current;
        void* m_frameHeader;
        char* m_frameStart;
        char* m_end;
    };
    static_assert(sizeof(HeapFrameHeader) == 32, "a heap frame's header is four pointers");

    // The cap of cached blocks per size class is the main manager's free-list cap.
    explicit hkThreadMemory(hkMemory* mainMemoryManager);

    virtual void* alignedAllocate(int alignment, int nbytes, HK_MEMORY_CLASS memoryClass);
    virtual void alignedDeallocate(void* p);
    virtual void setStackArea(void* buffer, int nbytes);
    // Hands every cached block back to the main manager.
    virtual void releaseCachedMemory();
    virtual ~hkThreadMemory();
    virtual void* allocateStackFrameSlow(int nbytes);
    virtual void deallocateStackFrameSlow(void* p);

    hkThreadMemory(const hkThreadMemory&) = delete;
    hkThreadMemory& operator=(const hkThreadMemory&) = delete;

    // A block of at least nbytes; free it with a size of the same size class.
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) {
        if (static_cast<unsigned>(nbytes) > MAX_BLOCK_SIZE)
            return m_memory->allocateChunk(nbytes, memoryClass);
        FreeList& list = freeListOf(nbytes);
        if (FreeBlock* head = list.m_head) {
            list.m_head = head->m_next;
            list.m_numElem--;
            return head;
        }
        return refillAndAllocate(sizeClassOf(list), memoryClass);
    }

    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) {
        if (!p)
            return;
        if (static_cast<unsigned>(nbytes) > MAX_BLOCK_SIZE) {
            m_memory->deallocateChunk(p, nbytes, memoryClass);
            return;
        }
        FreeList& list = freeListOf(nbytes);
        if (list.m_numElem < m_maxNumElemsOnFreeList) {
            auto* block = static_cast<FreeBlock*>(p);
            block->m_next = list.m_head;
            list.m_head = block;
            if (list.m_numElem++ == m_numElemsAfterSpill)
                list.m_lastToSpill = block;
            return;
        }
        spillAndDeallocate(p, sizeClassOf(list), memoryClass);
    }

    // Blocks that remember their size and memory class in a 16-byte header.
    void* allocateWithHeader(int nbytes, HK_MEMORY_CLASS memoryClass);
    void deallocateWithHeader(void* p);

    // Scratch memory in 16-byte steps (the next multiple of 16 strictly above nbytes), given back in reverse order.
    void* allocateStack(int nbytes) {
        const hkUlong size = (static_cast<hkUlong>(nbytes) + 16) & ~hkUlong(15);
        if (size > static_cast<hkUlong>(m_stack.m_end - m_stack.m_current))
            return allocateStackFrameSlow(static_cast<int>(size));
        void* p = m_stack.m_current;
        m_stack.m_current += size;
        return p;
    }

    // A null block (a refused allocateStack) took nothing, so it gives nothing back.
    void deallocateStack(void* p) {
        if (!p)
            return;
        m_stack.m_current = static_cast<char*>(p);
        if (p == m_stack.m_frameStart)
            deallocateStackFrameSlow(p);
    }

    void addReference() { ++m_referenceCount; }
    void removeReference() {
        if (--m_referenceCount == 0)
            delete this;
    }
    int getReferenceCount() const { return m_referenceCount; }

    // The calling thread's thread memory.
    static hkThreadMemory& getInstance() { return *s_threadMemory; }
    static hkThreadMemory* getInstancePtr() { return s_threadMemory; }
    // Installs t for the calling thread, counting the installed reference, and releases the one installed before.
    static void replaceInstance(hkThreadMemory* t);

    static int getSizeClass(int nbytes) { return hkMemorySizeClasses::sizeClassOf(nbytes); }
    int getBlockSize(int sizeClass) const { return m_blockSize[sizeClass]; }
    int getNumCachedBlocks(int sizeClass) const { return m_freeList[sizeClass].m_numElem; }
    int getFreeListCap() const { return m_maxNumElemsOnFreeList; }
    // Blocks a refill takes from a main manager with this free-list cap.
    static int refillSizeForCap(int cap);
    const Stack& getStack() const { return m_stack; }
    hkMemory* getMainMemoryManager() const { return m_memory; }

private:
    struct FreeBlock {
        FreeBlock* m_next;
    };
    // While the list holds more than the spill leaves, m_lastToSpill is the block above those that stay: the one
    // pushed when the count passed that mark, so that a spill cuts its chain off without walking it.
    struct FreeList {
        FreeBlock* m_head = nullptr;
        FreeBlock* m_lastToSpill = nullptr;
        int m_numElem = 0;
    };
    // Entry i: where in m_freeList the list of requests of 16 * i bytes starts, so that a request finds its list
    // with one load and no arithmetic on the class.
    static constexpr auto LIST_OFFSET_OF_16_BYTE_STEP = [] {
        std::array<std::uint16_t, hkMemorySizeClasses::CLASS_OF_16_BYTE_STEP.size()> offsets{};
        for (std::size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = static_cast<std::uint16_t>(hkMemorySizeClasses::CLASS_OF_16_BYTE_STEP[i] * sizeof(FreeList));
        return offsets;
    }();

    // 0 <= nbytes <= MAX_BLOCK_SIZE.
    FreeList& freeListOf(int nbytes) {
        const std::uint16_t offset = LIST_OFFSET_OF_16_BYTE_STEP[(static_cast<unsigned>(nbytes) + 15) >> 4];
        return *reinterpret_cast<FreeList*>(reinterpret_cast<char*>(m_freeList) + offset);
    }
    int sizeClassOf(const FreeList& list) const { return static_cast<int>(&list - m_freeList); }

    void* refillAndAllocate(int sizeClass, HK_MEMORY_CLASS memoryClass);
    [[gnu::noinline]] void* refillFromMainManager(int sizeClass, HK_MEMORY_CLASS memoryClass);
    // The chain's first block is returned, the rest becomes the empty list of the size class.
    void* cacheRefill(int sizeClass, FreeBlock* chain, int numBlocks);
    void spillAndDeallocate(void* p, int sizeClass, HK_MEMORY_CLASS memoryClass);

    // Not counted as a reference.
    hkMemory* m_memory;
    int m_referenceCount = 1;
    Stack m_stack;
    int m_maxNumElemsOnFreeList;
    // Half the cap: what a spill leaves cached.
    int m_numElemsAfterSpill;
    int m_refillSize;
    // The main manager when it is a pool whose whole chains are this thread memory's refills, so that a trip with one
    // goes straight to the thread's own list there; null otherwise.
    hkPoolMemory* m_pool;
    FreeList m_freeList[hkMemorySizeClasses::NUM_CLASSES];
    int m_blockSize[hkMemorySizeClasses::NUM_CLASSES];

    static inline thread_local hkThreadMemory* s_threadMemory = nullptr;
};
