#include "ContactMgrTestContext.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cstring>

namespace {

struct RestitutionPathBreachListener : hkpContactImpulseLimitBreachedListener {
    void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* breaches,
                                             int count) override {
        for (int i = 0; i < count; ++i)
            entries.push_back(breaches[i]);
        calls.push_back(count);
    }
    std::vector<hkpContactImpulseLimitBreachedListenerInfo> entries;
    std::vector<int> calls;
};

// Hand-built solver records: A (2 kg) falls onto the point below its centre of mass at `speed`, B is fixed.
class RestitutionPathTest : public ContactMgrTestContext {
protected:
    static constexpr hkReal RESTING_VELOCITY = 1.0f; // (m/s)
    static constexpr hkReal DT = 1.0f / 60.0f;

    void SetUp() override {
        ContactMgrTestContext::SetUp();
        world->solverInfo.restingVelocity = RESTING_VELOCITY;
        world->collisionInput->contactMgrOption = 0;
        world->addCollisionListener(&listener);
        world->addContactImpulseLimitBreachedListener(&breaches);
        std::memset(static_cast<void*>(&recordA), 0, sizeof(recordA));
        std::memset(static_cast<void*>(&recordB), 0, sizeof(recordB));
        recordA.invMasses = hkVector4(6.0f, 6.0f, 6.0f, 0.5f);
        recordA.centerOfMass = hkVector4(0.0f, -49.0f, 0.0f, 0.0f);
        recordA.worldToLocal.setIdentity();
        recordA.movesAlone = true; // no other row joins A to a moving body
        recordB.worldToLocal.setIdentity();
        std::memset(static_cast<void*>(&input), 0, sizeof(input));
        input.subStepDeltaTime = DT;
        input.frameDeltaTime = DT;
        input.accumulatorA = &recordA;
        input.accumulatorB = &recordB;
    }
    void TearDown() override {
        world->removeCollisionListener(&listener);
        world->removeContactImpulseLimitBreachedListener(&breaches);
        ContactMgrTestContext::TearDown();
    }
    // A new point with the given restitution byte, handled with A approaching at `speed` (m/s).
    hkpContactPointPropertiesEntry* handle(hkUint8 restitution, hkReal speed, hkUint8 maxImpulse = 0) {
        const hkContactPointId id = addPoint(0.0f);
        hkpContactPointPropertiesEntry* properties = mgr->getContactPointProperties(id);
        properties->material.restitution = restitution;
        properties->material.maxImpulse = maxImpulse;
        recordA.linearVelocity = hkVector4(0.0f, -speed, 0.0f, 0.0f);
        mgr->contactConstraintData.handleNewContactPoints(input);
        return properties;
    }

    ContactMgrTestListener listener;
    RestitutionPathBreachListener breaches;
    hkpVelocityAccumulator recordA, recordB;
    hkpSolverStepInput input;
};

struct RestitutionPathCase {
    hkUint8 restitution;
    hkReal speed; // (m/s)
    bool impulse;
    bool joined = false; // other rows join A to a moving body
};

class RestitutionPathCaseTest : public RestitutionPathTest, public testing::WithParamInterface<RestitutionPathCase> {};

TEST_P(RestitutionPathCaseTest, BouncyFastPointsTakeAnImpulseAndTheRestAreSeeded) {
    const RestitutionPathCase& c = GetParam();
    recordA.movesAlone = !c.joined;
    const hkpContactPointPropertiesEntry* properties = handle(c.restitution, c.speed);
    const hkReal r = c.restitution / 128.0f;
    const hkReal pv = -c.speed;
    ASSERT_EQ(listener.confirmed.size(), 1u);
    EXPECT_EQ(listener.confirmed[0].projectedVelocity, pv);
    EXPECT_EQ(listener.confirmed[0].contactData, &mgr->contactConstraintData);
    if (c.impulse) {
        EXPECT_EQ(properties->result.impulseApplied, 0.0f);
        EXPECT_EQ(properties->allowedPenetration, -0.01f);
        EXPECT_NEAR(recordA.linearVelocity(1), r * c.speed, 1e-5f); // bounced
        EXPECT_NEAR(bodyA->getMotion()->getLinearVelocity()(1), r * c.speed, 1e-5f);
    } else {
        const hkReal m = 1.0f / (0.5f + 1e-10f);
        EXPECT_FLOAT_EQ(properties->result.impulseApplied, -0.2f * m * pv * (1.0f + r));
        EXPECT_FLOAT_EQ(properties->result.internalSolverData, -1.3f * r * pv * DT);
        EXPECT_FLOAT_EQ(properties->allowedPenetration, properties->result.internalSolverData - 0.01f);
        EXPECT_EQ(recordA.linearVelocity(1), -c.speed); // untouched
    }
    EXPECT_FALSE(properties->material.flags & hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL);
    EXPECT_EQ(mgr->constraint.getInternal()->callbackRequest, 0);
    EXPECT_TRUE(breaches.calls.empty());
}

// Restitution 38/128 stays below 0.3, 39/128 is above. At or below the resting velocity a bouncy point of a body that
// nothing holds still takes its impulse when its bounce outlasts a step of gravity (9.8 m/s² over 1/60 s, 0.163 m/s):
// seeded, it would hand back only part of the approach. Slower, it is a body settling under its weight, and seeded; so
// is one joined to other moving bodies, whose rows may have pushed it.
INSTANTIATE_TEST_SUITE_P(Cases, RestitutionPathCaseTest,
                         testing::Values(RestitutionPathCase{38, 3.0f, false}, RestitutionPathCase{39, 3.0f, true},
                                         RestitutionPathCase{39, 1.0f, true}, RestitutionPathCase{39, 0.5f, false},
                                         RestitutionPathCase{0, 3.0f, false}, RestitutionPathCase{128, 0.5f, true},
                                         RestitutionPathCase{128, 0.15f, false},
                                         RestitutionPathCase{128, 0.5f, false, true}));

