// The delta time a step is asked for: NaN, infinite and negative ones are refused and leave the world exactly as it
// was, a delta of 0 changes nothing (not even the way to sleep), and a very long step does not leave a falling body
// asleep in the air; in the discrete and the continuous world.
#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/PhysicsTestContext.h"

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Every byte the step could change of a body, and the world's clocks.
struct StepDeltaTimeSnapshot {
    std::vector<unsigned char> motion;
    float time;
    float psiTime;
    int activeIslands;
    int inactiveIslands;

    static StepDeltaTimeSnapshot of(const hkpWorld* world, const hkpRigidBody* body) {
        StepDeltaTimeSnapshot s;
        const auto* bytes = reinterpret_cast<const unsigned char*>(body->getMotion());
        s.motion.assign(bytes, bytes + sizeof(hkpBoxMotion));
        s.time = world->getCurrentTime();
        s.psiTime = world->getCurrentPsiTime();
        s.activeIslands = world->activeSimulationIslands.getSize();
        s.inactiveIslands = world->inactiveSimulationIslands.getSize();
        return s;
    }
    bool operator==(const StepDeltaTimeSnapshot& o) const {
        return motion == o.motion && std::bit_cast<hkUint32>(time) == std::bit_cast<hkUint32>(o.time) &&
               std::bit_cast<hkUint32>(psiTime) == std::bit_cast<hkUint32>(o.psiTime) &&
               activeIslands == o.activeIslands && inactiveIslands == o.inactiveIslands;
    }
};

class WorldStepDeltaTimeTest : public PhysicsTestContext, public ::testing::WithParamInterface<int> {
protected:
    // A floor and a unit box released 5 m above it (its centre at 5.5), after one good frame.
    hkpRigidBody* releaseBox() {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.simulationType = static_cast<hkInt8>(GetParam());
        makeWorld(info);
        addBox(hkVector4(20.0f, 0.5f, 20.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 5.5f, 0.0f));
        EXPECT_TRUE(frames(1));
        return box;
    }
    // After 60 good frames (one second) a box dropped from 5 m (g = 98) lies on the floor.
    static void expectFallen(const hkpRigidBody* box) {
        const float y = box->getTransform().getTranslation()(1);
        EXPECT_GT(y, 0.3f);
        EXPECT_LT(y, 0.7f);
    }
};

TEST_P(WorldStepDeltaTimeTest, DeltasThatAreNoTimeAreRefusedAndChangeNothing) {
    hkpRigidBody* box = releaseBox();
    const StepDeltaTimeSnapshot before = StepDeltaTimeSnapshot::of(world, box);
    for (const float dt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -STEP, -1e-30f}) {
        SCOPED_TRACE(dt);
        const size_t reported = reports().size();
        EXPECT_EQ(HK_STEP_RESULT_INVALID_DELTA_TIME, world->stepDeltaTime(dt));
        EXPECT_EQ(HK_STEP_RESULT_INVALID_DELTA_TIME, world->integrate(dt));
        ASSERT_EQ(reported + 2, reports().size());
        EXPECT_EQ(hkUint32(HK_SIMULATION_INVALID_DELTA_TIME_ERROR), reports().back().id);
        EXPECT_EQ(hkError::MESSAGE_ERROR, reports().back().kind);
        EXPECT_TRUE(StepDeltaTimeSnapshot::of(world, box) == before);
    }
    EXPECT_TRUE(frames(60));
    expectFallen(box);
}

TEST_P(WorldStepDeltaTimeTest, ADeltaOfZeroChangesNothingNotEvenTheWayToSleep) {
    hkpRigidBody* box = releaseBox();
    box->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    const StepDeltaTimeSnapshot before = StepDeltaTimeSnapshot::of(world, box);
    for (const float dt : {0.0f, -0.0f}) {
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(dt));
        EXPECT_TRUE(StepDeltaTimeSnapshot::of(world, box) == before) << dt;
    }
    EXPECT_TRUE(box->isActive());
    EXPECT_TRUE(frames(60));
    expectFallen(box);
}

// A very long delta is taken as steps no longer than the world's longest; one that would need more steps than a
// call takes (1e6 s) runs that many, longer ones, and says so: bodies at rest may sink in steps that long.
TEST_P(WorldStepDeltaTimeTest, AVeryLongStepLeavesNoFallingBoxAsleepInTheAir) {
    for (const float dt : {1.0f, 1e6f}) {
        SCOPED_TRACE(dt);
        hkpRigidBody* box = releaseBox();
        const size_t reported = reports().size();
        world->stepDeltaTime(dt);
        if (dt < 10.0f) {
            EXPECT_EQ(reported, reports().size());
        } else {
            ASSERT_EQ(reported + 1, reports().size());
            EXPECT_EQ(hkUint32(HK_SIMULATION_LONG_STEPS_WARNING), reports().back().id);
            EXPECT_EQ(hkError::MESSAGE_WARNING, reports().back().kind);
        }
        EXPECT_TRUE(frames(60));
        const float y = box->getTransform().getTranslation()(1);
        // Wherever the long step took it, it is not hanging where it was let go.
        EXPECT_TRUE(box->isActive() || y < 0.7f) << y;
        EXPECT_FALSE(y > 4.0f && !box->isActive()) << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, WorldStepDeltaTimeTest,
                         ::testing::Values(int(hkpWorldCinfo::SIMULATION_DISCRETE),
                                           int(hkpWorldCinfo::SIMULATION_CONTINUOUS)),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == hkpWorldCinfo::SIMULATION_DISCRETE ? "Discrete" : "Continuous";
                         });

} // namespace
