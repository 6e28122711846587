// A fast sphere glances off a fixed ball at half step and turns square into the path of a sphere of another island,
// which its swept box missed before the impact: the pair is made only by the impact's recollision, while the two
// islands still wait for their merge. Exact kinematics say they meet later in that same step, so the second sphere
// must be hit then: never end a step overlapping the first, never let it through.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <vector>

namespace {

constexpr hkReal DEFERRED_RADIUS = 0.1f;      // both moving spheres (m)
constexpr hkReal DEFERRED_BALL_RADIUS = 0.5f; // the fixed ball at the origin (m)
constexpr hkReal DEFERRED_SPEED = 120.0f;     // the glancing sphere's, 2 m a step (m/s)
// Where the glancing sphere's centre touches the ball: 45 degrees round, so it leaves along +y.
const hkReal deferredTouch = (DEFERRED_BALL_RADIUS + DEFERRED_RADIUS) * std::sqrt(0.5f);
// The other sphere's centre height, clear of the glancing sphere's swept box before the impact (m).
constexpr hkReal DEFERRED_TARGET_Y = 1.0f;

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
    makeWorld();
    addFixedSphere(DEFERRED_BALL_RADIUS, hkVector4(0, 0, 0), 1.0f);
    // The impact comes at half step; the crossing after (target - touch) / speed more.
    const hkReal impactTime = 0.5f * STEP;
    const hkReal crossTime = impactTime + (DEFERRED_TARGET_Y - deferredTouch) / DEFERRED_SPEED;
    const hkReal speed = GetParam().targetSpeed;
    hkpRigidBody* glancing = addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + DEFERRED_SPEED * impactTime,
                                                                  deferredTouch, 0),
                                       hkVector4(-DEFERRED_SPEED, 0, 0), 6, 1.0f);
    hkpRigidBody* target = addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + speed * crossTime, DEFERRED_TARGET_Y, 0),
                                     hkVector4(-speed, 0, 0), 6, 1.0f);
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
    bool removeGlancing;  // else the target
    bool onBallContact;   // the glancing sphere's impact on the fixed ball, else its contact with the target
};

class ContinuousDeferredPairRemovalTest : public ContinuousSimulationTestContext,
                                          public ::testing::WithParamInterface<DeferredRemovalCase> {};

TEST_P(ContinuousDeferredPairRemovalTest, ABodyRemovedFromACallbackIsNeverCollidedAgain) {
    makeWorld();
    hkpRigidBody* ball = addFixedSphere(DEFERRED_BALL_RADIUS, hkVector4(0, 0, 0), 1.0f);
    const hkReal impactTime = 0.5f * STEP;
    const hkReal speed = 60.0f;
    const hkReal crossTime = impactTime + (DEFERRED_TARGET_Y - deferredTouch) / DEFERRED_SPEED;
    hkpRigidBody* glancing = addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + DEFERRED_SPEED * impactTime,
                                                                  deferredTouch, 0),
                                       hkVector4(-DEFERRED_SPEED, 0, 0), 6, 1.0f);
    hkpRigidBody* target = addSphere(DEFERRED_RADIUS, hkVector4(deferredTouch + speed * crossTime, DEFERRED_TARGET_Y, 0),
                                     hkVector4(-speed, 0, 0), 6, 1.0f);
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

// Fast spheres, each in its own island, converge on one point: their impacts merge islands one after another inside
// one step, while bodies of the islands merged away still wait for their own impacts. The crash needs the exact float
// values below (angles computed in float as here); a tidier ring of the same shape does not reach it.
struct ConvergingRingCase {
    const char* name;
    int spheres;
    hkReal farAway;             // the ring's centre along x (m)
    bool blockPendingOperations; // no merge runs inside the step: every pair the impacts meet spans two islands
};

