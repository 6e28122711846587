/*
 * Integrates test bodies over one step or many and checks where they end up, through the call for
 * unconstrained islands and the call that takes the solver's velocity records. The fixture owns
 * each body it makes, and its solver settings are loosened before each test. A test sets
 * velocities on the motion or in the records, integrates, then compares the two ends of the swept
 * transform: members ending in 0 hold the start of the step, those ending in 1 its end. Records
 * and bodies are matched by index, so both arrays must keep the same order.
 */
#include "constraints/Solver/hkpIslandIntegration.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The end time and the inverse are derived here so that they agree with dt, which must not be
// zero: 1/240 gives an inverse of 240.
hkpStepInfo integrationStep(hkReal start, hkReal dt) {
    return hkpStepInfo{start, start + dt, dt, 1.0f / dt};
}

// The angle (rad) the body turned through in the last integration.
hkReal integrationTurn(const hkpMotion& m) {
    hkQuaternion q;
    q.setMulInverse(m.motionState.sweptTransform.rotation1, m.motionState.sweptTransform.rotation0);
    // q and -q are the same rotation, so the absolute real part picks the shorter turn, between 0
    // and pi. The arc tangent stays exact for small turns: at 1/240 rad the real part is only
    // about 2e-6 below 1, too close for an arc cosine in floats.
    return 2.0f * std::atan2(q.m_vec.length3(), std::fabs(q.getReal()));
}

} // namespace

class IslandIntegrationTest : public BaseTestContext {
protected:
    void TearDown() override {
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        m_bodies.clear();
        BaseTestContext::TearDown();
    }
    // The fixture keeps the reference that comes with the new body and gives it back in TearDown,
    // so a test must not remove it.
    hkpRigidBody* makeBody(int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(motionType);
        info.angularDamping = 0.0f;
        m_bodies.push_back(new hkpRigidBody(info));
        return m_bodies.back();
    }
    int countWarnings(int id) const {
        int n = 0;
        for (const RecordingError::Report& r : reports())
            n += r.id == hkUint32(id) && r.kind == hkError::MESSAGE_WARNING;
        return n;
    }

    void SetUp() override {
        BaseTestContext::SetUp();
        // Wide thresholds, so that a body at rest counts its inactive frames.
        for (hkpSolverInfo::DeactivationClass& c : solverInfo.deactivationClasses) {
            c.maxDistanceSquared[0] = c.maxDistanceSquared[1] = 1.0f;
            // 0x3F80 is the upper half of the bits of 1.0f (0x3F800000), so this threshold matches
            // the one set above.
            c.maxDistanceSquaredHalf[0] = c.maxDistanceSquaredHalf[1] = 0x3F80;
        }
    }

    hkpSolverInfo solverInfo = makeTestSolverInfo();
    std::vector<hkpRigidBody*> m_bodies;
};

TEST_F(IslandIntegrationTest, NoBodiesReportTheLargestCount) {
    const hkpStepInfo step = integrationStep(0.0f, 1.0f / 240.0f);
    hkpVelocityAccumulator record0{};
    // With a count of 0 the null body array must not be read. The result is the largest signed
    // 32-bit value, so an empty island cannot be mistaken for one with a count of zero.
    EXPECT_EQ(2147483647, hkpIntegrateFromBodyVelocityRecords(solverInfo, step, &record0, nullptr, 0));
    EXPECT_EQ(2147483647, hkpIntegrateUnconstrainedIsland(solverInfo, step, hkVector4(0.0f, -1.0f, 0.0f), nullptr, 0));
}

// One step turns a body by at most pi times min(decoded maximum angular velocity x dt, 0.9), however fast it spins.
TEST_F(IslandIntegrationTest, StepTurnIsBoundedByTheMaximumAngularVelocity) {
    const hkUint8 code = 200;
    const hkReal maxAngular = hkUnpackUint8ToReal(code);
    for (const hkReal product : {0.5f, 0.9f, 2.0f}) {
        SCOPED_TRACE(product);
        hkpRigidBody* body = makeBody();
        hkpMotion& m = *body->getMotion();
        m.motionState.maxAngularVelocity = code;
        m.angularVelocity.set(0.0f, 1.0e5f, 0.0f);
        // Dividing by the decoded limit makes limit times dt equal to the product, whatever value
        // the code 200 unpacks to.
        const hkReal dt = product / maxAngular;
        hkpEntity* bodies[] = {body};
        hkpIntegrateUnconstrainedIsland(solverInfo, integrationStep(0.0f, dt), hkVector4(0.0f, 0.0f, 0.0f), bodies, 1);
        // The bounds are about 1.571, 2.827 and again 2.827 rad, as 2.0 is cut to 0.9. All lie
        // below pi, where integrationTurn can still measure them.
        const hkReal bound = 3.14159265f * std::min(product, 0.9f);
        const hkReal turn = integrationTurn(m);
        EXPECT_LE(turn, bound * 1.0001f);
        EXPECT_NEAR(bound, turn, bound * 0.01f) << "the bound is pi times the product, not the product";
        EXPECT_NEAR(bound, m.motionState.deltaAngle(3), bound * 1e-5f);
    }
}

