// Once multithreaded, updates from several threads enter the broad phase's critical section one at a time.
#include "support/BroadPhaseTestUtil.h"

#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"

#include <map>
#include <thread>

namespace {

// Checks that switching on multithreading gives the sweep a critical section, and that updates
// from two threads under its lock leave correct pairs. Each thread moves its own half of the
// handles and collects its own added and removed lists. After both have joined, the lists are
// summed per pair and compared with a brute-force search.
class BroadPhaseLockTest : public BaseTestContext {};

TEST_F(BroadPhaseLockTest, SectionIsMadeOnceAndChecksTurnOn) {
    auto sweep = makeTestSweep(0);
    EXPECT_EQ(sweep->getCriticalSection(), nullptr);
    EXPECT_FALSE(sweep->multiThreadCheck.isCheckingEnabled());
    sweep->enableMultiThreading(10000);
    hkCriticalSection* section = sweep->getCriticalSection();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->getSpinCount(), 10000);
    EXPECT_TRUE(sweep->multiThreadCheck.isCheckingEnabled());
    // A second call keeps the section already made, so a pointer obtained earlier stays valid.
    sweep->enableMultiThreading(5);
    EXPECT_EQ(sweep->getCriticalSection(), section);
}

TEST_F(BroadPhaseLockTest, TwoThreadsUpdatingUnderTheLockKeepTheSweepWhole) {
    auto sweep = makeTestSweep(0);
    sweep->enableMultiThreading(10000);
    constexpr int perThread = 50;
    std::vector<hkpTypedBroadPhaseHandle> handles(2 * perThread, hkpTypedBroadPhaseHandle(1));
    hkArray<hkpBroadPhasePair> initial;
    for (int i = 0; i < 2 * perThread; ++i) {
        const hkReal x = hkReal(i) - 50.0f;
        sweep->addObject(&handles[i], makeBox(x, 0, 0, x + 2.0f, 1, 1), initial);
    }
    // Counts additions minus removals per pair. The two threads' lists carry no common order in
    // time, so only the final sum means anything: 1 for a pair that overlaps at the end, 0 for one
    // that doesn't.
    std::map<HandlePairKey, int> kept;
    for (int i = 0; i < initial.getSize(); ++i)
        ++kept[pairKey(initial[i].a, initial[i].b)];

    auto mover = [&](int first) {
        // Declared before the arrays so that it is destroyed after them, as they allocate on this
        // thread. The results are copied into standard vectors to outlive it.
        ThreadMemoryScope memory(m_pool);
        hkArray<hkpBroadPhasePair> added, removed;
        for (int step = 0; step < 200; ++step) {
            for (int i = first; i < first + perThread; ++i) {
                const hkReal x = hkReal((i * 7 + step * 3) % 100) - 50.0f, y = hkReal(step % 5);
                const hkAabb box = makeBox(x, y, 0, x + 2.0f, y + 1.0f, 1);
                hkpBroadPhaseHandle* h = &handles[i];
                // The lock is held for one update at a time, which lets the threads interleave
                // between any two moves.
                sweep->lock();
                sweep->updateAabbs(&h, &box, 1, added, removed);
                sweep->unlock();
            }
        }
        return std::make_pair(std::vector<hkpBroadPhasePair>(added.begin(), added.end()),
                              std::vector<hkpBroadPhasePair>(removed.begin(), removed.end()));
    };
    std::pair<std::vector<hkpBroadPhasePair>, std::vector<hkpBroadPhasePair>> results[2];
    std::thread a([&] { results[0] = mover(0); });
    std::thread b([&] { results[1] = mover(perThread); });
    a.join();
    b.join();
    for (const auto& r : results) {
        for (const auto& p : r.first)
            ++kept[pairKey(p.a, p.b)];
        for (const auto& p : r.second)
            --kept[pairKey(p.a, p.b)];
    }
    std::set<HandlePairKey> reported;
    for (const auto& [key, count] : kept)
        if (count == 1)
            reported.insert(key);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_EQ(reported, bruteForcePairs(*sweep));
}

} // namespace
