#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"
#include "Dynamics/Motion/Rigid/hkpKeyframedRigidMotion.h"
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include "Common/Base/Math/Matrix/hkRotation.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Every motion class, built at a pose into storage of the entity's motion size.
struct MotionKind {
    const char* name;
    std::function<hkpMotion*(void*, const hkVector4&, const hkQuaternion&)> make;
};

template <typename T> MotionKind motionTestKind(const char* name) {
    return {name, [](void* storage, const hkVector4& p, const hkQuaternion& q) -> hkpMotion* {
                return new (storage) T(p, q);
            }};
}

const MotionKind motionTestKinds[] = {
    motionTestKind<hkpSphereMotion>("sphere"),
    motionTestKind<hkpCharacterMotion>("character"),
    motionTestKind<hkpBoxMotion>("box"),
    motionTestKind<hkpThinBoxMotion>("thin box"),
    motionTestKind<hkpKeyframedRigidMotion>("keyframed"),
    motionTestKind<hkpFixedRigidMotion>("fixed"),
    motionTestKind<hkpMaxSizeMotion>("max size"),
};

struct MotionHolder {
    alignas(16) unsigned char storage[sizeof(hkpMaxSizeMotion)];
    hkpMotion* motion = nullptr;
    ~MotionHolder() {
        if (motion)
            motion->~hkpMotion();
    }
};

TEST(MotionTest, SphereInertiaKeepsOneInverseAndBoxInertiaThree) {
    hkpSphereMotion sphere(hkVector4::getZero(), hkQuaternion::getIdentity());
    sphere.setInertiaLocal(diagonalMatrix3(2, 4, 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sphere.inertiaAndMassInv(i), 0.25f);
    sphere.setInertiaInvLocal(diagonalMatrix3(0.5f, 0.2f, 0.3f));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sphere.inertiaAndMassInv(i), 0.2f);

    hkpBoxMotion box(hkVector4::getZero(), hkQuaternion::getIdentity());
    box.setMass(4.0f);
    box.setInertiaLocal(diagonalMatrix3(2, 4, 5));
    EXPECT_EQ(box.inertiaAndMassInv(0), 0.5f);
    EXPECT_EQ(box.inertiaAndMassInv(1), 0.25f);
    EXPECT_EQ(box.inertiaAndMassInv(2), 0.2f);
    EXPECT_EQ(box.inertiaAndMassInv(3), 0.25f);
    hkMatrix3 inertia;
    box.getInertiaLocal(inertia);
    EXPECT_FLOAT_EQ(inertia(1, 1), 4.0f);

    hkpKeyframedRigidMotion keyframed(hkVector4::getZero(), hkQuaternion::getIdentity());
    keyframed.setMass(5.0f);
    keyframed.getInertiaLocal(inertia);
    EXPECT_TRUE(inertia.isApproximatelyEqual(diagonalMatrix3(0, 0, 0), 0.0f));
    EXPECT_EQ(keyframed.getMass(), 0.0f);
}

TEST(MotionTest, MassZeroIsAnInfiniteMass) {
    hkpSphereMotion sphere(hkVector4::getZero(), hkQuaternion::getIdentity());
    sphere.setMass(0.0f);
    EXPECT_EQ(sphere.inertiaAndMassInv(3), 0.0f);
    EXPECT_EQ(sphere.getMass(), 0.0f);
    sphere.setMass(1800.0f);
    EXPECT_FLOAT_EQ(sphere.getMass(), 1800.0f);
}

