// The GSK object agents and the predictive stream agent: when a step searches, refreshes or drops the pair's points,
// the TIM bookkeeping, the point operations, the static queries and the iterative linear cast in both forms.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpSimpleClosestContactCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/Agent/hkpGskfAgent.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <cstring>
#include <memory>

namespace {

// Contact tolerance (m), set alike in the input, in the quality record and in the linear casts, so
// a pair counts as near below one single distance throughout.
constexpr hkReal GSK_TEST_TOLERANCE = 0.1f;
// Convex radius given to both the box and the triangle. Two rounded surfaces meet when the cores
// are two radii, 0.1, apart, which is why boxAbove adds it twice.
constexpr hkReal GSK_TEST_RADIUS = 0.05f;
// A box lying on the triangle's face is held at its four lower corners from its first step.
constexpr int GSK_TEST_FACE_CORNERS = 4;

class GskAgentTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        // The lookup table and input.collisionQualityInfo both lead to record 1, so a pair finds
        // the same distances whether its quality is looked up or taken straight from the input.
        dispatcher->collisionQualityIndex[0][0] = 1;
        hkpCollisionQualityRecord& quality = dispatcher->collisionQualities[1];
        // With one value in every distance of the record, no expectation below depends on which of
        // them an agent picks; keepContactDistance is 0.1 as well.
        for (hkReal& distance : quality.distances)
            distance = GSK_TEST_TOLERANCE;
        quality.continuousEnabled = 0;

