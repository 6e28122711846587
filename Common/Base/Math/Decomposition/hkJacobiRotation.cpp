/*
 * Finds the eigenvalues and eigenvectors of a symmetric 3x3 matrix by repeated plane rotations.
 * Each pass picks the largest off-diagonal element, builds the rotation that zeroes it, applies it
 * to both sides of a working copy and multiplies it into the eigenvector matrix. Passes end when
 * the off-diagonal norm is small against the norm of the input, or when the rotation limit is
 * reached.
 */
#include "Common/Base/Math/Decomposition/hkJacobiRotation.h"

#include "Common/Base/Math/Matrix/hkRotation.h"

void hkJacobiRotation::setToZero(const hkMatrix3& a, int row, int column) {
    p = row;
    q = column;
    const hkReal apq = a(p, q);
    // Already zero: the identity rotation will do, and the division by apq below is avoided.
    if (apq == 0.0f) {
        cosine = 1.0f;
        sine = 0.0f;
        return;
    }
    const hkReal theta = (a(q, q) - a(p, p)) / (2.0f * apq);
    // The smaller root of t^2 + 2 theta t - 1 = 0, written to avoid cancellation.
    const hkReal root = std::sqrt(theta * theta + 1.0f);
    // Equal diagonal elements give theta = 0, t = 1 and a 45 degree turn: with 2 and 2 on the
    // diagonal and apq = 1, the diagonal becomes 1 and 3.
    const hkReal t = theta >= 0.0f ? 1.0f / (theta + root) : 1.0f / (theta - root);
    cosine = 1.0f / std::sqrt(t * t + 1.0f);
    sine = t * cosine;
}

void hkJacobiRotation::getMatrix(hkMatrix3& j) const {
    j.setIdentity();
    j(p, p) = cosine;
    j(q, q) = cosine;
    j(p, q) = sine;
    j(q, p) = -sine;
}

namespace hkJacobi {
hkReal frobeniusNorm(const hkMatrix3& a) {
    hkReal sum = 0.0f;
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) {
            sum += a(r, c) * a(r, c);
        }
    }
    return std::sqrt(sum);
}

hkReal offDiagonalNorm(const hkMatrix3& a) {
    hkReal sum = 0.0f;
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) {
            if (r != c) {
                sum += a(r, c) * a(r, c);
            }
        }
    }
    return std::sqrt(sum);
}

void findLargestOffDiagonal(const hkMatrix3& a, int& p, int& q) {
    static constexpr int candidates[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    hkReal largest = 0.0f;
    for (const auto& candidate : candidates) {
        const hkReal magnitude = std::fabs(a(candidate[0], candidate[1]));
        if (magnitude >= largest) {
            largest = magnitude;
            p = candidate[0];
            q = candidate[1];
        }
    }
}
} // namespace hkJacobi

hkResult hkMatrix3::diagonalizeSymmetric(hkRotation& eigenvectors, hkVector4& eigenvalues, int maxIter,
                                         hkReal epsilon) const {
    if (!isSymmetric(epsilon)) {
        return HK_FAILURE;
    }
    hkMatrix3 a = *this;
    hkMatrix3 v = getIdentity();
    const hkReal threshold = epsilon * hkJacobi::frobeniusNorm(*this);
    hkReal off = hkJacobi::offDiagonalNorm(a);

    // Strict here but <= at the end: a zero matrix has threshold 0, so it runs maxIter identity
    // rotations and then succeeds.
    for (int rotations = 0; !(off < threshold) && rotations < maxIter; rotations++) {
        int p = 1;
        int q = 2;
        hkJacobi::findLargestOffDiagonal(a, p, q);
        hkJacobiRotation rotation;
        rotation.setToZero(a, p, q);
        hkMatrix3 j;
        rotation.getMatrix(j);
        hkMatrix3 aj;
        aj.setMul(a, j);
        // a becomes transpose(J) a J, which keeps its symmetry and eigenvalues, while v gathers
        // the product of the rotations.
        a.setTransposeMul(j, aj);
        v.mul(j);
        off = hkJacobi::offDiagonalNorm(a);
    }

    eigenvalues.set(a(0, 0), a(1, 1), a(2, 2), 0.0f);
    static_cast<hkMatrix3&>(eigenvectors) = v;
    return off <= threshold ? HK_SUCCESS : HK_FAILURE;
}
