// A small fast sphere shot at a thin fixed wall: the continuous world stops it at the wall and sends it back with
// the contacts' restitution; the discrete world lets it pass in one step.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>

class ContinuousSimplePathTest : public ContinuousSimulationTestContext {
protected:
    static constexpr hkReal RADIUS = 0.05f; // (m)
    static constexpr hkReal SPEED = 200.0f; // (m/s), 3.33 m a step

    // The wall's middle plane is z = 0, its faces at +-0.01; the sphere starts 3 m in front of it, so it meets
    // the wall late in the first step (at 0.88 of it).
    hkpRigidBody* buildScene(int simulationType) {
        hkpWorldCinfo info;
        setDefaults(info);
        info.simulationType = static_cast<hkInt8>(simulationType);
        makeWorld(info);
        addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f), 0.5f);
        return addSphere(RADIUS, hkVector4(0.0f, 0.0f, 3.0f), hkVector4(0.0f, 0.0f, -SPEED), 3, 0.5f);
    }
    static int contactPoints(hkpRigidBody* body) {
        int n = 0;
        for (const hkpCollisionEntry& e : body->getCollidableRw()->getCollisionEntries())
            n += static_cast<hkpSimpleConstraintContactMgr*>(e.agentEntry->contactMgr)
                     ->contactConstraintData.getNumContactPoints();
        return n;
    }
};

TEST_F(ContinuousSimplePathTest, SphereStopsAtTheWallAndBouncesWithTheRestitution) {
    hkpRigidBody* sphere = buildScene(hkpWorldCinfo::SIMULATION_CONTINUOUS);
    hkpContinuousSimulation* sim = simulation();
    const int references = sphere->getReferenceCount();
    int impactStep = -1;
    for (int i = 0; i < 60; ++i) {
        const hkInt32 handledBefore = sim->toiCounter;
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
        const hkReal z = sphere->getTransform().getTranslation()(2);
        ASSERT_GT(z, 0.0f) << "the centre passed the wall's middle plane in step " << i;
        if (impactStep < 0 && sim->toiCounter != handledBefore) {
            impactStep = i;
            // Stopped at its impact pose: touching the wall's face, at most the allowed penetration into it.
            const hkReal gap = z - RADIUS - 0.01f;
            EXPECT_GE(gap, -sphere->getCollidable()->allowedPenetrationDepth) << gap;
            EXPECT_LT(gap, 0.1f) << gap;
            EXPECT_EQ(0, sim->toiEvents.getSize()) << "its other events went with the stop";
            EXPECT_EQ(0, sim->entitiesNeedingPsiCollisionDetection.getSize())
                << "collided again at the frame marker, which released it";
            EXPECT_EQ(references, sphere->getReferenceCount()) << "the map's reference was released";
            EXPECT_GT(contactPoints(sphere), 0) << "the frame-marker collision found the wall";
            EXPECT_NEAR(0.5f * SPEED, sphere->getLinearVelocity()(2), 0.05f * 0.5f * SPEED);
        }
    }
    EXPECT_EQ(0, impactStep) << "the impact lies within the first step";
    EXPECT_NEAR(0.5f * SPEED, sphere->getLinearVelocity()(2), 0.05f * 0.5f * SPEED) << "it leaves the wall";
}

TEST_F(ContinuousSimplePathTest, DiscreteWorldLetsTheSpherePassInOneStep) {
    hkpRigidBody* sphere = buildScene(hkpWorldCinfo::SIMULATION_DISCRETE);
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    EXPECT_LT(sphere->getTransform().getTranslation()(2), 0.0f);
}

// The stopped body's other events go (their managers told, from the last), others stay; it stands at its pose of
// the impact's time for the rest of the step and waits in the frame-marker map, holding a reference.
TEST_F(ContinuousSimplePathTest, StoppedBodyDropsItsOtherEventsAndWaitsForTheMarker) {
    makeWorld();
    hkpRigidBody* wall = addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* sphere = addSphere(RADIUS, hkVector4(0.0f, 0.0f, 0.1f), hkVector4(1.0f, 0.0f, 0.0f), 3);
    hkpRigidBody* x = addMovingBox(hkVector4(20.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    hkpRigidBody* y = addMovingBox(hkVector4(40.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    ASSERT_EQ(1, sphere->getCollidableRw()->getCollisionEntries().getSize());
    hkpContinuousSimulation* sim = simulation();
    const hkReal time = sim->currentPsiTime - 0.5f * STEP;

    std::vector<int> removed;
    ContinuousLoggingContactMgr managers[4] = {{0, &removed}, {1, &removed}, {2, &removed}, {3, &removed}};
    sim->toiEvents.pushBack(makeEvent(time, sphere, x, &managers[1]));
    sim->toiEvents.pushBack(makeEvent(time, x, y, &managers[2]));
    sim->toiEvents.pushBack(makeEvent(time, y, sphere, &managers[3]));
    hkpTimeOfImpactEvent event = makeEvent(time, sphere, wall, &managers[0]);
    const int references = sphere->getReferenceCount();
    sim->handleSimpleToi(world, event, STEP);

    EXPECT_EQ((std::vector<int>{3, 1, 0}), removed);
    ASSERT_EQ(1, sim->toiEvents.getSize());
    EXPECT_EQ(&managers[2], sim->toiEvents[0].contactMgr);
    const hkSweptTransform& st = sphere->getMotion()->motionState.sweptTransform;
    EXPECT_EQ(0.0f, st.getInvDeltaTime()) << "standing still";
    EXPECT_EQ(time, st.centerOfMass0(3));
    EXPECT_NEAR(0.5f * STEP, sphere->getTransform().getTranslation()(0), 1e-4f) << "half the step's 1 m/s run";
    EXPECT_EQ(1, sim->entitiesNeedingPsiCollisionDetection.getSize());
    EXPECT_EQ(references + 1, sphere->getReferenceCount());
    sim->toiEvents.clear();
}

// Stepped as jobs, the narrow-phase job's impact reaches the same queue and the step's end resolves it.
TEST_F(ContinuousSimplePathTest, MultithreadedWorldStopsTheSphereAtTheWallToo) {
    hkpRigidBody* sphere = buildScene(hkpWorldCinfo::SIMULATION_MULTITHREADED);
    hkJobQueue queue(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(&queue);
    world->stepMultithreaded(&queue, nullptr, STEP);
    EXPECT_EQ(1, simulation()->toiCounter);
    EXPECT_GT(sphere->getTransform().getTranslation()(2), 0.0f) << "it did not pass the wall";
    EXPECT_NEAR(0.5f * SPEED, sphere->getLinearVelocity()(2), 0.05f * 0.5f * SPEED);
}
