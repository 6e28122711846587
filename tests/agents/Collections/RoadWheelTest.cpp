// A wheel (one ray) over the track through the island track's bridge and the bv-tree stream agent, whose child
// agents cast the ray at each triangle near the wheel: the points, their ids over time, and when the tree is asked.
#include "scenes/RoadAgentScene.h"
#include "support/MoppTestContext.h"
#include "support/RayTriangleReference.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

class RoadWheelTest : public MoppTestContext {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        scene = std::make_unique<RoadAgentScene>(MoppTestMesh::strip(50));
        wheel = &scene->addBody(scene->wheelShape, scene->above(50, 0.75f));
        entry = scene->addPair(*wheel, *scene->road, &contactMgr);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->agentType, 1) << "the pair goes through the bridge";
        agent = dynamic_cast<hkpBvTreeStreamAgent*>(*reinterpret_cast<hkpCollisionAgent**>(entry->getAgentData()));
        ASSERT_NE(agent, nullptr);
    }
    void TearDown() override {
        scene.reset();
        MoppTestContext::TearDown();
    }

    // One step; whether the agent asked the tree (the w of the cached minimum is never compared, so it marks it).
    bool stepQueried() {
        constexpr hkReal UNQUERIED = 12345.0f;
        agent->cachedAabb.min(3) = UNQUERIED;
        scene->step(entry);
        return agent->cachedAabb.min(3) != UNQUERIED;
    }

    std::unique_ptr<RoadAgentScene> scene;
    MotionBody* wheel = nullptr;
    hkpAgentNnEntry* entry = nullptr;
    hkpBvTreeStreamAgent* agent = nullptr;
    RecordingContactMgr contactMgr;
};

TEST_F(RoadWheelTest, TheDistanceCountsFromTheStoredEndAndTwoMissesRemoveThePointOnce) {
    struct Case {
        hkReal fraction; // along the reaching ray (1.5 m) where the road is met
        hkReal distance;
    };
    const Case cases[] = {{0.5f, 0.0f}, {0.25f, -0.25f}, {0.9f, 0.4f}};
    for (const Case& c : cases) {
        RoadAgentScene::moveTo(*wheel, scene->above(50, 1.5f * c.fraction));
        ASSERT_EQ(scene->step(entry), 1) << c.fraction;
        const hkContactPoint& p = scene->output.contactPoints[0].contact;
        EXPECT_NEAR(p.getDistance(), c.distance, 1e-5f) << c.fraction;
        const hkVector4 centroid = scene->above(50, 0.0f);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p.getPosition()(k), centroid(k), 1e-4f) << c.fraction;
        EXPECT_GT(p.getNormal()(1), 0.99f);
    }
    // One point all along, moved with the wheel.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 1);

    // Lifted until the ray falls 10 cm short, then left there.
    RoadAgentScene::moveTo(*wheel, scene->above(50, 1.6f));
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(scene->step(entry), 0) << s;
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    RoadAgentScene::moveTo(*wheel, scene->above(50, 0.75f));
    EXPECT_EQ(scene->step(entry), 1);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 2);
    hkpAgentNnMachineDestroyAgent(scene->island.track, entry, scene->dispatcher, scene->island);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 2);
}

// The wheel driven over random poses: the points of each step are the ray's crossings with every triangle of the
// road (a double-precision reference), one per crossed triangle, with the distance from the stored end.
TEST_F(RoadWheelTest, RandomPosesGiveTheBruteForceRayCrossingsOfTheRoad) {
    std::mt19937 rng(2101);
    std::uniform_int_distribution<int> triangle(4, 95);
    std::uniform_real_distribution<float> across(-3.0f, 3.0f), up(0.05f, 1.7f), tilt(-0.3f, 0.3f);
    const hkpMultiRayShape::Ray& ray = scene->wheelShape->getRays()[0];
    int hits = 0, compared = 0;
    for (int pose = 0; pose < 500; pose++) {
        hkVector4 position = scene->above(triangle(rng), up(rng));
        position(0) += across(rng);
        position(2) += across(rng);
        hkVector4 axis(tilt(rng), 1.0f, tilt(rng));
        axis.normalize3();
        hkQuaternion q;
        q.setAxisAngle(axis, tilt(rng));
        wheel->motion.init(position, q);
        const int points = scene->step(entry);

        hkVector4 from, to;
        from.setTransformedPos(wheel->motion.transform, ray.start);
        to.setTransformedPos(wheel->motion.transform, ray.end);
        std::vector<ReferenceRayHit> expected;
        bool clear = true;
        for (int t = 0; t < scene->mesh.numTriangles(); t++) {
            const ReferenceRayHit ref = referenceRayTriangle(from, to, scene->mesh.corner(t, 0),
                                                             scene->mesh.corner(t, 1), scene->mesh.corner(t, 2));
            // A ray through an edge or a touching end may go either way in single precision.
            if (ref.crosses && (std::abs(ref.edgeMargin) < 1e-4 || ref.fraction > 1.0 - 1e-4))
                clear = false;
            if (ref.crosses && ref.edgeMargin > 0.0)
                expected.push_back(ref);
        }
        if (!clear)
            continue;
        ++compared;
        hits += int(expected.size());
        ASSERT_EQ(points, int(expected.size())) << "pose " << pose;
        for (const ReferenceRayHit& ref : expected) {
            bool found = false;
            for (int r = 0; r < points && !found; r++) {
                const hkContactPoint& p = scene->output.contactPoints[r].contact;
                hkVector4 at;
                at.setInterpolate4(from, to, hkReal(ref.fraction));
                hkVector4 d;
                d.setSub4(p.getPosition(), at);
                found = d.length3() < 1e-3f;
                if (found) {
                    EXPECT_NEAR(p.getDistance(), (ref.fraction - 1.0) * RoadAgentScene::RAY_LENGTH + 0.5, 1e-4)
                        << "pose " << pose;
                    EXPECT_NE(scene->output.contactPoints[r].contactPointId & 0xFFFF, HK_INVALID_CONTACT_POINT);
                }
            }
            EXPECT_TRUE(found) << "pose " << pose << " fraction " << ref.fraction;
        }
    }
    EXPECT_GT(compared, 450);
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, compared);
}

