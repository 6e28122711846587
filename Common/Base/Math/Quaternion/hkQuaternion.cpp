/*
 * Converts quaternions from axis-angle and matrix form, interpolates them and splits them into
 * swing and twist. Because q and -q are the same rotation, a sign often has to be chosen: getAngle
 * takes the absolute value of w, setSlerp goes by the dot product, and the signed axis goes by w.
 */
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Math/Matrix/hkRotation.h"

#include <numbers>

void hkQuaternion::setAxisAngle(const hkVector4& axis, hkReal angle) {
    const hkReal halfAngle = angle * 0.5f;
    const hkReal s = std::sin(halfAngle);
    m_vec.setMul4(s, axis);
    // Written last because setMul4 has already put a value from the axis's w here.
    m_vec(3) = std::cos(halfAngle);
}

hkReal hkQuaternion::getAngle() const {
    // The absolute value picks whichever of q and -q has w >= 0: w = -0.5 gives 2 acos(0.5), 120
    // degrees rather than 240.
    return 2.0f * hkAcosClamped(std::fabs(getReal()));
}

hkBool hkQuaternion::isOk() const {
    return m_vec.isOk4() && std::fabs(m_vec.lengthSquared4() - 1.0f) < 0.001f;
}

void hkQuaternion::setFromRotation(const hkRotation& r) {
    const hkReal trace = r(0, 0) + r(1, 1) + r(2, 2);
    if (trace > 0.0f) {
        // The trace of a rotation is 4 w^2 - 1, so s is 2 w: the identity has trace 3, s = 2 and w
        // = 1.
        const hkReal s = std::sqrt(trace + 1.0f);
        const hkReal f = 0.5f / s;
        set((r(2, 1) - r(1, 2)) * f, (r(0, 2) - r(2, 0)) * f, (r(1, 0) - r(0, 1)) * f, s * 0.5f);
        return;
    }
    // Work from the largest diagonal element, which keeps s away from zero; ties keep the lower index.
    int i = 0;
    if (r(1, 1) > r(0, 0)) {
        i = 1;
    }
    if (r(2, 2) > r(i, i)) {
        i = 2;
    }
    static constexpr int next[3] = {1, 2, 0};
    const int j = next[i];
    const int k = next[j];
    // The root is twice component i. A half turn about x has diagonal (1, -1, -1), so i = 0, s = 2
    // and x = 1.
    const hkReal s = std::sqrt(r(i, i) - (r(k, k) + r(j, j)) + 1.0f);
    const hkReal f = 0.5f / s;
    m_vec(i) = s * 0.5f;
    m_vec(3) = (r(k, j) - r(j, k)) * f;
    m_vec(j) = (r(i, j) + r(j, i)) * f;
    m_vec(k) = (r(i, k) + r(k, i)) * f;
}

void hkQuaternion::setFromRotationAndNormalize(const hkRotation& r) {
    setFromRotation(r);
    normalize();
}

void hkQuaternion::setSlerp(const hkQuaternion& q0, const hkQuaternion& q1, hkReal t) {
    const hkReal d = q0.m_vec.dot4(q1.m_vec);
    const hkReal sign = d < 0.0f ? -1.0f : 1.0f;
    const hkReal a = std::fabs(d);
    hkReal c0;
    hkReal c1;
    if (a < 0.999f) {
        const hkReal theta = hkAcosClamped(a);
        // This is 1 / sin(theta), as a is cos(theta); the bound on a keeps the root away from
        // zero.
        const hkReal k = 1.0f / std::sqrt(1.0f - a * a);
        c0 = std::sin(theta - t * theta) * k;
        c1 = std::sin(t * theta) * k * sign;
    } else {
        // Nearly equal rotations: the sines would lose all precision, interpolate linearly.
        c0 = 1.0f - t;
        c1 = t * sign;
    }
    hkVector4 sum;
    sum.setMul4(c0, q0.m_vec);
    sum.addMul4(c1, q1.m_vec);
    m_vec = sum;
    normalize();
}

void hkQuaternion::decomposeAboutAxis(const hkVector4& axis, hkQuaternion& restOut, hkReal& angleOut) const {
    hkVector4 turnedAxis;
    turnedAxis.setRotatedDir(*this, axis);
    const hkReal u = turnedAxis.dot3(axis);

    hkQuaternion rest;
    // u is the cosine of the swing. Above 0.999, a swing under about 2.6 degrees, the swing is
    // dropped and the whole rotation counts as twist.
    if (u - 1.0f > -0.001f) {
        rest.setIdentity();
    } else if (u + 1.0f < 0.001f) {
        // The axis is turned round: any perpendicular serves as the swing axis of a half turn.
        hkVector4 perpendicular;
        perpendicular.setUnitPerpendicular(axis);
        rest.setAxisAngle(perpendicular, std::numbers::pi_v<hkReal>);
    } else {
        hkVector4 swingAxis;
        swingAxis.setCross(axis, turnedAxis);
        swingAxis.normalize3();
        rest.setAxisAngle(swingAxis, hkAcosClamped(u));
    }

    hkQuaternion restInverse;
    restInverse.setConjugate(rest);
    hkQuaternion twist;
    twist.setMul(restInverse, *this);

    hkReal angle = twist.getAngle();
    // getAngle has no sign. For axis z, a twist of (0, 0, -0.5, 0.866) gives 60 degrees and a
    // negative product, hence -60.
    if (axis.dot3(twist.m_vec) * twist.getReal() < 0.0f) {
        angle = -angle;
    }
    // Stored after the last read of this quaternion, so restOut may be the same object.
    restOut = rest;
    angleOut = angle;
}

void hkQuaternionGetSignedAxis(const hkQuaternion& q, hkVector4& axisOut) {
    const hkReal length = q.m_vec.length3();
    const hkReal inverseLength = length == 0.0f ? 0.0f : 1.0f / length;
    // For q = (0, 0, 0.6, -0.8) the factor is -1 / 0.6, giving the axis (0, 0, -1).
    axisOut.setMul4(q.getReal() < 0.0f ? -inverseLength : inverseLength, q.m_vec);
}
