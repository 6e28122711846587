/*
 * Splits a matrix into translation, rotation, scale and skew. An iteration first finds the
 * orthogonal factor of the 3x3 part; with its columns normalized and a reflection taken out, it
 * becomes the quaternion. Multiplying the 3x3 part by the inverse of that rotation leaves scale
 * and skew, which are then told apart by the diagonal. The 3x3 variant and the hkQsTransform
 * setter both go through the 4x4 function.
 */
#include "Common/Base/Math/Decomposition/hkDecomposedMatrix.h"

#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Math/QsTransform/hkQsTransform.h"

namespace {
constexpr hkReal polarEpsilon = 1.1920929e-7f;
constexpr int maxPolarIterations = 30;
constexpr hkReal flagTolerance = 0.001f;

// The orthogonal polar factor by Newton's iteration Q = (Q + transpose(inverse(Q))) / 2.
hkResult polarFactor(const hkMatrix3& m, hkMatrix3& q) {
    q = m;
    // An orthogonal matrix equals its own inverse transpose, so the iteration settles there: a
    // stretch of 2 becomes 1.25, then 1.025, then nearly 1. Running out of iterations still counts
    // as success.
    for (int i = 0; i < maxPolarIterations; i++) {
        const hkMatrix3 previous = q;
        hkMatrix3 n = q;
        if (n.invert(polarEpsilon) != HK_SUCCESS) {
            return HK_FAILURE;
        }
        n.transpose();
        q.add(n);
        q.mulScalar(0.5f);
        if (q.isApproximatelyEqual(previous, polarEpsilon)) {
            break;
        }
    }
    return HK_SUCCESS;
}
} // namespace

hkResult hkDecomposeMatrix4(const hkMatrix4& matrix, hkDecomposedMatrix& result) {
    hkMatrix4 t = matrix;
    t.resetFourthRow();
    const hkMatrix3 linear(t.m_col[0], t.m_col[1], t.m_col[2]);

    hkDecomposedMatrix d;
    d.translation = t.m_col[3];
    if (polarFactor(linear, d.basis) != HK_SUCCESS) {
        return HK_FAILURE;
    }

    hkRotation r;
    static_cast<hkMatrix3&>(r) = d.basis;
    for (hkVector4& column : r.m_col) {
        column.normalize3();
    }
    hkVector4 cross;
    cross.setCross(r.m_col[1], r.m_col[2]);
    // A quaternion cannot hold a reflection, so the flip ends up as a negative first scale:
    // diag(-2, 3, 4) gives the identity rotation and scale (-2, 3, 4).
    d.hasFlip = cross.dot3(r.m_col[0]) < 0.0f;
    if (d.hasFlip) {
        r.m_col[0].setNeg4(r.m_col[0]);
    }
    d.rotation.setFromRotationAndNormalize(r);

    hkQuaternion inverse;
    inverse.setConjugate(d.rotation);
    hkRotation inverseRotation;
    inverseRotation.set(inverse);
    d.scaleAndSkew.setMul(inverseRotation, linear);

    d.scale.set(d.scaleAndSkew(0, 0), d.scaleAndSkew(1, 1), d.scaleAndSkew(2, 2), 0.0f);
    if (d.scale(0) == 0.0f || d.scale(1) == 0.0f || d.scale(2) == 0.0f) {
        return HK_FAILURE;
    }
    d.hasScale = !(std::fabs(d.scale(0) - 1.0f) <= flagTolerance && std::fabs(d.scale(1) - 1.0f) <= flagTolerance &&
                   std::fabs(d.scale(2) - 1.0f) <= flagTolerance);

    const hkVector4 inverseScale(1.0f / d.scale(0), 1.0f / d.scale(1), 1.0f / d.scale(2), 0.0f);
    for (int i = 0; i < 3; i++) {
        // Lane by lane, so row i is divided by scale i: a first row (2, 1, 0) becomes (1, 0.5, 0).
        d.skew.m_col[i].setMul4(inverseScale, d.scaleAndSkew.m_col[i]);
    }
    d.hasSkew = !d.skew.isApproximatelyEqual(hkMatrix3::getIdentity(), flagTolerance);

    result = d;
    return HK_SUCCESS;
}

hkResult hkDecomposeMatrix3(const hkMatrix3& matrix, hkDecomposedMatrix& result) {
    hkMatrix4 m;
    m.setCols(matrix.m_col[0], matrix.m_col[1], matrix.m_col[2], hkVector4::getZero());
    return hkDecomposeMatrix4(m, result);
}

// False has two meanings: after a failed decomposition the members are unchanged, for a skewed
// matrix they have already been written.
hkBool hkQsTransform::setFromMatrix4(const hkMatrix4& m) {
    hkDecomposedMatrix d;
    if (hkDecomposeMatrix4(m, d) != HK_SUCCESS) {
        return false;
    }
    m_translation = d.translation;
    m_rotation = d.rotation;
    m_scale = d.scale;
    return !d.hasSkew;
}
