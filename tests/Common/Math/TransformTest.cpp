/*
 * Checks the transform classes mostly against each other: a product must act like its factors
 * applied in turn, and an inverse must undo its source. Rigid transforms come first, then checks
 * of single vectors, then transforms with a scale, which are also written out as matrices and
 * normalised in batches. Tests that need random input build their own generator, so they do not
 * depend on the order in which they run.
 */
#include "support/MathTestUtil.h"

#include <cstring>
#include <vector>

namespace {
TEST(TransformTest, IdentityConstants) {
    hkReal floats[16];
    hkTransform::getIdentity().get4x4(floats);
    // Multiples of 5 are the diagonal of a 4x4 matrix: 0, 5, 10 and the bottom corner 15.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(floats[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    // Compares from the transform's first byte, so it holds only while the rotation is stored
    // first and laid out like the matrix, w lanes included.
    EXPECT_EQ(std::memcmp(&hkMatrix3::getIdentity(), &hkTransform::getIdentity(), sizeof(hkMatrix3)), 0);
    const hkQsTransform& qs = hkQsTransform::getIdentity();
    expectVectorNear(qs.m_translation, hkVector4(0, 0, 0, 0), 0.0f, 4);
    expectVectorNear(qs.m_rotation.m_vec, hkVector4(0, 0, 0, 1), 0.0f, 4);
    expectVectorNear(qs.m_scale, hkVector4(1, 1, 1, 0), 0.0f, 4);
    expectVectorNear(hkVector4::getZero(), hkVector4(0, 0, 0, 0), 0.0f, 4);
}

TEST(TransformTest, CompositionAndInversionRoundTrip) {
    // Unit-sized translations; a few float roundings of unit values stay within 2e-6 (1e-6 is about 8 ulp of 1).
    const hkReal tolerance = 2e-6f;
    MathRandom random;
    for (int trial = 0; trial < 200; trial++) {
        const hkTransform a = random.transform(1.0f);
        const hkTransform b = random.transform(1.0f);
        const hkVector4 p = random.vector(1.0f);

        hkTransform ab;
        ab.setMul(a, b);
        hkVector4 direct, viaB, viaBoth;
        direct.setTransformedPos(ab, p);
        viaB.setTransformedPos(b, p);
        viaBoth.setTransformedPos(a, viaB);
        expectVectorNear(direct, viaBoth, tolerance);

        hkTransform back;
        // Undoing a on the left of a b must leave b, and undoing b on the right, further down,
        // must leave a.
        back.setMulInverseMul(a, ab);
        EXPECT_TRUE(back.isApproximatelyEqual(b, tolerance));
        EXPECT_EQ(back.m_translation(3), 0.0f);
        back.setMulMulInverse(ab, b);
        EXPECT_TRUE(back.isApproximatelyEqual(a, tolerance));

        hkTransform inverse;
        inverse.setInverse(a);
        EXPECT_EQ(inverse.m_translation(3), 0.0f);
        hkTransform identity;
        identity.setMul(a, inverse);
        EXPECT_TRUE(identity.isApproximatelyEqual(hkTransform::getIdentity(), tolerance));
        back.setInverse(inverse);
        EXPECT_TRUE(back.isApproximatelyEqual(a, tolerance));
        hkVector4 local;
        // direct is a applied to b p, so going back through a leaves b p, once without and once
        // with an explicit inverse.
        local.setTransformedInversePos(a, direct);
        hkVector4 viaInverse;
        viaInverse.setTransformedPos(inverse, direct);
        expectVectorNear(local, viaInverse, tolerance);

        // The result of setMul may be its second operand; setMulEq multiplies in place.
        hkTransform aliased = b;
        // A result column needs the whole first rotation but only the matching column of the
        // second operand, so the second can be overwritten while the result is built.
        aliased.setMul(a, aliased);
        EXPECT_TRUE(aliased.isApproximatelyEqual(ab, 0.0f));
        aliased = a;
        aliased.setMulEq(b);
        EXPECT_TRUE(aliased.isApproximatelyEqual(ab, 0.0f));
    }
}

TEST(TransformTest, ChecksCatchNonFiniteValues) {
    hkTransform t = hkTransform::getIdentity();
    EXPECT_TRUE(t.isOk());
    t.m_translation(3) = NAN; // w is not part of the transform
    EXPECT_TRUE(t.isOk());
    t.m_translation(1) = INFINITY;
    EXPECT_FALSE(t.isOk());

    hkVector4 v(1, 0, 0, NAN);
    EXPECT_TRUE(v.isOk3());
    EXPECT_FALSE(v.isOk4());
    // The length is exactly 1, so the deviation is 0, and 0 < 0 is false.
    EXPECT_FALSE(v.isNormalized3(0.0f)); // strict comparison
    EXPECT_TRUE(v.isNormalized3(1e-6f));
    // NaN in w makes the four-component length NaN, and such a comparison fails however wide the
    // tolerance.
    EXPECT_FALSE(v.isNormalized4(1.0f));
    EXPECT_FALSE(hkVector4(NAN, 0, 0).isNormalized3(1.0f));
}

TEST(TransformTest, UnitPerpendicular) {
    hkVector4 r;
    r.setUnitPerpendicular(hkVector4(0, 0, 1, 5));
    expectVectorNear(r, hkVector4(0, 1, 0, 0), 0.0f, 4);
    // No direction is perpendicular to a zero vector; the result must be zero and not the NaN of a
    // division by zero length.
    r.setUnitPerpendicular(hkVector4::getZero());
    expectVectorNear(r, hkVector4::getZero(), 0.0f, 4);
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkVector4 v = random.vector();
        r.setUnitPerpendicular(v);
        EXPECT_NEAR(r.dot3(v), 0.0f, 1e-5f);
        EXPECT_NEAR(r.length3(), 1.0f, 1e-6f);
        EXPECT_EQ(r(3), 0.0f);
    }
}

