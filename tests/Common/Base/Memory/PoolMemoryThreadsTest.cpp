#include "Common/Base/Memory/Memory/Pool/hkFreeListLock.h"
#include "support/BaseTestContext.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Threads that share one pool: blocks that one thread frees serve another's requests, and the pool's statistics
// and garbage collection stay exact while threads allocate.
class PoolMemoryThreadsTest : public BaseTestContext {};

constexpr int POOL_THREADS_BLOCKS_PER_ROUND = 2000;
constexpr int POOL_THREADS_ROUNDS = 50;

// One thread only allocates and another only frees, in turns: the freed blocks must come back to the allocating
// thread instead of new pages being carved each round.
TEST_F(PoolMemoryThreadsTest, BlocksFreedByOneThreadServeAnotherThreadsRequests) {
    std::vector<void*> handedOver(POOL_THREADS_BLOCKS_PER_ROUND);
    std::barrier turn(2);
    int pagesAfterFirstRound = 0;
    std::thread producer([&] {
        ThreadMemoryScope scope(m_pool);
        for (int round = 0; round < POOL_THREADS_ROUNDS; ++round) {
            for (int i = 0; i < POOL_THREADS_BLOCKS_PER_ROUND; ++i) {
                handedOver[i] = scope.memory().allocateChunk(16 + 16 * (i % 8), HK_MEMORY_CLASS_ARRAY);
                std::memset(handedOver[i], 0x5A, 16);
            }
            if (round == 0)
                pagesAfterFirstRound = m_pool->getNumPages();
            turn.arrive_and_wait();
            turn.arrive_and_wait();
        }
    });
    std::thread consumer([&] {
        ThreadMemoryScope scope(m_pool);
        for (int round = 0; round < POOL_THREADS_ROUNDS; ++round) {
            turn.arrive_and_wait();
            for (int i = 0; i < POOL_THREADS_BLOCKS_PER_ROUND; ++i)
                scope.memory().deallocateChunk(handedOver[i], 16 + 16 * (i % 8), HK_MEMORY_CLASS_ARRAY);
            turn.arrive_and_wait();
        }
    });
    producer.join();
    consumer.join();

    // The freeing thread keeps up to 16 blocks of each of the six classes cached: less than a page more.
    EXPECT_GT(pagesAfterFirstRound, 0);
    EXPECT_LE(m_pool->getNumPages(), pagesAfterFirstRound + 1);
    EXPECT_EQ(poolBytesInUse(), 0);
}

bool poolThreadsBlockHolds(const unsigned char* p, int nbytes, unsigned char pattern) {
    for (int i = 0; i < nbytes; ++i) {
        if (p[i] != pattern)
            return false;
    }
    return true;
}

