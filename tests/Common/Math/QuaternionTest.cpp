/*
 * Tests quaternion and rotation-matrix conversions, products, interpolation, the split of a
 * rotation into a twist about an axis and a rest, and the repair of a drifted rotation. Many
 * checks rotate a vector along two routes and compare the results. Where quaternions themselves
 * are compared, one may first be negated, because q and -q describe the same rotation. Degenerate
 * inputs such as the zero quaternion, half turns and nearly equal rotations have cases of their
 * own.
 */
#include "support/MathTestUtil.h"

#include <cmath>

namespace {
const hkVector4 xAxis(1.0f, 0.0f, 0.0f, 0.0f);
const hkVector4 zAxis(0.0f, 0.0f, 1.0f, 0.0f);

TEST(QuaternionTest, NormalizeAndAngleOfDegenerateQuaternions) {
    hkQuaternion zero(0.0f, 0.0f, 0.0f, 0.0f);
    // Normalizing a zero quaternion must leave it zero; dividing by its length would give NaN.
    zero.normalize();
    expectVectorNear(zero.m_vec, hkVector4::getZero(), 0.0f, 4);
    EXPECT_EQ(hkQuaternion(0, 0, 0, 1).getAngle(), 0.0f);
    // w = -1 is also the identity rotation, so the angle must be 0 and not a full turn.
    EXPECT_EQ(hkQuaternion(0, 0, 0, -1).getAngle(), 0.0f);
    EXPECT_TRUE(hkQuaternion(0, 0, 0, 1).isOk());
    EXPECT_FALSE(hkQuaternion(0, 0, 0, 1.01f).isOk());
    EXPECT_FALSE(hkQuaternion(0, 0, NAN, 1).isOk());
}

TEST(QuaternionTest, SetFromRotationOfIdentityAndHalfTurn) {
    hkQuaternion q;
    q.setFromRotation(hkTransform::getIdentity().getRotation());
    expectVectorNear(q.m_vec, hkVector4(0, 0, 0, 1), 0.0f, 4);

    // Diagonal (1, -1, -1): trace -1, the largest-diagonal branch with i = 0.
    hkRotation halfTurnX(hkVector4(1, 0, 0), hkVector4(0, -1, 0), hkVector4(0, 0, -1));
    q.setFromRotation(halfTurnX);
    expectVectorNear(q.m_vec, hkVector4(1, 0, 0, 0), 0.0f, 4);
}

TEST(QuaternionTest, MatrixAndQuaternionRotationsAgree) {
    MathRandom random;
    for (int trial = 0; trial < 200; trial++) {
        const hkQuaternion q = random.rotation();
        hkRotation r;
        r.set(q);
        EXPECT_TRUE(r.isOrthonormal(1e-5f));
        const hkVector4 v = random.vector();
        hkVector4 byMatrix, byQuaternion, back;
        byMatrix.setRotatedDir(r, v);
        byQuaternion.setRotatedDir(q, v);
        expectVectorNear(byMatrix, byQuaternion, 1e-4f);
        back.setRotatedInverseDir(q, byQuaternion);
        expectVectorNear(back, v, 1e-4f);

        hkQuaternion fromMatrix;
        fromMatrix.setFromRotationAndNormalize(r);
        // Reading a quaternion back from a matrix loses its sign. A negative dot product means the
        // opposite sign was chosen, so it is flipped before comparing components.
        if (fromMatrix.m_vec.dot4(q.m_vec) < 0.0f) {
            fromMatrix.m_vec.setNeg4(fromMatrix.m_vec);
        }
        expectVectorNear(fromMatrix.m_vec, q.m_vec, 1e-5f, 4);
    }
}

TEST(QuaternionTest, ProductRotatesBySecondThenFirst) {
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkQuaternion q1 = random.rotation();
        const hkQuaternion q2 = random.rotation();
        hkQuaternion product;
        product.setMul(q1, q2);
        const hkVector4 v = random.vector();
        hkVector4 once, inner, twice;
        once.setRotatedDir(product, v);
        inner.setRotatedDir(q2, v);
        twice.setRotatedDir(q1, inner);
        expectVectorNear(once, twice, 1e-4f);

        // setMulInverse undoes the product, and in place operands are read before writing.
        hkQuaternion back = product;
        back.setMulInverse(back, q2);
        expectVectorNear(back.m_vec, q1.m_vec, 1e-5f, 4);
        hkQuaternion aliased = q1;
        aliased.setMul(aliased, q2);
        // Aliased and separate operands go through the same arithmetic, so the results must match
        // exactly.
        expectVectorNear(aliased.m_vec, product.m_vec, 0.0f, 4);
    }
}

TEST(QuaternionTest, SlerpFollowsTheShorterArc) {
    hkQuaternion q;
    q.setAxisAngle(zAxis, 0.8f);
    hkQuaternion negated;
    negated.m_vec.setNeg4(q.m_vec);
    for (hkReal t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        hkQuaternion s;
        // The end points are the same rotation with opposite signs. Blending them directly would
        // pass through zero at t = 0.5; taking the shorter arc flips one end, so the result stays
        // at q for each t, including t = 1.
        s.setSlerp(q, negated, t);
        expectVectorNear(s.m_vec, q.m_vec, 1e-6f, 4);
    }

    hkQuaternion q1;
    q1.setAxisAngle(zAxis, 1.6f);
    hkQuaternion halfway;
    // The dot product of the ends is cos(0.4), about 0.921, so this takes the spherical path.
    // Halfway between 0.8 and 1.6 radians is 1.2.
    halfway.setSlerp(q, q1, 0.5f);
    hkQuaternion expected;
    expected.setAxisAngle(zAxis, 1.2f);
    expectVectorNear(halfway.m_vec, expected.m_vec, 1e-6f, 4);
}

