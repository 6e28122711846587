/*
 * Converts translation-rotation-scale transforms to and from matrix form, compares them, and
 * divides batches of them by weights. The conversions do not normalize the rotation, so they need
 * a unit quaternion or an orthonormal matrix to give a true rotation; normalizeWeightedBatch
 * brings nonzero rotations back to unit length.
 */
#include "Common/Base/Math/QsTransform/hkQsTransform.h"

#include "Common/Base/Math/Matrix/hkMatrix4.h"
#include "Common/Base/Math/Matrix/hkTransform.h"

void hkQsTransform::setFromTransformNoScale(const hkTransform& t) {
    m_rotation.setFromRotation(t.m_rotation);
    m_translation = t.m_translation;
    m_scale.setAll(1.0f);
}

void hkQsTransform::copyToTransformNoScale(hkTransform& t) const {
    t.m_rotation.set(m_rotation);
    t.m_translation = m_translation;
}

void hkQsTransform::copyToMatrix4(hkMatrix4& m) const {
    hkRotation r;
    r.set(m_rotation);
    for (int i = 0; i < 3; i++) {
        m.m_col[i].m_quad = hkVector4::maskW(_mm_mul_ps(r.m_col[i].m_quad, _mm_set1_ps(m_scale(i))));
    }
    m.m_col[3] = m_translation;
    // Must follow the copy, which brings along whatever w the translation held.
    m.m_col[3](3) = 1.0f;
}

hkBool hkQsTransform::isOk() const {
    return m_translation.isOk3() && m_rotation.m_vec.isOk4() && m_scale.isOk3();
}

hkBool hkQsTransform::isApproximatelyEqual(const hkQsTransform& q, hkReal epsilon) const {
    for (int i = 0; i < 3; i++) {
        if (!(std::fabs(m_translation(i) - q.m_translation(i)) <= epsilon) ||
            !(std::fabs(m_scale(i) - q.m_scale(i)) <= epsilon)) {
            return false;
        }
    }
    // q and -q are the same rotation.
    hkVector4 rotation = m_rotation.m_vec;
    // Without the turn, (0, 0, 0, -1) and (0, 0, 0, 1) would differ by 2 in w although both are
    // the identity. The negation touches the local copy, not this transform.
    if (rotation.dot4(q.m_rotation.m_vec) < 0.0f) {
        rotation.setNeg4(rotation);
    }
    for (int i = 0; i < 4; i++) {
        if (!(std::fabs(rotation(i) - q.m_rotation(i)) <= epsilon)) {
            return false;
        }
    }
    return true;
}

void hkQsTransform::normalizeWeightedBatch(hkQsTransform* transforms, const hkReal* weights, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        hkQsTransform* group = transforms + i;
        // Weights must be nonzero for a finite result; the unaligned load lets the array start at
        // any float. A translation x of 6 with weight 2 becomes 3.
        hkVector4 inverseWeights(_mm_div_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(weights + i)));
        // Squared lengths of the four rotations, one per lane, summed x, y, z, w in order.
        __m128 x = group[0].m_rotation.m_vec.m_quad;
        __m128 y = group[1].m_rotation.m_vec.m_quad;
        __m128 z = group[2].m_rotation.m_vec.m_quad;
        __m128 w = group[3].m_rotation.m_vec.m_quad;
        // After the transpose x holds the four x components, y the four y components and so on,
        // one transform per lane.
        _MM_TRANSPOSE4_PS(x, y, z, w);
        __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
        lengthSquared = _mm_add_ps(_mm_add_ps(lengthSquared, _mm_mul_ps(z, z)), _mm_mul_ps(w, w));
        const hkVector4 squaredLengths(lengthSquared);
        const hkVector4 inverseLengths(_mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(lengthSquared)));
        for (int k = 0; k < 4; k++) {
            group[k].m_translation.mul4(inverseWeights(k));
            group[k].m_scale.mul4(inverseWeights(k));
            // The zero rule of hkQuaternion::normalize, so that a transform's place in the batch never matters.
            if (squaredLengths(k) == 0.0f) {
                // The inverse length is infinite here, and 0 times infinity would give NaN.
                group[k].m_rotation.m_vec.setZero4();
            } else {
                group[k].m_rotation.m_vec.mul4(inverseLengths(k));
            }
        }
    }
    // Takes the last n % 4 transforms: for n = 6, indices 4 and 5.
    for (; i < n; i++) {
        const hkReal inverseWeight = 1.0f / weights[i];
        transforms[i].m_translation.mul4(inverseWeight);
        transforms[i].m_scale.mul4(inverseWeight);
        transforms[i].m_rotation.normalize();
    }
}
