#include "support/BaseTestContext.h"

#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using ThreadMemoryTest = BaseTestContext;

TEST_F(ThreadMemoryTest, SizeClassesMatchThePoolsAndTheirBounds) {
    const int cases[][2] = {{0, 1}, {16, 1}, {17, 2}, {544, 12}, {545, 13}, {1024, 13}, {1025, 14}, {8192, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(m_threadMemory->getSizeClass(c[0]), c[1]) << c[0];
    for (int n = 1; n <= hkThreadMemory::MAX_BLOCK_SIZE; ++n) {
        const int c = m_threadMemory->getSizeClass(n);
        ASSERT_EQ(c, m_pool->getSizeClass(n)) << n;
        ASSERT_GE(m_threadMemory->getBlockSize(c), n) << n;
        ASSERT_LT(m_threadMemory->getBlockSize(c - 1), n) << n;
    }
}

// With the cap of 16 a refill takes 8 blocks (one returned, 7 cached) in one trip to the pool, and a spill gives
// 8 back in one trip.
TEST_F(ThreadMemoryTest, RefillAndSpillLeaveHalfTheCap) {
    void* first = m_threadMemory->allocateChunk(100, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 7);
    EXPECT_EQ(m_pool->getNumBlocksInUse(6), 8);

    void* blocks[17];
    for (void*& block : blocks)
        block = m_threadMemory->allocateChunk(128, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 6);
    m_threadMemory->releaseCachedMemory();
    for (int i = 0; i < 16; ++i)
        m_threadMemory->deallocateChunk(blocks[i], 128, HK_MEMORY_CLASS_ARRAY);
    ASSERT_EQ(m_threadMemory->getNumCachedBlocks(6), 16);
    const int inPoolBefore = m_pool->getNumBlocksInUse(6);
    m_threadMemory->deallocateChunk(blocks[16], 128, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 9);
    EXPECT_EQ(m_pool->getNumBlocksInUse(6), inPoolBefore - 8);

    m_threadMemory->deallocateChunk(first, 100, HK_MEMORY_CLASS_ARRAY);
    m_threadMemory->releaseCachedMemory();
    for (int c = 0; c < hkMemorySizeClasses::NUM_CLASSES; ++c)
        EXPECT_EQ(m_threadMemory->getNumCachedBlocks(c), 0);
    EXPECT_EQ(poolBytesInUse(), 0);
}

// Whatever the cap, a list never holds more than the cap, a refill takes at least four blocks (or the cap) and at
// most 64, and a full list spills down to half the cap; the pool's count is exact throughout.
TEST(ThreadMemoryCapTest, RefillAndSpillFollowTheCap) {
    struct Case {
        int cap;
        int cachedAfterRefill;
        int cachedAfterSpill;
    };
    const Case cases[] = {{1, 0, 1}, {2, 1, 2}, {3, 2, 2}, {16, 7, 9}, {200, 63, 101}, {1000, 63, 501}};
    for (const Case& c : cases) {
        auto* pool = new hkPoolMemory(c.cap);
        auto* memory = new hkThreadMemory(pool);
        std::vector<void*> blocks(c.cap + 1);
        blocks[0] = memory->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(memory->getNumCachedBlocks(4), c.cachedAfterRefill) << "cap " << c.cap;
        EXPECT_EQ(pool->getNumBlocksInUse(4), c.cachedAfterRefill + 1) << "cap " << c.cap;
        for (size_t i = 1; i < blocks.size(); ++i)
            blocks[i] = memory->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
        memory->releaseCachedMemory();
        for (void* block : blocks)
            memory->deallocateChunk(block, 64, HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(memory->getNumCachedBlocks(4), c.cachedAfterSpill) << "cap " << c.cap;
        EXPECT_EQ(pool->getNumBlocksInUse(4), c.cachedAfterSpill) << "cap " << c.cap;
        memory->removeReference();
        EXPECT_EQ(pool->getNumBlocksInUse(4), 0) << "cap " << c.cap;
        pool->removeReference();
    }
}

// Frees and allocations mixed at random around the cap, so that the list crosses the half that a spill leaves
// from above and below, after refills of every length: a spill that cut the wrong blocks off would hand a block out
// twice while it is still cached, or lose blocks from the pool's count.
TEST(ThreadMemoryCapTest, SpillsCutOffExactlyTheBlocksAboveHalfTheCap) {
    for (int cap : {1, 2, 3, 4, 5, 6, 16, 17}) {
        auto* pool = new hkPoolMemory(cap);
        auto* memory = new hkThreadMemory(pool);
        std::mt19937 random(static_cast<unsigned>(cap));
        std::vector<void*> live;
        std::set<void*> liveSet;
        for (int step = 0; step < 4000; ++step) {
            // Runs of frees and of allocations, long enough to fill and empty the list.
            const bool allocate = live.empty() || (step / 7 + random() % 3) % 2 == 0;
            if (allocate) {
                void* block = memory->allocateChunk(48, HK_MEMORY_CLASS_ARRAY);
                ASSERT_TRUE(liveSet.insert(block).second) << "cap " << cap << " step " << step;
                live.push_back(block);
            } else {
                const size_t i = random() % live.size();
                liveSet.erase(live[i]);
                memory->deallocateChunk(live[i], 48, HK_MEMORY_CLASS_ARRAY);
                live[i] = live.back();
                live.pop_back();
            }
            ASSERT_LE(memory->getNumCachedBlocks(3), cap) << "cap " << cap << " step " << step;
            ASSERT_EQ(pool->getNumBlocksInUse(3), int(live.size()) + memory->getNumCachedBlocks(3))
                << "cap " << cap << " step " << step;
        }
        for (void* block : live)
            memory->deallocateChunk(block, 48, HK_MEMORY_CLASS_ARRAY);
        memory->removeReference();
        EXPECT_EQ(pool->getNumBlocksInUse(3), 0) << "cap " << cap;
        pool->removeReference();
    }
}

// A manager derived from the pool may count or change the chain trips of the thread memories over it: none of
// them may go past it straight to the pool's lists, though the pool's own chains are the thread memory's refills.
class ChainCountingPool : public hkPoolMemory {
public:
    ChainCountingPool() : hkPoolMemory(16) {}
    int allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        ++m_refills;
        return hkPoolMemory::allocateChunkChain(head, nblocks, nbytes, memoryClass);
    }
    void deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        ++m_spills;
        hkPoolMemory::deallocateChunkChain(head, nblocks, nbytes, memoryClass);
    }
    int m_refills = 0;
    int m_spills = 0;
};

TEST(ThreadMemoryCapTest, EveryChainTripReachesAManagerDerivedFromThePool) {
    auto* pool = new ChainCountingPool;
    auto* memory = new hkThreadMemory(pool);
    // Two rounds, so that the second refills from whole chains the first spilled back to the pool.
    for (int round = 0; round < 2; ++round) {
        void* blocks[40];
        for (void*& block : blocks)
            block = memory->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
        for (void* block : blocks)
            memory->deallocateChunk(block, 64, HK_MEMORY_CLASS_ARRAY);
    }
    // 40 blocks take 5 refills of 8 from an empty list; freeing them fills the list to 16 and spills 8 at the
    // 17th, 25th and 33rd free, leaving 16 cached, so the second round refills 3 times and spills 3 times.
    EXPECT_EQ(pool->m_refills, 8);
    EXPECT_EQ(pool->m_spills, 6);
    memory->removeReference();
    EXPECT_EQ(pool->getNumBlocksInUse(4), 0);
    pool->removeReference();
}

// Threads' thread memories are often made one after another on one thread: each must start a cache line and fill
// whole lines, or the free lists of one thread share a line with another's.
TEST_F(ThreadMemoryTest, ThreadMemoriesShareNoCacheLine) {
    auto* second = new hkThreadMemory(m_pool);
    for (const hkThreadMemory* memory : {m_threadMemory, second})
        EXPECT_EQ(reinterpret_cast<hkUlong>(memory) % 64, 0u);
    EXPECT_EQ(sizeof(hkThreadMemory) % 64, 0u);
    second->removeReference();
}

class UncachedThreadMemoryTest : public BaseTestContext {
protected:
    UncachedThreadMemoryTest() : BaseTestContext(0) {}
};

TEST_F(UncachedThreadMemoryTest, EveryBlockGoesToTheMainManager) {
    void* a = m_threadMemory->allocateChunk(200, HK_MEMORY_CLASS_ARRAY);
    void* b = m_threadMemory->allocateChunk(200, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(9), 0);
    EXPECT_EQ(m_pool->getNumBlocksInUse(9), 2);
    m_threadMemory->deallocateChunk(a, 200, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getNumBlocksInUse(9), 1);
    m_threadMemory->deallocateChunk(b, 200, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(ThreadMemoryTest, LargeBlocksPassStraightToTheMainManager) {
    void* block = m_threadMemory->allocateChunk(8193, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getLargeBytes(), 8193u);
    m_threadMemory->deallocateChunk(block, 8193, HK_MEMORY_CLASS_ARRAY);
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
}

TEST_F(ThreadMemoryTest, BlockWithHeaderRemembersSizeAndClass) {
    auto* p = static_cast<hkUint32*>(m_threadMemory->allocateWithHeader(100, HK_MEMORY_CLASS_SHAPE));
    EXPECT_EQ(p[-4], hkThreadMemory::HEADER_MAGIC);
    EXPECT_EQ(p[-3], 100u);
    EXPECT_EQ(p[-2], static_cast<hkUint32>(HK_MEMORY_CLASS_SHAPE));
    EXPECT_EQ(m_pool->getNumBlocksInUse(6), 8); // 116 bytes: class 6, refilled with 8
    m_threadMemory->deallocateWithHeader(p);
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(ThreadMemoryTest, AlignedBlocksAreAlignedAndFreedWhole) {
    for (int alignment : {16, 32, 64, 128, 4096}) {
        void* p = m_threadMemory->alignedAllocate(alignment, 200, HK_MEMORY_CLASS_ARRAY);
        EXPECT_EQ(reinterpret_cast<hkUlong>(p) % alignment, 0u) << alignment;
        const hkUint32* header = static_cast<hkUint32*>(p) - 4;
        EXPECT_EQ(header[0], hkThreadMemory::HEADER_MAGIC);
        EXPECT_EQ(header[1], static_cast<hkUint32>(200 + alignment));
        EXPECT_GE(header[3], 16u);
        std::memset(p, 0x5A, 200);
        m_threadMemory->alignedDeallocate(p);
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(ThreadMemoryTest, NullFreesDoNothing) {
    m_threadMemory->deallocateChunk(nullptr, 100, HK_MEMORY_CLASS_ARRAY);
    m_threadMemory->deallocateWithHeader(nullptr);
    m_threadMemory->alignedDeallocate(nullptr);
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(6), 0);
}

class StackAreaTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_threadMemory->setStackArea(m_buffer + 8, STACK_BYTES);
    }
    static constexpr int STACK_BYTES = 1024;
    alignas(16) char m_buffer[STACK_BYTES + 16];
};

TEST_F(StackAreaTest, StartIsAlignedUpAndFramesTakeTheNextMultipleOf16Above) {
    const hkThreadMemory::Stack& stack = m_threadMemory->getStack();
    EXPECT_EQ(stack.m_current, m_buffer + 16);
    EXPECT_EQ(stack.m_end, m_buffer + 8 + STACK_BYTES);
    const int cases[][2] = {{0, 16}, {20, 32}, {32, 48}, {47, 48}};
    for (const auto& c : cases) {
        char* before = stack.m_current;
        void* p = m_threadMemory->allocateStack(c[0]);
        EXPECT_EQ(p, before);
        EXPECT_EQ(stack.m_current - before, c[1]) << c[0];
        m_threadMemory->deallocateStack(p);
        EXPECT_EQ(stack.m_current, before);
    }
}

TEST_F(StackAreaTest, OverflowOpensHeapFramesAndClosingThemRestoresTheState) {
    const hkThreadMemory::Stack& stack = m_threadMemory->getStack();
    void* inArea = m_threadMemory->allocateStack(900);
    const hkThreadMemory::Stack beforeFirst = stack;

    struct Case {
        int request;
        int frameSize;
    };
    // Frames hold the request plus 1024 bytes, at least 4096; a frame that runs out chains another.
    const Case cases[] = {{500, 4096}, {3600, 4640}, {4000, 5040}};
    std::vector<hkThreadMemory::Stack> states;
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        states.push_back(stack);
        void* p = m_threadMemory->allocateStack(c.request);
        blocks.push_back(p);
        EXPECT_EQ(stack.m_frameStart, p);
        EXPECT_EQ(stack.m_end - stack.m_frameStart, c.frameSize) << c.request;
        EXPECT_EQ(stack.m_frameHeader, static_cast<char*>(p) - sizeof(hkThreadMemory::HeapFrameHeader));
    }
    // A request that fits the open frame is taken from it.
    void* inFrame = m_threadMemory->allocateStack(64);
    EXPECT_EQ(inFrame, static_cast<char*>(blocks.back()) + 4016);
    m_threadMemory->deallocateStack(inFrame);

    for (int i = 2; i >= 0; --i) {
        m_threadMemory->deallocateStack(blocks[i]);
        EXPECT_EQ(stack.m_current, states[i].m_current);
        EXPECT_EQ(stack.m_frameHeader, states[i].m_frameHeader);
        EXPECT_EQ(stack.m_frameStart, states[i].m_frameStart);
        EXPECT_EQ(stack.m_end, states[i].m_end);
    }
    EXPECT_EQ(stack.m_frameStart, beforeFirst.m_frameStart);
    m_threadMemory->deallocateStack(inArea);
    EXPECT_EQ(stack.m_current, m_buffer + 16);
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
    EXPECT_TRUE(reports().empty());
}

// A refused request returns null and takes nothing; freeing that null, as a caller's common exit path does, must
// leave the stack as it was, whether the open block lies in the area or in a heap frame.
TEST_F(StackAreaTest, FreeingARefusedBlockLeavesTheStackAsItWas) {
    const hkThreadMemory::Stack& stack = m_threadMemory->getStack();
    for (const int request : {100, 2000}) {
        SCOPED_TRACE(request);
        void* open = m_threadMemory->allocateStack(request);
        ASSERT_NE(open, nullptr);
        const hkThreadMemory::Stack before = stack;
        m_threadMemory->deallocateStack(nullptr);
        EXPECT_EQ(stack.m_current, before.m_current);
        EXPECT_EQ(stack.m_end, before.m_end);
        EXPECT_EQ(stack.m_frameStart, before.m_frameStart);
        EXPECT_EQ(stack.m_frameHeader, before.m_frameHeader);
        void* next = m_threadMemory->allocateStack(16);
        EXPECT_EQ(next, before.m_current);
        std::memset(next, 0x5A, 16);
        m_threadMemory->deallocateStack(next);
        m_threadMemory->deallocateStack(open);
    }
    EXPECT_EQ(stack.m_current, m_buffer + 16);
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(ThreadMemoryTest, MissingStackAreaReportsAnErrorAndFallsBackToHeapFrames) {
    void* p = m_threadMemory->allocateStack(100);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].id, 0x2BEBBA62u);
    EXPECT_EQ(reports()[0].line, 303);
    EXPECT_EQ(reports()[0].text,
              "The system needs to use a local stack for simulation.\nYou need to call hkThreadMemory::setStackArea() "
              "to set up a buffer for this stack. Failure to do this results in lots of heap allocations which can "
              "lead to large slowdowns.");
    EXPECT_EQ(s_debugBreaks, 1);
    m_threadMemory->deallocateStack(p);
    EXPECT_EQ(m_threadMemory->getStack().m_current, nullptr);
}

TEST_F(ThreadMemoryTest, InstalledThreadMemoryIsPerThreadAndCounted) {
    EXPECT_EQ(m_threadMemory->getReferenceCount(), 2);
    EXPECT_EQ(hkThreadMemory::getInstancePtr(), m_threadMemory);
    hkThreadMemory* seenByOtherThread = m_threadMemory;
    std::thread([&] { seenByOtherThread = hkThreadMemory::getInstancePtr(); }).join();
    EXPECT_EQ(seenByOtherThread, nullptr);
}

// A refill asks for more blocks than the request needs: when the pool holds a page for the request but the system
// has no more, the request is served and nothing may be reported as failed (no out-of-memory listener told that an
// allocation failed, no debug break).
TEST_F(ThreadMemoryTest, RefillBeyondTheRequestReportsNoFailureWhenTheRequestIsServed) {
    struct CountingFailures : hkOutOfMemoryListener {
        void tryToFreeMemory(hkMemory*, int) override {}
        void allocationFailed(hkMemory*, int) override { ++failed; }
        int failed = 0;
    };
    for (int nbytes : {2048, 4096}) {
        m_pool->reservePages(hkPoolMemory::PAGE_HEADER_SIZE + hkPoolMemory::PAGE_SIZE);
        CountingFailures listener;
        m_pool->setListener(&listener);
        s_debugBreaks = 0;
        RecordingSystemAllocator::failures = 2; // the page after the reserved one, and its retry
        void* block = m_threadMemory->allocateChunk(nbytes, HK_MEMORY_CLASS_ARRAY);
        m_pool->setListener(nullptr);
        RecordingSystemAllocator::failures = 0;
        EXPECT_NE(block, nullptr) << nbytes;
        EXPECT_EQ(listener.failed, 0) << nbytes;
        EXPECT_EQ(s_debugBreaks, 0) << nbytes;
        m_threadMemory->deallocateChunk(block, nbytes, HK_MEMORY_CLASS_ARRAY);
        m_threadMemory->releaseCachedMemory();
        m_pool->optimize(); // each case starts with no page kept
    }
}

} // namespace
