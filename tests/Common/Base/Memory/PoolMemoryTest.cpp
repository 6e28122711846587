#include "support/BaseTestContext.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int PAGE_FROM_SYSTEM = hkPoolMemory::PAGE_HEADER_SIZE + hkPoolMemory::PAGE_SIZE;

class PoolMemoryTest : public BaseTestContext {
protected:
    char* onlyPageTaken() {
        EXPECT_EQ(RecordingSystemAllocator::mallocs.size(), 1u);
        EXPECT_EQ(RecordingSystemAllocator::mallocs[0].nbytes, PAGE_FROM_SYSTEM);
        EXPECT_EQ(RecordingSystemAllocator::mallocs[0].alignment, 64);
        return static_cast<char*>(RecordingSystemAllocator::mallocs[0].result);
    }

    // Takes every runtime-block slot: each block is in use when the next is asked for.
    void fillRuntimeSlots() {
        for (int i = 0; i < hkPoolMemory::MAX_RUNTIME_BLOCKS; ++i)
            m_pool->allocateRuntimeBlock(10000, HK_MEMORY_CLASS_ARRAY);
    }
};

TEST_F(PoolMemoryTest, FirstSmallBlockCarvesOnePageIntoItsClass) {
    char* block = static_cast<char*>(m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY));
    char* page = onlyPageTaken();
    EXPECT_EQ(block, page + 64);
    EXPECT_EQ(m_pool->getNumFreeBlocks(1), 31);
    EXPECT_EQ(m_pool->getCarveCursor(), page + 64 + 512);
    EXPECT_EQ(m_pool->getNumBlocksInUse(1), 1);
    EXPECT_EQ(m_pool->getNumPages(), 1);
}

