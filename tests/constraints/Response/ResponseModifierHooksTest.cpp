// The response modifiers' hooks around a hand-built single-contact response.
#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Response/hkpResponseModifierHooks.h"
#include "constraints/Response/hkpSingleContactResponse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Body A a box-like body turned about z above body B; the point between them, normal +y.
struct HooksResponseFixture {
    HooksResponseFixture() {
        motionA.transform.setIdentity();
        motionA.transform.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.5f);
        motionB.transform.setIdentity();
        bodyA = makeBody(motionA, hkVector4(1.0f, 2.0f, 3.0f, 0.5f), hkVector4(0.1f, -0.5f, 0.2f));
        bodyB = makeBody(motionB, hkVector4(2.0f, 1.0f, 0.5f, 0.25f), hkVector4(-0.2f, 0.5f, 0.0f));
        velocityA = {hkVector4(0.5f, -2.0f, 0.1f, 0.0f), hkVector4(0.3f, 0.0f, -0.4f, 0.0f)};
        velocityB = {hkVector4(-0.2f, 0.4f, 0.0f, 0.0f), hkVector4(0.0f, 0.6f, 0.1f, 0.0f)};
        point.position.set(0.0f, 0.0f, 0.0f);
        point.separatingNormal.set(0.0f, 1.0f, 0.0f, -0.01f);
    }
    static hkpSingleContactBody makeBody(const hkMotionState& motion, const hkVector4& invMasses,
                                         const hkVector4& arm) {
        hkpSingleContactBody body;
        body.arm = arm;
        body.invMasses = invMasses;
        hkMatrix3 diagonal, scaled;
        diagonal.setZero();
        for (int i = 0; i < 3; ++i)
            diagonal(i, i) = invMasses(i);
        scaled.setMul(motion.transform.getRotation(), diagonal);
        body.invInertiaWorld.setMulByTranspose(scaled, motion.transform.getRotation());
        body.transform = &motion;
        return body;
    }
    // One response with the chain's hooks around it (no chain: the plain response).
    void respond(const hkpConstraintAtom* chain) {
        hkpResponseModifierScratch scratch;
        hkpResponseModifierBeginHooks(chain, point, bodyA, velocityA, bodyB, velocityB, scratch);
        hkpSingleContactBasis basis;
        hkpBuildSingleContactBasis(point.getNormal(), basis);
        hkpSingleContactResponse response;
        hkpBuildSingleContactResponse(bodyA, bodyB, basis, response);
        hkpSingleContactParams params;
        params.friction = 0.5f;
        params.restitution = 0.3f;
        params.approachVelocity = 0.0f;
        params.maxImpulse = 3.40282e38f;
        const hkReal impulse = hkpSolveSingleContactImpulse(response, params, velocityA, velocityB);
        hkpResponseModifierEndHooks(chain, point, impulse, bodyA, velocityA, bodyB, velocityB, scratch);
    }

    hkMotionState motionA{};
    hkMotionState motionB{};
    hkpSingleContactBody bodyA, bodyB;
    hkpSingleContactVelocity velocityA, velocityB;
    hkContactPoint point;
};

bool sameVelocity(const hkpSingleContactVelocity& a, const hkpSingleContactVelocity& b) {
    for (int k = 0; k < 3; ++k)
        if (a.linearVelocity(k) != b.linearVelocity(k) || a.angularVelocity(k) != b.angularVelocity(k))
            return false;
    return true;
}

} // namespace

TEST(ResponseModifierHooksTest, ASoftContactBlendsTheResponseByTau) {
    HooksResponseFixture plain, before;
    plain.respond(nullptr);
    ASSERT_FALSE(sameVelocity(plain.velocityA, before.velocityA)); // the response does change them

    hkpSoftContactModifierConstraintAtom soft;
    for (hkReal tau : {1.0f, 0.0f}) {
        SCOPED_TRACE(tau);
        soft.tau = tau;
        HooksResponseFixture modified;
        modified.respond(&soft);
        const HooksResponseFixture& expected = tau == 1.0f ? plain : before;
        EXPECT_TRUE(sameVelocity(expected.velocityA, modified.velocityA));
        EXPECT_TRUE(sameVelocity(expected.velocityB, modified.velocityB));
    }
}

// A hand-built chain may hold more soft contacts than the scratch keeps: the ones past it are passed over and the
// outer ones still blend.
TEST(ResponseModifierHooksTest, SoftContactsPastTheScratchArePassedOver) {
    constexpr int count = hkpResponseModifierScratch::MAX_SOFT_CONTACTS + 2;
    hkpSoftContactModifierConstraintAtom soft[count];
    for (int i = 0; i < count; ++i) {
        soft[i].tau = 0.0f;
        soft[i].child = i + 1 < count ? &soft[i + 1] : nullptr;
    }
    HooksResponseFixture before, modified;
    modified.respond(&soft[0]);
    EXPECT_TRUE(sameVelocity(before.velocityA, modified.velocityA));
    EXPECT_TRUE(sameVelocity(before.velocityB, modified.velocityB));
}