// Random allocations and frees of sizes in [minSize, maxSize] through the calling thread's own thread memory, each
// block filled with a pattern that is checked when it is freed; returns how many blocks were found overwritten.
int poolThreadsRandomWork(hkMemory* pool, unsigned seed, int minSize, int maxSize, int operations, size_t maxLive) {
    ThreadMemoryScope scope(pool);
    struct Live {
        unsigned char* p;
        int nbytes;
        unsigned char pattern;
    };
    std::vector<Live> live;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(minSize, maxSize);
    int corrupted = 0;
    for (int op = 0; op < operations; ++op) {
        if (live.empty() || (live.size() < maxLive && random() % 2 == 0)) {
            Live block{nullptr, size(random), static_cast<unsigned char>(random())};
            block.p = static_cast<unsigned char*>(scope.memory().allocateChunk(block.nbytes, HK_MEMORY_CLASS_ARRAY));
            std::memset(block.p, block.pattern, block.nbytes);
            live.push_back(block);
        } else {
            const size_t i = random() % live.size();
            corrupted += !poolThreadsBlockHolds(live[i].p, live[i].nbytes, live[i].pattern);
            scope.memory().deallocateChunk(live[i].p, live[i].nbytes, HK_MEMORY_CLASS_ARRAY);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (const Live& block : live) {
        corrupted += !poolThreadsBlockHolds(block.p, block.nbytes, block.pattern);
        scope.memory().deallocateChunk(block.p, block.nbytes, HK_MEMORY_CLASS_ARRAY);
    }
    return corrupted;
}

// Four workers doing poolThreadsRandomWork (seeds seed to seed + 3) beside a collector thread, with thread memory and
// a stack area of its own, that calls `collect` until they are done; returns how many blocks the workers found
// overwritten.
template <typename Collect>
int poolThreadsWorkBesideCollector(hkMemory* pool, unsigned seed, int minSize, int maxSize, int operations,
                                   size_t maxLive, Collect collect) {
    constexpr int NUM_WORKERS = 4;
    std::atomic<int> workersRunning{NUM_WORKERS};
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < NUM_WORKERS; ++t) {
        threads.emplace_back([&, t] {
            corrupted += poolThreadsRandomWork(pool, seed + t, minSize, maxSize, operations, maxLive);
            --workersRunning;
        });
    }
    std::thread collector([&] {
        ThreadMemoryScope scope(pool);
        alignas(16) static char stackArea[65536];
        scope.memory().setStackArea(stackArea, sizeof(stackArea));
        while (workersRunning > 0)
            collect();
    });
    for (std::thread& thread : threads)
        thread.join();
    collector.join();
    return corrupted.load();
}

// Four threads allocate and free blocks of every class while a fifth collects garbage and reads the statistics.
// A count seen below zero or above what was handed out, or a block overwritten after a page was taken back, is a
// fault.
TEST_F(PoolMemoryThreadsTest, StatisticsAndGarbageCollectionHoldWhileThreadsAllocate) {
    int negativeCounts = 0;
    int infoOutOfRange = 0;
    const int corrupted = poolThreadsWorkBesideCollector(m_pool, 77u, 1, 8192, 40000, 300, [&] {
        m_pool->garbageCollect();
        for (int c = 1; c < hkMemorySizeClasses::NUM_CLASSES; ++c)
            negativeCounts += m_pool->getNumBlocksInUse(c) < 0 || m_pool->getNumFreeBlocks(c) < 0;
        hkMemoryInfo info;
        m_pool->calcMemoryInfo(info);
        infoOutOfRange += info.m_inUse < 0 || info.m_freeInPages < 0;
    });

    EXPECT_EQ(corrupted, 0);
    EXPECT_EQ(negativeCounts, 0);
    EXPECT_EQ(infoOutOfRange, 0);
    for (int c = 1; c < hkMemorySizeClasses::NUM_CLASSES; ++c)
        EXPECT_EQ(m_pool->getNumBlocksInUse(c), 0) << "class " << c;
    EXPECT_EQ(poolBytesInUse(), 0);
    EXPECT_TRUE(reports().empty());
}

// Large blocks freed by one thread are kept for the next request of their class while a collector gives the kept
// ones back to the system: a block handed out twice at once, or freed to the system while handed out, shows as an
// overwritten pattern; afterwards every large block taken from the system has gone back.
TEST_F(PoolMemoryThreadsTest, KeptLargeBlocksAreHandedOutOnceWhileGarbageIsCollected) {
    const int corrupted =
        poolThreadsWorkBesideCollector(m_pool, 91u, 8193, 40000, 3000, 12, [&] { m_pool->garbageCollect(); });

    EXPECT_EQ(corrupted, 0);
    EXPECT_EQ(m_pool->getLargeBytes(), 0u);
    m_pool->garbageCollect();
    EXPECT_EQ(m_pool->getLargeBytesFromSystem(), 0u);
    std::vector<void*> taken;
    for (const RecordingSystemAllocator::Call& call : RecordingSystemAllocator::mallocs) {
        if (call.nbytes > hkMemorySizeClasses::MAX_BLOCK_SIZE + hkPoolMemory::PAGE_HEADER_SIZE)
            taken.push_back(call.result);
    }
    std::vector<void*> given = RecordingSystemAllocator::frees;
    std::sort(taken.begin(), taken.end());
    std::sort(given.begin(), given.end());
    EXPECT_TRUE(std::includes(given.begin(), given.end(), taken.begin(), taken.end()));
}

// More threads than processors, so that holders lose their processor while others wait and the waiters give theirs
// up between looks: a second holder at once, or a waiter that never gets the lock (the test then hangs), is a fault.
// ThreadSanitizer sees a lock that does not order the holders' writes as a race on the plain counter.
TEST(PoolFreeListLockTest, OneHolderAtATimeAndEveryWaiterGetsItsTurn) {
    const int numThreads = 2 * std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    constexpr int ROUNDS = 20000;
    hkFreeListLock lock;
    long counter = 0;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                std::lock_guard guard(lock);
                overlaps += holders.fetch_add(1, std::memory_order_relaxed) != 0;
                ++counter;
                // Longer holds now and then, so that waiters outlast their spinning.
                if (round % 64 == 0)
                    std::this_thread::yield();
                holders.fetch_sub(1, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, long(numThreads) * ROUNDS);
}

// Blocks handed from the thread that allocated them to another that frees them, by twice as many threads as there
// are processors, each thread moved between processors as it goes, beside a collector: whatever the cap of the
// thread memories, no block may be handed out twice or overwritten, and once every thread memory is gone the
// pool's counts are back to zero.
class PoolThreadsHandOverQueue {
public:
    struct Block {
        unsigned char* p;
        int nbytes;
        unsigned char pattern;
    };
    void put(Block b) {
        std::lock_guard lock(m_guard);
        m_blocks.push_back(b);
    }
    bool take(Block& b) {
        std::lock_guard lock(m_guard);
        if (m_blocks.empty())
            return false;
        b = m_blocks.front();
        m_blocks.pop_front();
        return true;
    }

private:
    std::mutex m_guard;
    std::deque<Block> m_blocks;
};

bool poolThreadsHandOverHolds(const PoolThreadsHandOverQueue::Block& b) {
    for (int i = 0; i < b.nbytes; ++i) {
        if (b.p[i] != b.pattern)
            return false;
    }
    return true;
}

void poolThreadsMoveToProcessor(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

TEST(ThreadMemoryHandOverTest, BlocksFreedOnOtherThreadsAcrossProcessorsBalanceForEveryCap) {
    const int numCpus = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    const int numThreads = 2 * numCpus;
    constexpr int OPERATIONS = 6000;
    for (int cap : {0, 1, 2, 3, 16, 1000, 0x7FFFFFFF}) {
        auto* pool = new hkPoolMemory(cap);
        std::vector<PoolThreadsHandOverQueue> queues(numThreads);
        std::atomic<int> corrupted{0};
        std::atomic<int> running{numThreads};
        std::atomic<int> operations{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t) {
            threads.emplace_back([&, t] {
                ThreadMemoryScope scope(pool);
                std::mt19937 random(1234u + t);
                for (int op = 0; op < OPERATIONS; ++op, ++operations) {
                    if (op % 97 == 0)
                        poolThreadsMoveToProcessor(static_cast<int>(random() % numCpus));
                    PoolThreadsHandOverQueue::Block b;
                    if (random() % 2 == 0 && queues[t].take(b)) {
                        corrupted += !poolThreadsHandOverHolds(b);
                        scope.memory().deallocateChunk(b.p, b.nbytes, HK_MEMORY_CLASS_ARRAY);
                        continue;
                    }
                    b.nbytes = 1 + static_cast<int>(random() % 2048);
                    b.pattern = static_cast<unsigned char>(random());
                    b.p = static_cast<unsigned char*>(scope.memory().allocateChunk(b.nbytes, HK_MEMORY_CLASS_ARRAY));
                    std::memset(b.p, b.pattern, b.nbytes);
                    queues[(t + 1 + random() % (numThreads - 1)) % numThreads].put(b);
                }
                --running;
                // Whatever is left for this thread is freed once every thread has stopped adding.
                while (running > 0)
                    std::this_thread::yield();
                PoolThreadsHandOverQueue::Block b;
                while (queues[t].take(b)) {
                    corrupted += !poolThreadsHandOverHolds(b);
                    scope.memory().deallocateChunk(b.p, b.nbytes, HK_MEMORY_CLASS_ARRAY);
                }
            });
        }
        std::thread collector([&] {
            ThreadMemoryScope scope(pool);
            alignas(16) static char stackArea[65536];
            scope.memory().setStackArea(stackArea, sizeof(stackArea));
            // One collection per few hundred operations of the others: collecting back to back keeps the pool's
            // lock (unfair) from them for minutes on a slow build.
            int collectedAt = 0;
            while (running > 0) {
                if (operations - collectedAt >= 256) {
                    collectedAt = operations;
                    pool->garbageCollect();
                } else {
                    std::this_thread::yield();
                }
            }
        });
        for (std::thread& thread : threads)
            thread.join();
        collector.join();

        EXPECT_EQ(corrupted.load(), 0) << "cap " << cap;
        for (int k = 1; k < hkMemorySizeClasses::NUM_CLASSES; ++k)
            EXPECT_EQ(pool->getNumBlocksInUse(k), 0) << "cap " << cap << " class " << k;
        hkMemoryInfo info;
        pool->calcMemoryInfo(info);
        EXPECT_EQ(info.m_inUse, 0) << "cap " << cap;
        pool->removeReference();
    }
}

// Threads in a ring, each pair sharing a processor and so a stripe: what one thread frees refills the next one's
// thread memory, so chains spilled on one thread are taken whole or broken up on another. Whatever the cap (even
// caps spill chains of exactly a refill, odd ones one block more), no block is handed out twice, and once all is
// freed the pool counts nothing in use and no block twice among its free ones.
TEST(ThreadMemoryHandOverTest, ChainsSpilledOnOneThreadRefillAnother) {
    constexpr int NUM_THREADS = 4;
    constexpr int ROUNDS = 200;
    constexpr int BLOCKS_PER_ROUND = 150;
    const int numCpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    for (int cap : {2, 4, 16, 17, 64, 128, 1000}) {
        auto* pool = new hkPoolMemory(cap);
        std::vector<PoolThreadsHandOverQueue> queues(NUM_THREADS);
        std::atomic<int> corrupted{0};
        std::barrier allAllocated(NUM_THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < NUM_THREADS; ++t) {
            threads.emplace_back([&, t] {
                poolThreadsMoveToProcessor((t / 2) % numCpus);
                ThreadMemoryScope scope(pool);
                for (int round = 0; round < ROUNDS; ++round) {
                    for (int i = 0; i < BLOCKS_PER_ROUND; ++i) {
                        PoolThreadsHandOverQueue::Block b;
                        b.nbytes = i % 3 == 0 ? 200 : 48;
                        b.pattern = static_cast<unsigned char>(t * 31 + round + i);
                        b.p =
                            static_cast<unsigned char*>(scope.memory().allocateChunk(b.nbytes, HK_MEMORY_CLASS_ARRAY));
                        std::memset(b.p, b.pattern, b.nbytes);
                        queues[(t + 1) % NUM_THREADS].put(b);
                    }
                    allAllocated.arrive_and_wait();
                    PoolThreadsHandOverQueue::Block b;
                    while (queues[t].take(b)) {
                        corrupted += !poolThreadsHandOverHolds(b);
                        scope.memory().deallocateChunk(b.p, b.nbytes, HK_MEMORY_CLASS_ARRAY);
                    }
                    allAllocated.arrive_and_wait();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        EXPECT_EQ(corrupted.load(), 0) << "cap " << cap;
        // At most a round's blocks of all threads are in use or cached at once, about 30 pages: a pool that lost
        // the blocks it was given back would carve anew every round.
        EXPECT_LE(pool->getNumPages(), 64) << "cap " << cap;
        for (int k : {3, 9}) {
            EXPECT_EQ(pool->getNumBlocksInUse(k), 0) << "cap " << cap << " class " << k;
            const int numFree = pool->getNumFreeBlocks(k);
            std::vector<void*> blocks(numFree);
            for (int taken = 0; taken < numFree; taken += 64)
                pool->allocateChunkBatch(blocks.data() + taken, std::min(64, numFree - taken), pool->getBlockSize(k),
                                         HK_MEMORY_CLASS_ARRAY);
            EXPECT_EQ(pool->getNumFreeBlocks(k), 0) << "cap " << cap << " class " << k;
            std::sort(blocks.begin(), blocks.end());
            EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end()) << "cap " << cap;
            EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0) << "cap " << cap;
        }
        pool->removeReference();
    }
}

// Threads that move between processors while they allocate and free: the blocks each thread holds must not come to
// share cache lines with the blocks of threads running beside it, or every write to them moves the line between
// processors. With stripes per processor a moved thread took the blocks its predecessor there had freed, whose line
// neighbours the predecessor still held, and after a hundred moves about 280 lines were shared against about 12
// after the first pass (what carving for threads that start at once leaves).
TEST(ThreadMemoryHandOverTest, ThreadsMovedBetweenProcessorsKeepTheirBlocksOffOneAnothersLines) {
    constexpr int NUM_THREADS = 4;
    constexpr int NUM_BLOCKS = 1024;
    constexpr int PASSES = 100;
    const int numCpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> sizes(NUM_BLOCKS);
    std::vector<int> freeOrder(NUM_BLOCKS);
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> size(16, 512);
    for (int& s : sizes)
        s = size(random);
    for (int i = 0; i < NUM_BLOCKS; ++i)
        freeOrder[i] = i;
    std::shuffle(freeOrder.begin(), freeOrder.end(), random);

    auto* pool = new hkPoolMemory(16);
    std::vector<std::vector<char*>> held(NUM_THREADS, std::vector<char*>(NUM_BLOCKS));
    std::vector<int> sharedLines(PASSES);
    // Lines holding blocks of more than one thread, while every thread holds all its blocks.
    const auto countSharedLines = [&](const hkThreadMemory& memory) {
        std::unordered_map<std::uintptr_t, unsigned> owners;
        for (int t = 0; t < NUM_THREADS; ++t) {
            for (int i = 0; i < NUM_BLOCKS; ++i) {
                const auto first = reinterpret_cast<std::uintptr_t>(held[t][i]);
                const int bytes = memory.getBlockSize(hkThreadMemory::getSizeClass(sizes[i]));
                for (std::uintptr_t line = first / 64; line <= (first + bytes - 1) / 64; ++line)
                    owners[line] |= 1u << t;
            }
        }
        int count = 0;
        for (const auto& [line, threads] : owners)
            count += std::popcount(threads) > 1;
        return count;
    };
    std::barrier allHeld(NUM_THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < NUM_THREADS; ++t) {
        threads.emplace_back([&, t] {
            ThreadMemoryScope scope(pool);
            for (int pass = 0; pass < PASSES; ++pass) {
                poolThreadsMoveToProcessor((t + pass) % numCpus);
                for (int i = 0; i < NUM_BLOCKS; ++i) {
                    held[t][i] = static_cast<char*>(scope.memory().allocateChunk(sizes[i], HK_MEMORY_CLASS_ARRAY));
                    held[t][i][0] = static_cast<char>(t);
                }
                allHeld.arrive_and_wait();
                if (t == 0)
                    sharedLines[pass] = countSharedLines(scope.memory());
                allHeld.arrive_and_wait();
                for (int i : freeOrder)
                    scope.memory().deallocateChunk(held[t][i], sizes[i], HK_MEMORY_CLASS_ARRAY);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A few lines more than after the first pass at most, where moving threads used to share twenty times as many.
    EXPECT_LE(sharedLines[PASSES - 1], sharedLines[0] + 16) << "after the first pass: " << sharedLines[0];
    pool->removeReference();
}

// Up to as many living threads as stripes never share one, however they start and however many came and went
// before: a block a thread frees goes to its own list and a thread takes from its own list first, so each thread
// gets back the one block it freed unless another thread's block lies on its list too. Seven threads beside the main
// thread, started a round at a time for many rounds (every round's threads end before the next starts).
TEST(ThreadMemoryHandOverTest, LivingThreadsNoMoreThanStripesNeverShareOne) {
    constexpr int NUM_THREADS = 7;
    constexpr int ROUNDS = 300;
    struct Case {
        const char* name;
        bool firstTripsAtOnce; // else each thread's first trip to the pool ends before the next thread's starts
    };
    for (const Case& c : {Case{"first trips one after another", false}, Case{"first trips at once", true}}) {
        SCOPED_TRACE(c.name);
        int roundsShared = 0;
        int firstRoundShared = -1;
        for (int round = 0; round < ROUNDS; ++round) {
            auto* pool = new hkPoolMemory(16);
            void* blocks[NUM_THREADS];
            for (void*& block : blocks)
                block = pool->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
            std::atomic<int> turn{0};
            std::atomic<int> othersBack{0};
            std::barrier start(NUM_THREADS);
            const auto waitTurn = [&](int t) {
                while (turn.load() != t)
                    std::this_thread::yield();
            };
            std::vector<std::thread> threads;
            for (int t = 0; t < NUM_THREADS; ++t) {
                threads.emplace_back([&, t] {
                    if (c.firstTripsAtOnce)
                        start.arrive_and_wait();
                    else
                        waitTurn(t);
                    // The first trip, of another class than the probe's.
                    pool->deallocateChunk(pool->allocateChunk(1024, HK_MEMORY_CLASS_ARRAY), 1024,
                                          HK_MEMORY_CLASS_ARRAY);
                    if (!c.firstTripsAtOnce)
                        ++turn;
                    start.arrive_and_wait();
                    pool->deallocateChunk(blocks[t], 64, HK_MEMORY_CLASS_ARRAY);
                    start.arrive_and_wait();
                    void* back = pool->allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
                    othersBack += back != blocks[t];
                    blocks[t] = back;
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            for (void* block : blocks)
                pool->deallocateChunk(block, 64, HK_MEMORY_CLASS_ARRAY);
            pool->removeReference();
            if (othersBack.load() > 0 && firstRoundShared < 0)
                firstRoundShared = round;
            roundsShared += othersBack.load() > 0;
        }
        EXPECT_EQ(roundsShared, 0) << "of " << ROUNDS << " rounds; the first: " << firstRoundShared;
    }
}

// A thread whose own list runs dry while another living thread's blocks lie idle on that thread's list: taking them
// made the two threads take each other's blocks from then on, every use of one a cache miss on the processor that
// wrote it last. While a page can be had the newcomer carves, keeping off the owner's blocks and their cache lines;
// the blocks of a thread that has ended are taken before any page; and with no page to be had the owner's idle
// blocks still serve the request.
TEST(ThreadMemoryHandOverTest, ADryListTakesAnotherLivingThreadsIdleBlocksOnlyWhenNoPageCanBeHad) {
    constexpr int NUM_BLOCKS = 256;
    constexpr int BLOCK_BYTES = 64;
    struct Case {
        const char* name;
        bool ownerEnded;        // the owner's thread has ended before the newcomer asks
        bool noPageFromSystem;  // the system allocator refuses every request while the newcomer asks
        bool takesOwnersBlocks; // else it keeps off the owner's lines
    };
    const Case cases[] = {{"owner living, pages to be had", false, false, false},
                          {"owner ended", true, false, true},
                          {"owner living, no page to be had", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* pool = new hkPoolMemory(16);
        std::vector<void*> ownersBlocks(NUM_BLOCKS);
        std::barrier idle(2);
        std::barrier newcomerDone(2);
        std::thread owner([&] {
            ThreadMemoryScope scope(pool);
            for (void*& block : ownersBlocks)
                block = scope.memory().allocateChunk(BLOCK_BYTES, HK_MEMORY_CLASS_ARRAY);
            for (void* block : ownersBlocks)
                scope.memory().deallocateChunk(block, BLOCK_BYTES, HK_MEMORY_CLASS_ARRAY);
            scope.memory().releaseCachedMemory();
            if (!c.ownerEnded) {
                idle.arrive_and_wait();
                newcomerDone.arrive_and_wait();
            }
        });
        if (c.ownerEnded)
            owner.join();
        else
            idle.arrive_and_wait();
        const int pagesBefore = pool->getNumPages();
        std::vector<void*> newcomersBlocks(NUM_BLOCKS);
        std::thread newcomer([&] {
            ThreadMemoryScope scope(pool);
            void* (*const systemMalloc)(int, int) = hkSystemMalloc;
            if (c.noPageFromSystem)
                hkSystemMalloc = [](int, int) -> void* { return nullptr; };
            for (void*& block : newcomersBlocks)
                block = scope.memory().allocateChunk(BLOCK_BYTES, HK_MEMORY_CLASS_ARRAY);
            hkSystemMalloc = systemMalloc;
            for (void* block : newcomersBlocks)
                scope.memory().deallocateChunk(block, BLOCK_BYTES, HK_MEMORY_CLASS_ARRAY);
        });
        newcomer.join();
        if (!c.ownerEnded) {
            newcomerDone.arrive_and_wait();
            owner.join();
        }
        const std::unordered_map<std::uintptr_t, int> ownersLines = [&] {
            std::unordered_map<std::uintptr_t, int> lines;
            for (void* block : ownersBlocks)
                ++lines[reinterpret_cast<std::uintptr_t>(block) / 64];
            return lines;
        }();
        int nullBlocks = 0;
        int onOwnersLines = 0;
        for (void* block : newcomersBlocks) {
            nullBlocks += block == nullptr;
            onOwnersLines += block && ownersLines.count(reinterpret_cast<std::uintptr_t>(block) / 64);
        }
        EXPECT_EQ(nullBlocks, 0);
        if (c.takesOwnersBlocks)
            EXPECT_EQ(pool->getNumPages(), pagesBefore);
        else
            EXPECT_EQ(onOwnersLines, 0);
        pool->removeReference();
    }
}

} // namespace

namespace {

// A system allocator that refuses every n-th request of a page (none with n = 0), from any thread; the thread
// memories themselves are always served.
struct PoolThreadsRefusingSystem {
    static inline std::atomic<int> every{0};
    static inline std::atomic<int> calls{0};
    static void* malloc(int nbytes, int alignment) {
        const int n = every.load(std::memory_order_relaxed);
        constexpr int PAGE_BYTES = hkPoolMemory::PAGE_HEADER_SIZE + hkPoolMemory::PAGE_SIZE;
        if (n > 0 && nbytes == PAGE_BYTES && calls.fetch_add(1, std::memory_order_relaxed) % n == n - 1)
            return nullptr;
        return hkDefaultSystemMalloc(nbytes, alignment);
    }
};

struct PoolThreadsCountingListener : hkOutOfMemoryListener {
    void tryToFreeMemory(hkMemory*, int) override { ++tries; }
    void allocationFailed(hkMemory*, int) override { ++failures; }
    std::atomic<int> tries{0};
    std::atomic<int> failures{0};
};

std::atomic<int> poolThreadsDebugBreaks{0};

// Rings of threads, each freeing the blocks its neighbour allocated, in generations: a generation ends while the
// next one holds its last blocks, over a system allocator that refuses some requests. No block may be handed to two
// holders at once or overwritten; a request goes unserved only after the listener heard of it, once; and when all
// is freed every class counts zero blocks in use and every page is wholly free.
TEST_F(PoolMemoryThreadsTest, RingsOfThreadsFreeingTheirNeighboursBlocksBalanceOverARefusingSystem) {
    constexpr int GENERATIONS = 3;
    constexpr int ROUNDS = 6;
    constexpr int BLOCKS_PER_ROUND = 150;
    constexpr int SIZES[] = {16, 48, 96, 200, 544, 1024, 4096, 8192};
    struct Case {
        int numThreads;
        int refuseEvery;
    };
    const Case cases[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {32, 0}, {2, 3}, {4, 2}, {8, 3}, {32, 2}};
    // Garbage collection's scratch comes from here, not from blocks that would hold pages.
    static char stack[1 << 16];
    m_threadMemory->setStackArea(stack, sizeof(stack));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numThreads << " threads, refusing every " << c.refuseEvery);
        PoolThreadsCountingListener listener;
        m_pool->setListener(&listener);
        poolThreadsDebugBreaks = 0;
        const hkDebugBreakHook previousHook = hkSetDebugBreakHook([] { ++poolThreadsDebugBreaks; });
        PoolThreadsRefusingSystem::calls = 0;
        PoolThreadsRefusingSystem::every = c.refuseEvery;
        hkSystemMalloc = PoolThreadsRefusingSystem::malloc;

        std::mutex liveGuard;
        std::unordered_map<void*, int> live;
        std::atomic<int> doublyHanded{0};
        std::atomic<int> overwritten{0};
        std::atomic<int> unserved{0};
        std::vector<PoolThreadsHandOverQueue> queues(c.numThreads);
        int pagesAfter[GENERATIONS] = {};
        const auto freeReceived = [&](hkThreadMemory& memory, int t) {
            PoolThreadsHandOverQueue::Block b;
            while (queues[t].take(b)) {
                const int edge = std::min(b.nbytes, 32);
                overwritten += !poolThreadsBlockHolds(b.p, edge, b.pattern) ||
                               !poolThreadsBlockHolds(b.p + b.nbytes - edge, edge, b.pattern);
                {
                    std::lock_guard lock(liveGuard);
                    live.erase(b.p);
                }
                memory.deallocateChunk(b.p, b.nbytes, HK_MEMORY_CLASS_ARRAY);
            }
        };
        for (int generation = 0; generation <= GENERATIONS; ++generation) {
            std::barrier turn(c.numThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < c.numThreads; ++t) {
                threads.emplace_back([&, t, generation] {
                    ThreadMemoryScope scope(m_pool);
                    // The last generation only frees what the one before it left.
                    const int rounds = generation == GENERATIONS ? 1 : ROUNDS;
                    for (int round = 0; round < rounds; ++round) {
                        freeReceived(scope.memory(), t);
                        turn.arrive_and_wait();
                        if (generation == GENERATIONS)
                            break;
                        for (int i = 0; i < BLOCKS_PER_ROUND; ++i) {
                            PoolThreadsHandOverQueue::Block b;
                            b.nbytes = SIZES[(i + t) % std::size(SIZES)];
                            b.pattern = static_cast<unsigned char>(t * 7 + round * 3 + i);
                            b.p = static_cast<unsigned char*>(
                                scope.memory().allocateChunk(b.nbytes, HK_MEMORY_CLASS_ARRAY));
                            if (!b.p) {
                                ++unserved;
                                continue;
                            }
                            {
                                std::lock_guard lock(liveGuard);
                                doublyHanded += !live.emplace(b.p, b.nbytes).second;
                            }
                            const int edge = std::min(b.nbytes, 32);
                            std::memset(b.p, b.pattern, edge);
                            std::memset(b.p + b.nbytes - edge, b.pattern, edge);
                            queues[(t + 1) % c.numThreads].put(b);
                        }
                        turn.arrive_and_wait();
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            if (generation < GENERATIONS)
                pagesAfter[generation] = m_pool->getNumPages();
        }
        std::printf("%d threads, refusing every %d: pages after each generation %d %d %d, unserved %d, listener %d/%d\n",
                    c.numThreads, c.refuseEvery, pagesAfter[0], pagesAfter[1], pagesAfter[2], unserved.load(),
                    listener.tries.load(), listener.failures.load());
        hkSystemMalloc = RecordingSystemAllocator::malloc;
        hkSetDebugBreakHook(previousHook);
        m_pool->setListener(nullptr);

        EXPECT_EQ(doublyHanded.load(), 0);
        EXPECT_EQ(overwritten.load(), 0);
        EXPECT_TRUE(live.empty());
        EXPECT_EQ(listener.failures.load(), unserved.load());
        EXPECT_EQ(poolThreadsDebugBreaks.load(), unserved.load());
        EXPECT_GE(listener.tries.load(), listener.failures.load());
        if (c.refuseEvery == 0) {
            EXPECT_EQ(listener.tries.load(), 0);
        }
        for (int sizeClass = 1; sizeClass < hkMemorySizeClasses::NUM_CLASSES; ++sizeClass)
            EXPECT_EQ(m_pool->getNumBlocksInUse(sizeClass), 0) << "class " << sizeClass;
        EXPECT_EQ(poolBytesInUse(), 0);
        // Only the carving page, not carved to its end, may stay.
        m_pool->garbageCollect();
        EXPECT_LE(m_pool->getNumPages(), 1) << "of " << pagesAfter[0] << ", " << pagesAfter[1] << ", " << pagesAfter[2];
        m_pool->releaseFreePages();
    }
}

} // namespace