        input.dispatcher = dispatcher;
        input.tolerance = GSK_TEST_TOLERANCE;
        // Start, end, length and inverse length of the step. The tests rely on these numbers:
        // stamps are compared with 1.0 and 1.1, and sweeps use the same inverse length 10.
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        input.collisionQualityInfo = &quality;
        island = new IslandDouble;
        // The fixture holds one reference to each shape and TearDown gives it back. The bodies in
        // the tests are locals, so they are gone by then.
        box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), GSK_TEST_RADIUS);
        triangle = new hkpTriangleShape(hkVector4(-3, 0, -3), hkVector4(0, 0, 3), hkVector4(3, 0, -3), GSK_TEST_RADIUS);
    }
    void TearDown() override {
        // The track is emptied first, while the dispatcher and the island that this call takes are
        // still alive. Only then are the references dropped, with the base class last.
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
        island->removeReference();
        box->removeReference();
        triangle->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // A box whose surface lies `gap` above the triangle's.
    std::unique_ptr<MotionBody> boxAbove(hkReal gap) {
        // Half extent plus both radii plus the gap. For gap -0.01 the centre is at 0.59, the
        // rounded underside at 0.04 and the triangle's rounded surface at 0.05, so they overlap by
        // 0.01.
        auto body = std::make_unique<MotionBody>(box, hkVector4(0.0f, 0.5f + 2 * GSK_TEST_RADIUS + gap, 0.0f), 1);
        body->collidable.allowedPenetrationDepth = 0.05f;
        return body;
    }
    std::unique_ptr<MotionBody> floorTriangle() {
        auto body = std::make_unique<MotionBody>(triangle, hkVector4(0.0f, 0.0f, 0.0f), 2);
        body->collidable.allowedPenetrationDepth = 0.05f;
        return body;
    }
    void nextStep() {
        // The new start is a copy of the old end, not a fresh sum, so a stamp that an agent took
        // from the last endTime equals it exactly. The first call turns 1.0 to 1.1 into 1.1 to
        // about 1.2.
        input.stepInfo.startTime = input.stepInfo.endTime;
        input.stepInfo.endTime += input.stepInfo.deltaTime;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble* island = nullptr;
    hkpBoxShape* box = nullptr;
    hkpTriangleShape* triangle = nullptr;
    RecordingContactMgr contactMgr;
};

// Owns an agent made by a create function and gives its points back at the end.
struct GskAgentHandle {
    // Handles are declared after the bodies they join, so this runs while the collidables still
    // exist, also when an ASSERT leaves the test early. A handle must not be copied: both copies
    // would clean up the same agent.
    ~GskAgentHandle() {
        if (agent)
            agent->cleanup(*owner);
    }
    hkpCollisionAgent* agent;
    hkpConstraintOwner* owner;
};

TEST_F(GskAgentTest, ANewPredictiveAgentRunsTheFullUpdateAndStampsTheStepEnd) {
    auto a = boxAbove(-0.01f);
    auto b = floorTriangle();
    GskAgentHandle handle{hkpPredGskfAgent::createAgent(a->collidable, b->collidable, input, &contactMgr), island};
    auto* agent = dynamic_cast<hkpPredGskfAgent*>(handle.agent);
    ASSERT_NE(agent, nullptr);
    // -1 is also what warpTime leaves behind when it invalidates a stamp, so a new agent starts
    // with no valid separating normal.
    EXPECT_EQ(agent->separatingNormalTime, -1.0f);

    hkpProcessCollisionOutput output(island);
    agent->processCollision(a->collidable, b->collidable, input, output);
    EXPECT_EQ(agent->separatingNormalTime, input.stepInfo.endTime);
    EXPECT_EQ(output.getNumContactPoints(), GSK_TEST_FACE_CORNERS);
    // As many additions as points in the output: each corner was added once in this step.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), GSK_TEST_FACE_CORNERS);
    // Component 1 is the normal's y, pointing from the triangle (B) up to the box (A); component 3
    // is the signed distance, negative while they overlap.
    EXPECT_NEAR(agent->separatingNormal(1), 1.0f, 1e-5f);
    EXPECT_NEAR(agent->separatingNormal(3), -0.01f, 1e-5f);

    // Without a contact manager the agent answers queries only.
    GskAgentHandle queryOnly{hkpPredGskfAgent::createAgent(a->collidable, b->collidable, input, nullptr), island};
    // The two casts fix the kind from both sides: the agent is a hkpGskBaseAgent, but not the
    // hkpGskfAgent that carries a manifold.
    EXPECT_EQ(dynamic_cast<hkpGskfAgent*>(queryOnly.agent), nullptr);
    EXPECT_NE(dynamic_cast<hkpGskBaseAgent*>(queryOnly.agent), nullptr);
}

// The first step builds four points at rest, the second sees a predicted rise to 0.99. That
// exceeds 0.1, and also 0.025, half of the penetration 0.05, so the points go. With 4.0 the half
// is 2.0, more than 0.99, and they stay.
TEST_F(GskAgentTest, APredictedSeparationBeyondBothLimitsDropsThePoints) {
    struct Case {
        hkReal allowedPenetration;
        bool dropped;
    };
    // The box is predicted to rise 1 m: above keepContactDistance, and above half the allowed penetration unless
    // that is larger still. Kept points are refreshed where the bodies stand.
    for (const Case c : {Case{0.05f, true}, Case{4.0f, false}}) {
        SCOPED_TRACE(c.allowedPenetration);
        // nextStep moved the times on in the previous case, so each case starts again from the
        // same step.
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        auto a = boxAbove(-0.01f);
        auto b = floorTriangle();
        // Both bodies get the value because the agent takes the smaller of the two.
        a->collidable.allowedPenetrationDepth = c.allowedPenetration;
        b->collidable.allowedPenetrationDepth = c.allowedPenetration;
        GskAgentHandle handle{hkpPredGskfAgent::createAgent(a->collidable, b->collidable, input, &contactMgr), island};
        auto& agent = dynamic_cast<hkpPredGskfAgent&>(*handle.agent);
        hkpProcessCollisionOutput first(island);
        agent.processCollision(a->collidable, b->collidable, input, first);
        ASSERT_EQ(agent.manifold.numContactPoints, GSK_TEST_FACE_CORNERS);

        nextStep();
        // Only the end of the sweep is raised; motion.transform stays put. The prediction
        // therefore sees the box leave while the geometry still overlaps by 0.01.
        a->motion.sweptTransform.centerOfMass1(1) = a->motion.sweptTransform.centerOfMass0(1) + 1.0f;
        // The w component holds the inverse of the time the sweep covers, 10 for the step of 0.1.
        a->motion.sweptTransform.centerOfMass1(3) = 10.0f;
        // Forgets the first step's calls, so the counts below belong to the second step alone.
        contactMgr.calls.clear();
        hkpProcessCollisionOutput second(island);
        agent.processCollision(a->collidable, b->collidable, input, second);
        EXPECT_NEAR(agent.separatingNormal(3), -0.01f + 1.0f, 1e-5f);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), c.dropped ? GSK_TEST_FACE_CORNERS : 0);
        EXPECT_EQ(agent.manifold.numContactPoints, c.dropped ? 0 : GSK_TEST_FACE_CORNERS);
        EXPECT_EQ(second.getNumContactPoints(), c.dropped ? 0 : GSK_TEST_FACE_CORNERS);
        // Zero in both cases: kept points are refreshed under their old ids, not removed and added
        // anew.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
    }
}