TEST_F(RoadWheelTest, TheTreeIsAskedOnlyWhenTheWheelLeavesTheCachedBoxOrTheFilterChanges) {
    ASSERT_TRUE(stepQueried());
    for (int s = 0; s < 5; s++) {
        EXPECT_FALSE(stepQueried()) << "at rest, step " << s;
        EXPECT_EQ(scene->output.getNumContactPoints(), 1);
    }
    struct Case {
        const char* axis;
        int index;
        hkReal step;
    };
    // At rest the cached box keeps half the tolerance of room on every side.
    for (const Case& c : {Case{"x", 0, 0.08f}, Case{"y", 1, -0.08f}, Case{"z", 2, 0.08f}}) {
        EXPECT_FALSE(stepQueried()) << c.axis;
        wheel->motion.transform.getTranslation()(c.index) += 0.5f * c.step;
        EXPECT_FALSE(stepQueried()) << c.axis << " within the room";
        wheel->motion.transform.getTranslation()(c.index) += 0.5f * c.step;
        EXPECT_TRUE(stepQueried()) << c.axis << " poking out";
        EXPECT_FALSE(stepQueried()) << c.axis;
    }
    agent->updateShapeCollectionFilter(wheel->collidable, scene->road->collidable, scene->input, scene->island);
    EXPECT_TRUE(stepQueried()) << "after the filter update";
    EXPECT_FALSE(stepQueried());
}

// The stream agent's report is its sub-agent track: the sector pointers, then each sector with the bytes it uses.
TEST_F(RoadWheelTest, TheStreamAgentReportsItsSubAgentTrack) {
    ASSERT_EQ(scene->step(entry), 1);
    const hkpAgent1nTrack& track = agent->agentTrack;
    ASSERT_GT(track.sectors.getSize(), 0);
    RecordingStatisticsCollector statistics;
    agent->calcContentStatistics(&statistics, nullptr);
    // The sectors, then each child's object agent behind its bridge entry.
    const std::vector<std::string> sectors = RoadAgentScene::trackReport(track);
    ASSERT_GT(statistics.m_lines.size(), sectors.size());
    EXPECT_EQ(std::vector<std::string>(statistics.m_lines.begin(), statistics.m_lines.begin() + long(sectors.size())),
              sectors);
    for (size_t i = sectors.size(); i < statistics.m_lines.size(); ++i)
        EXPECT_EQ(statistics.m_lines[i], "ref ChildAgent2") << i;
}

} // namespace

namespace {

// Memory at its limit (the pool reads an empty request as a page's worth and refuses it): a query that needs no
// new sector must not ask, so the wheel lifted clear of the road still loses its point and the memory stays OK.
TEST_F(RoadWheelTest, LeavingTheRoadAtTheMemoryLimitNeedsNoMemory) {
    ASSERT_EQ(scene->step(entry), 1);
    // The lowest limit the pool accepts is what it has in use.
    hkUint32 lo = 1, hi = 1u << 30;
    while (lo < hi) {
        const hkUint32 mid = lo + (hi - lo) / 2;
        m_pool->setHardLimit(mid);
        if (m_pool->getHardLimit() == mid)
            hi = mid;
        else
            lo = mid + 1;
    }
    m_pool->setHardLimit(lo + 64);
    ASSERT_FALSE(hkMemory::getInstance().hasMemoryAvailable(0));

    RoadAgentScene::moveTo(*wheel, scene->above(50, 30.0f));
    EXPECT_TRUE(stepQueried());
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OK);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    m_pool->setHardLimit(0);
}

} // namespace
