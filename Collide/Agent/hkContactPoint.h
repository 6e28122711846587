#pragma once
// A contact between two bodies A and B: the position lies on B's surface, the normal (unit, xyz) points from B
// towards A and its w is the signed distance between the surfaces (negative when they overlap).
#include "Common/Base/Math/Vector/hkVector4.h"

class alignas(16) hkContactPoint {
public:
    const hkVector4& getPosition() const { return position; }
    const hkVector4& getNormal() const { return separatingNormal; }
    hkReal getDistance() const { return separatingNormal(3); }

    // This point as body A sees the given one: on A's surface, the normal reversed, the distance kept.
    void setFlipped(const hkContactPoint& point) {
        const hkReal distance = point.getDistance();
        position = point.position;
        for (int k = 0; k < 3; ++k) {
            position(k) = point.position(k) + point.separatingNormal(k) * distance;
            separatingNormal(k) = -point.separatingNormal(k);
        }
        separatingNormal(3) = distance;
    }

    hkVector4 position;
    hkVector4 separatingNormal;
};
static_assert(sizeof(hkContactPoint) == 32);