// A box or thin box given a zero mass or a zero inertia entry: 0 stands for infinite, its inverse is 0, and
// nothing the motion hands on carries an infinity.
TEST(MotionTest, BoxKindsMapZeroMassAndZeroInertiaToInverseZero) {
    hkpBoxMotion box(hkVector4::getZero(), hkQuaternion::getIdentity());
    hkpThinBoxMotion thin(hkVector4::getZero(), hkQuaternion::getIdentity());
    for (hkpMotion* m : {static_cast<hkpMotion*>(&box), static_cast<hkpMotion*>(&thin)}) {
        m->setMass(0.0f);
        m->setInertiaLocal(diagonalMatrix3(0.0f, 2.0f, 0.0f));
        EXPECT_TRUE(m->inertiaAndMassInv.isOk4());
        EXPECT_EQ(m->inertiaAndMassInv(0), 0.0f);
        EXPECT_EQ(m->inertiaAndMassInv(1), 0.5f);
        EXPECT_EQ(m->inertiaAndMassInv(2), 0.0f);
        EXPECT_EQ(m->inertiaAndMassInv(3), 0.0f);
        m->applyPointImpulse(hkVector4(1, 2, 3), hkVector4(0.5f, -1, 2));
        EXPECT_TRUE(m->linearVelocity.isOk4());
        EXPECT_TRUE(m->angularVelocity.isOk3());
        hkReal vel, invMass;
        m->getProjectedPointVelocity(hkVector4(1, 0, 0), hkVector4(0, 1, 0), vel, invMass);
        EXPECT_TRUE(std::isfinite(vel) && std::isfinite(invMass));
    }
}

// A zero inverse inertia (a body that must not turn) reads back as the largest finite inertia, 1 / epsilon, for
// the sphere and the character motion alike: never an infinity a copy of the body would carry on.
TEST(MotionTest, SphereKindsReadAZeroInverseInertiaAsTheLargestFiniteOne) {
    hkpSphereMotion sphere(hkVector4::getZero(), hkQuaternion::getIdentity());
    hkpCharacterMotion character(hkVector4::getZero(), hkQuaternion::getIdentity());
    const float largest = 1.0f / std::numeric_limits<float>::epsilon();
    for (hkpMotion* m : {static_cast<hkpMotion*>(&sphere), static_cast<hkpMotion*>(&character)}) {
        m->setInertiaInvLocal(diagonalMatrix3(0.0f, 0.0f, 0.0f));
        hkMatrix3 inertia;
        m->getInertiaLocal(inertia);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(inertia(r, c), r == c ? largest : 0.0f) << r << c;
        m->setInertiaInvLocal(diagonalMatrix3(0.25f, 0.25f, 0.25f));
        m->getInertiaLocal(inertia);
        EXPECT_EQ(inertia(1, 1), 4.0f);
    }
}