hkQsTransform randomQs(MathRandom& random) {
    // The factors stay between 0.5 and 2, away from zero, because the inverse mapping divides by
    // them.
    hkVector4 scale(random.real(0.5f, 2.0f), random.real(0.5f, 2.0f), random.real(0.5f, 2.0f), 0.0f);
    return hkQsTransform(random.vector(), random.rotation(), scale);
}

TEST(TransformTest, QsTransformPointsAndMatrices) {
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkQsTransform qs = randomQs(random);
        const hkVector4 p = random.vector(1.0f);
        hkVector4 world, back;
        world.setTransformedPosQs(qs, p);
        back.setTransformedInversePosQs(qs, world);
        expectVectorNear(back, p, 1e-5f);
        EXPECT_EQ(back(3), 0.0f);

        hkMatrix4 m;
        qs.copyToMatrix4(m);
        EXPECT_TRUE(m.isAffineTransformation());
        EXPECT_EQ(m(3, 3), 1.0f);
        hkVector4 byMatrix(0, 0, 0, 0);
        // Applies the matrix by hand as x c0 + y c1 + z c2 + c3, which also pins the translation
        // to the fourth column.
        for (int c = 0; c < 3; c++) {
            byMatrix.addMul4(p(c), m.m_col[c]);
        }
        byMatrix.add4(m.m_col[3]);
        expectVectorNear(byMatrix, world, 1e-4f);

        // setMulQs: the Qs transform written as a matrix, times a rigid transform.
        const hkTransform b = random.transform();
        hkTransform product;
        // The scale ends up in the product's rotation part, which then need not be orthonormal, so
        // its effect on a point is compared instead.
        product.setMulQs(qs, b);
        hkVector4 viaB, expected, got;
        viaB.setTransformedPos(b, p);
        expected.setTransformedPosQs(qs, viaB);
        got.setTransformedPos(product, p);
        expectVectorNear(got, expected, 1e-4f);

        hkTransform noScale;
        qs.copyToTransformNoScale(noScale);
        hkQsTransform again;
        again.setFromTransformNoScale(noScale);
        EXPECT_TRUE(again.isOk());
        // Here w of the scale is 1, whereas the identity constant has 0 there.
        expectVectorNear(again.m_scale, hkVector4(1, 1, 1, 1), 0.0f, 4);
        EXPECT_TRUE(again.m_rotation.isOk());
    }
}

TEST(TransformTest, QsApproximateEqualityIgnoresTheRotationsSign) {
    MathRandom random;
    const hkQsTransform a = randomQs(random);
    hkQsTransform b = a;
    // q and -q are the same rotation, so equality must hold even at zero tolerance.
    b.m_rotation.m_vec.setNeg4(a.m_rotation.m_vec);
    EXPECT_TRUE(a.isApproximatelyEqual(b, 0.0f));
    // The change of 0.01 lies between the two tolerances tried next.
    b.m_scale(2) += 0.01f;
    EXPECT_FALSE(a.isApproximatelyEqual(b, 0.005f));
    EXPECT_TRUE(a.isApproximatelyEqual(b, 0.02f));
    b = a;
    b.m_translation(0) = NAN;
    EXPECT_FALSE(a.isApproximatelyEqual(b, 1.0f));
    EXPECT_FALSE(b.isOk());
}

TEST(TransformTest, NormalizeWeightedBatchTreatsGroupsAndRemainderAlike) {
    MathRandom random;
    for (int n = 0; n <= 9; n++) {
        std::vector<hkQsTransform> batch(n);
        std::vector<hkReal> weights(n);
        for (int i = 0; i < n; i++) {
            batch[i] = randomQs(random);
            // Takes the quaternion off unit length so that normalising has work to do.
            batch[i].m_rotation.m_vec.mul4(random.real(0.5f, 3.0f));
            weights[i] = random.real(0.5f, 4.0f);
        }
        if (n > 1) {
            // A zero quaternion cannot be normalised; it must stay zero and leave its neighbours
            // in the batch unharmed.
            batch[1].m_rotation.m_vec.setZero4();
        }
        std::vector<hkQsTransform> original = batch;
        hkQsTransform::normalizeWeightedBatch(batch.data(), weights.data(), n);
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            // Each transform alone is the remainder path.
            hkQsTransform single = original[i];
            hkQsTransform::normalizeWeightedBatch(&single, &weights[i], 1);
            EXPECT_EQ(std::memcmp(&single, &batch[i], sizeof(single)), 0);
            const hkReal inverseWeight = 1.0f / weights[i];
            // Same bits as multiplying by the rounded reciprocal of the weight; a direct division
            // can differ in the last bit.
            expectSameBits(batch[i].m_translation(2), original[i].m_translation(2) * inverseWeight);
            expectSameBits(batch[i].m_scale(0), original[i].m_scale(0) * inverseWeight);
            EXPECT_NEAR(batch[i].m_rotation.m_vec.lengthSquared4(), i == 1 ? 0.0f : 1.0f, 1e-6f);
        }
    }
}
} // namespace
