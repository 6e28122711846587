/*
 * Checks the diagonalization of symmetric 3x3 matrices and the splitting of a matrix into
 * translation, rotation and scale, with flags for scale, skew and flip. Inputs are either small
 * matrices whose answer is known by hand or random ones, whose results are multiplied back
 * together or compared with the parts they were built from. Failure cases fill the outputs with
 * marker values first, which shows whether a failing call wrote to them. The same decomposition is
 * reached directly and through hkQsTransform::setFromMatrix4, so both paths must agree on what
 * counts as failure.
 */
#include "support/MathTestUtil.h"

#include "Common/Base/Math/Decomposition/hkDecomposedMatrix.h"
#include "Common/Base/Math/Decomposition/hkJacobiRotation.h"

#include <cmath>
#include <cstring>

namespace {
hkMatrix3 diagonal(hkReal x, hkReal y, hkReal z) {
    return hkMatrix3(hkVector4(x, 0, 0), hkVector4(0, y, 0), hkVector4(0, 0, z));
}

// The fourth row is reset last because setCols takes whole columns, w included. A translation
// given as (1, 2, 3, 7) therefore ends with w = 1.
hkMatrix4 toMatrix4(const hkMatrix3& m, const hkVector4& translation = hkVector4(0, 0, 0)) {
    hkMatrix4 r;
    r.setCols(m.m_col[0], m.m_col[1], m.m_col[2], translation);
    r.resetFourthRow();
    return r;
}

TEST(DecompositionTest, DiagonalMatrixNeedsNoRotation) {
    const hkMatrix3 d = diagonal(3.0f, -1.0f, 2.0f);
    hkRotation v;
    hkVector4 values;
    EXPECT_EQ(d.diagonalizeSymmetric(v, values, 20, 1e-5f), HK_SUCCESS);
    EXPECT_TRUE(v.isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    expectVectorNear(values, hkVector4(3.0f, -1.0f, 2.0f, 0.0f), 0.0f, 4);
}

TEST(DecompositionTest, NonSymmetricMatrixFailsWithoutWritingTheOutputs) {
    hkMatrix3 m = hkMatrix3::getIdentity();
    // The two mirrored elements differ by 0.1, ten times the 0.01 passed below, so the matrix is
    // rejected as non-symmetric.
    m(0, 1) = 1.0f;
    m(1, 0) = 1.1f;
    // Sevens and nines could not come out of diagonalizing this matrix, so finding them afterwards
    // proves the outputs were not written.
    hkRotation v = hkRotation(hkVector4(7, 7, 7), hkVector4(7, 7, 7), hkVector4(7, 7, 7));
    hkVector4 values(9, 9, 9, 9);
    EXPECT_EQ(m.diagonalizeSymmetric(v, values, 20, 0.01f), HK_FAILURE);
    EXPECT_EQ(v(1, 1), 7.0f);
    EXPECT_EQ(values(0), 9.0f);
}

TEST(DecompositionTest, NoRotationsAllowedFailsWithTheUnchangedDiagonal) {
    hkMatrix3 m = diagonal(1.0f, 2.0f, 3.0f);
    m(0, 2) = m(2, 0) = 0.5f;
    hkRotation v;
    hkVector4 values;
    // With a limit of 0 rotations the 0.5 off the diagonal cannot be removed. Unlike the
    // non-symmetric case, this failure does write its outputs: the identity and the diagonal as it
    // stands.
    EXPECT_EQ(m.diagonalizeSymmetric(v, values, 0, 1e-5f), HK_FAILURE);
    EXPECT_TRUE(v.isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    expectVectorNear(values, hkVector4(1.0f, 2.0f, 3.0f, 0.0f), 0.0f, 4);
}

TEST(DecompositionTest, RandomSymmetricMatricesDiagonalize) {
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkMatrix3 b = random.matrix(1.0f);
        hkMatrix3 a;
        // Float addition commutes, so b(c, r) + b(r, c) gives exactly equal mirrored elements and
        // no symmetry tolerance is used up.
        a.setTranspose(b);
        a.add(b); // symmetric
        hkRotation v;
        hkVector4 values;
        ASSERT_EQ(a.diagonalizeSymmetric(v, values, 50, 1e-6f), HK_SUCCESS);
        EXPECT_TRUE(v.isOrthonormal(1e-5f));
        hkMatrix3 av, vd;
        // Column i of v is an eigenvector for values(i), so a * v must equal v with each column
        // scaled by its value. This holds whatever order the eigenvalues come in.
        av.setMul(a, v);
        vd = v;
        for (int i = 0; i < 3; i++) {
            vd.m_col[i].mul4(values(i));
        }
        EXPECT_TRUE(av.isApproximatelyEqual(vd, 1e-5f));
    }
}

TEST(DecompositionTest, LargestOffDiagonalPrefersTheLaterPairOnTies) {
    int p = -1, q = -1;
    // The off-diagonal elements of the identity are all 0, so this is a three-way tie, and (1, 2)
    // wins.
    hkJacobi::findLargestOffDiagonal(hkMatrix3::getIdentity(), p, q);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(q, 2);
    hkMatrix3 m = hkMatrix3::getIdentity();
    // Elements are compared by magnitude: -2 and 2 tie, and (0, 2) wins over (0, 1).
    m(0, 1) = m(1, 0) = -2.0f;
    m(0, 2) = m(2, 0) = 2.0f;
    hkJacobi::findLargestOffDiagonal(m, p, q);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(q, 2);
    // Both mirrored copies count: four elements of square 4 sum to 16, whose root is 4. The unit
    // diagonal adds 3 for the full norm, giving sqrt(19).
    EXPECT_NEAR(hkJacobi::offDiagonalNorm(m), 4.0f, 1e-6f);
    EXPECT_NEAR(hkJacobi::frobeniusNorm(m), std::sqrt(19.0f), 1e-6f);
}

TEST(DecompositionTest, DecomposedFlagsOfSimpleMatrices) {
    struct Case {
        const char* name;
        hkMatrix3 m;
        hkVector4 scale;
        bool hasScale, hasSkew, hasFlip;
    };
    hkMatrix3 shear = hkMatrix3::getIdentity();
    shear(0, 1) = 0.5f;
    // The reflection diag(-1, 1, 1) is expected to stay in the scale as a negative factor, which
    // leaves the rotation at identity and raises the flip flag.
    const Case cases[] = {
        {"identity", hkMatrix3::getIdentity(), hkVector4(1, 1, 1, 0), false, false, false},
        {"diag(2, 3, 4)", diagonal(2, 3, 4), hkVector4(2, 3, 4, 0), true, false, false},
        {"diag(-1, 1, 1)", diagonal(-1, 1, 1), hkVector4(-1, 1, 1, 0), true, false, true},
        {"shear", shear, hkVector4(), true, true, false}, // scale and rotation not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkDecomposedMatrix d;
        ASSERT_EQ(hkDecomposeMatrix4(toMatrix4(c.m, hkVector4(1, 2, 3, 7)), d), HK_SUCCESS);
        expectVectorNear(d.translation, hkVector4(1, 2, 3, 1), 0.0f, 4);
        EXPECT_EQ(d.hasSkew, c.hasSkew);
        EXPECT_EQ(d.hasFlip, c.hasFlip);
        if (!c.hasSkew) {
            EXPECT_EQ(d.hasScale, c.hasScale);
            expectVectorNear(d.scale, c.scale, 1e-6f, 4);
            expectVectorNear(d.rotation.m_vec, hkVector4(0, 0, 0, 1), 1e-6f, 4);
        }
    }
}

TEST(DecompositionTest, RotationAndScaleRoundTrip) {
    MathRandom random;
    for (int trial = 0; trial < 50; trial++) {
        const hkQuaternion q = random.rotation();
        // Factors from 0.5 to 3 keep the matrix far from singular and free of reflection, so the
        // original rotation and scale can be recovered.
        const hkVector4 scale(random.real(0.5f, 3.0f), random.real(0.5f, 3.0f), random.real(0.5f, 3.0f), 0.0f);
        const hkQsTransform expected(random.vector(), q, scale);
        hkMatrix4 m;
        expected.copyToMatrix4(m);
        hkQsTransform got;
        EXPECT_TRUE(got.setFromMatrix4(m));
        EXPECT_TRUE(got.isApproximatelyEqual(expected, 1e-4f));
        EXPECT_EQ(got.m_translation(3), 1.0f);
        EXPECT_EQ(got.m_scale(3), 0.0f);

        hkDecomposedMatrix d;
        hkMatrix3 linear(m.m_col[0], m.m_col[1], m.m_col[2]);
        ASSERT_EQ(hkDecomposeMatrix3(linear, d), HK_SUCCESS);
        // A 3x3 matrix carries no translation, so the result must hold the origin with w = 1.
        expectVectorNear(d.translation, hkVector4(0, 0, 0, 1), 0.0f, 4);
        expectVectorNear(d.scale, scale, 1e-4f);
    }
}

TEST(DecompositionTest, ShearedMatrixReportsSkewButStillSetsTheTransform) {
    hkMatrix3 shear = diagonal(2, 2, 2);
    shear(0, 2) = 1.0f;
    hkQsTransform qs = hkQsTransform::getIdentity();
    // False here means the skew could not be represented, not that nothing was written:
    // translation, rotation and scale are still set.
    EXPECT_FALSE(qs.setFromMatrix4(toMatrix4(shear, hkVector4(4, 5, 6))));
    expectVectorNear(qs.m_translation, hkVector4(4, 5, 6, 1), 0.0f, 4);
    EXPECT_TRUE(qs.m_rotation.isOk());
    EXPECT_GT(qs.m_scale(0), 1.5f);
}

TEST(DecompositionTest, SingularOrNonFiniteMatricesFailAndLeaveTheResultUnchanged) {
    hkMatrix3 rankTwo = diagonal(1, 2, 3);
    // Two equal columns make the determinant 0 although no column is zero.
    rankTwo.m_col[2] = rankTwo.m_col[1];
    const hkMatrix3 cases[] = {diagonal(0, 1, 1), rankTwo, diagonal(NAN, 1, 1)};
    for (const hkMatrix3& m : cases) {
        hkDecomposedMatrix d;
        // A byte pattern also fills any padding, and copying it with memcpy keeps the later memcmp
        // meaningful for the whole object.
        std::memset(&d, 0x5A, sizeof(d));
        hkDecomposedMatrix before;
        std::memcpy(&before, &d, sizeof(d));
        EXPECT_EQ(hkDecomposeMatrix3(m, d), HK_FAILURE);
        EXPECT_EQ(std::memcmp(&d, &before, sizeof(d)), 0);

        hkQsTransform qs = hkQsTransform::getIdentity();
        EXPECT_FALSE(qs.setFromMatrix4(toMatrix4(m)));
        EXPECT_EQ(std::memcmp(&qs, &hkQsTransform::getIdentity(), sizeof(qs)), 0);
    }
}
} // namespace
