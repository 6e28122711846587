// The sweep's queries and casts take their scratch from the thread's stack area. When neither the stack area nor
// the heap behind it gives a block, each one warns naming itself, marks the memory manager out of memory and finds
// nothing, instead of writing through a null block; with the stack area back, the same call finds its objects.
#include "support/BroadPhaseTestUtil.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Common/Base/Memory/Memory/hkMemory.h"

#include <deque>
#include <functional>
#include <vector>

namespace {

class AxisSweepScratchRefusedTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_stackArea.resize(1 << 16);
        m_threadMemory->setStackArea(m_stackArea.data(), int(m_stackArea.size() * sizeof(hkVector4)));
        sweep = makeTestSweep(0);
        // A row of boxes along x, every one on the rays' and casts' line.
        for (int i = 0; i < 20; ++i) {
            objects.emplace_back(nullptr, nullptr, 1);
            hkArray<hkpBroadPhasePair> pairs;
            const hkReal x = -90.0f + 9.0f * hkReal(i);
            sweep->addObject(&objects.back().broadPhaseHandle, makeBox(x, -1, -1, x + 2, 1, 1), pairs);
        }
    }
    void TearDown() override {
        sweep.reset();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    std::vector<hkVector4> m_stackArea;
    std::deque<hkpCollidable> objects;
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
};

TEST_F(AxisSweepScratchRefusedTest, QueriesAndCastsWithoutScratchReportAndFindNothing) {
    const hkVector4 from(-99.0f, 0.0f, 0.0f), to(99.0f, 0.0f, 0.0f);
    std::vector<char> cacheStorage;
    auto cacheOfAll = [&] {
        cacheStorage.assign(size_t(sweep->getAxisCacheSize()), 0);
        hkArray<const hkpCollidable*> collidables;
        for (const hkpCollidable& object : objects)
            collidables.pushBack(&object);
        sweep->buildAxisCacheForCollidables(collidables, cacheStorage.data());
        return reinterpret_cast<const hkpBroadPhaseAxisCache*>(cacheStorage.data());
    };
    auto castRay = [&](const hkpBroadPhaseAxisCache* cache, RecordingCastCollector& c) {
        hkpBroadPhase::hkpCastRayInput input;
        input.from = from;
        input.to = &to;
        input.cache = cache;
        sweep->castRay(input, &c, 0);
    };
    auto castAabb = [&](const hkpBroadPhaseAxisCache* cache, RecordingCastCollector& c) {
        hkpBroadPhase::hkpCastAabbInput input;
        input.from = from;
        input.to = to;
        input.halfExtents = hkVector4(0.5f, 0.5f, 0.5f);
        input.cache = cache;
        sweep->castAabb(input, c);
    };
    struct Case {
        const char* call; // as the warning names it
        std::function<void(RecordingCastCollector&)> run;
    };
    const hkAabb all = makeBox(-99, -2, -2, 99, 2, 2);
    const Case cases[] = {
        {"querySingleAabb",
         [&](RecordingCastCollector& c) {
             hkArray<hkpBroadPhasePair> pairs;
             sweep->querySingleAabb(all, pairs);
             for (const hkpBroadPhasePair& p : pairs)
                 c.hits.push_back(p.b);
         }},
        {"queryAabbToCollector", [&](RecordingCastCollector& c) { sweep->queryAabbToCollector(all, &c); }},
        {"castRay", [&](RecordingCastCollector& c) { castRay(nullptr, c); }},
        {"castAabb", [&](RecordingCastCollector& c) { castAabb(nullptr, c); }},
        {"castRayThroughCache", [&](RecordingCastCollector& c) { castRay(cacheOfAll(), c); }},
        {"castAabbThroughCache", [&](RecordingCastCollector& c) { castAabb(cacheOfAll(), c); }},
        // The cache built without scratch is empty: a ray through it finds nothing.
        {"buildAxisCacheForAabb",
         [&](RecordingCastCollector& c) {
             cacheStorage.assign(size_t(sweep->getAxisCacheSize()), 0);
             sweep->buildAxisCacheForAabb(all, cacheStorage.data());
             auto* cache = reinterpret_cast<hkpBroadPhaseAxisCache*>(cacheStorage.data());
             castRay(cache, c);
             cache->~hkpBroadPhaseAxisCache();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_error.reports.clear();
        RecordingCastCollector refused;
        {
            RefusedScratchFrames noScratch;
            c.run(refused);
        }
        EXPECT_TRUE(refused.hits.empty());
        EXPECT_EQ(hkMemory::MEMORY_STATE_OUT_OF_MEMORY, hkMemory::getInstance().memoryState);
        ASSERT_FALSE(reports().empty());
        EXPECT_EQ(hkError::MESSAGE_WARNING, reports().front().kind);
        EXPECT_NE(std::string::npos, reports().front().text.find(std::string("hkp3AxisSweep::") + c.call + ":"))
            << reports().front().text;
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;

        RecordingCastCollector found;
        c.run(found);
        EXPECT_EQ(20u, found.hits.size());
    }
}

} // namespace