TEST(ResponseModifierHooksTest, AMassChangerScalesTheMassesTheResponseSees) {
    hkpMassChangerModifierConstraintAtom changer;
    changer.factorA.set(1.0f, 1.0f, 1.0f, 1.0f);
    changer.factorB.set(0.0f, 0.0f, 0.0f, 0.0f);
    HooksResponseFixture r, before;
    r.respond(&changer);
    EXPECT_TRUE(sameVelocity(before.velocityB, r.velocityB)); // B became immovable for this response
    EXPECT_FALSE(sameVelocity(before.velocityA, r.velocityA));

    // Unequal factors scale the inverse inertia along the body's own axes.
    changer.factorA.set(1.0f, 2.0f, 4.0f, 3.0f);
    HooksResponseFixture scaled;
    hkpResponseModifierScratch scratch;
    hkpResponseModifierBeginHooks(&changer, scaled.point, scaled.bodyA, scaled.velocityA, scaled.bodyB,
                                  scaled.velocityB, scratch);
    const hkpSingleContactBody expected = HooksResponseFixture::makeBody(
        scaled.motionA, hkVector4(1.0f * 1.0f, 2.0f * 2.0f, 3.0f * 4.0f, 0.5f * 3.0f), hkVector4());
    EXPECT_TRUE(expected.invInertiaWorld.isApproximatelyEqual(scaled.bodyA.invInertiaWorld, 1e-5f));
    EXPECT_FLOAT_EQ(1.5f, scaled.bodyA.invMasses(3));
}

// The surface's velocity in the contact plane goes onto body B for the response and comes off after it; its part
// along the normal never does.
TEST(ResponseModifierHooksTest, AMovingSurfaceShiftsBodyBByTheTangentialVelocityOnly) {
    hkpMovingSurfaceModifierConstraintAtom surface;
    surface.velocity.set(1.0f, 0.5f, -2.0f, 0.0f);
    HooksResponseFixture r;
    const hkVector4 original = r.velocityB.linearVelocity;
    hkpResponseModifierScratch scratch;
    hkpResponseModifierBeginHooks(&surface, r.point, r.bodyA, r.velocityA, r.bodyB, r.velocityB, scratch);
    EXPECT_FLOAT_EQ(original(0) + 1.0f, r.velocityB.linearVelocity(0));
    EXPECT_FLOAT_EQ(original(1), r.velocityB.linearVelocity(1));
    EXPECT_FLOAT_EQ(original(2) - 2.0f, r.velocityB.linearVelocity(2));
    hkpResponseModifierEndHooks(&surface, r.point, 0.0f, r.bodyA, r.velocityA, r.bodyB, r.velocityB, scratch);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(original(k), r.velocityB.linearVelocity(k)) << k;
}

// Two responses on two threads, begun one after the other and ended in the opposite order: each soft contact gives
// back its own saved velocities (tau 0 undoes the response exactly).
TEST(ResponseModifierHooksTest, SoftContactsOnTwoThreadsKeepTheirOwnSavedVelocities) {
    hkpSoftContactModifierConstraintAtom soft;
    soft.tau = 0.0f;
    HooksResponseFixture responses[2];
    responses[1].velocityA.linearVelocity.set(7.0f, 8.0f, 9.0f, 0.0f);
    const HooksResponseFixture originals[2] = {responses[0], responses[1]};
    std::atomic<int> phase{0};
    auto run = [&](int i) {
        HooksResponseFixture& r = responses[i];
        hkpResponseModifierScratch scratch;
        while (phase.load() != i) {
        }
        hkpResponseModifierBeginHooks(&soft, r.point, r.bodyA, r.velocityA, r.bodyB, r.velocityB, scratch);
        r.velocityA.linearVelocity.set(-1.0f, -1.0f, -1.0f, 0.0f); // the response's change
        phase.fetch_add(1);
        while (phase.load() != 4 - i) {
        }
        hkpResponseModifierEndHooks(&soft, r.point, 0.0f, r.bodyA, r.velocityA, r.bodyB, r.velocityB, scratch);
        phase.fetch_add(1);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    // 0 begins, 1 begins, then 1 ends (phase 3) before 0 ends (phase 4).
    while (phase.load() != 2) {
    }
    phase.store(3);
    second.join();
    first.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameVelocity(originals[i].velocityA, responses[i].velocityA));
        EXPECT_TRUE(sameVelocity(originals[i].velocityB, responses[i].velocityB));
    }
}
