// A fast sphere glances off a fixed ball at half step and turns square into the path of a sphere of another island,
// which its swept box missed before the impact: the pair is made only by the impact's recollision, while the two
// islands still wait for their merge. Exact kinematics say they meet later in that same step, so the second sphere
// must be hit then: never end a step overlapping the first, never let it through.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousConvergingRing.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <string>

namespace {

constexpr hkReal DEFERRED_RADIUS = 0.1f;      // both moving spheres (m)
constexpr hkReal DEFERRED_BALL_RADIUS = 0.5f; // the fixed ball at the origin (m)
constexpr hkReal DEFERRED_SPEED = 120.0f;     // the glancing sphere's, 2 m a step (m/s)
// Where the glancing sphere's centre touches the ball: 45 degrees round, so it leaves along +y.
const hkReal deferredTouch = (DEFERRED_BALL_RADIUS + DEFERRED_RADIUS) * std::sqrt(0.5f);
// The other sphere's centre height, clear of the glancing sphere's swept box before the impact (m).
constexpr hkReal DEFERRED_TARGET_Y = 1.0f;

// The fixed ball, the glancing sphere that touches it at half step and the other sphere, moving at `targetSpeed`
// along -x, timed to be where the glancing sphere crosses its height (the crossing (target - touch) / speed later).
struct DeferredPairScene {
    hkpRigidBody* ball;
    hkpRigidBody* glancing;
    hkpRigidBody* target;
};

DeferredPairScene makeDeferredPairScene(ContinuousSimulationTestContext& context, hkReal targetSpeed) {
    constexpr hkReal STEP = ContinuousSimulationTestContext::STEP;
    context.makeWorld();
    hkpRigidBody* ball = context.addFixedSphere(DEFERRED_BALL_RADIUS, hkVector4(0, 0, 0), 1.0f);
    const hkReal impactTime = 0.5f * STEP;
    const hkReal crossTime = impactTime + (DEFERRED_TARGET_Y - deferredTouch) / DEFERRED_SPEED;
    hkpRigidBody* glancing =
        context.addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + DEFERRED_SPEED * impactTime, deferredTouch, 0),
                          hkVector4(-DEFERRED_SPEED, 0, 0), 6, 1.0f);
    hkpRigidBody* target =
        context.addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + targetSpeed * crossTime, DEFERRED_TARGET_Y, 0),
                          hkVector4(-targetSpeed, 0, 0), 6, 1.0f);
    return {ball, glancing, target};
}

struct DeferredPairCase {
    const char* name;
    hkReal targetSpeed; // along -x (m/s); timed to be where the glancing sphere crosses its height
};

void PrintTo(const DeferredPairCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousDeferredPairTest : public ContinuousSimulationTestContext,
                                   public ::testing::WithParamInterface<DeferredPairCase> {};

TEST_P(ContinuousDeferredPairTest, TheTurnedSphereHitsTheOtherInTheSameStep) {
    const DeferredPairScene scene = makeDeferredPairScene(*this, GetParam().targetSpeed);
    hkpRigidBody* glancing = scene.glancing;
    hkpRigidBody* target = scene.target;
    ASSERT_NE(glancing->simulationIsland, target->simulationIsland);
    const hkReal allowed = glancing->getCollidable()->allowedPenetrationDepth;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
        hkVector4 apart;
        apart.setSub4(glancing->getMotion()->getCenterOfMassInWorld(), target->getMotion()->getCenterOfMassInWorld());
        EXPECT_GE(apart.length3(), 2.0f * DEFERRED_RADIUS - allowed - 1e-3f) << "overlapping after step " << i;
    }
    // Equal masses hit square along y, which keeps their momentum along y: the target takes between half of it (a
    // dead hit) and all of it (a full bounce); passed through, it would take none.
    const hkReal taken = target->getLinearVelocity()(1);
    const hkReal shared = taken + glancing->getLinearVelocity()(1);
    EXPECT_GT(shared, 0.9f * DEFERRED_SPEED);
    EXPECT_GE(taken, 0.45f * shared) << "the target was never hit";
    EXPECT_LE(taken, 1.05f * shared);
}

INSTANTIATE_TEST_SUITE_P(Targets, ContinuousDeferredPairTest,
                         ::testing::Values(DeferredPairCase{"Crossing", 60.0f}, DeferredPairCase{"Resting", 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Removes one body from the world at the first contact point it gets with the other, from inside the step, while the
// world is locked: the removal waits in the queue and runs at the impact's next unlock.
struct DeferredPairRemover : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        const hkpCollidable* a = event.bodyA->getRootCollidable();
        const hkpCollidable* b = event.bodyB->getRootCollidable();
        const bool pair = (a == first->getCollidable() && b == second->getCollidable()) ||
                          (a == second->getCollidable() && b == first->getCollidable());
        if (pair && victim->world)
            victim->world->removeEntity(victim);
    }
    hkpRigidBody* first = nullptr;
    hkpRigidBody* second = nullptr;
    hkpRigidBody* victim = nullptr;
};

struct DeferredRemovalCase {
    const char* name;
    bool removeGlancing; // else the target
    bool onBallContact;  // the glancing sphere's impact on the fixed ball, else its contact with the target
};

class ContinuousDeferredPairRemovalTest : public ContinuousSimulationTestContext,
                                          public ::testing::WithParamInterface<DeferredRemovalCase> {};

TEST_P(ContinuousDeferredPairRemovalTest, ABodyRemovedFromACallbackIsNeverCollidedAgain) {
    const DeferredPairScene scene = makeDeferredPairScene(*this, 60.0f);
    hkpRigidBody* ball = scene.ball;
    hkpRigidBody* glancing = scene.glancing;
    hkpRigidBody* target = scene.target;
    const DeferredRemovalCase& c = GetParam();
    DeferredPairRemover remover;
    remover.first = glancing;
    remover.second = c.onBallContact ? ball : target;
    remover.victim = c.removeGlancing ? glancing : target;
    world->addCollisionListener(&remover);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
    world->removeCollisionListener(&remover);
    EXPECT_EQ(nullptr, remover.victim->world);
    hkpRigidBody* kept = c.removeGlancing ? target : glancing;
    ASSERT_EQ(world, kept->world);
    EXPECT_TRUE(kept->getMotion()->getCenterOfMassInWorld().isOk3());
}

INSTANTIATE_TEST_SUITE_P(Removals, ContinuousDeferredPairRemovalTest,
                         ::testing::Values(DeferredRemovalCase{"GlancingAtBall", true, true},
                                           DeferredRemovalCase{"TargetAtBall", false, true},
                                           DeferredRemovalCase{"GlancingAtTarget", true, false},
                                           DeferredRemovalCase{"TargetAtTarget", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ContinuousConvergingRingTest : public ContinuousSimulationTestContext,
                                     public ::testing::WithParamInterface<ConvergingRingCase> {};

// Each row runs in two successive worlds, the second on a heap the first has used: the crash showed in either.
TEST_P(ContinuousConvergingRingTest, SpheresMeetingAtOnePointNeverOverlapAndKeepTheirMomentum) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (world)
            world->removeReference(); // the fixture releases only the last world
        world = nullptr;
        makeWorld();
        convergeRing(*this, GetParam(), [this] { return world->stepDeltaTime(STEP); });
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, ContinuousConvergingRingTest, ::testing::ValuesIn(convergingRings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