TEST(QuaternionTest, SlerpOfNearlyEqualRotationsIsLinear) {
    // q0 . q1 = 0.9995: above 0.999, so the linear branch is taken.
    const hkReal c = 0.9995f;
    // Choosing s this way gives q1 unit length.
    const hkReal s = std::sqrt(1.0f - c * c);
    const hkQuaternion q0(0, 0, 0, 1);
    const hkQuaternion q1(0, 0, s, c);
    hkQuaternion result;
    result.setSlerp(q0, q1, 0.25f);
    // This is 0.75 * q0 + 0.25 * q1. A blend of two unit quaternions is slightly shorter than 1,
    // so it has to be normalized before the exact comparison.
    hkQuaternion linear(0, 0, 0.25f * s, 0.75f + 0.25f * c);
    linear.normalize();
    expectVectorNear(result.m_vec, linear.m_vec, 0.0f, 4);
}

TEST(QuaternionTest, DecomposeAboutAxis) {
    for (hkReal angle : {0.5f, -0.5f, 2.0f, -2.5f}) {
        hkQuaternion q;
        q.setAxisAngle(zAxis, angle);
        hkQuaternion rest;
        hkReal twist;
        q.decomposeAboutAxis(zAxis, rest, twist);
        // A rotation about the axis itself is pure twist, so the rest must be the identity and the
        // twist must keep the sign of the angle.
        expectVectorNear(rest.m_vec, hkVector4(0, 0, 0, 1), 1e-6f, 4);
        EXPECT_NEAR(twist, angle, 1e-6f);
    }

    // A half turn about x turns the z axis round: the rest is a half turn about a perpendicular.
    hkQuaternion halfTurn;
    halfTurn.setAxisAngle(xAxis, 3.1415927f);
    hkQuaternion rest;
    hkReal twist;
    halfTurn.decomposeAboutAxis(zAxis, rest, twist);
    // Many perpendicular axes would do for this half turn, so the test checks the length and the
    // effect on the z axis, not particular components.
    EXPECT_NEAR(rest.m_vec.lengthSquared4(), 1.0f, 1e-6f);
    hkVector4 turned;
    turned.setRotatedDir(rest, zAxis);
    expectVectorNear(turned, hkVector4(0, 0, -1), 1e-6f);

    // In general: rest carries the axis where q does, and rest * twist(axis) rebuilds q.
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkQuaternion q = random.rotation();
        const hkVector4 axis = random.unitVector();
        hkVector4 turnedAxis;
        turnedAxis.setRotatedDir(q, axis);
        if (std::fabs(turnedAxis.dot3(axis)) > 0.998f) {
            continue; // the swing is snapped to 0 or a half turn there
        }
        q.decomposeAboutAxis(axis, rest, twist);
        hkQuaternion twistRotation;
        twistRotation.setAxisAngle(axis, twist);
        hkQuaternion rebuilt;
        // The right-hand factor acts first: the twist leaves the axis in place, then the rest
        // swings it to where q takes it.
        rebuilt.setMul(rest, twistRotation);
        if (rebuilt.m_vec.dot4(q.m_vec) < 0.0f) {
            rebuilt.m_vec.setNeg4(rebuilt.m_vec);
        }
        // The angles come from acos, which loses precision near 1.
        expectVectorNear(rebuilt.m_vec, q.m_vec, 2e-4f, 4);
    }
}

TEST(QuaternionTest, SignedAxis) {
    hkQuaternion q;
    q.setAxisAngle(zAxis, -1.0f);
    hkVector4 axis;
    hkQuaternionGetSignedAxis(q, axis);
    // A turn of -1 about z is a turn of +1 about -z, and the returned axis carries that sign.
    expectVectorNear(axis, hkVector4(0, 0, -1), 1e-6f);

    hkQuaternionGetSignedAxis(hkQuaternion(0, 0, 0, -1), axis);
    // Without any rotation there is no axis to report, so the result is the zero vector even when
    // w is negative.
    expectVectorNear(axis, hkVector4::getZero(), 0.0f, 4);
}

TEST(QuaternionTest, RotationRenormalizeAndOrthonormality) {
    hkRotation r;
    r.setAxisAngle(zAxis, 0.7f);
    EXPECT_TRUE(r.isOrthonormal(1e-6f));
    hkRotation drifted = r;
    // Scaling by 1.01 makes the squared column lengths 1.0201, well outside the 1e-3 tolerance of
    // the next check.
    drifted.mulScalar(1.01f);
    EXPECT_FALSE(drifted.isOrthonormal(1e-3f));
    drifted.renormalize();
    EXPECT_TRUE(drifted.isOrthonormal(1e-6f));
    // A uniformly scaled matrix keeps its axis; the angle read back from it shifts slightly.
    EXPECT_TRUE(drifted.isApproximatelyEqual(r, 0.01f));
}
} // namespace
