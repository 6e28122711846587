/*
 * Drives a hkThreadMemory with random allocations and frees and compares its cached list, step by
 * step, with a deque of block addresses kept in the order the list hands them out. The pool
 * underneath records the chains that pass between the two: a refill gives the model its new
 * contents, and a spill is compared with the blocks the model expects to lose. The run is repeated
 * for caps 1 to 33 and for requests of 0 and 8192 bytes.
 */
#include "support/BaseTestContext.h"

#include <deque>
#include <random>
#include <vector>

namespace {

// A pool that records every chain a thread memory takes or gives back, in list order, and checks that a chain given
// back ends exactly after the count it is given with.
class ChainRecordingPool : public hkPoolMemory {
public:
    using hkPoolMemory::hkPoolMemory;
    int allocateChunkChain(void** head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        const int n = hkPoolMemory::allocateChunkChain(head, nblocks, nbytes, memoryClass);
        // The walk follows the base call because that call fills *head. The length is compared
        // with the returned count, which may differ from nblocks.
        m_taken.clear();
        for (void* b = *head; b; b = *static_cast<void**>(b))
            m_taken.push_back(b);
        m_takenCountMatches = static_cast<int>(m_taken.size()) == n;
        return n;
    }
    void deallocateChunkChain(void* head, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        // The links lie in the blocks themselves, so the chain is read before the base class takes
        // it. The walk stops at nblocks + 1 entries, so an overlong or circular chain fails the
        // count instead of looping on.
        m_given.clear();
        for (void* b = head; b && m_given.size() <= size_t(nblocks); b = *static_cast<void**>(b))
            m_given.push_back(b);
        m_givenCountMatches = static_cast<int>(m_given.size()) == nblocks;
        hkPoolMemory::deallocateChunkChain(head, nblocks, nbytes, memoryClass);
    }
    std::vector<void*> m_taken, m_given;
    bool m_takenCountMatches = true, m_givenCountMatches = true;
};

// The cached list against a model of it: every allocation must be the model's front, every spill must give back
// exactly the blocks above half the cap, in order, whatever path the list took there.
TEST(ThreadMemoryModelTest, ListMatchesAModelThroughEveryPath) {
    for (int nbytes : {0, 8192}) {
        for (int cap = 1; cap <= 33; ++cap) {
            auto* pool = new ChainRecordingPool(cap);
            auto* memory = new hkThreadMemory(pool);
            std::deque<void*> model;
            std::vector<void*> live;
            std::mt19937 random(static_cast<unsigned>(cap * 31 + nbytes));
            // Rounds down: cap 1 keeps 0 blocks at a spill, cap 33 keeps 16 and gives back 17.
            const size_t half = static_cast<size_t>(cap / 2);
            for (int step = 0; step < 3000; ++step) {
                const unsigned r = random() % 100;
                if (r < 2) {
                    memory->releaseCachedMemory();
                    model.clear();
                } else if (live.empty() || (step / 11 + r) % 2 == 0) {
                    void* block = memory->allocateChunk(nbytes, HK_MEMORY_CLASS_ARRAY);
                    // An empty list means a refill: its first block is returned and the rest are
                    // cached in chain order.
                    if (model.empty()) {
                        ASSERT_TRUE(pool->m_takenCountMatches);
                        ASSERT_FALSE(pool->m_taken.empty());
                        ASSERT_EQ(block, pool->m_taken[0]) << cap << " " << step;
                        model.assign(pool->m_taken.begin() + 1, pool->m_taken.end());
                    } else {
                        ASSERT_EQ(block, model.front()) << cap << " " << step;
                        model.pop_front();
                    }
                    live.push_back(block);
                } else {
                    const size_t i = random() % live.size();
                    void* block = live[i];
                    live[i] = live.back();
                    live.pop_back();
                    // Cleared so that an empty record after the free proves that no spill took
                    // place.
                    pool->m_given.clear();
                    memory->deallocateChunk(block, nbytes, HK_MEMORY_CLASS_ARRAY);
                    // The spill comes before the freed block is cached. With cap 5, a full list
                    // gives back its front 3, keeps the last 2 and then holds 3.
                    if (model.size() >= static_cast<size_t>(cap)) {
                        ASSERT_TRUE(pool->m_givenCountMatches) << cap << " " << step;
                        const std::vector<void*> expected(model.begin(), model.end() - half);
                        ASSERT_EQ(pool->m_given, expected) << cap << " " << step;
                        model.erase(model.begin(), model.end() - half);
                    } else {
                        ASSERT_TRUE(pool->m_given.empty()) << cap << " " << step;
                    }
                    model.push_front(block);
                }
                ASSERT_EQ(memory->getNumCachedBlocks(hkThreadMemory::getSizeClass(nbytes)), int(model.size()));
            }
            for (void* block : live)
                memory->deallocateChunk(block, nbytes, HK_MEMORY_CLASS_ARRAY);
            memory->removeReference();
            EXPECT_EQ(pool->getNumBlocksInUse(hkThreadMemory::getSizeClass(nbytes)), 0) << cap;
            pool->removeReference();
        }
    }
}

} // namespace
