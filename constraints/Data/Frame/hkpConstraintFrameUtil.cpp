#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

#include <cmath>

hkVector4 hkpConstraintNormalized(const hkVector4& v) {
    const hkReal lengthSquared = v(0) * v(0) + v(1) * v(1) + v(2) * v(2);
    hkVector4 out = v;
    out.mul4(lengthSquared == 0.0f ? 0.0f : 1.0f / std::sqrt(lengthSquared));
    return out;
}

hkVector4 hkpConstraintPerpendicular(const hkVector4& n) {
    const int i = std::fabs(n(0)) > std::fabs(n(1)) ? 0 : 1;
    const int k = 1 - i;
    const int j = std::fabs(n(2)) < std::fabs(n(k)) ? k : 2;
    hkVector4 p;
    p.setZero4();
    p(i) = n(j);
    p(j) = -n(i);
    return hkpConstraintNormalized(p);
}

void hkpConstraintSetFrameColumns(hkRotation& frame, const hkVector4& column0, const hkVector4& column1) {
    frame.getColumn(0) = column0;
    frame.getColumn(1) = column1;
    frame.getColumn(2).setCross(column0, column1);
    frame.getColumn(2)(3) = 0.0f;
}
