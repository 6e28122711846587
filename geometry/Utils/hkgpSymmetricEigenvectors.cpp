/*
 * Computes the eigenvectors of a symmetric 3x3 matrix and offers them as a right-handed frame. The
 * matrix is scaled, reduced to a diagonal d with off-diagonals e, and then swept by plane
 * rotations until e is negligible. Each step is also applied to v, whose columns end up as the
 * eigenvectors. The frame function takes those columns and corrects their handedness.
 */
#include "geometry/Utils/hkgpSymmetricEigenvectors.h"

#include <cmath>

bool hkSymmetricEigenvectorsQL(hkMatrix3& matrix, int maxIterations) {
    // Worked in double: the rotations then stay orthonormal to well below float precision, and a matrix of any
    // magnitude reaches the fixed convergence threshold after the scaling.
    double a[3][3];
    bool finite = true;
    for (int r = 0; r < 3; ++r)
        for (int c = r; c < 3; ++c) {
            a[r][c] = a[c][r] = double(matrix(r, c));
            finite = finite && std::isfinite(a[r][c]);
        }
    // A NaN or infinite element never converges; the rotation reached so far is the identity.
    if (!finite) {
        matrix.setIdentity();
        return false;
    }
    double scale = 0.0;
    for (int c = 0; c < 3; ++c)
        scale = std::fmax(scale, std::sqrt(a[0][c] * a[0][c] + a[1][c] * a[1][c] + a[2][c] * a[2][c]));
    // Dividing by the longest column leaves the eigenvectors unchanged. A zero matrix skips it and
    // converges at once to the identity.
    if (scale != 0.0)
        for (auto& row : a)
            for (double& x : row)
                x /= scale;

    // Householder step to tridiagonal form; v accumulates the rotation, column by column.
    double d[3], e[3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (a[0][2] == 0.0) {
        d[0] = a[0][0];
        d[1] = a[1][1];
        d[2] = a[2][2];
        e[0] = a[0][1];
        e[1] = a[1][2];
    } else {
        // Reflects rows 1 and 2 so that (a01, a02) becomes (r, 0): 0.3 and 0.4 give r = 0.5, c =
        // 0.6, s = 0.8. The block put into v has determinant -1, so v can come out left-handed.
        const double r = std::sqrt(a[0][1] * a[0][1] + a[0][2] * a[0][2]);
        const double c = a[0][1] / r, s = a[0][2] / r;
        const double q = (a[2][2] - a[1][1]) * s + 2.0 * c * a[1][2];
        d[0] = a[0][0];
        d[1] = a[1][1] + s * q;
        d[2] = a[2][2] - s * q;
        e[0] = r;
        e[1] = a[1][2] - c * q;
        v[1][1] = c;
        v[2][1] = s;
        v[1][2] = s;
        v[2][2] = -c;
    }
    // A spare slot: a sweep reaching the last row writes e[i + 1] with i = 1.
    e[2] = 0.0;

    for (int l = 0; l < 3; ++l) {
        int sweeps = 0;
        for (;;) {
            int m = l;
            // The negated test treats NaN as not converged, so it ends at the sweep limit.
            while (m < 2 && !(std::fabs(e[m]) < 1e-6))
                ++m;
            if (m == l)
                break;
            if (sweeps++ == maxIterations) {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        matrix(r, c) = hkReal(v[r][c]);
                return false;
            }
            // The shift is an eigenvalue of the 2x2 block at l; e[l] cannot be zero here because m
            // > l. Matching the sign of r to g avoids cancellation. With both diagonals 0 and e[l]
            // = 0.5, g is 0, r is 1 and the shift is -0.5, an exact eigenvalue.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::sqrt(g * g + 1.0);
            g = d[m] - d[l] + e[l] / (g >= 0.0 ? g + r : g - r);
            double s = 1.0, c = 1.0, p = 0.0;
            bool split = false;
            for (int i = m - 1; i >= l; --i) {
                const double f = s * e[i], b = c * e[i];
                // Both zero: the matrix splits here; finish this sweep with what is done.
                if (f == 0.0 && g == 0.0) {
                    e[i + 1] = 0.0;
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    split = true;
                    break;
                }
                // Dividing the smaller by the larger keeps the ratio within 1 and the divisor
                // nonzero.
                if (std::fabs(f) >= std::fabs(g)) {
                    c = g / f;
                    r = std::sqrt(c * c + 1.0);
                    e[i + 1] = f * r;
                    s = 1.0 / r;
                    c *= s;
                } else {
                    s = f / g;
                    r = std::sqrt(s * s + 1.0);
                    e[i + 1] = g * r;
                    c = 1.0 / r;
                    s *= c;
                }
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < 3; ++k) {
                    const double t = v[k][i + 1];
                    v[k][i + 1] = s * v[k][i] + c * t;
                    v[k][i] = c * v[k][i] - s * t;
                }
            }
            // The split has already taken p off the diagonal, so the closing updates must not run
            // again.
            if (split)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix(r, c) = hkReal(v[r][c]);
    return true;
}

bool hkDiagonalizeSymmetricMatrix3(hkMatrix3& matrix, hkVector4& axis0, hkVector4& axis1, hkVector4& axis2) {
    if (!hkSymmetricEigenvectorsQL(matrix, 30)) {
        axis0.set(1.0f, 0.0f, 0.0f, 0.0f);
        axis1.set(0.0f, 1.0f, 0.0f, 0.0f);
        axis2.set(0.0f, 0.0f, 1.0f, 0.0f);
        return false;
    }
    axis0 = matrix.getColumn(0);
    axis1 = matrix.getColumn(1);
    axis2 = matrix.getColumn(2);
    hkVector4 cross;
    cross.setCross(axis0, axis1);
    // A negated eigenvector is still an eigenvector, so flipping one axis undoes the reflection
    // without spoiling the result.
    if (axis2.dot3(cross) < 0.0f)
        axis2.setNeg4(axis2);
    return true;
}
