// A fast sphere glances off a fixed ball at half step and turns square into the path of a sphere of another island,
// which its swept box missed before the impact: the pair is made only by the impact's recollision, while the two
// islands still wait for their merge. Exact kinematics say they meet later in that same step, so the second sphere
// must be hit then: never end a step overlapping the first, never let it through.
#include "Dynamics/World/hkpSimulationIsland.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>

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

} // namespace