TEST_F(GskAgentTest, TheContactAgentSearchesWhenItsStampIsCurrentOrThePairMayTouch) {
    struct Case {
        const char* what;
        bool stampedAtStart;
        hkReal storedDistance;
        hkReal approach;
        bool searched;
        hkReal distanceAfter;
    };
    // The box rests 0.01 into the floor; only a search finds that out.
    const Case cases[] = {
        {"stamp at the step start", true, 1.0f, 0.0f, true, -0.01f},
        {"stale stamp, stored distance within the tolerance", false, 0.05f, 0.0f, true, -0.01f},
        {"stale stamp, far apart", false, 1.0f, 0.0f, false, 1.0f},
        {"stale stamp, brought within the tolerance by the motion bound", false, 0.15f, 0.1f, true, -0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = boxAbove(-0.01f);
        auto b = floorTriangle();
        a->motion.sweptTransform.centerOfMass1(3) = 10.0f;
        // The sweep starts `approach` above its end, so the box counts as having moved that far
        // during the step. Its transform, and with it the real gap, stays the same.
        a->motion.sweptTransform.centerOfMass0(1) = a->motion.sweptTransform.centerOfMass1(1) + c.approach;
        GskAgentHandle handle{hkpGskfAgent::createAgent(a->collidable, b->collidable, input, &contactMgr), island};
        auto& agent = dynamic_cast<hkpGskfAgent&>(*handle.agent);
        // 0.5 lies before the step and equals neither its start nor its end, so it is stale in
        // every case that uses it.
        agent.separatingNormalTime = c.stampedAtStart ? input.stepInfo.startTime : 0.5f;
        agent.separatingNormal.set(0.0f, 1.0f, 0.0f, c.storedDistance);
        hkpProcessCollisionOutput output(island);
        agent.processCollision(a->collidable, b->collidable, input, output);
        EXPECT_EQ(output.getNumContactPoints(), c.searched ? GSK_TEST_FACE_CORNERS : 0);
        // Only a search moves the stamp to the end of the step. A skipped one leaves it stale, so
        // the stored distance is not passed off as fresh.
        EXPECT_EQ(agent.separatingNormalTime, c.searched ? input.stepInfo.endTime : 0.5f);
        EXPECT_NEAR(agent.separatingNormal(3), c.distanceAfter, 1e-5f);
    }
}

TEST_F(GskAgentTest, TheAllowedPenetrationIsTheSmallerRootValue) {
    const hkReal cases[][3] = {{0.1f, 0.1f, 0.1f}, {0.2f, 0.05f, 0.05f}, {0.05f, 0.2f, 0.05f}};
    for (const auto& c : cases) {
        auto a = boxAbove(1.0f);
        auto b = floorTriangle();
        a->collidable.allowedPenetrationDepth = c[0];
        b->collidable.allowedPenetrationDepth = c[1];
        // Body A goes in as a child with key 7 below the collidable. The child has no allowed
        // penetration of its own, so the agent has to climb to the root to find it.
        const hkpCdBody child(box, &a->motion.transform, &a->collidable, 7);
        hkpGskBaseAgent agent(child, b->collidable, nullptr);
        EXPECT_EQ(agent.allowedPenetrationDepth, c[2]);
    }
}

TEST_F(GskAgentTest, WarpTimeMovesAMatchingStampAndInvalidatesAnyOther) {
    auto a = boxAbove(1.0f);
    auto b = floorTriangle();
    struct Case {
        hkReal oldTime;
        hkReal expectedTime;
        hkReal expectedDistance;
    };
    // The agent is stamped 1.1. Warping from 1.1 moves the stamp to 2.0 and keeps the distance
    // 0.7; warping from 1.0 does not match, so the stamp becomes -1 and the distance 0.
    for (const Case c : {Case{1.1f, 2.0f, 0.7f}, Case{1.0f, -1.0f, 0.0f}}) {
        hkpGskBaseAgent agent(a->collidable, b->collidable, nullptr);
        agent.separatingNormalTime = 1.1f;
        agent.separatingNormal.set(0.0f, 1.0f, 0.0f, 0.7f);
        agent.warpTime(c.oldTime, 2.0f, input);
        EXPECT_EQ(agent.separatingNormalTime, c.expectedTime);
        EXPECT_EQ(agent.separatingNormal(3), c.expectedDistance);
    }
}

TEST_F(GskAgentTest, StaticClosestPointsAreReportedOnlyBelowTheTolerance) {
    const hkpSphereShape sphere(0.5f);
    MotionBody a(&sphere, hkVector4(0, 0, 0));
    MotionBody b(&sphere, hkVector4(0, 2, 0));
    hkpCollisionInput query;
    // The centres are 2 apart and the radii 0.5 each, so the surfaces are exactly 1 apart. The
    // limit is exclusive: a tolerance of 1 reports nothing, 1.001 does.
    query.tolerance = 1.0f;
    hkpClosestCdPointCollector collector;
    hkpGskBaseAgent::getClosestPointsFunc(a.collidable, b.collidable, query, collector);
    EXPECT_FALSE(collector.hasHit());

    query.tolerance = 1.001f;
    hkpGskBaseAgent::getClosestPointsFunc(a.collidable, b.collidable, query, collector);
    ASSERT_TRUE(collector.hasHit());
    EXPECT_EQ(collector.rootCollidableA, &a.collidable);
    EXPECT_NEAR(collector.hitPoint.getDistance(), 1.0f, 1e-6f);
    // The point lies on B's surface, 2 - 0.5 = 1.5, and the normal points from B down to A.
    EXPECT_NEAR(collector.hitPoint.getPosition()(1), 1.5f, 1e-6f);
    EXPECT_NEAR(collector.hitPoint.getNormal()(1), -1.0f, 1e-6f);
}

TEST_F(GskAgentTest, PointOperationsTouchOnlyTheFirstMatchingPoint) {
    auto a = boxAbove(1.0f);
    auto b = floorTriangle();
    hkpGskfAgent agent(a->collidable, b->collidable, &contactMgr);
    // Writes a manifold of two points by hand, with ids the contact manager never gave out. Only
    // the ids vary between the calls.
    auto setUp = [&](hkUint16 id0, hkUint16 id1) {
        agent.manifold.init();
        agent.manifold.numContactPoints = 2;
        agent.manifold.contactPoints[0] = {1, 1, id0, {0, 16, 0, 0}};
        agent.manifold.contactPoints[1] = {1, 1, id1, {0, 16, 0, 0}};
        agent.manifold.numVertsA = agent.manifold.numVertsB = 1;
    };
    setUp(3, 4);
    // The ids 8 and 9 are not in the manifold and no point is waiting for an id, so the three
    // calls must leave every byte as it was.
    const hkpGskManifold before = agent.manifold;
    agent.commitPotential(9);
    agent.removePoint(8);
    agent.createZombie(8);
    EXPECT_EQ(std::memcmp(&before, &agent.manifold, sizeof before), 0);

    setUp(HK_INVALID_CONTACT_POINT, HK_INVALID_CONTACT_POINT);
    // Points without an id yet carry HK_INVALID_CONTACT_POINT; the commit fills the first of them
    // and leaves the second waiting.
    agent.commitPotential(9);
    EXPECT_EQ(agent.manifold.contactPoints[0].contactPointId, 9);
    EXPECT_EQ(agent.manifold.contactPoints[1].contactPointId, HK_INVALID_CONTACT_POINT);

    setUp(3, 4);
    agent.createZombie(4);
    // A zombie loses its dimensions but keeps its slot and id, so it can still be found by that
    // id.
    EXPECT_EQ(agent.manifold.contactPoints[1].dimA + agent.manifold.contactPoints[1].dimB, 0);
    EXPECT_EQ(agent.manifold.contactPoints[1].contactPointId, 4);
    agent.removePoint(3);
    ASSERT_EQ(agent.manifold.numContactPoints, 1);
    EXPECT_EQ(agent.manifold.contactPoints[0].contactPointId, 4);
    // Empties the manifold before the agent goes, since its points are unknown to the manager.
    agent.manifold.init();
}

TEST_F(GskAgentTest, TheStreamAgentInAnIslandTrack) {
    struct Case {
        hkReal gap;
        bool touching;
    };
    for (const Case c : {Case{0.5f, false}, Case{-0.01f, true}}) {
        SCOPED_TRACE(c.gap);
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        // A fresh recorder for each case, so the counts below start at zero.
        contactMgr = RecordingContactMgr();
        auto a = boxAbove(c.gap);
        auto b = floorTriangle();
        int type = 0;
        bool swap = false;
        hkpAgentNnMachineGetAgentType(a->collidable, b->collidable, input, type, swap);
        ASSERT_FALSE(swap);
        ASSERT_EQ(dispatcher->agent3Funcs[type].processFunc, &hkPredGskfAgent3::process);
        hkpAgentNnEntry* entry = hkpAgentNnMachineCreateAgent(
            island->track, &a->collidable, &a->collidable, &b->collidable, &b->collidable, 0, type, input, &contactMgr);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isTim());
        const hkpGskManifold& manifold = hkPredGskfAgent3::getManifold(entry->getAgentData());
        // No points yet: 12 bytes of cache and 4 of manifold header.
        EXPECT_EQ(manifold.getStreamAgentDataSize(), 16);

        for (int step = 0; step < 3; step++) {
            hkpAgentNnMachineProcessTrack(*island, island->track, input);
            nextStep();
        }
        EXPECT_EQ(entry->numContactPoints, manifold.numContactPoints);
        // Four additions over three steps, not twelve: the later steps reuse the points, while
        // PROCESS_CONTACT comes once a step.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), c.touching ? GSK_TEST_FACE_CORNERS : 0);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::PROCESS_CONTACT), c.touching ? 3 : 0);
        EXPECT_EQ(manifold.numContactPoints, c.touching ? GSK_TEST_FACE_CORNERS : 0);
        // The stored distance is the one measured in the first step (the pair is at rest).
        EXPECT_NEAR(entry->separatingNormal(3), c.gap, 1e-5f);
        // Must happen inside the loop: the entry points at bodies that end with this iteration.
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
        EXPECT_EQ(contactMgr.numPoints, 0);
    }
}

