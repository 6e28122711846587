/*
 * Tests hkDiagonalizeSymmetricMatrix3 on matrices that are already diagonal, on 10,000 random
 * symmetric ones and on ones holding NaN. The random ones are composed in double from chosen
 * eigenvalues, narrowed to hkReal for the call, and the returned axes are then judged against the
 * double matrix. A successful call must give unit, perpendicular, right-handed axes, and a failed
 * one must still leave the identity axes.
 */
#include "geometry/Utils/hkgpSymmetricEigenvectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

struct EigenCase {
    double a[3][3];
};

hkMatrix3 eigenToMatrix(const double a[3][3]) {
    hkMatrix3 m;
    m.setZero();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = hkReal(a[r][c]);
    return m;
}

// Q diag(l) Q^T with a random rotation Q, in double.
void eigenCompose(std::mt19937& rng, const double l[3], double out[3][3]) {
    std::normal_distribution<double> g;
    double q[3][3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            q[r][c] = g(rng);
        // Gram-Schmidt: the earlier columns already have unit length, so d is the whole projection
        // and needs no division. The sign of a column cancels in Q diag(l) Q^T, so the handedness
        // of q does not matter.
        for (int p = 0; p < c; ++p) {
            double d = 0;
            for (int r = 0; r < 3; ++r)
                d += q[r][c] * q[r][p];
            for (int r = 0; r < 3; ++r)
                q[r][c] -= d * q[r][p];
        }
        const double n = std::sqrt(q[0][c] * q[0][c] + q[1][c] * q[1][c] + q[2][c] * q[2][c]);
        for (int r = 0; r < 3; ++r)
            q[r][c] /= n;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            out[r][c] = 0;
            for (int k = 0; k < 3; ++k)
                out[r][c] += q[r][k] * l[k] * q[c][k];
        }
    // The two halves multiply the same factors in a different order and may differ in the last
    // bit; copying the upper half makes the matrix exactly symmetric.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < r; ++c)
            out[r][c] = out[c][r];
}

} // namespace

TEST(SymmetricEigenvectorsTest, DiagonalAndZeroMatricesGiveTheIdentityAxes) {
    // The entries 3, -1, 2 are out of order, so expecting the identity also shows that the axes
    // are not sorted by eigenvalue.
    const double diagonal[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}};
    const double zero[3][3] = {};
    for (const auto* a : {diagonal, zero}) {
        hkMatrix3 m = eigenToMatrix(a);
        hkVector4 axes[3];
        ASSERT_TRUE(hkDiagonalizeSymmetricMatrix3(m, axes[0], axes[1], axes[2]));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(axes[i](k), i == k ? 1.0f : 0.0f) << i << " " << k;
    }
}

TEST(SymmetricEigenvectorsTest, RandomMatricesGiveRightHandedEigenvectorFrames) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0), exponent(-10.0, 10.0);
    for (int n = 0; n < 10000; ++n) {
        double a[3][3];
        double l[3] = {u(rng), u(rng), u(rng)};
        switch (n % 4) {
        case 0: // plain
            break;
        case 1: // two equal
            l[1] = l[0];
            break;
        case 2: // rank one
            l[1] = l[2] = 0.0;
            break;
        default: // all equal with a little noise, or all equal
            l[1] = l[2] = l[0];
            // The default branch gets n = 3, 7, 11, 15 and so on: 3 and 11 keep three equal
            // values, 7 and 15 get the noise.
            if (n % 8 == 7)
                l[2] += 1e-7;
            break;
        }
        const double scale = std::pow(10.0, exponent(rng));
        for (double& x : l)
            x *= scale;
        eigenCompose(rng, l, a);
        hkMatrix3 m = eigenToMatrix(a);
        hkVector4 axes[3];
        ASSERT_TRUE(hkDiagonalizeSymmetricMatrix3(m, axes[0], axes[1], axes[2])) << n;
        double norm = 0;
        for (auto& row : a)
            for (double x : row)
                norm += x * x;
        // Measuring the residual against this norm keeps the bound equally strict for scales from
        // 1e-10 to 1e10.
        norm = std::sqrt(norm);
        for (int i = 0; i < 3; ++i) {
            const double v[3] = {axes[i](0), axes[i](1), axes[i](2)};
            // The call returns no eigenvalues, so lambda is recovered as v . Av, which holds for a
            // unit v.
            double av[3], lambda = 0;
            for (int r = 0; r < 3; ++r) {
                av[r] = a[r][0] * v[0] + a[r][1] * v[1] + a[r][2] * v[2];
                lambda += v[r] * av[r];
            }
            double residual = 0;
            for (int r = 0; r < 3; ++r)
                residual += (av[r] - lambda * v[r]) * (av[r] - lambda * v[r]);
            EXPECT_LE(std::sqrt(residual), 1e-5 * norm) << "matrix " << n << " axis " << i;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(axes[i].dot3(axes[j]), i == j ? 1.0f : 0.0f, 1e-5f) << "matrix " << n;
        }
        // A mirrored frame would pass the checks above but give -1 here.
        hkVector4 cross;
        cross.setCross(axes[0], axes[1]);
        EXPECT_NEAR(cross.dot3(axes[2]), 1.0f, 1e-5f) << "matrix " << n;
    }
}

TEST(SymmetricEigenvectorsTest, NotANumberFailsWithTheIdentityAxes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][3][3] = {{{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}},
                                  {{nan, 0, 0}, {0, 1, 0}, {0, 0, 2}},
                                  {{1, 0.5, 0}, {0.5, 1, nan}, {0, nan, 2}}};
    for (const auto& a : cases) {
        hkMatrix3 m = eigenToMatrix(a);
        // Starting from 5 shows that the failing call writes the axes itself.
        hkVector4 axes[3] = {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}};
        EXPECT_FALSE(hkDiagonalizeSymmetricMatrix3(m, axes[0], axes[1], axes[2]));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(axes[i](k), i == k ? 1.0f : 0.0f);
    }
}
