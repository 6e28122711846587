#include "support/BaseTestContext.h"

#include <cstring>
#include <random>
#include <thread>

namespace {

// Eight threads, each with its own thread memory over one pool, allocate and free blocks of 1 to 9000 bytes in a
// random mix of plain, headed and aligned blocks and scratch frames. Every live block carries its own byte pattern,
// checked when it is freed, so a block handed out twice or overlapping another shows up.
class MemoryStressTest : public BaseTestContext {};

constexpr int NUM_THREADS = 8;
constexpr int OPERATIONS_PER_THREAD = 1000000 / NUM_THREADS;
constexpr int MAX_LIVE_BLOCKS = 256;

enum class Kind { CHUNK, HEADER, ALIGNED };

struct LiveBlock {
    unsigned char* p;
    int nbytes;
    Kind kind;
    unsigned char pattern;
};

bool holdsPattern(const LiveBlock& block) {
    for (int i = 0; i < block.nbytes; ++i) {
        if (block.p[i] != block.pattern)
            return false;
    }
    return true;
}

void release(hkThreadMemory& memory, const LiveBlock& block) {
    switch (block.kind) {
    case Kind::CHUNK:
        memory.deallocateChunk(block.p, block.nbytes, HK_MEMORY_CLASS_ARRAY);
        break;
    case Kind::HEADER:
        memory.deallocateWithHeader(block.p);
        break;
    case Kind::ALIGNED:
        memory.alignedDeallocate(block.p);
        break;
    }
}

// Returns the number of corrupted blocks found.
int runWorker(hkPoolMemory* pool, unsigned seed) {
    ThreadMemoryScope scope(pool);
    hkThreadMemory* memory = &scope.memory();
    alignas(16) static thread_local char stackArea[16384];
    memory->setStackArea(stackArea, sizeof(stackArea));

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, 9000);
    std::vector<LiveBlock> live;
    int corrupted = 0;
    for (int op = 0; op < OPERATIONS_PER_THREAD; ++op) {
        const bool allocate = live.empty() || (live.size() < MAX_LIVE_BLOCKS && random() % 2 == 0);
        if (allocate) {
            LiveBlock block{nullptr, size(random), Kind(random() % 3), static_cast<unsigned char>(random())};
            if (block.kind == Kind::CHUNK)
                block.p = static_cast<unsigned char*>(memory->allocateChunk(block.nbytes, HK_MEMORY_CLASS_ARRAY));
            else if (block.kind == Kind::HEADER)
                block.p = static_cast<unsigned char*>(memory->allocateWithHeader(block.nbytes, HK_MEMORY_CLASS_BASE));
            else
                block.p = static_cast<unsigned char*>(memory->alignedAllocate(64, block.nbytes, HK_MEMORY_CLASS_BASE));
            std::memset(block.p, block.pattern, block.nbytes);
            live.push_back(block);
        } else {
            const size_t i = random() % live.size();
            corrupted += !holdsPattern(live[i]);
            release(*memory, live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        // Now and then a scratch frame, overflowing the stack area when large.
        if (op % 64 == 0) {
            const int nbytes = size(random) * 2;
            auto* scratch = static_cast<unsigned char*>(memory->allocateStack(nbytes));
            std::memset(scratch, 0xC3, nbytes);
            memory->deallocateStack(scratch);
        }
    }
    for (const LiveBlock& block : live) {
        corrupted += !holdsPattern(block);
        release(*memory, block);
    }
    return corrupted;
}

TEST_F(MemoryStressTest, EightThreadsOverOnePoolKeepEveryBlockIntactAndBalance) {
    std::vector<std::thread> threads;
    int corrupted[NUM_THREADS] = {};
    for (int t = 0; t < NUM_THREADS; ++t)
        threads.emplace_back([this, t, &corrupted] { corrupted[t] = runWorker(m_pool, 1234u + t); });
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < NUM_THREADS; ++t)
        EXPECT_EQ(corrupted[t], 0) << "thread " << t;
    for (int c = 1; c < hkMemorySizeClasses::NUM_CLASSES; ++c)
        EXPECT_EQ(m_pool->getNumBlocksInUse(c), 0) << "class " << c;
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    EXPECT_EQ(poolBytesInUse(), 0);
    EXPECT_TRUE(reports().empty());
}

} // namespace