TEST_F(GskAgentTest, TheStreamAgentReturnsTheEndOfItsData) {
    auto a = boxAbove(-0.01f);
    auto b = floorTriangle();
    hkpAgent3ProcessInput agentInput;
    agentInput.bodyA = &a->collidable;
    agentInput.bodyB = &b->collidable;
    agentInput.overrideBodyA = nullptr;
    agentInput.input = &input;
    agentInput.contactMgr = &contactMgr;
    // The inverse of A's transform times B's, which takes points from B's space to A's.
    agentInput.aTb.setMulInverseMul(a->motion.transform, b->motion.transform);
    agentInput.predictedDistance = -HK_AABB_EMPTY_BOUND;
    agentInput.timFlags = 0;
    agentInput.timInfo.setZero4();
    // Room for 12 + 4 + 32 bytes with four points and for sixteen vertex ids of 2 bytes. The
    // buffer starts uninitialised, so create must run before process.
    alignas(16) hkUint8 data[80];
    auto* agentData = reinterpret_cast<hkpAgentData*>(data);
    hkpAgentEntry entry{};
    EXPECT_EQ(reinterpret_cast<hkUint8*>(hkPredGskfAgent3::create(agentInput, &entry, agentData)), data + 16);
    const hkpGskCache& cache = hkPredGskfAgent3::getCache(agentData);
    // The triangle start: one vertex of the box against the whole triangle.
    EXPECT_EQ(cache.dimA, 1);
    EXPECT_EQ(cache.dimB, 3);

    hkVector4 separatingNormal(0.0f, 1.0f, 0.0f, 0.0f);
    hkpProcessCollisionOutput output(island);
    hkUint8* end =
        reinterpret_cast<hkUint8*>(hkPredGskfAgent3::process(agentInput, &entry, agentData, &separatingNormal, output));
    const hkpGskManifold& manifold = hkPredGskfAgent3::getManifold(agentData);
    ASSERT_EQ(manifold.numContactPoints, GSK_TEST_FACE_CORNERS);
    EXPECT_EQ(entry.numContactPoints, GSK_TEST_FACE_CORNERS);
    const int vertices = manifold.numVertsA + manifold.numVertsB;
    // The 12-byte cache, then the manifold's 4-byte header, 8 bytes a point and 2 an id; rounded up to 16.
    EXPECT_EQ(end - data, (12 + 4 + 8 * manifold.numContactPoints + 2 * vertices + 15) / 16 * 16);
    hkPredGskfAgent3::cleanup(&entry, agentData, &contactMgr, *island);
    EXPECT_EQ(entry.numContactPoints, 0);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), GSK_TEST_FACE_CORNERS);
}

