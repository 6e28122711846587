/*
 * Exercises hkMatrix4: inverses, products with an inverse, the affine shortcut, row and column
 * layouts, and elementwise arithmetic. Inverses are confirmed by multiplying back, and the affine
 * product is compared with the general one on matrices where both apply. Calls that fail must
 * leave their target byte for byte unchanged, including when the target is also the input.
 */
#include "support/MathTestUtil.h"

#include <cstring>

namespace {
hkMatrix4 randomMatrix4(MathRandom& random) {
    hkMatrix4 m;
    m.setCols(random.vector(2.0f), random.vector(2.0f), random.vector(2.0f), random.vector(2.0f));
    return m;
}

TEST(Matrix4Test, InverseTimesMatrixIsIdentity) {
    MathRandom random;
    hkMatrix4 identity;
    identity.setIdentity();
    for (int trial = 0; trial < 100; trial++) {
        const hkMatrix4 m = randomMatrix4(random);
        hkMatrix4 inverse;
        // A refused inverse just skips the trial, since random matrices may fall under the 0.5
        // limit; the ones that remain are well enough conditioned for the tolerances below.
        if (inverse.setInverse(m, 0.5f) != HK_SUCCESS) {
            continue;
        }
        hkMatrix4 product;
        product.setMul(m, inverse);
        EXPECT_TRUE(product.isApproximatelyEqual(identity, 1e-4f));

        const hkMatrix4 a = randomMatrix4(random);
        ASSERT_EQ(product.setMulInverse(a, m), HK_SUCCESS);
        // product holds a * inverse(m), so multiplying by m on the right must bring a back.
        product.mul(m);
        EXPECT_TRUE(product.isApproximatelyEqual(a, 1e-3f));
    }
}

TEST(Matrix4Test, NearlySingularInverseFailsAndLeavesTheMatrixUnchanged) {
    hkMatrix4 m;
    m.setIdentity();
    m(0, 0) = 1e-8f; // determinant 1e-8
    const hkMatrix4 original = m;
    // The matrix has an exact inverse, but its determinant of 1e-8 is below the limit of about
    // 1.2e-7, so it counts as singular.
    EXPECT_EQ(m.invert(1.1920929e-7f), HK_FAILURE);
    EXPECT_EQ(std::memcmp(&m, &original, sizeof(m)), 0);

    m(0, 0) = NAN;
    // A NaN determinant makes ordered comparisons false, so failure must be reported even with a
    // limit of 0.
    EXPECT_EQ(m.invert(0.0f), HK_FAILURE);
}

TEST(Matrix4Test, ProductWithASingularInverseFailsAndLeavesTheResultUnchanged) {
    MathRandom random;
    const hkMatrix4 a = randomMatrix4(random);
    hkMatrix4 singular = randomMatrix4(random);
    // A zero column forces the determinant to 0 whatever the other random values are.
    singular.m_col[2].setZero4();
    hkMatrix4 result;
    result.setIdentity();
    const hkMatrix4 before = result;
    EXPECT_EQ(result.setMulInverse(a, singular), HK_FAILURE);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof(result)), 0);
    EXPECT_EQ(result.setMulInverseAffine(a, singular), HK_FAILURE);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof(result)), 0);
}

TEST(Matrix4Test, AffineProductWithInverse) {
    MathRandom random;
    for (int trial = 0; trial < 50; trial++) {
        hkMatrix4 a, b;
        random.transform().copyToMatrix4(a);
        random.transform().copyToMatrix4(b);
        hkMatrix4 full, affine;
        ASSERT_EQ(full.setMulInverse(a, b), HK_SUCCESS);
        ASSERT_EQ(affine.setMulInverseAffine(a, b), HK_SUCCESS);
        EXPECT_TRUE(affine.isApproximatelyEqual(full, 1e-5f));
        EXPECT_TRUE(affine.isAffineTransformation());
    }
}

TEST(Matrix4Test, AffineChecksAndFourthRow) {
    hkMatrix4 m;
    m.setIdentity();
    // The corner element may differ from 1 and the matrix still counts as affine; it is the
    // nonzero (3, 1) below that breaks it.
    m(3, 3) = 2.0f;
    EXPECT_TRUE(m.isAffineTransformation());
    m(3, 1) = 0.5f;
    EXPECT_FALSE(m.isAffineTransformation());
    m.resetFourthRow();
    EXPECT_TRUE(m.isAffineTransformation());
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_TRUE(m.isOk());
    m(2, 3) = INFINITY;
    EXPECT_FALSE(m.isOk());
}

TEST(Matrix4Test, RowAndColumnMajorCopiesAndTranspose) {
    hkReal in[16];
    for (int i = 0; i < 16; i++) {
        in[i] = hkReal(i);
    }
    hkMatrix4 m;
    // Element (r, c) becomes 4r + c, so each value tells its own position and a swapped layout
    // shows at once.
    m.setRowMajor(in);
    EXPECT_EQ(m(0, 1), 1.0f);
    EXPECT_EQ(m(1, 0), 4.0f);
    hkReal out[16];
    m.getRowMajor(out);
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
    m.getColumnMajor(out);
    EXPECT_EQ(out[1], 4.0f);
    hkMatrix4 t;
    t.setTranspose(m);
    hkMatrix4 c;
    c.setColumnMajor(in);
    // Reading row-major data as column-major is the same as transposing, with no arithmetic
    // involved, hence the zero tolerance.
    EXPECT_TRUE(t.isApproximatelyEqual(c, 0.0f));

    hkMatrix4 copy;
    hkCopy64Bytes(&copy, &m);
    EXPECT_EQ(std::memcmp(&copy, &m, sizeof(m)), 0);
}

TEST(Matrix4Test, ElementwiseArithmetic) {
    hkMatrix4 a;
    a.setIdentity();
    hkMatrix4 b;
    // The diagonal runs 3, 2, 3, 4 and finally 2 after halving, while the other elements stay 0.
    b.setMulScalar(3.0f, a);
    b.sub(a);
    b.add(a);
    b.add(a);
    b.mulScalar(0.5f);
    EXPECT_EQ(b(2, 2), 2.0f);
    EXPECT_EQ(b(2, 1), 0.0f);
    hkMatrix4 z;
    z.setZero();
    EXPECT_TRUE(z.isApproximatelyEqual(a, 1.0f));
    EXPECT_FALSE(z.isApproximatelyEqual(a, 0.5f));
}
} // namespace