void PrintTo(const ConvergingRingCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousConvergingRingTest : public ContinuousSimulationTestContext,
                                     public ::testing::WithParamInterface<ConvergingRingCase> {};

void convergeRing(ContinuousSimulationTestContext& context, const ConvergingRingCase& ring) {
    const int n = ring.spheres;
    context.makeWorld();
    constexpr hkReal radius = 0.1f;
    constexpr hkReal speed = 120.0f;
    std::vector<hkpRigidBody*> spheres;
    for (int i = 0; i < n; ++i) {
        const float angle = 2.0f * 3.14159265f * i / n;
        const float ringRadius = 1.0f + 0.05f * (i % 3);
        const hkVector4 place(ring.farAway + ringRadius * std::cos(angle), ringRadius * std::sin(angle), 0.01f * (i % 2));
        const hkVector4 velocity(-speed * std::cos(angle), -speed * std::sin(angle), 0);
        spheres.push_back(context.addSphere(radius, place, velocity, 6, 0.8f));
    }
    context.addFixedSphere(0.05f, hkVector4(ring.farAway, 0, 5));
    context.world->setBlockExecutingPendingOperations(ring.blockPendingOperations);
    const auto momentumAndEnergy = [&](hkVector4& momentum) {
        momentum.setZero4();
        double energy = 0;
        for (hkpRigidBody* s : spheres) {
            const hkVector4 v = s->getLinearVelocity();
            momentum.addMul4(s->getMass(), v);
            energy += 0.5 * s->getMass() * v.lengthSquared3();
        }
        return energy;
    };
    hkVector4 startMomentum;
    const double startEnergy = momentumAndEnergy(startMomentum);
    const hkReal allowed = spheres[0]->getCollidable()->allowedPenetrationDepth;
    for (int step = 0; step < 6; ++step) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, context.world->stepDeltaTime(ContinuousSimulationTestContext::STEP)) << step;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                hkVector4 apart;
                apart.setSub4(spheres[i]->getMotion()->getCenterOfMassInWorld(),
                              spheres[j]->getMotion()->getCenterOfMassInWorld());
                EXPECT_GE(apart.length3(), 2.0f * radius - allowed - 1e-3f)
                    << "spheres " << i << " and " << j << " overlap after step " << step;
            }
    }
    context.world->setBlockExecutingPendingOperations(false);
    // Nothing outside the ring is touched (the fixed sphere is far above), so the spheres' momentum is kept; the
    // impacts lose energy at restitution 0.8 and must never make any.
    hkVector4 endMomentum;
    const double endEnergy = momentumAndEnergy(endMomentum);
    hkVector4 change;
    change.setSub4(endMomentum, startMomentum);
    const hkReal oneSphere = spheres[0]->getMass() * speed;
    EXPECT_LE(change.length3(), 0.02f * oneSphere);
    EXPECT_LE(endEnergy, startEnergy * 1.001);
    EXPECT_GE(endEnergy, 0.8 * 0.8 * 0.8 * 0.8 * startEnergy * 0.5) << "the ring lost more than its impacts allow";
}

// Each row runs in two successive worlds, the second on a heap the first has used: the crash showed in either.
TEST_P(ContinuousConvergingRingTest, SpheresMeetingAtOnePointNeverOverlapAndKeepTheirMomentum) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (world)
            world->removeReference(); // the fixture releases only the last world
        world = nullptr;
        convergeRing(*this, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, ContinuousConvergingRingTest,
                         ::testing::Values(ConvergingRingCase{"Two", 2, 0.0f, false},
                                           ConvergingRingCase{"Five", 5, 0.0f, false},
                                           ConvergingRingCase{"FiveBlocked", 5, 0.0f, true},
                                           ConvergingRingCase{"FiveFarAway", 5, 1e4f, false},
                                           ConvergingRingCase{"FiveFarAwayBlocked", 5, 1e4f, true},
                                           ConvergingRingCase{"Twelve", 12, 0.0f, false},
                                           ConvergingRingCase{"TwelveBlocked", 12, 0.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
