// The cylinder variant of the predictive stream agent, hand-stepped on a box floor: when it swaps a cylinder for its
// capsule and back, what a swap does to the manifold, the rim points of a standing cylinder, and that a step
// allocates nothing.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr hkReal CYLINDER_AGENT_TOLERANCE = 0.1f;
constexpr hkReal CYLINDER_AGENT_RADIUS = 0.5f;
constexpr hkReal CYLINDER_AGENT_CONVEX_RADIUS = 0.05f;
constexpr hkReal CYLINDER_AGENT_HALF_LENGTH = 0.6f;

class CylinderAgentTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        dispatcher->collisionQualityIndex[0][0] = 1;
        hkpCollisionQualityRecord& quality = dispatcher->collisionQualities[1];
        for (hkReal& distance : quality.distances)
            distance = CYLINDER_AGENT_TOLERANCE;
        quality.continuousEnabled = 0;
        input.dispatcher = dispatcher;
        input.tolerance = CYLINDER_AGENT_TOLERANCE;
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        input.collisionQualityInfo = &quality;
        island = new IslandDouble;
        // Axis along local x.
        cylinder = new hkpCylinderShape(hkVector4(-CYLINDER_AGENT_HALF_LENGTH, 0, 0),
                                        hkVector4(CYLINDER_AGENT_HALF_LENGTH, 0, 0), CYLINDER_AGENT_RADIUS,
                                        CYLINDER_AGENT_CONVEX_RADIUS);
        floorShape = new hkpBoxShape(hkVector4(5, 0.5f, 5), 0.0f);
        floor = std::make_unique<MotionBody>(floorShape, hkVector4(0, -0.5f, 0), 2);
        body = std::make_unique<MotionBody>(cylinder, hkVector4(0, 0, 0), 1);
        body->collidable.allowedPenetrationDepth = 0.05f;
        floor->collidable.allowedPenetrationDepth = 0.05f;
    }
    void TearDown() override {
        body.reset();
        floor.reset();
        island->removeReference();
        cylinder->removeReference();
        floorShape->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // Places the cylinder with its axis turned by `tilt` (rad) from the floor's plane toward its normal and its
    // lowest surface point `gap` above the floor.
    void place(hkReal tilt, hkReal gap) {
        hkQuaternion q;
        q.setAxisAngle(hkVector4(0, 0, 1), tilt);
        const hkReal r = CYLINDER_AGENT_RADIUS;
        const hkReal lowest = r * std::fabs(std::cos(tilt)) + CYLINDER_AGENT_HALF_LENGTH * std::fabs(std::sin(tilt));
        body->motion.init(hkVector4(0, lowest + CYLINDER_AGENT_CONVEX_RADIUS + gap, 0), q);
    }

    hkpAgent3ProcessInput agentInput() {
        hkpAgent3ProcessInput in;
        in.bodyA = &body->collidable;
        in.bodyB = &floor->collidable;
        in.overrideBodyA = nullptr;
        in.input = &input;
        in.contactMgr = &contactMgr;
        in.aTb.setMulInverseMul(body->motion.transform, floor->motion.transform);
        in.predictedDistance = -HK_AABB_EMPTY_BOUND;
        in.timFlags = 0;
        in.timInfo.setZero4();
        return in;
    }

    // Height (m) of the lowest point of the rounded virtual rim above the floor: the distance the real shape has.
    hkReal rimDistance() const {
        hkReal lowest = 1e9f;
        for (int id = 0; id < 256; id++) {
            if ((id & 15) > 1) // sixteen segments use only the first two per octant
                continue;
            const hkpVertexId vid = hkpVertexId(id);
            hkVector4 v, w;
            cylinder->convertVertexIdsToVertices(&vid, 1, &v);
            w.setTransformedPos(body->motion.transform, v);
            lowest = std::min(lowest, w(1) - CYLINDER_AGENT_CONVEX_RADIUS);
        }
        return lowest;
    }

    hkpAgentData* agentData() { return reinterpret_cast<hkpAgentData*>(data); }
    hkUint8 flags() { return hkPredGskfAgent3::getCache(agentData()).flags; }
    const hkpGskManifold& manifold() { return hkPredGskfAgent3::getManifold(agentData()); }

    void create() { hkPredGskfAgent3::createCylinderAgent(agentInput(), &entry, agentData()); }
    void step() {
        hkpProcessCollisionOutput output(island);
        hkVector4 normal(0, 1, 0, 0);
        hkPredGskfAgent3::processCylinder(agentInput(), &entry, agentData(), &normal, output);
        lastNormal = normal;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble* island = nullptr;
    hkpCylinderShape* cylinder = nullptr;
    hkpBoxShape* floorShape = nullptr;
    std::unique_ptr<MotionBody> floor;
    std::unique_ptr<MotionBody> body;
    RecordingContactMgr contactMgr;
    alignas(16) hkUint8 data[80] = {};
    hkpAgentEntry entry{};
    hkVector4 lastNormal;
};

TEST_F(CylinderAgentTest, TheDispatcherGivesCylinderPairsTheVariantInBothOrders) {
    int type = 0;
    bool swap = false;
    hkpAgentNnMachineGetAgentType(body->collidable, floor->collidable, input, type, swap);
    EXPECT_FALSE(swap);
    EXPECT_EQ(dispatcher->agent3Funcs[type].processFunc, &hkPredGskfAgent3::processCylinder);
    hkpAgentNnMachineGetAgentType(floor->collidable, body->collidable, input, type, swap);
    EXPECT_FALSE(swap);
    EXPECT_EQ(dispatcher->agent3Funcs[type].processFunc, &hkPredGskfAgent3::processCylinder);
    EXPECT_EQ(dispatcher->agent3Funcs[type].createFunc, &hkPredGskfAgent3::createCylinderAgent);
}

TEST_F(CylinderAgentTest, ASideContactSwitchesToTheCapsuleAndBackOnlyWhenItPenetrates) {
    using F = hkPredGskfAgent3::CylinderFlags;
    place(0.0f, -0.01f);
    create();
    EXPECT_EQ(flags() & 0x0F, F::CYLINDER_A | F::CYLINDER_A_REPLACED);
    // Created replaced; lying on its side it stays so and holds points of the capsule.
    step();
    EXPECT_EQ(flags() & 0x0F, F::CYLINDER_A | F::CYLINDER_A_REPLACED);
    EXPECT_GT(manifold().numContactPoints, 0);
    EXPECT_EQ(entry.numContactPoints, manifold().numContactPoints);
    EXPECT_NEAR(lastNormal(1), 1.0f, 1e-4f);
    EXPECT_NEAR(lastNormal(3), rimDistance(), 1e-4f);

    struct Case {
        const char* name;
        hkReal tilt;
        hkReal gap;
        bool replaced;
        bool emptied;
    };
    const Case cases[] = {
        // |axis . normal| = sin(tilt): 0.07 lies between the two thresholds, so nothing changes.
        {"slightly tilted", 0.07f, -0.01f, true, false},
        // Above 0.1 but the capsule's end still clears the floor (the cylinder's rim holds it up).
        {"tilted, capsule clear", 0.3f, 0.05f, true, false},
        // Standing more upright on its rim: the capsule's round end sinks into the floor.
        {"tilted onto the rim", 0.3f, -0.01f, false, true},
        // Back on its side: below 0.05.
        {"on its side again", 0.0f, -0.01f, true, true},
    };
    for (const Case& c : cases) {
        place(c.tilt, c.gap);
        const int removedBefore = contactMgr.count(RecordingContactMgr::REMOVE_POINT);
        const int pointsBefore = manifold().numContactPoints;
        step();
        EXPECT_EQ((flags() & F::CYLINDER_A_REPLACED) != 0, c.replaced) << c.name;
        if (c.emptied) {
            EXPECT_GE(contactMgr.count(RecordingContactMgr::REMOVE_POINT) - removedBefore, pointsBefore) << c.name;
        }
        EXPECT_EQ(entry.numContactPoints, manifold().numContactPoints) << c.name;
    }
    hkPredGskfAgent3::cleanup(&entry, agentData(), &contactMgr, *island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

TEST_F(CylinderAgentTest, AStandingCylinderKeepsRimPoints) {
    // Standing on its cap A, tilted a little so that one rim point is lowest.
    const hkReal tilt = -1.5f;
    place(tilt, -0.01f);
    create();
    for (int i = 0; i < 4; i++)
        step();
    EXPECT_EQ(flags() & hkPredGskfAgent3::CYLINDER_A_REPLACED, 0);
    const hkpGskManifold& m = manifold();
    ASSERT_GT(m.numContactPoints, 0);
    EXPECT_NEAR(lastNormal(3), rimDistance(), 1e-4f);
    EXPECT_NEAR(lastNormal(1), 1.0f, 1e-4f);
    hkPredGskfAgent3::cleanup(&entry, agentData(), &contactMgr, *island);
}

TEST_F(CylinderAgentTest, ASeparationBeyondTheToleranceRemovesEveryPoint) {
    place(0.0f, -0.01f);
    create();
    step();
    const int held = manifold().numContactPoints;
    ASSERT_GT(held, 0);
    place(0.0f, CYLINDER_AGENT_TOLERANCE + 0.05f);
    step();
    EXPECT_EQ(manifold().numContactPoints, 0);
    EXPECT_EQ(entry.numContactPoints, 0);
    EXPECT_EQ(contactMgr.numPoints, 0);
    EXPECT_NEAR(lastNormal(3), rimDistance(), 1e-4f);
}

TEST_F(CylinderAgentTest, StepsAllocateNothing) {
    place(0.0f, -0.01f);
    create();
    step();
    const int before = poolBytesInUse();
    const size_t mallocs = RecordingSystemAllocator::mallocs.size();
    for (int i = 0; i < 1000; i++) {
        // Roll and rock, so the agent switches and refreshes on the way.
        place(0.2f * std::sin(i * 0.05f), -0.01f);
        step();
    }
    EXPECT_EQ(poolBytesInUse(), before);
    EXPECT_EQ(RecordingSystemAllocator::mallocs.size(), mallocs);
    hkPredGskfAgent3::cleanup(&entry, agentData(), &contactMgr, *island);
}

} // namespace
