#pragma once

#include "Common/Base/Math/Matrix/hkMatrix3.h"

class hkQuaternion;

// An orthonormal 3x3 rotation matrix, stored like hkMatrix3.
class alignas(16) hkRotation : public hkMatrix3 {
public:
    using hkMatrix3::hkMatrix3;

    // The rotation matrix of a unit quaternion.
    void set(const hkQuaternion& q);
    // hkQuaternion::setAxisAngle, then set; the axis of unit length, the angle in radians.
    void setAxisAngle(const hkVector4& axis, hkReal angle);
    // Each column's squared length within epsilon of 1, and col0 x col1 within epsilon of col2 (both <=).
    hkBool isOrthonormal(hkReal epsilon) const;
    // Back to an exact rotation through the normalized quaternion of this matrix.
    void renormalize();
};

static_assert(sizeof(hkRotation) == 48 && alignof(hkRotation) == 16);
