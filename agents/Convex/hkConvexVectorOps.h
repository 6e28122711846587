#pragma once
// Differences and cross products as values, so the convex algorithms can write their formulas as expressions.
#include "Common/Base/Math/Vector/hkVector4.h"

inline hkVector4 hkConvexSub(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(a, b);
    return d;
}

inline hkVector4 hkConvexCross(const hkVector4& a, const hkVector4& b) {
    hkVector4 c;
    c.setCross(a, b);
    return c;
}
