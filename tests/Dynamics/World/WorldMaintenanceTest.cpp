// The maintenance before each integrate moves the world's time back before it grows large, keeping the step's
// length and every clock that refers to it.
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "support/WorldTestContext.h"

namespace {

class WorldMaintenanceTest : public WorldTestContext {};

TEST_F(WorldMaintenanceTest, AStepFromTheThresholdOnRestartsAtTheResetTimeWithEveryClock) {
    struct Case {
        float start;
        // 62.99 lies just under the threshold, 63.0 sits on it and must already shift, and 70.5
        // lies well past it.
        bool shifted;
    } cases[] = {{62.99f, false}, {63.0f, true}, {70.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        hkpWorld* world = makeWorld();
        hkpRigidBody* body = makeBody();
        world->addEntity(body);
        // One sixteenth and its inverse 16 are exact in binary, so the step's own numbers add no
        // rounding.
        const float length = 0.0625f;
        world->simulation->currentTime = c.start;
        world->simulation->currentPsiTime = c.start;
        // Set after currentTime, since the marker counts from it: a start of 70.5 gives
        // simulateUntilTime 70.75, which the shift turns into 33.25.
        world->setFrameTimeMarker(0.25f);
        // The fourth component of centerOfMass0 carries the sweep's start time, so it must move
        // with the world's clocks.
        body->getMotion()->motionState.sweptTransform.centerOfMass0(3) = c.start;
        hkpStepInfo step = {c.start, c.start + length, length, 1.0f / length};

        world->maintenanceMgr->performMaintenance(world, step);
        // From 70.5 the shift is -37.5 and from 63.0 it is -30, so both restart at 33; below the
        // threshold it is zero.
        const float shift = c.shifted ? 33.0f - c.start : 0.0f;
        EXPECT_EQ(step.startTime, c.start + shift);
        EXPECT_FLOAT_EQ(step.deltaTime, length);
        EXPECT_FLOAT_EQ(step.endTime - step.startTime, length);
        EXPECT_FLOAT_EQ(world->simulation->currentTime, c.start + shift);
        EXPECT_FLOAT_EQ(world->simulation->simulateUntilTime, c.start + 0.25f + shift);
        EXPECT_FLOAT_EQ(body->getMotion()->motionState.sweptTransform.centerOfMass0(3), c.start + shift);
        if (c.shifted) {
            EXPECT_EQ(world->simulation->currentPsiTime, 33.0f);
            EXPECT_EQ(world->collisionInput->stepInfo.startTime, 33.0f);
            EXPECT_EQ(world->stepInfo.startTime, 33.0f);
        }
    }
}

TEST_F(WorldMaintenanceTest, AStepOfNoLengthKeepsAZeroInverse) {
    hkpWorld* world = makeWorld();
    // Start and end coincide at 64, past the threshold, so both land on 33; the inverse goes in as
    // zero and must not become 1 / 0.
    hkpStepInfo step = {64.0f, 64.0f, 0.0f, 0.0f};
    world->maintenanceMgr->performMaintenanceNoSplit(world, step);
    EXPECT_EQ(step.startTime, 33.0f);
    EXPECT_EQ(step.endTime, 33.0f);
    EXPECT_EQ(step.invDeltaTime, 0.0f);
}

} // namespace