// A 1 m cube cast along x at a 1 m box whose face lies `gap` ahead.
struct LinearCastCase {
    const char* name;
    hkReal gap;
    hkVector4 path;
    hkReal extraPenetrationLimit;
    bool hits;
    // Hit distance as a fraction of the path, from the static function; 1.5 of 4 gives 0.375.
    hkReal staticFraction;
    // The same from the agent's member function. It differs only for the start at 0.005: the
    // static form reports 0, this one 0.005 / 4 = 0.00125.
    hkReal memberFraction;
};

TEST_F(GskAgentTest, LinearCastsInBothForms) {
    const hkpBoxShape cube(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
    // A hit needs the path to go deeper than the extra limit. A path of 1 with limit 1 cancels out
    // although the face is only 0.5 away; with limit 0.99 it hits at 0.5.
    const LinearCastCase cases[] = {
        {"a cube 1.5 from a face, cast 4 towards it", 1.5f, hkVector4(4, 0, 0), 0.0f, true, 0.375f, 0.375f},
        {"path and penetration limit cancel", 0.5f, hkVector4(1, 0, 0), 1.0f, false, 0, 0},
        {"penetration limit just short", 0.5f, hkVector4(1, 0, 0), 0.99f, true, 0.5f, 0.5f},
        {"path ends short of the face", 1.5f, hkVector4(1, 0, 0), 0.0f, false, 0, 0},
        {"start within the early-out distance", 0.005f, hkVector4(4, 0, 0), 0.0f, true, 0.0f, 0.00125f},
    };
    for (const LinearCastCase& c : cases) {
        SCOPED_TRACE(c.name);
        MotionBody a(&cube, hkVector4(0, 0, 0), 1);
        // Two half widths plus the gap between the centres; the cubes have no radius, so the gap
        // is exact.
        MotionBody b(&cube, hkVector4(1.0f + c.gap, 0, 0), 2);
        hkpLinearCastAgentInput cast;
        cast.dispatcher = dispatcher;
        cast.tolerance = GSK_TEST_TOLERANCE;
        cast.path = c.path;
        cast.pathLength = c.path.length3();
        cast.extraPenetrationLimit = c.extraPenetrationLimit;
        const hkpCollisionAgentConfig config;
        cast.agentConfig = &config;

        hkpClosestCdPointCollector staticHits;
        hkpSimpleClosestContactCollector starts;
        hkpIterativeLinearCastAgent::linearCastFunc(a.collidable, b.collidable, cast, staticHits, &starts);
        ASSERT_EQ(staticHits.hasHit(), c.hits);
        // The start collector is filled only if the bodies are already within the tolerance before
        // moving, here just for the gap of 0.005.
        EXPECT_EQ(starts.hasHit, c.gap < GSK_TEST_TOLERANCE);

        hkpGskBaseAgent agent(a.collidable, b.collidable, nullptr);
        hkpClosestCdPointCollector memberHits;
        agent.linearCast(a.collidable, b.collidable, cast, memberHits, nullptr);
        ASSERT_EQ(memberHits.hasHit(), c.hits);
        if (c.hits) {
            EXPECT_NEAR(staticHits.hitPoint.getDistance(), c.staticFraction, 1e-4f);
            EXPECT_NEAR(memberHits.hitPoint.getDistance(), c.memberFraction, 1e-4f);
            EXPECT_NEAR(staticHits.hitPoint.getNormal()(0), -1.0f, 1e-4f);
            // The moved copy of A is never reported.
            EXPECT_EQ(staticHits.rootCollidableA, &a.collidable);
        }
    }
}

} // namespace