TEST_F(RestitutionPathTest, ClippedImpulseIsReportedAsABreach) {
    const hkpContactPointPropertiesEntry* properties = handle(39, 3.0f, hkPackRealToUint8(0.5f));
    ASSERT_EQ(breaches.calls, (std::vector<int>{1}));
    const hkpContactImpulseLimitBreachedListenerInfo& entry = breaches.entries[0];
    EXPECT_EQ(entry.source, 1);
    EXPECT_EQ(entry.kind, hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT);
    EXPECT_EQ(entry.constraintInstance, &mgr->constraint);
    EXPECT_EQ(entry.properties, properties);
    EXPECT_EQ(entry.contactPoint, &atom().getContactPoints()[0]);
    // The clipped impulse (N s) over 2 kg.
    EXPECT_NEAR(recordA.linearVelocity(1), -3.0f + hkUnpackUint8ToReal(hkPackRealToUint8(0.5f)) * 0.5f, 1e-5f);
}

TEST_F(RestitutionPathTest, PointsAlreadyHandledAreLeftAlone) {
    handle(0, 3.0f);
    const hkReal seeded = mgr->getContactPointProperties(0)->result.impulseApplied;
    listener.confirmed.clear();
    handle(0, 5.0f); // a second point: only it is new
    EXPECT_EQ(listener.confirmed.size(), 1u);
    EXPECT_EQ(mgr->getContactPointProperties(0)->result.impulseApplied, seeded);
    EXPECT_NE(mgr->getContactPointProperties(1)->result.impulseApplied, seeded);
}

// A pair's single point that appears apart waits for its gap to close: it bounces in the step after the one it closes
// in, at the speed the bodies met at, however much the rows braked them since. One that turns away first, or whose id a
// new point takes before it met, never bounces.
TEST_F(RestitutionPathTest, PointsThatStartApartBounceOnlyOnceTheirGapHasClosed) {
    world->setGravity(hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    input.frameDeltaTime = DT;
    const hkReal speed = 0.6f; // (m/s) below the resting velocity: a seeded point; it closes 0.01 a step
    const hkUint8 restitution = 64;
    hkpSimpleContactConstraintData& data = mgr->contactConstraintData;
    // Steps: the gap before it, the approach, the velocity after it, whether the pair still asks for the next step,
    // and the impulse the rows applied at the point in the step before (N s).
    struct Step {
        hkReal gap;
        hkReal approach;
        hkReal after;
        bool waiting;
        hkReal braking = 0.0f;
    };
    const auto run = [&](hkContactPointId id, std::initializer_list<Step> steps) {
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << n++);
            data.getContactPoint(id)->separatingNormal(3) = step.gap;
            data.getContactPointProperties(id)->result.impulseApplied = step.braking;
            recordA.linearVelocity = hkVector4(0.0f, -step.approach, 0.0f, 0.0f);
            data.handleNewContactPoints(input);
            EXPECT_NEAR(recordA.linearVelocity(1), step.after, 1e-6f);
            EXPECT_EQ(mgr->constraint.getInternal()->callbackRequest != 0, step.waiting);
        }
    };

    const hkContactPointId id = addPoint(0.0f);
    data.getContactPointProperties(id)->material.restitution = restitution;
    // 1.5 steps apart, then 0.5 (it closes within the step), then met, braked to 0.05 by the rows' 1.1 N s on 2 kg: it
    // leaves at half of 0.6.
    run(id, {{0.015f, speed, -speed, true}, {0.005f, speed, -speed, true}, {0.0f, 0.05f, 0.3f, false, 1.1f}});
    EXPECT_EQ(data.getContactPointProperties(id)->allowedPenetration, 0.0f);
    run(id, {{0.0f, 0.0f, 0.0f, false}}); // bounced once only

    // Each case alone: a pair's single point is the one that waits.
    mgr->removeContactPoint(id, *island);
    const hkContactPointId away = addPoint(1.0f);
    data.getContactPointProperties(away)->material.restitution = restitution;
    run(away, {{0.015f, speed, -speed, true}, {0.005f, -0.1f, 0.1f, false}, {0.0f, speed, -speed, false}});

    mgr->removeContactPoint(away, *island);
    const hkContactPointId removed = addPoint(2.0f);
    data.getContactPointProperties(removed)->material.restitution = restitution;
    run(removed, {{0.015f, speed, -speed, true}});
    mgr->removeContactPoint(removed, *island);
    // Touching from the start with nothing holding the bodies, it is an impact: it bounces at once, and once only.
    // The point lies 2 off A's centre, so the centre takes the share 1 / (1/m + 2² / I) of the point's impulse.
    const hkContactPointId reused = addPoint(2.0f);
    ASSERT_EQ(reused, removed);
    data.getContactPointProperties(reused)->material.restitution = restitution;
    const hkReal centreBounce = (1.0f + 0.5f) * speed * 0.5f / (0.5f + 6.0f * 4.0f);
    run(reused, {{-0.01f, speed, -speed + centreBounce, false}, {-0.01f, speed, -speed, false}});
}

} // namespace