TEST_F(PoolMemoryTest, BlocksCarvedPerRequestFollowTheirClass) {
    const int carved[] = {0, 32, 16, 12, 8, 6, 4, 4, 3, 2, 2, 1, 2};
    for (int c = 1; c <= hkMemorySizeClasses::LAST_CARVED_CLASS; ++c) {
        hkPoolMemory pool(16);
        void* block = pool.allocateChunk(pool.getBlockSize(c), HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(pool.getNumFreeBlocks(c), carved[c] - 1) << "class " << c;
        EXPECT_EQ(static_cast<const char*>(pool.getCarveCursor()) - static_cast<char*>(block),
                  carved[c] * pool.getBlockSize(c))
            << "class " << c;
        pool.deallocateChunk(block, pool.getBlockSize(c), HK_MEMORY_CLASS_ARRAY);
    }
}

TEST_F(PoolMemoryTest, WholePageClassSplitsANewPageAndKeepsTheCarvingPage) {
    void* small = m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY);
    const void* cursor = m_pool->getCarveCursor();
    char* block = static_cast<char*>(m_pool->allocateChunk(1024, HK_MEMORY_CLASS_ARRAY));
    ASSERT_EQ(RecordingSystemAllocator::mallocs.size(), 2u);
    EXPECT_EQ(block, static_cast<char*>(RecordingSystemAllocator::mallocs[1].result) + 64);
    EXPECT_EQ(m_pool->getNumFreeBlocks(13), 7);
    EXPECT_EQ(m_pool->getCarveCursor(), cursor);
    // The carving page goes on serving its class from the same page.
    m_pool->deallocateChunk(small, 16, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(block, 1024, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(PoolMemoryTest, PageTailGoesToSmallerClassesAndAnExactFitUsesTheRest) {
    // Class 12 carves two 544-byte blocks per request: seven carvings and seven pops, then an eighth carving at
    // offset 7616 leaves 32 bytes, of which 16 go to class 1 and 16 stay at the cursor.
    for (int i = 0; i < 15; ++i)
        m_pool->allocateChunk(544, HK_MEMORY_CLASS_ARRAY);
    char* page = onlyPageTaken();
    EXPECT_EQ(m_pool->getCarveCursor(), page + 64 + 8176);
    EXPECT_EQ(m_pool->getNumFreeBlocks(12), 0);
    EXPECT_EQ(m_pool->getNumFreeBlocks(1), 1);
    EXPECT_EQ(m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY), page + 64 + 8160);
    EXPECT_EQ(m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY), page + 64 + 8176);
    EXPECT_EQ(m_pool->getNumPages(), 1);
}

TEST_F(PoolMemoryTest, LargeBlocksComeFromTheSystemAlignedTo64AndAreKeptUntilGarbageCollection) {
    void* block = m_pool->allocateChunk(8193, HK_MEMORY_CLASS_ARRAY);
    ASSERT_EQ(RecordingSystemAllocator::mallocs.size(), 1u);
    EXPECT_EQ(RecordingSystemAllocator::mallocs[0].nbytes, 9216);
    EXPECT_EQ(RecordingSystemAllocator::mallocs[0].alignment, 64);
    EXPECT_EQ(m_pool->getLargeBytes(), 8193u);
    m_pool->deallocateChunk(block, 8193, HK_MEMORY_CLASS_ARRAY);
    EXPECT_TRUE(RecordingSystemAllocator::frees.empty());
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    EXPECT_EQ(m_pool->getLargeBytesFromSystem(), 9216u);
    m_pool->garbageCollect();
    EXPECT_EQ(RecordingSystemAllocator::frees, std::vector<void*>{block});
    EXPECT_EQ(m_pool->getLargeBytesFromSystem(), 0u);
}

// Sizes taken from the system: at least the request, less than an eighth more, the same for a whole class.
TEST_F(PoolMemoryTest, LargeBlockSizesRoundUpToAnEighthOfTheirDoubling) {
    const int cases[][2] = {{8193, 9216},          {9216, 9216},         {9217, 10240},        {16384, 16384},
                            {16385, 18432},        {100000, 106496},     {(16 << 20) - 1, 16 << 20},
                            {16 << 20, 16 << 20},  {(16 << 20) + 1, (16 << 20) + 1}};
    for (const auto& c : cases)
        EXPECT_EQ(hkPoolMemory::largeBlockSize(c[0]), c[1]) << c[0];
    for (int n = 8193; n <= (16 << 20); n += 997) {
        const int size = hkPoolMemory::largeBlockSize(n);
        ASSERT_GE(size, n);
        ASSERT_LT(double(size - n), double(n) / 8) << n;
    }
}

TEST_F(PoolMemoryTest, FreedLargeBlockServesTheNextRequestOfItsClassOnly) {
    void* block = m_pool->allocateChunk(9000, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(block, 9000, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumCachedLargeBlocks(), 1);
    void* otherClass = m_pool->allocateChunk(9300, HK_MEMORY_CLASS_ARRAY);
    EXPECT_NE(otherClass, block);
    EXPECT_EQ(m_pool->allocateChunk(9216, HK_MEMORY_CLASS_ARRAY), block);
    EXPECT_EQ(RecordingSystemAllocator::mallocs.size(), 2u);
    EXPECT_EQ(m_pool->getLargeBytes(), 9300u + 9216u);
    EXPECT_EQ(m_pool->getNumCachedLargeBlocks(), 0);
    m_pool->deallocateChunk(block, 9216, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(otherClass, 9300, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    EXPECT_EQ(m_pool->getLargeBytesFromSystem(), 9216u + 10240u);
}

// A pool at its limit gives freed large blocks back at once; blocks above the largest class are never kept.
TEST_F(PoolMemoryTest, LargeBlocksGoBackToTheSystemAtTheLimitAndAboveTheLargestClass) {
    struct Case {
        hkUint32 hardLimit;
        hkUint32 softLimit;
        int nbytes;
        bool kept;
    };
    const Case cases[] = {{0, 0, 20000, true},          {100000, 0, 20000, true},  {20480, 0, 20000, false},
                          {100000, 20480, 20000, false}, {0, 0, (16 << 20) + 1, false}};
    for (const Case& c : cases) {
        RecordingSystemAllocator::frees.clear();
        {
            hkPoolMemory pool(16);
            pool.setHardLimit(c.hardLimit);
            pool.setSoftLimit(c.softLimit);
            void* block = pool.allocateChunk(c.nbytes, HK_MEMORY_CLASS_ARRAY);
            pool.deallocateChunk(block, c.nbytes, HK_MEMORY_CLASS_ARRAY);
            EXPECT_EQ(pool.getNumCachedLargeBlocks(), c.kept ? 1 : 0) << c.hardLimit << " " << c.softLimit;
            EXPECT_EQ(RecordingSystemAllocator::frees.size(), c.kept ? 0u : 1u) << c.hardLimit << " " << c.softLimit;
            EXPECT_EQ(pool.getLargeBytesFromSystem(), c.kept ? 20480u : 0u);
        }
        // A kept block goes back when its pool is destroyed.
        EXPECT_EQ(RecordingSystemAllocator::frees.size(), 1u);
    }
}

TEST_F(PoolMemoryTest, FailedLargeBlockIsNotCounted) {
    RecordingSystemAllocator::failures = 1;
    EXPECT_EQ(m_pool->allocateChunk(9000, HK_MEMORY_CLASS_ARRAY), nullptr);
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    EXPECT_EQ(poolBytesInUse(), 0);
}

class CountingListener : public hkOutOfMemoryListener {
public:
    void tryToFreeMemory(hkMemory*, int bytes) override { tries.push_back(bytes); }
    void allocationFailed(hkMemory*, int bytes) override { failures.push_back(bytes); }
    std::vector<int> tries;
    std::vector<int> failures;
};

TEST_F(PoolMemoryTest, ListenerIsAskedOnceBeforeTheRetry) {
    struct Case {
        int failingCalls;
        bool succeeds;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        CountingListener listener;
        m_pool->setListener(&listener);
        RecordingSystemAllocator::failures = c.failingCalls;
        void* block = m_pool->allocateChunk(10000, HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(block != nullptr, c.succeeds);
        EXPECT_EQ(listener.tries, std::vector<int>{10000});
        EXPECT_EQ(listener.failures, c.succeeds ? std::vector<int>{} : std::vector<int>{10000});
        EXPECT_EQ(m_pool->getLargeBytes(), c.succeeds ? 10000u : 0u);
        m_pool->deallocateChunk(block, 10000, HK_MEMORY_CLASS_ARRAY);
        m_pool->setListener(nullptr);
        // The next case's request must meet the system, not the block kept from this one.
        m_pool->garbageCollect();
    }
}

// A listener may collect garbage to make room, while the pool is looking for a page for a free list: the lists'
// locks must not be held then (the collection takes every one of them), or the thread waits for itself.
TEST_F(PoolMemoryTest, ListenerMayCollectGarbageWhileAPageIsSought) {
    struct CollectingListener : hkOutOfMemoryListener {
        void tryToFreeMemory(hkMemory* memory, int) override {
            memory->garbageCollect();
            ++collections;
        }
        void allocationFailed(hkMemory*, int) override {}
        int collections = 0;
    };
    char stack[4096];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    for (int nbytes : {16, 2048}) { // a carved class and a class of whole pages
        CollectingListener listener;
        m_pool->setListener(&listener);
        RecordingSystemAllocator::failures = 1;
        void* block = m_pool->allocateChunk(nbytes, HK_MEMORY_CLASS_ARRAY);
        EXPECT_NE(block, nullptr) << nbytes;
        EXPECT_EQ(listener.collections, 1) << nbytes;
        EXPECT_EQ(m_pool->getNumBlocksInUse(m_pool->getSizeClass(nbytes)), 1) << nbytes;
        m_pool->deallocateChunk(block, nbytes, HK_MEMORY_CLASS_ARRAY);
        m_pool->setListener(nullptr);
    }
    EXPECT_EQ(poolBytesInUse(), 0);
}

// Kept blocks are the pool's own memory: a request that the system refuses, or that would take the pool past its
// limit beside them, has them given back first, and so does a limit lowered below them.
TEST_F(PoolMemoryTest, KeptLargeBlocksGoBackBeforeARequestIsRefusedOrPassesTheLimit) {
    struct Case {
        const char* name;
        int failingCalls;
        hkUint32 hardLimitBefore;
        hkUint32 hardLimitAfter;
        int request;
    };
    const Case cases[] = {
        {"system out of memory", 1, 0, 0, 900000},
        {"request past the hard limit", 0, 400000, 0, 180000},
        {"hard limit lowered below the kept block", 0, 0, 100000, 0},
    };
    for (const Case& c : cases) {
        hkPoolMemory pool(16);
        CountingListener listener;
        pool.setListener(&listener);
        pool.setHardLimit(c.hardLimitBefore);
        void* kept = pool.allocateChunk(300000, HK_MEMORY_CLASS_ARRAY);
        pool.deallocateChunk(kept, 300000, HK_MEMORY_CLASS_ARRAY);
        ASSERT_EQ(pool.getNumCachedLargeBlocks(), 1) << c.name;
        RecordingSystemAllocator::frees.clear();
        RecordingSystemAllocator::failures = c.failingCalls;
        if (c.hardLimitAfter)
            pool.setHardLimit(c.hardLimitAfter);
        void* block = c.request ? pool.allocateChunk(c.request, HK_MEMORY_CLASS_ARRAY) : nullptr;
        EXPECT_EQ(RecordingSystemAllocator::frees, std::vector<void*>{kept}) << c.name;
        EXPECT_EQ(pool.getNumCachedLargeBlocks(), 0) << c.name;
        EXPECT_EQ(block != nullptr, c.request != 0) << c.name;
        EXPECT_TRUE(listener.tries.empty()) << c.name;
        EXPECT_EQ(pool.getLargeBytesFromSystem(), c.request ? hkUint32(hkPoolMemory::largeBlockSize(c.request)) : 0u)
            << c.name;
        pool.deallocateChunk(block, c.request, HK_MEMORY_CLASS_ARRAY);
        pool.setListener(nullptr);
    }
}

// A negative size has no large class: refused as the system allocator refuses it, nothing counted or kept.
TEST_F(PoolMemoryTest, NegativeLargeRequestIsRefused) {
    for (int nbytes : {-1, -9000, -(16 << 20), INT_MIN}) {
        EXPECT_EQ(m_pool->allocateChunk(nbytes, HK_MEMORY_CLASS_ARRAY), nullptr) << nbytes;
        EXPECT_EQ(m_pool->getLargeBytes(), 0u) << nbytes;
        EXPECT_EQ(m_pool->getLargeBytesFromSystem(), 0u) << nbytes;
        EXPECT_EQ(m_pool->getNumCachedLargeBlocks(), 0) << nbytes;
    }
}

TEST_F(PoolMemoryTest, MissingPageStopsAtADebugBreakAndReturnsNull) {
    RecordingSystemAllocator::failures = 1;
    EXPECT_EQ(m_pool->allocateChunk(64, HK_MEMORY_CLASS_ARRAY), nullptr);
    EXPECT_EQ(s_debugBreaks, 1);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 0);
    EXPECT_EQ(m_pool->getNumPages(), 0);

    // A refill that gets no page caches nothing and hands out null.
    RecordingSystemAllocator::failures = 1;
    EXPECT_EQ(m_threadMemory->allocateChunk(1024, HK_MEMORY_CLASS_ARRAY), nullptr);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(13), 0);
    EXPECT_EQ(poolBytesInUse(), 0);

    // The next request, with memory back, is served normally.
    void* block = m_threadMemory->allocateChunk(1024, HK_MEMORY_CLASS_ARRAY);
    EXPECT_NE(block, nullptr);
    m_threadMemory->deallocateChunk(block, 1024, HK_MEMORY_CLASS_ARRAY);
}

TEST_F(PoolMemoryTest, BatchOfAFullPageAndMore) {
    void* blocks[12];
    m_pool->allocateChunkBatch(blocks, 12, 1024, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumPages(), 2);
    EXPECT_EQ(m_pool->getNumBlocksInUse(13), 12);
    std::sort(blocks, blocks + 12);
    EXPECT_EQ(std::adjacent_find(blocks, blocks + 12), blocks + 12);
    blocks[3] = nullptr; // null entries are skipped
    m_pool->deallocateChunkBatch(blocks, 12, 1024, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(13), 1);
}

// The blocks of a chain, checked to be distinct and to end in null.
std::vector<void*> chainBlocks(void* head, int expected) {
    std::vector<void*> blocks;
    for (void* block = head; block && int(blocks.size()) <= expected; block = *static_cast<void**>(block))
        blocks.push_back(block);
    EXPECT_EQ(int(blocks.size()), expected);
    std::vector<void*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    return blocks;
}

// With the cap of 16 a thread memory's refill is 8 blocks: a chain of 8 given back is handed out whole to the next
// request of 8, broken up for a request of another size, and a chain of another length joins the single blocks;
// the pool's counts stay exact throughout.
TEST_F(PoolMemoryTest, ChainsOfARefillMoveWholeAndBreakUpForOtherRequests) {
    void* head;
    ASSERT_EQ(m_pool->allocateChunkChain(&head, 8, 64, HK_MEMORY_CLASS_ARRAY), 8);
    std::vector<void*> first = chainBlocks(head, 8);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 8);
    m_pool->deallocateChunkChain(head, 8, 64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 0);
    const int freeBlocks = m_pool->getNumFreeBlocks(4);
    EXPECT_GE(freeBlocks, 8);

    ASSERT_EQ(m_pool->allocateChunkChain(&head, 8, 64, HK_MEMORY_CLASS_ARRAY), 8);
    EXPECT_EQ(chainBlocks(head, 8), first);
    m_pool->deallocateChunkChain(head, 8, 64, HK_MEMORY_CLASS_ARRAY);

    void* single = m_pool->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_NE(std::find(first.begin(), first.end(), single), first.end());
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 1);
    EXPECT_EQ(m_pool->getNumFreeBlocks(4), freeBlocks - 1);
    void* batch[8];
    m_pool->allocateChunkBatch(batch, 8, 64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 9);
    for (void* block : first)
        EXPECT_TRUE(block == single || std::find(batch, batch + 8, block) != batch + 8);

    m_pool->deallocateChunk(single, 64, HK_MEMORY_CLASS_ARRAY);
    for (int i = 0; i < 7; ++i)
        *static_cast<void**>(batch[i]) = i < 6 ? batch[i + 1] : nullptr;
    m_pool->deallocateChunkChain(batch[0], 7, 64, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(batch[7], 64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), 0);
    const int freeAfter = m_pool->getNumFreeBlocks(4);
    void* all[64];
    m_pool->allocateChunkBatch(all, freeAfter, 64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumFreeBlocks(4), 0);
    EXPECT_EQ(m_pool->getNumBlocksInUse(4), freeAfter);
    std::sort(all, all + freeAfter);
    EXPECT_EQ(std::adjacent_find(all, all + freeAfter), all + freeAfter);
    m_pool->deallocateChunkBatch(all, freeAfter, 64, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(poolBytesInUse(), 0);
}

// Garbage collection takes every free list whole, whole chains included: a pile of many refill-sized chains (as
// a level's teardown leaves behind) is gathered in one pass, not walked again for every chain it joins, which took
// seconds for a quarter million blocks. Every block's page is wholly free and goes back.
TEST_F(PoolMemoryTest, GarbageCollectionGathersAPileOfChainsInOnePass) {
    constexpr int NUM_BLOCKS = 1 << 18;
    std::vector<void*> blocks(NUM_BLOCKS);
    for (int i = 0; i < NUM_BLOCKS; i += 64)
        m_pool->allocateChunkBatch(blocks.data() + i, 64, 16, HK_MEMORY_CLASS_ARRAY);
    for (int i = 0; i < NUM_BLOCKS; i += 8) {
        for (int j = 0; j < 7; ++j)
            *static_cast<void**>(blocks[i + j]) = blocks[i + j + 1];
        *static_cast<void**>(blocks[i + 7]) = nullptr;
        m_pool->deallocateChunkChain(blocks[i], 8, 16, HK_MEMORY_CLASS_ARRAY);
    }
    EXPECT_EQ(m_pool->getNumFreeBlocks(1), NUM_BLOCKS);
    m_pool->garbageCollect();
    EXPECT_EQ(m_pool->getNumFreeBlocks(1), 0);
    EXPECT_EQ(m_pool->getNumBlocksInUse(1), 0);
}

// A batch serves one size class; a size no class holds (too large or negative) is refused, not looked up.
TEST_F(PoolMemoryTest, BatchOfASizeNoClassHoldsIsRefused) {
    char notAPoolBlock[64];
    for (const int nbytes : {8193, 100000, -1, -2147483647 - 1}) {
        SCOPED_TRACE(nbytes);
        m_error.reports.clear();
        void* blocks[4] = {notAPoolBlock, notAPoolBlock, notAPoolBlock, notAPoolBlock};
        m_pool->allocateChunkBatch(blocks, 4, nbytes, HK_MEMORY_CLASS_ARRAY);
        for (void* block : blocks)
            EXPECT_EQ(block, nullptr);
        blocks[1] = notAPoolBlock;
        m_pool->deallocateChunkBatch(blocks, 4, nbytes, HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(reports().size(), 2u);
        EXPECT_TRUE(RecordingSystemAllocator::mallocs.empty());
        for (int c = 0; c < hkMemorySizeClasses::NUM_CLASSES; ++c) {
            EXPECT_EQ(m_pool->getNumBlocksInUse(c), 0) << c;
            EXPECT_EQ(m_pool->getNumFreeBlocks(c), 0) << c;
        }
    }
}

TEST_F(PoolMemoryTest, RuntimeBlockIsReusedWithItsSlotSize) {
    void* first = m_pool->allocateRuntimeBlock(10000, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateRuntimeBlock(first, 10000, HK_MEMORY_CLASS_ARRAY);
    void* second = m_pool->allocateRuntimeBlock(10000, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(second, first);
    ASSERT_EQ(m_pool->getNumRuntimeBlocks(), 1);
    EXPECT_EQ(m_pool->getRuntimeBlock(0).m_size, 16320);
    EXPECT_FALSE(m_pool->getRuntimeBlock(0).m_available);
    EXPECT_TRUE(reports().empty());
}

TEST_F(PoolMemoryTest, RuntimeSlotSizeIsAPowerOfTwoLessSystemOverhead) {
    const int cases[][2] = {{8192, 16320}, {16319, 16320}, {16320, 32704}, {100000, 131008}};
    for (const auto& c : cases) {
        hkPoolMemory pool(16);
        void* block = pool.allocateRuntimeBlock(c[0], HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(pool.getRuntimeBlock(0).m_size, c[1]) << c[0];
        pool.deallocateRuntimeBlock(block, c[0], HK_MEMORY_CLASS_ARRAY);
    }
}

TEST_F(PoolMemoryTest, RuntimeBlockTakesTheSmallestFittingSlot) {
    m_pool->preAllocateRuntimeBlock(40000, HK_MEMORY_CLASS_ARRAY);
    m_pool->preAllocateRuntimeBlock(20000, HK_MEMORY_CLASS_ARRAY);
    m_pool->preAllocateRuntimeBlock(30000, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->allocateRuntimeBlock(25000, HK_MEMORY_CLASS_ARRAY), m_pool->getRuntimeBlock(2).m_block);
    EXPECT_EQ(m_pool->allocateRuntimeBlock(25000, HK_MEMORY_CLASS_ARRAY), m_pool->getRuntimeBlock(0).m_block);
    EXPECT_EQ(m_pool->getNumRuntimeBlocks(), 3);
}

TEST_F(PoolMemoryTest, SmallRuntimeBlocksComeFromThreadMemory) {
    void* block = m_pool->allocateRuntimeBlock(100, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumRuntimeBlocks(), 0);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 7);
    m_pool->deallocateRuntimeBlock(block, 100, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 8);
}

TEST_F(PoolMemoryTest, OutOfRuntimeSlotsWarnsAndAllocatesPlainly) {
    fillRuntimeSlots();
    const hkUint32 largeBefore = m_pool->getLargeBytes();
    void* unmanaged = m_pool->allocateRuntimeBlock(9000, HK_MEMORY_CLASS_ARRAY);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_EQ(m_pool->getNumRuntimeBlocks(), hkPoolMemory::MAX_RUNTIME_BLOCKS);
    EXPECT_EQ(m_pool->getLargeBytes(), largeBefore + 9000);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
    EXPECT_EQ(reports()[0].id, 0xAF55ADDEu);
    EXPECT_EQ(reports()[0].line, 965);
    EXPECT_EQ(reports()[0].text, "No runtime block of size 9000 currently available and out of big block memory "
                                 "slots. Allocating unmanaged system memory.");

    m_pool->deallocateRuntimeBlock(unmanaged, 9000, HK_MEMORY_CLASS_ARRAY);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1].id, 0xAF55ADDFu);
    EXPECT_EQ(reports()[1].line, 993);
    EXPECT_EQ(reports()[1].text, "Deallocating unmanaged big block.");
    EXPECT_EQ(m_pool->getLargeBytes(), largeBefore);
}

TEST_F(PoolMemoryTest, FullSlotTableRefusesPreAllocatedAndProvidedBlocks) {
    fillRuntimeSlots();
    const hkUint32 largeBefore = m_pool->getLargeBytes();
    const hkPoolMemory::RuntimeBlock last = m_pool->getRuntimeBlock(hkPoolMemory::MAX_RUNTIME_BLOCKS - 1);
    char provided[16384];

    m_pool->preAllocateRuntimeBlock(50000, HK_MEMORY_CLASS_ARRAY);
    m_pool->provideRuntimeBlock(provided, sizeof(provided), HK_MEMORY_CLASS_ARRAY);

    EXPECT_EQ(m_pool->getNumRuntimeBlocks(), hkPoolMemory::MAX_RUNTIME_BLOCKS);
    EXPECT_EQ(m_pool->getLargeBytes(), largeBefore);
    EXPECT_EQ(m_pool->getRuntimeBlock(hkPoolMemory::MAX_RUNTIME_BLOCKS - 1).m_block, last.m_block);
    ASSERT_EQ(reports().size(), 2u);
    for (const auto& report : reports()) {
        EXPECT_EQ(report.kind, hkError::MESSAGE_WARNING);
        EXPECT_EQ(report.id, 0xAF55ADDEu);
    }
    // The provided buffer was never lent out.
    for (int i = 0; i < hkPoolMemory::MAX_RUNTIME_BLOCKS; ++i)
        EXPECT_NE(m_pool->getRuntimeBlock(i).m_block, provided);
}

TEST_F(PoolMemoryTest, FreeRuntimeBlocksKeepsTheCallersBlocks) {
    alignas(16) static char provided[20000];
    m_pool->allocateRuntimeBlock(10000, HK_MEMORY_CLASS_ARRAY);
    m_pool->provideRuntimeBlock(provided, sizeof(provided), HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->allocateRuntimeBlock(15000, HK_MEMORY_CLASS_ARRAY), provided);
    const hkUint32 largeBefore = m_pool->getLargeBytes();
    m_pool->freeRuntimeBlocks();
    EXPECT_EQ(m_pool->getNumRuntimeBlocks(), 0);
    EXPECT_EQ(m_pool->getLargeBytes(), largeBefore - 16320);
    EXPECT_EQ(std::count(RecordingSystemAllocator::frees.begin(), RecordingSystemAllocator::frees.end(),
                         static_cast<void*>(provided)),
              0);
}

TEST_F(PoolMemoryTest, GarbageCollectionMovesWhollyFreePagesAndOptimizeReturnsThem) {
    char stack[4096];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    void* kept = m_pool->allocateChunk(2048, HK_MEMORY_CLASS_ARRAY);
    void* split[8];
    m_pool->allocateChunkBatch(split, 8, 1024, HK_MEMORY_CLASS_ARRAY);
    // Sixteen 512-byte blocks carve the carving page to its very end.
    void* carved[16];
    m_pool->allocateChunkBatch(carved, 16, 512, HK_MEMORY_CLASS_ARRAY);
    void* partly = m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY);
    ASSERT_EQ(m_pool->getNumPages(), 4);
    m_pool->deallocateChunkBatch(split, 8, 1024, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunkBatch(carved, 16, 512, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(partly, 16, HK_MEMORY_CLASS_ARRAY);

    m_pool->garbageCollect();
    // The split page and the wholly carved page are free; the page of the live block and the partly carved
    // page, whose uncarved rest is on no list, stay with their free blocks.
    EXPECT_EQ(m_pool->getNumPages(), 2);
    EXPECT_EQ(m_pool->getNumFreePages(), 2);
    EXPECT_EQ(m_pool->getNumFreeBlocks(13), 0);
    EXPECT_EQ(m_pool->getNumFreeBlocks(11), 0);
    EXPECT_EQ(m_pool->getNumFreeBlocks(14), 3);
    EXPECT_EQ(m_pool->getNumFreeBlocks(1), 32);
    EXPECT_EQ(m_threadMemory->getStack().m_current, stack + ((16 - reinterpret_cast<hkUlong>(stack) % 16) % 16));

    RecordingSystemAllocator::frees.clear();
    m_pool->optimize();
    EXPECT_EQ(m_pool->getNumFreePages(), 0);
    EXPECT_EQ(RecordingSystemAllocator::frees.size(), 2u);

    void* again = m_pool->allocateChunk(512, HK_MEMORY_CLASS_ARRAY);
    EXPECT_NE(again, nullptr);
    m_pool->deallocateChunk(again, 512, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(kept, 2048, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(PoolMemoryTest, GarbageCollectionForgetsAWhollyFreeCarvingPage) {
    void* carved[16];
    m_pool->allocateChunkBatch(carved, 16, 512, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunkBatch(carved, 16, 512, HK_MEMORY_CLASS_ARRAY);
    m_pool->garbageCollect();
    EXPECT_EQ(m_pool->getCarveCursor(), nullptr);
    m_pool->releaseFreePages();
    // The next small request carves a fresh page instead of the page given back.
    RecordingSystemAllocator::mallocs.clear();
    void* block = m_pool->allocateChunk(16, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(block, static_cast<char*>(onlyPageTaken()) + 64);
    m_pool->deallocateChunk(block, 16, HK_MEMORY_CLASS_ARRAY);
}

// A page of a class whose block size does not divide it is left with a sliver when the next page takes over; the
// sliver must go on a list, or the page can never be counted wholly free and garbage collection keeps it for good.
TEST_F(PoolMemoryTest, APageCarvedToItsEndGoesBackOnceItsBlocksAreFree) {
    char stack[4096];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    constexpr int PAGES = 4;
    for (int blockSize : {48, 96, 160, 192, 320, 544}) {
        SCOPED_TRACE(blockSize);
        ASSERT_NE(hkPoolMemory::PAGE_SIZE % blockSize, 0);
        hkPoolMemory pool(16);
        RecordingSystemAllocator::mallocs.clear();
        RecordingSystemAllocator::frees.clear();
        // Blocks one at a time until a fourth page is carved: the first three are carved to their end.
        std::vector<void*> blocks;
        while (pool.getNumPages() < PAGES)
            blocks.push_back(pool.allocateChunk(blockSize, HK_MEMORY_CLASS_ARRAY));
        ASSERT_EQ(RecordingSystemAllocator::mallocs.size(), size_t(PAGES));
        for (const auto& call : RecordingSystemAllocator::mallocs)
            ASSERT_EQ(call.nbytes, PAGE_FROM_SYSTEM);
        char* firstPage = static_cast<char*>(RecordingSystemAllocator::mallocs[0].result);
        ASSERT_EQ(blocks.front(), firstPage + hkPoolMemory::PAGE_HEADER_SIZE);

        // One block held keeps its page; the other carved pages go back.
        for (size_t i = 1; i < blocks.size(); ++i)
            pool.deallocateChunk(blocks[i], blockSize, HK_MEMORY_CLASS_ARRAY);
        pool.garbageCollect();
        EXPECT_EQ(pool.getNumPages(), 2);
        EXPECT_EQ(pool.getNumFreePages(), PAGES - 2);
        pool.releaseFreePages();
        EXPECT_EQ(RecordingSystemAllocator::frees.size(), size_t(PAGES - 2));
        EXPECT_EQ(std::count(RecordingSystemAllocator::frees.begin(), RecordingSystemAllocator::frees.end(),
                             static_cast<void*>(firstPage)),
                  0);

        // Once it is free, only the page still being carved stays with the pool.
        pool.deallocateChunk(blocks.front(), blockSize, HK_MEMORY_CLASS_ARRAY);
        pool.garbageCollect();
        EXPECT_EQ(pool.getNumPages(), 1);
        pool.releaseFreePages();
        EXPECT_EQ(RecordingSystemAllocator::frees.size(), size_t(PAGES - 1));
        hkMemoryInfo info;
        pool.calcMemoryInfo(info);
        EXPECT_EQ(info.m_inUse, 0);
        EXPECT_EQ(info.m_allocatedFromSystem, PAGE_FROM_SYSTEM);
        EXPECT_EQ(int(RecordingSystemAllocator::mallocs.size() - RecordingSystemAllocator::frees.size()), 1);
    }
}

TEST_F(PoolMemoryTest, ReservedPagesServeBeforeTheSystem) {
    m_pool->reservePages(3 * PAGE_FROM_SYSTEM + 100);
    EXPECT_EQ(m_pool->getNumFreePages(), 3);
    RecordingSystemAllocator::mallocs.clear();
    void* block = m_pool->allocateChunk(4096, HK_MEMORY_CLASS_ARRAY);
    EXPECT_TRUE(RecordingSystemAllocator::mallocs.empty());
    EXPECT_EQ(m_pool->getNumFreePages(), 2);
    m_pool->deallocateChunk(block, 4096, HK_MEMORY_CLASS_ARRAY);
}

TEST_F(PoolMemoryTest, LimitsAnswerWhetherMemoryIsAvailable) {
    EXPECT_TRUE(m_pool->hasMemoryAvailable(1 << 30));
    void* block = m_pool->allocateChunk(20000, HK_MEMORY_CLASS_ARRAY);

    m_pool->setHardLimit(10000); // below the memory in use: ignored
    EXPECT_EQ(m_pool->getHardLimit(), 0u);
    m_pool->setHardLimit(100000);
    EXPECT_EQ(m_pool->getHardLimit(), 100000u);
    m_pool->setSoftLimit(200000); // above the hard limit: ignored
    EXPECT_EQ(m_pool->getSoftLimit(), 0u);

    EXPECT_TRUE(m_pool->hasMemoryAvailable(50000));
    EXPECT_FALSE(m_pool->hasMemoryAvailable(80000));
    m_pool->setSoftLimit(15000); // below the memory in use
    EXPECT_FALSE(m_pool->hasMemoryAvailable(1));
    m_pool->setSoftLimit(0);
    m_pool->setHardLimit(0);
    EXPECT_TRUE(m_pool->hasMemoryAvailable(80000));
    m_pool->deallocateChunk(block, 20000, HK_MEMORY_CLASS_ARRAY);
}

TEST_F(PoolMemoryTest, MemoryInfoAddsUpPagesBlocksAndLimits) {
    void* large = m_pool->allocateChunk(10000, HK_MEMORY_CLASS_ARRAY);
    void* block = m_pool->allocateChunk(100, HK_MEMORY_CLASS_ARRAY);
    hkMemoryInfo info;
    m_pool->calcMemoryInfo(info);
    EXPECT_EQ(info.m_allocatedFromSystem, PAGE_FROM_SYSTEM + 10240);
    EXPECT_EQ(info.m_inUse, 10000 + 128);
    EXPECT_EQ(info.m_freeInPages, 8192 - 128);
    EXPECT_EQ(info.m_hardLimitLessBlocksInUse, -1);
    EXPECT_EQ(info.m_hardLimitLessPagesAndLargeBytes, -1);
    m_pool->setHardLimit(50000);
    m_pool->calcMemoryInfo(info);
    EXPECT_EQ(info.m_hardLimitLessBlocksInUse, 50000 - 128);
    EXPECT_EQ(info.m_hardLimitLessPagesAndLargeBytes, 50000 - 8192 - 10000);
    m_pool->deallocateChunk(block, 100, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(large, 10000, HK_MEMORY_CLASS_ARRAY);
}

TEST_F(PoolMemoryTest, AllocatedSizeIsTheBlockSizeOrTheSystemEstimate) {
    const int cases[][2] = {{0, 16}, {17, 32}, {545, 1024}, {8192, 8192}, {8193, 8224}, {10000, 10016}};
    for (const auto& c : cases)
        EXPECT_EQ(m_pool->getAllocatedSize(c[0]), c[1]) << c[0];
}

TEST_F(PoolMemoryTest, NullFreesDoNothing) {
    m_pool->deallocateChunk(nullptr, 100, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(nullptr, 10000, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateRuntimeBlock(nullptr, 10000, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(6), 0);
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    EXPECT_TRUE(reports().empty());
}

class StringWriter : public hkStreamWriter {
public:
    bool isOk() const override { return true; }
    int write(const void* buffer, int nbytes) override {
        text.append(static_cast<const char*>(buffer), nbytes);
        return nbytes;
    }
    std::string text;
};

TEST_F(PoolMemoryTest, StatisticsTextSaysTheyAreDisabled) {
    auto* writer = new StringWriter();
    {
        hkOstream out(writer);
        m_pool->printStatistics(out);
    }
    EXPECT_EQ(writer->text, "Statistics are disabled, please enable them in hkbase/config/hkConfigMemoryStats.h\n");
    writer->removeReference();
}

TEST_F(PoolMemoryTest, InstalledManagerIsCountedAndReleased) {
    auto* pool = new hkPoolMemory(4);
    hkMemory::replaceInstance(pool);
    EXPECT_EQ(pool->getReferenceCount(), 2);
    EXPECT_EQ(m_pool->getReferenceCount(), 1);
    hkMemory::replaceInstance(m_pool);
    EXPECT_EQ(pool->getReferenceCount(), 1);
    RecordingSystemAllocator::frees.clear();
    pool->removeReference();
    EXPECT_EQ(RecordingSystemAllocator::frees, std::vector<void*>{pool});
}

// A listener may take memory itself while the pool looks for a page to carve: the page its request carved must not
// be left behind with most of it never carved (and so never wholly free), or every such event loses up to a page
// for good. Once everything is freed, only the page being carved may remain after a collection.
TEST_F(PoolMemoryTest, PageCarvedByAnAllocatingListenerIsNotLeftBehind) {
    struct AllocatingListener : hkOutOfMemoryListener {
        void tryToFreeMemory(hkMemory* memory, int) override {
            if (!taken)
                taken = memory->allocateChunk(16, HK_MEMORY_CLASS_ARRAY);
        }
        void allocationFailed(hkMemory*, int) override { ++failed; }
        void* taken = nullptr;
        int failed = 0;
    };
    char stack[4096];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    AllocatingListener listener;
    m_pool->setListener(&listener);
    RecordingSystemAllocator::failures = 1;
    void* block = m_pool->allocateChunk(32, HK_MEMORY_CLASS_ARRAY);
    m_pool->setListener(nullptr);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(listener.taken, nullptr);
    EXPECT_EQ(listener.failed, 0);
    m_pool->deallocateChunk(block, 32, HK_MEMORY_CLASS_ARRAY);
    m_pool->deallocateChunk(listener.taken, 16, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(poolBytesInUse(), 0);
    m_pool->garbageCollect();
    EXPECT_LE(m_pool->getNumPages(), 1);
}

struct MixedBlock {
    char* p;
    int size;
    unsigned char tag;
};

// Every size class, in random order, freed in random order with garbage collection at random points: no two live
// blocks may overlap or leave their page, the counts must add up at every step, and once all is free only the
// page still being carved may stay.
TEST_F(PoolMemoryTest, RandomMixOfClassesAddsUpAndGivesEveryPageBack) {
    char stack[8192];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    for (unsigned seed : {1u, 2u, 3u, 7u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        hkPoolMemory pool(16);
        RecordingSystemAllocator::mallocs.clear();
        RecordingSystemAllocator::frees.clear();
        std::vector<MixedBlock> live;
        int peakPages = 0;
        for (int round = 0; round < 4; ++round) {
            const int n = 200 + int(rng() % 600);
            for (int i = 0; i < n; ++i) {
                const int c = 1 + int(rng() % (hkMemorySizeClasses::NUM_CLASSES - 1));
                const int size = pool.getBlockSize(c) - int(rng() % 8) * (c > 1 ? 1 : 0);
                char* p = static_cast<char*>(pool.allocateChunk(size, HK_MEMORY_CLASS_ARRAY));
                ASSERT_NE(p, nullptr);
                const auto tag = static_cast<unsigned char>(rng());
                std::memset(p, tag, size);
                live.push_back({p, size, tag});
                if (rng() % 97 == 0)
                    pool.garbageCollect();
            }
            peakPages = std::max(peakPages, pool.getNumPages());
            std::shuffle(live.begin(), live.end(), rng);
            const size_t keep = round == 3 ? 0 : live.size() / 3;
            while (live.size() > keep) {
                const MixedBlock b = live.back();
                live.pop_back();
                for (int j = 0; j < b.size; ++j)
                    ASSERT_EQ(static_cast<unsigned char>(b.p[j]), b.tag) << "block overwritten";
                pool.deallocateChunk(b.p, b.size, HK_MEMORY_CLASS_ARRAY);
                if (rng() % 61 == 0)
                    pool.garbageCollect();
            }
            // MixedBlock blocks never overlap.
            std::vector<MixedBlock> sorted = live;
            std::sort(sorted.begin(), sorted.end(), [](const MixedBlock& a, const MixedBlock& b) { return a.p < b.p; });
            for (size_t k = 1; k < sorted.size(); ++k)
                ASSERT_LE(sorted[k - 1].p + sorted[k - 1].size, sorted[k].p);
            hkMemoryInfo info;
            pool.calcMemoryInfo(info);
            EXPECT_EQ(info.m_allocatedFromSystem, pool.getNumPages() * PAGE_FROM_SYSTEM);
            EXPECT_EQ(int(RecordingSystemAllocator::mallocs.size() - RecordingSystemAllocator::frees.size()),
                      pool.getNumPages() + pool.getNumFreePages());
        }
        pool.garbageCollect();
        EXPECT_LE(pool.getNumPages(), 1) << "of a peak of " << peakPages;
        pool.releaseFreePages();
        hkMemoryInfo info;
        pool.calcMemoryInfo(info);
        EXPECT_EQ(info.m_inUse, 0);
        EXPECT_EQ(info.m_allocatedFromSystem, pool.getNumPages() * PAGE_FROM_SYSTEM);
        EXPECT_EQ(int(RecordingSystemAllocator::mallocs.size() - RecordingSystemAllocator::frees.size()),
                  pool.getNumPages());
    }
}

} // namespace