TEST(MotionTest, ForcesChangeDynamicMotionsOnlyAndAPointImpulseAtTheCentreDoesNotTurnABox) {
    const hkReal dt = 1.0f / 1920.0f;
    const hkVector4 force(900.0f, -3600.0f, 1800.0f);
    for (const MotionKind& kind : motionTestKinds) {
        SCOPED_TRACE(kind.name);
        MotionHolder h;
        h.motion = kind.make(h.storage, hkVector4(1, 2, 3), hkQuaternion::getIdentity());
        h.motion->setMass(1800.0f);
        h.motion->applyForce(dt, force);
        const bool dynamic = h.motion->type != hkpMotion::MOTION_KEYFRAMED && h.motion->type != hkpMotion::MOTION_FIXED;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(h.motion->linearVelocity(i), dynamic ? force(i) / (1800.0f * 1920.0f) : 0.0f, 1e-9f);
    }

    MathRandom random(7);
    hkpBoxMotion box(hkVector4(1, 2, 3), random.rotation());
    box.setMass(2.0f);
    box.setInertiaLocal(diagonalMatrix3(1, 2, 3));
    box.setCenterOfMassInLocal(hkVector4(0.3f, -0.2f, 0.1f));
    box.applyPointImpulse(hkVector4(4, -2, 6), box.getCenterOfMassInWorld());
    EXPECT_FLOAT_EQ(box.linearVelocity(0), 2.0f);
    EXPECT_FLOAT_EQ(box.linearVelocity(2), 3.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(box.angularVelocity(i), 0.0f, 1e-5f);
}

// The velocity of the body point along n is (v + w x r).n for every kind, and a point impulse along n changes it
// by the inverse virtual mass the motion reports.
TEST(MotionTest, ProjectedPointVelocityIsThePointsVelocityAlongTheNormalForEveryKind) {
    MathRandom random(11);
    for (const MotionKind& kind : motionTestKinds) {
        SCOPED_TRACE(kind.name);
        for (int trial = 0; trial < 50; ++trial) {
            MotionHolder h;
            h.motion = kind.make(h.storage, random.vector(5.0f), random.rotation());
            h.motion->setMass(random.real(0.5f, 5.0f));
            h.motion->setInertiaLocal(
                diagonalMatrix3(random.real(0.5f, 3), random.real(0.5f, 3), random.real(0.5f, 3)));
            // Written directly: the fixed kind ignores the setters, but its read-out must still be right.
            h.motion->linearVelocity = random.vector(3.0f);
            h.motion->angularVelocity = random.vector(3.0f);
            const hkVector4 point = random.vector(5.0f);
            const hkVector4 n = random.unitVector();

            hkVector4 r, wxr, pointVelocity;
            r.setSub4(point, h.motion->getCenterOfMassInWorld());
            wxr.setCross(h.motion->angularVelocity, r);
            pointVelocity.setAdd4(h.motion->linearVelocity, wxr);
            hkReal vel, invMass;
            h.motion->getProjectedPointVelocity(point, n, vel, invMass);
            ASSERT_NEAR(vel, pointVelocity.dot3(n), 1e-3f) << trial;

            hkVector4 impulse;
            impulse.setMul4(0.1f, n);
            h.motion->applyPointImpulse(impulse, point);
            hkReal after, unused;
            h.motion->getProjectedPointVelocity(point, n, after, unused);
            if (h.motion->type != hkpMotion::MOTION_CHARACTER) {
                ASSERT_NEAR(after - vel, 0.1f * invMass, 1e-3f) << trial;
            }
        }
    }
}

TEST(MotionTest, GravityFactorKeepsTheUpperHalfOfTheFloat) {
    hkpSphereMotion sphere(hkVector4::getZero(), hkQuaternion::getIdentity());
    EXPECT_EQ(sphere.gravityFactor, 0x3F80);
    sphere.setGravityFactor(0.3f);
    EXPECT_EQ(sphere.gravityFactor, 0x3E99);
    EXPECT_EQ(sphere.getGravityFactor(), std::bit_cast<hkReal>(0x3E990000u));
}

class MotionReportTest : public BaseTestContext {};

// Gravity times a factor that is not finite would fail the body's velocity in every solve: refused, with one Error,
// and the old factor kept.
TEST_F(MotionReportTest, AGravityFactorThatIsNotFiniteIsRefused) {
    hkpSphereMotion sphere(hkVector4::getZero(), hkQuaternion::getIdentity());
    sphere.setGravityFactor(0.5f);
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    for (const hkReal factor : {std::numeric_limits<hkReal>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(factor);
        const size_t before = reports().size();
        sphere.setGravityFactor(factor);
        ASSERT_EQ(before + 1, reports().size());
        EXPECT_EQ(hkUint32(HK_MOTION_INVALID_GRAVITY_FACTOR_ERROR), reports().back().id);
        EXPECT_EQ(0.5f, sphere.getGravityFactor());
    }
    sphere.setGravityFactor(-2.0f); // a body that falls up is the caller's choice
    EXPECT_EQ(-2.0f, sphere.getGravityFactor());
}

// The deactivation counter is spread by the integer part of position.x, which saturates instead of wrapping.
TEST(MotionTest, PositionTruncationSaturates) {
    const std::pair<hkReal, int> cases[] = {{17.9f, 17},      {-1.5f, -1},         {3e9f, INT_MAX},
                                            {-3e9f, INT_MIN}, {INFINITY, INT_MAX}, {NAN, 0}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(hkpMotionTruncateToInt(x), expected) << x;
}

} // namespace