// A failed summed velocity moves the body at one unit per second along x and turns it at one radian per second
// about x for the step, and says so once for that body.
TEST_F(IslandIntegrationTest, FailedSummedVelocityIsReplacedAndReportedOncePerBody) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    struct Case {
        const char* name;
        hkVector4 sumLinear;
        hkVector4 recordLinear; // the velocity the motion takes over from the record
    };
    const Case cases[] = {
        {"component of 1e6", hkVector4(0.0f, 1.0e6f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f)},
        {"NaN", hkVector4(nan, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f)},
        {"NaN velocity as well", hkVector4(0.0f, 0.0f, -2.0e6f), hkVector4(nan, 0.0f, 0.0f)},
    };
    const hkReal dt = 1.0f / 240.0f;
    const hkpStepInfo step = integrationStep(0.0f, dt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports pile up across the cases of one test, so without this the second case would
        // count two warnings.
        m_error.reports.clear();
        hkpRigidBody* failing = makeBody();
        hkpRigidBody* sound = makeBody();
        hkpEntity* bodies[] = {failing, sound};
        std::vector<hkpVelocityAccumulator> records(2);
        hkpBuildBodyVelocityRecords(step, bodies, 2, records.data());
        records[0].linearVelocity = c.recordLinear;
        records[0].getSumLinearVelocity() = c.sumLinear;
        // A valid spin that must be dropped along with the failed linear sum: the turn expected
        // below is dt about x, not 3 dt about y.
        records[0].getSumAngularVelocity().set(0.0f, 3.0f, 0.0f);
        records[1].getSumLinearVelocity().set(0.0f, -1.0f, 0.0f);
        records[1].getSumAngularVelocity().setZero4();
        hkpIntegrateFromBodyVelocityRecords(solverInfo, step, records.data(), bodies, 2);

        const hkSweptTransform& st = failing->getMotion()->motionState.sweptTransform;
        EXPECT_FLOAT_EQ(dt, st.centerOfMass1(0) - st.centerOfMass0(0));
        EXPECT_EQ(0.0f, st.centerOfMass1(1) - st.centerOfMass0(1));
        EXPECT_NEAR(dt, integrationTurn(*failing->getMotion()), 1e-6f);
        EXPECT_GT(st.rotation1(0), 0.0f) << "the turn is about +x";
        EXPECT_TRUE(failing->getMotion()->linearVelocity.isOk3()) << "no NaN is kept in the motion";
        EXPECT_EQ(1, countWarnings(HK_INTEGRATION_VELOCITY_REPLACED_WARNING));
        // The neighbour keeps its own summed velocity of -1 along y, so the replacement must not
        // reach past the failed body.
        EXPECT_FLOAT_EQ(-dt, sound->getMotion()->motionState.sweptTransform.centerOfMass1(1));
    }
}

// The integrate counter 255 keeps a motion out of the deactivation checks for good; any other value takes part.
TEST_F(IslandIntegrationTest, CounterAt255NeverCounts) {
    hkpRigidBody* off = makeBody();
    hkpRigidBody* on = makeBody();
    off->getMotion()->deactivationIntegrateCounter = 255;
    on->getMotion()->deactivationIntegrateCounter = 0;
    hkpEntity* bodies[] = {off, on};
    const hkUint16 words[2] = {off->getMotion()->deactivationNumInactiveFrames[0],
                               off->getMotion()->deactivationNumInactiveFrames[1]};
    for (int i = 0; i < 64; ++i)
        hkpIntegrateUnconstrainedIsland(solverInfo, integrationStep(hkReal(i) / 240.0f, 1.0f / 240.0f),
                                        hkVector4(0.0f, 0.0f, 0.0f), bodies, 2);
    EXPECT_EQ(255, off->getMotion()->deactivationIntegrateCounter);
    EXPECT_EQ(words[0], off->getMotion()->deactivationNumInactiveFrames[0]);
    EXPECT_EQ(words[1], off->getMotion()->deactivationNumInactiveFrames[1]);
    EXPECT_EQ(0.0f, off->getMotion()->deactivationRefPosition[0](3));
    // Only the low seven bits are compared, so other bits set in the word cannot pass for a count.
    EXPECT_NE(0, on->getMotion()->deactivationNumInactiveFrames[0] & 0x7F) << "a resting body counts";
}
