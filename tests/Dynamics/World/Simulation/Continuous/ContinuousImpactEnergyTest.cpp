// A sphere glances off a fixed ball in the middle of a step, without friction. Whatever the impact response does to
// keep the pair from meeting again, physics bounds it: the normal velocity comes back at least restitution times
// what it was, the tangential velocity stays, and no energy is gained (only the small separating nudge of 0.1 m/s).
// With restitution 1 that is the exact mirror of the incoming velocity about the impact's tangent plane.
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr hkReal IMPACT_RADIUS = 0.1f;      // the moving sphere (m)
constexpr hkReal IMPACT_BALL_RADIUS = 0.5f; // the fixed ball at the origin (m)
constexpr hkReal IMPACT_SPEED = 120.0f;     // along -x, 2 m a step (m/s)
constexpr hkReal IMPACT_NUDGE = 0.1f;       // the separating velocity an impact adds (m/s)

struct ImpactEnergyCase {
    const char* name;
    hkReal restitution;
    hkReal touchDegrees; // where the sphere touches the ball, round from +x: 0 head on, towards 90 grazing
};

void PrintTo(const ImpactEnergyCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousImpactEnergyTest : public ContinuousSimulationTestContext,
                                   public ::testing::WithParamInterface<ImpactEnergyCase> {};

TEST_P(ContinuousImpactEnergyTest, GlancingImpactKeepsTheTangentAndGainsNoEnergy) {
    const ImpactEnergyCase& c = GetParam();
    makeWorld();
    addFixedSphere(IMPACT_BALL_RADIUS, hkVector4(0, 0, 0), c.restitution);
    const hkReal angle = c.touchDegrees * std::numbers::pi_v<hkReal> / 180.0f;
    const hkReal reach = IMPACT_BALL_RADIUS + IMPACT_RADIUS;
    const hkReal lineY = reach * std::sin(angle);
    // Touches at half step.
    hkpRigidBody* sphere =
        addSphere(IMPACT_RADIUS, hkVector4(reach * std::cos(angle) + 0.5f * STEP * IMPACT_SPEED, lineY, 0),
                  hkVector4(-IMPACT_SPEED, 0, 0), 6, c.restitution);
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));

    const hkVector4 after = sphere->getLinearVelocity();
    ASSERT_GT(after(1), 1.0f) << "no impact";
    // Back along the straight path after the impact to the incoming line: the centres there give the normal.
    const hkVector4 end = sphere->getMotion()->getCenterOfMassInWorld();
    const hkReal since = (end(1) - lineY) / after(1);
    const hkReal nx = end(0) - after(0) * since;
    const hkReal ny = lineY;
    const hkReal length = std::sqrt(nx * nx + ny * ny);
    ASSERT_NEAR(length, reach, 0.05f) << "the impact was not where the two touch";
    const hkReal normalX = nx / length, normalY = ny / length;

    const hkReal normalBefore = -IMPACT_SPEED * normalX; // approaching: negative
    const hkReal tangentBefore = std::fabs(-IMPACT_SPEED * -normalY);
    const hkReal normalAfter = after(0) * normalX + after(1) * normalY;
    const hkReal tangentAfter = std::fabs(after(0) * -normalY + after(1) * normalX);
    const hkReal speedAfter = after.length3();
    EXPECT_GE(normalAfter, 0.99f * c.restitution * -normalBefore) << "less bounce than the restitution";
    EXPECT_NEAR(tangentAfter, tangentBefore, 0.01f * IMPACT_SPEED) << "the tangent changed without friction";
    EXPECT_LE(speedAfter, IMPACT_SPEED + IMPACT_NUDGE + 0.05f)
        << "energy gained: " << speedAfter * speedAfter / (IMPACT_SPEED * IMPACT_SPEED) << " times the incoming";
}

const ImpactEnergyCase impactCases[] = {
    {"Elastic45", 1.0f, 45.0f},         {"Elastic60", 1.0f, 60.0f},         {"Elastic20", 1.0f, 20.0f},
    {"Restitution09At45", 0.9f, 45.0f}, {"Restitution05At45", 0.5f, 45.0f},
};

INSTANTIATE_TEST_SUITE_P(Impacts, ContinuousImpactEnergyTest, ::testing::ValuesIn(impactCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
