// Box queries and casts over the sweep take their scratch from the thread's stack area: a main memory manager that
// counts every block it hands out, under a thread memory that caches nothing, sees any heap allocation. The queries
// scan only a window of one axis, bounded by the widest object, so the answers are checked against a brute force
// over every stored box while the objects grow, shrink, leave, arrive in batches and are shifted onto the border.
#include "support/AxisCacheOfEvery.h"
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"

#include <deque>
#include <random>
#include <vector>

namespace {

class AxisSweepCountingPool : public hkPoolMemory {
public:
    AxisSweepCountingPool() : hkPoolMemory(0) {}
    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        allocations += nblocks;
        hkPoolMemory::allocateChunkBatch(blocks, nblocks, nbytes, memoryClass);
    }
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        allocations++;
        return hkPoolMemory::allocateChunk(nbytes, memoryClass);
    }
    int allocations = 0;
};

struct AxisSweepScratchCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) override {
        hits.push_back(handle);
        return answer;
    }
    std::vector<const hkpBroadPhaseHandle*> hits;
    hkReal answer = 1.0f;
};

class AxisSweepQueryScratchTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        m_pool = new AxisSweepCountingPool;
        m_threadMemory = new hkThreadMemory(m_pool);
        hkThreadMemory::replaceInstance(m_threadMemory);
        m_stackArea.resize(1 << 20);
        m_threadMemory->setStackArea(m_stackArea.data(), int(m_stackArea.size()));
        sweep = makeTestSweep(GetParam());
    }
    void TearDown() override {
        sweep.reset();
        hkThreadMemory::replaceInstance(nullptr);
        m_threadMemory->removeReference();
        m_pool->removeReference();
    }

    hkAabb randomBox(float halfSize) {
        std::uniform_real_distribution<float> centre(-95.0f, 95.0f), size(0.0f, halfSize);
        const hkVector4 c(centre(rng), centre(rng), centre(rng)), h(size(rng), size(rng), size(rng));
        hkAabb box;
        box.min.setSub4(c, h);
        box.max.setAdd4(c, h);
        return box;
    }

    hkpBroadPhaseHandle* addObject(const hkAabb& box) {
        objects.emplace_back(nullptr, nullptr, 1);
        hkArray<hkpBroadPhasePair> pairs;
        sweep->addObject(&objects.back().broadPhaseHandle, box, pairs);
        return &objects.back().broadPhaseHandle;
    }

    // Runs one query or cast and expects it to take nothing from the main memory manager.
    template <class Call> void expectNoAllocation(const char* what, Call call) {
        const int before = m_pool->allocations;
        call();
        EXPECT_EQ(m_pool->allocations, before) << what << " allocated";
    }

    // Box queries against the brute force, and rays and box casts against the same casts over an axis cache of
    // every object (the flag walk the cast suite checks against a slab test), all without allocation.
    void checkQueriesAndCasts(const char* phase) {
        SCOPED_TRACE(phase);
        ASSERT_TRUE(sweepInvariantsHold(*sweep));
        const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
        const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
        hkArray<hkpBroadPhasePair> pairs;
        pairs.reserveExactly(sweep->nodes.getSize());

        for (int i = 0; i < 60; ++i) {
            SCOPED_TRACE(i);
            const hkAabb box = randomBox(i % 4 == 0 ? 30.0f : 4.0f);
            pairs.clear();
            expectNoAllocation("querySingleAabb", [&] { sweep->querySingleAabb(box, pairs); });
            const std::vector<const hkpBroadPhaseHandle*> queried = queriedHandles(pairs);
            EXPECT_EQ(queried, bruteForceQuery(*sweep, box));
            AxisSweepScratchCollector collected;
            expectNoAllocation("queryAabbToCollector", [&] { sweep->queryAabbToCollector(box, &collected); });
            EXPECT_EQ(collected.hits, queried);

            hkVector4 centre;
            centre.setInterpolate4(box.min, box.max, 0.5f);
            hkVector4 ends[4];
            for (auto& end : ends)
                end = randomBox(0.0f).min;
            AxisSweepScratchCollector fan[4], fanThroughCache[4];
            for (int r = 0; r < 4; ++r)
                fan[r].answer = fanThroughCache[r].answer = r == 3 ? 0.4f : 1.0f;
            hkp3AxisSweep::hkpCastRayInput rays;
            rays.from = i % 8 == 0 ? hkVector4(130.0f, 0.0f, -120.0f) : centre;
            rays.numCasts = 4;
            rays.to = ends;
            expectNoAllocation("castRay", [&] { sweep->castRay(rays, fan, int(sizeof(fan[0]))); });
            rays.cache = cache;
            expectNoAllocation("castRay through a cache",
                               [&] { sweep->castRay(rays, fanThroughCache, int(sizeof(fan[0]))); });
            for (int r = 0; r < 4; ++r)
                EXPECT_EQ(fan[r].hits, fanThroughCache[r].hits) << "ray " << r;

            hkp3AxisSweep::hkpCastAabbInput cast;
            cast.from = centre;
            cast.to = ends[0];
            cast.halfExtents.setSub4(box.max, centre);
            AxisSweepScratchCollector swept, sweptThroughCache;
            expectNoAllocation("castAabb", [&] { sweep->castAabb(cast, swept); });
            cast.cache = cache;
            expectNoAllocation("castAabb through a cache", [&] { sweep->castAabb(cast, sweptThroughCache); });
            EXPECT_EQ(swept.hits, sweptThroughCache.hits);
        }
    }

    std::mt19937 rng{2026};
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::deque<hkpCollidable> objects;

