// Query jobs cast into one broad phase from several threads at once. The first queries after a step find the
// query tree stale and must bring it up to date once, without racing each other or handing out half-built results.
#include "support/AxisCacheOfEvery.h"
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace {

struct IndexThreadsCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) override {
        hits.push_back(handle);
        return 1.0f;
    }
    std::vector<const hkpBroadPhaseHandle*> hits;
};

class AxisSweepIndexThreadsTest : public BaseTestContext {};

TEST_F(AxisSweepIndexThreadsTest, ThreadsQueryingAStaleTreeAtOnceAllGetTheWalksAnswers) {
    auto sweep = makeTestSweep(0);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> centre(-60.0f, 60.0f), size(0.2f, 3.0f);
    auto randomBox = [&] {
        const float x = centre(rng), y = centre(rng), z = centre(rng);
        return makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng));
    };
    std::deque<hkpCollidable> objects;
    hkArray<hkpBroadPhasePair> added, removed;
    for (int i = 0; i < 1500; ++i) {
        objects.emplace_back(nullptr, nullptr, 1);
        sweep->addObject(&objects.back().broadPhaseHandle, randomBox(), added);
    }
    constexpr int numThreads = 4, numRays = 24;
    std::vector<hkVector4> from(numRays), to(numRays);
    for (int r = 0; r < numRays; ++r) {
        from[r].set(centre(rng), centre(rng), centre(rng));
        to[r].set(centre(rng), centre(rng), centre(rng));
    }

    // Each round makes the tree stale in another way; then every thread casts the same rays.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        if (round % 2 == 0) {
            for (auto& object : objects) {
                hkpBroadPhaseHandle* h = &object.broadPhaseHandle;
                const hkAabb box = randomBox();
                sweep->updateAabbs(&h, &box, 1, added, removed);
            }
        } else {
            objects.emplace_back(nullptr, nullptr, 1);
            sweep->addObject(&objects.back().broadPhaseHandle, randomBox(), added);
        }
        const AxisCacheOfEvery cacheOfEvery(*sweep, objects);

        std::vector<std::vector<IndexThreadsCollector>> results(numThreads,
                                                                std::vector<IndexThreadsCollector>(numRays));
        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back([&, t] {
                ThreadMemoryScope memory(m_pool);
                std::vector<char> stackArea(1 << 18);
                memory.memory().setStackArea(stackArea.data(), int(stackArea.size()));
                for (int r = 0; r < numRays; ++r) {
                    hkp3AxisSweep::hkpCastRayInput input;
                    input.from = from[r];
                    input.to = &to[r];
                    sweep->castRay(input, &results[t][r], 0);
                }
            });
        for (auto& thread : threads)
            thread.join();

        // The endpoint walk over an axis cache of every object does not use the tree.
        for (int r = 0; r < numRays; ++r) {
            hkp3AxisSweep::hkpCastRayInput input;
            input.from = from[r];
            input.to = &to[r];
            input.cache = cacheOfEvery.get();
            IndexThreadsCollector walked;
            sweep->castRay(input, &walked, 0);
            for (int t = 0; t < numThreads; ++t)
                EXPECT_EQ(results[t][r].hits, walked.hits) << "thread " << t << ", ray " << r;
        }
    }
}

} // namespace
