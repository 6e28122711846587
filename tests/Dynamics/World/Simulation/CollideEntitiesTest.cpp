// Collision of a set of entities outside the step: the broad and the narrow phase run at once, and with extra
// contacts a body touching at one spot is also run turned a little, then put back exactly.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "support/PhysicsTestContext.h"

#include <cmath>
#include <cstring>
#include <numbers>

struct CollideEntitiesCounter : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override { ++added; }
    void contactProcessCallback(hkpContactProcessEvent&) override { ++processed; }
    int added = 0;
    int processed = 0;
};

class CollideEntitiesTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        if (world)
            world->removeCollisionListener(&counter);
        PhysicsTestContext::TearDown();
    }
    // A fixed floor whose top face lies at y = 0; every agent run that finds points is counted.
    void makeFloorWorld() {
        makeWorld();
        floor = addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        floor->processContactCallbackDelay = 0;
        world->addCollisionListener(&counter);
    }
    void recollide(hkpEntity* entity) { world->recollideEntities(&entity, 1); }

    hkpRigidBody* floor = nullptr;
    CollideEntitiesCounter counter;
};

// Before any step the pair has its agent and its first points, so the first solve already holds the body up.
TEST_F(CollideEntitiesTest, RecollisionGivesNewPairsTheirContactPoints) {
    makeFloorWorld();
    hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.5f, 0.0f));
    ASSERT_EQ(0, counter.added) << "adding the body runs only its broad phase";
    recollide(box);
    EXPECT_GT(counter.added, 0);
    EXPECT_GT(counter.processed, 0);
}

// A body whose first point lies beside its centre is run four more times (three turned, once back in place); one
// whose centre lies straight above its first point along the normal is not. Either way it ends exactly where it
// was, and the tolerances raised for the turned runs are back.
TEST_F(CollideEntitiesTest, ExtraContactsTurnOnlyABodyWhoseFirstPointLiesBesideItsCentre) {
    struct Case {
        const char* name;
        bool box;
        hkReal turn; // about z (rad)
        int runs;
    };
    const hkReal edgeUp = std::numbers::pi_v<hkReal> / 4.0f;
    const Case cases[] = {
        {"sphere on its lowest point", false, 0.0f, 1},
        {"box on a face, first point at a corner", true, 0.0f, 5},
        {"box on an edge", true, edgeUp, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFloorWorld();
        counter = CollideEntitiesCounter();
        hkpRigidBody* body;
        if (c.box) {
            // The lowest edge or face 1 cm above the floor, well inside the tolerance.
            const hkReal lowest = c.turn != 0.0f ? std::sqrt(0.5f) : 0.5f;
            body = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, lowest + 0.01f, 0.0f));
            hkQuaternion q;
            q.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), c.turn);
            body->setRotation(q);
            // Outside a step a move leaves the box where it was; the recollision recomputes an emptied one.
            hkpEntity* moved = body;
            hkpInvalidateEntityAabbs(&moved, 1);
        } else {
            body = addSphere(0.5f, 1.0f, hkVector4(0.0f, 0.51f, 0.0f));
        }
        const hkMotionState before = body->getMotion()->motionState;
        const hkpCollisionQualityRecord quality = world->getCollisionDispatcher()->collisionQualities[1];
        const hkReal tolerance = world->collisionInput->tolerance;

        recollide(body);
        EXPECT_EQ(c.runs, counter.processed);
        EXPECT_EQ(0, std::memcmp(&before.transform, &body->getMotion()->motionState.transform, sizeof(hkTransform)));
        EXPECT_EQ(0, std::memcmp(&quality, &world->getCollisionDispatcher()->collisionQualities[1], sizeof(quality)));
        EXPECT_EQ(tolerance, world->collisionInput->tolerance);
    }
}

// A body moved onto the floor outside a step: reintegration gives it its box there, the broad phase its agent, and
// only the narrow-phase mode its first points before the next step.
TEST_F(CollideEntitiesTest, ReintegrationRecollidesAsTheModeAsks) {
    struct Case {
        int mode;
        bool points;
    };
    const Case cases[] = {
        {hkpWorld::RR_MODE_ALL, true},
        {hkpWorld::RR_MODE_REINTEGRATE | hkpWorld::RR_MODE_RECOLLIDE_BROADPHASE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        makeFloorWorld();
        counter = CollideEntitiesCounter();
        hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 20.0f, 0.0f));
        ball->setPosition(hkVector4(0.0f, 0.49f, 0.0f));
        hkpEntity* moved = ball;
        world->reintegrateAndRecollideEntities(&moved, 1, hkpWorld::ReintegrationRecollideMode(c.mode));
        EXPECT_EQ(1, ball->getCollidable()->collisionEntries.getSize());
        EXPECT_EQ(c.points, counter.added > 0);
    }
}