private:
    AxisSweepCountingPool* m_pool = nullptr;
    hkThreadMemory* m_threadMemory = nullptr;
    std::vector<char> m_stackArea;
};

TEST_P(AxisSweepQueryScratchTest, QueriesAndCastsFollowTheBruteForceAsObjectsChangeWithoutAllocating) {
    hkArray<hkpBroadPhasePair> added, removed;
    for (int i = 0; i < 300; ++i)
        addObject(randomBox(3.0f));
    // A ground slab over the whole world on x and z: the widest object decides how far a query looks back.
    hkpBroadPhaseHandle* ground = addObject(makeBox(-99, -2, -99, 99, 0, 99));
    checkQueriesAndCasts("small boxes and a ground slab");

    // Every third box moves, some grow to a fifth of the world and some shrink to points.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = round; i < objects.size(); i += 3) {
            hkpBroadPhaseHandle* handle = &objects[i].broadPhaseHandle;
            if (handle == ground || handle->id == 0)
                continue;
            const hkAabb box = randomBox(i % 5 == 0 ? 20.0f : (i % 5 == 1 ? 0.0f : 3.0f));
            sweep->updateAabbs(&handle, &box, 1, added, removed);
        }
    }
    checkQueriesAndCasts("after updates");

    hkArray<hkpBroadPhasePair> lost;
    sweep->removeObject(ground, lost);
    hkArray<hkpBroadPhaseHandle*> batch;
    for (size_t i = 0; i < objects.size(); i += 6)
        batch.pushBack(&objects[i].broadPhaseHandle);
    sweep->removeObjectBatch(batch, lost);
    checkQueriesAndCasts("without the ground slab and a batch");

    // Then only small boxes: the windows narrow, and a query must still find a box that shrank from wide.
    for (auto& object : objects) {
        hkpBroadPhaseHandle* handle = &object.broadPhaseHandle;
        if (handle->id == 0)
            continue;
        const hkAabb box = randomBox(1.0f);
        sweep->updateAabbs(&handle, &box, 1, added, removed);
    }
    checkQueriesAndCasts("only small boxes");

    hkArray<hkpBroadPhaseHandle*> fresh;
    hkArray<hkAabb> freshBoxes;
    for (int i = 0; i < 40; ++i) {
        objects.emplace_back(nullptr, nullptr, 1);
        fresh.pushBack(&objects.back().broadPhaseHandle);
        freshBoxes.pushBack(i == 0 ? makeBox(-60, -99, -60, 60, 99, 60) : randomBox(2.0f));
    }
    sweep->addObjectBatch(fresh, freshBoxes, added);
    checkQueriesAndCasts("after a batch with a tall box");

    hkVector4 effective;
    sweep->shiftObjects(hkVector4(70.0f, -40.0f, 10.0f), effective, added);
    checkQueriesAndCasts("after a shift onto the border");
}

INSTANTIATE_TEST_SUITE_P(Markers, AxisSweepQueryScratchTest, ::testing::Values(0, 7));

} // namespace
