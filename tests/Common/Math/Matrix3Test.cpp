/*
 * Compares the hkMatrix3 operations with definitions written out element by element, and checks
 * inverses by multiplying them back to the identity. The products, including the transposed and
 * in-place forms, are measured against one triple-loop reference. Inversion is also given singular
 * and NaN matrices, which must come back byte for byte as they were. Small matrices with exactly
 * representable elements cover the arithmetic and the edges of the tolerance checks.
 */
#include "support/MathTestUtil.h"

#include <cmath>
#include <cstring>

namespace {
// Besides comparing the matrices, this requires the unused w of each column of a to be exactly 0
// whatever the tolerance, so the result under test must be passed first.
void expectMatrixNear(const hkMatrix3& a, const hkMatrix3& b, hkReal tolerance) {
    EXPECT_TRUE(a.isApproximatelyEqual(b, tolerance));
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(a.m_col[c](3), 0.0f) << "w of column " << c;
    }
}

hkMatrix3 bruteProduct(const hkMatrix3& a, const hkMatrix3& b) {
    hkMatrix3 p;
    // The loops accumulate into p, so it has to start at zero.
    p.setZero();
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            for (int k = 0; k < 3; k++) {
                p(r, c) += a(r, k) * b(k, c);
            }
        }
    }
    return p;
}

TEST(Matrix3Test, ProductsAgreeWithElementwiseDefinitions) {
    MathRandom random;
    for (int trial = 0; trial < 50; trial++) {
        const hkMatrix3 a = random.matrix();
        const hkMatrix3 b = random.matrix();
        hkMatrix3 at, bt;
        at.setTranspose(a);
        bt.setTranspose(b);
        hkMatrix3 m;
        m.setMul(a, b);
        expectMatrixNear(m, bruteProduct(a, b), 1e-3f);
        m.setMulByTranspose(a, b);
        expectMatrixNear(m, bruteProduct(a, bt), 1e-3f);
        m.setTransposeMul(a, b);
        expectMatrixNear(m, bruteProduct(at, b), 1e-3f);
        // mul works in place and multiplies on the right, so m has to hold a beforehand and
        // becomes a * b.
        m = a;
        m.mul(b);
        expectMatrixNear(m, bruteProduct(a, b), 1e-3f);
        hkMatrix3Multiply(m, a, b);
        expectMatrixNear(m, bruteProduct(a, b), 1e-3f);

        // The reference is the cofactor expansion along the first row.
        EXPECT_NEAR(a.getDeterminant(),
                    a(0, 0) * (a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2)) -
                        a(0, 1) * (a(1, 0) * a(2, 2) - a(2, 0) * a(1, 2)) +
                        a(0, 2) * (a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1)),
                    0.5f);
    }
}

TEST(Matrix3Test, ChangeBasisAndSkewSymmetric) {
    MathRandom random;
    const hkMatrix3 m = random.matrix();
    hkRotation r;
    r.set(random.rotation());
    hkMatrix3 changed = m;
    changed.changeBasis(r);
    hkMatrix3 rt;
    rt.setTranspose(r);
    // Changing basis means r * m * transpose(r). The transpose stands in for the inverse because r
    // is a rotation.
    expectMatrixNear(changed, bruteProduct(bruteProduct(r, m), rt), 1e-4f);

    const hkVector4 v = random.vector();
    const hkVector4 x = random.vector();
    hkMatrix3 skew;
    // Multiplying the skew-symmetric matrix of v by x must give the cross product v x x, in that
    // order; swapping the two would flip the sign.
    skew.setCrossSkewSymmetric(v);
    hkVector4 byMatrix, byCross;
    byMatrix.setRotatedDir(skew, x);
    byCross.setCross(v, x);
    expectVectorNear(byMatrix, byCross, 1e-4f);
}

