/*
 * Builds rotation matrices from quaternions, tests them and repairs drift. The axis-angle and
 * renormalizing paths both make a quaternion first and end in set, which relies on unit length and
 * does not normalize.
 */
#include "Common/Base/Math/Matrix/hkRotation.h"

#include "Common/Base/Math/Quaternion/hkQuaternion.h"

void hkRotation::set(const hkQuaternion& q) {
    const hkReal x = q(0);
    const hkReal y = q(1);
    const hkReal z = q(2);
    const hkReal w = q(3);
    m_col[0].set(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f);
    m_col[1].set(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f);
    m_col[2].set(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f);
}

void hkRotation::setAxisAngle(const hkVector4& axis, hkReal angle) {
    hkQuaternion q;
    q.setAxisAngle(axis, angle);
    set(q);
}

hkBool hkRotation::isOrthonormal(hkReal epsilon) const {
    for (const hkVector4& c : m_col) {
        if (!(std::fabs(c.lengthSquared3() - 1.0f) <= epsilon)) {
            return false;
        }
    }
    // Unit columns alone would admit a mirrored matrix: columns x, y, -z leave an error of 2 in z
    // here.
    hkVector4 error;
    error.setCross(m_col[0], m_col[1]);
    error.sub4(m_col[2]);
    for (int i = 0; i < 3; i++) {
        if (!(std::fabs(error(i)) <= epsilon)) {
            return false;
        }
    }
    return true;
}

void hkRotation::renormalize() {
    hkQuaternion q;
    q.setFromRotationAndNormalize(*this);
    set(q);
}