TEST(Matrix3Test, InvertFailsOnSingularAndNonFiniteMatricesLeavingThemUnchanged) {
    // The singular cases are a zero column and a column that is twice another. The third has a
    // NaN, which spreads into the determinant.
    const hkMatrix3 cases[] = {
        hkMatrix3(hkVector4(1, 2, 3), hkVector4(0, 0, 0), hkVector4(4, 5, 6)),
        hkMatrix3(hkVector4(1, 2, 3), hkVector4(2, 4, 6), hkVector4(0, 1, 0)),
        hkMatrix3(hkVector4(NAN, 0, 0), hkVector4(0, 1, 0), hkVector4(0, 0, 1)),
    };
    for (const hkMatrix3& m : cases) {
        hkMatrix3 inverted = m;
        EXPECT_EQ(inverted.invert(1e-3f), HK_FAILURE);
        // Comparing bytes also works for the NaN case, where comparing values would report a
        // difference.
        EXPECT_EQ(std::memcmp(&inverted, &m, sizeof(m)), 0);
    }
    hkMatrix3 identity = hkMatrix3::getIdentity();
    EXPECT_EQ(identity.invert(0.0f), HK_SUCCESS);
    expectMatrixNear(identity, hkMatrix3::getIdentity(), 0.0f);
}

TEST(Matrix3Test, InverseTimesMatrixIsIdentity) {
    MathRandom random;
    for (int trial = 0; trial < 100; trial++) {
        const hkMatrix3 m = random.matrix(2.0f);
        // Matrices close to singular magnify rounding errors in the inverse, so they could miss
        // the tolerances below without anything being wrong.
        if (std::fabs(m.getDeterminant()) < 0.5f) {
            continue;
        }
        hkMatrix3 inverse = m;
        ASSERT_EQ(inverse.invert(1e-3f), HK_SUCCESS);
        hkMatrix3 product;
        product.setMul(m, inverse);
        expectMatrixNear(product, hkMatrix3::getIdentity(), 1e-4f);

        // A symmetric positive definite matrix: m transpose(m).
        hkMatrix3 spd;
        // With |det m| at least 0.5, the product has a determinant of at least 0.25, so it is
        // safely invertible too.
        spd.setMulByTranspose(m, m);
        EXPECT_TRUE(spd.isSymmetric(1e-4f));
        hkMatrix3 symmetricInverse = spd;
        symmetricInverse.invertSymmetric();
        product.setMul(spd, symmetricInverse);
        expectMatrixNear(product, hkMatrix3::getIdentity(), 1e-3f);
    }
}

TEST(Matrix3Test, InvertSymmetricOfZeroDividesByTheSmallestDeterminant) {
    hkMatrix3 zero;
    zero.setZero();
    zero.invertSymmetric();
    // The cofactors of a zero matrix are 0, so dividing them by a small nonzero number gives 0,
    // whereas 0 / 0 would fill the matrix with NaN.
    expectMatrixNear(zero, hkMatrix3(hkVector4::getZero(), hkVector4::getZero(), hkVector4::getZero()), 0.0f);
}

TEST(Matrix3Test, ChecksAndElementwiseArithmetic) {
    hkMatrix3 m = hkMatrix3::getIdentity();
    EXPECT_TRUE(m.isOk());
    m(1, 2) = INFINITY;
    EXPECT_FALSE(m.isOk());

    hkMatrix3 a = hkMatrix3::getIdentity();
    hkMatrix3 b(hkVector4(0, 0, 0), hkVector4(0.5f, 0, 0), hkVector4(0, 0, 0));
    // The mirrored elements are 0.5 and 0, and the second check shows that a difference equal to
    // the tolerance is accepted.
    EXPECT_FALSE(b.isSymmetric(0.4f));
    EXPECT_TRUE(b.isSymmetric(0.5f));
    // Element (0, 1) goes 0 + 2 * 0.5 = 1, then 0.5 after sub, 1 after add and 2 after scaling.
    // These values are exact in binary, so they are compared without tolerance.
    a.addMul(2.0f, b);
    EXPECT_EQ(a(0, 1), 1.0f);
    a.sub(b);
    EXPECT_EQ(a(0, 1), 0.5f);
    a.add(b);
    a.mulScalar(2.0f);
    EXPECT_EQ(a(0, 1), 2.0f);
    EXPECT_EQ(a(2, 2), 2.0f);
    hkMatrix3 c;
    c.setMulScalar(0.5f, a);
    EXPECT_EQ(c(0, 1), 1.0f);
    // c is half of a, so the largest difference is 2 - 1 = 1, which again just passes at a
    // tolerance of 1.
    EXPECT_TRUE(c.isApproximatelyEqual(a, 1.0f));
    EXPECT_FALSE(c.isApproximatelyEqual(a, 0.99f));
}
} // namespace
