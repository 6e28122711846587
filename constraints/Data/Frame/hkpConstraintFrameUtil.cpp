/*
 * Builds the constraint frames that joint atoms store, along two routes. One takes axes already in
 * body space and normalises each before setting the columns; the other takes a single world frame
 * and pivot into both bodies. The second uses its frame as given, so unit length is left to the
 * caller.
 */
#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

#include "constraints/Atom/hkpConstraintAtom.h"

#include <cmath>

hkVector4 hkpConstraintNormalized(const hkVector4& v) {
    const hkReal lengthSquared = v(0) * v(0) + v(1) * v(1) + v(2) * v(2);
    hkVector4 out = v;
    out.mul4(lengthSquared == 0.0f ? 0.0f : 1.0f / std::sqrt(lengthSquared));
    return out;
}

// i and j always differ, so the two products in the dot product of p and n cancel. For n = (0, 0,
// 1), i is 1 and j is 2, which gives p = (0, 1, 0).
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

void hkpSetAxisFramesInBodySpace(hkpSetLocalTransformsConstraintAtom& atom, const hkVector4& pivotA,
                                 const hkVector4& pivotB, const hkVector4& axisA, const hkVector4& axisB,
                                 const hkVector4& axisAPerp, const hkVector4& axisBPerp) {
    atom.transformA.getTranslation() = pivotA;
    atom.transformB.getTranslation() = pivotB;
    hkpConstraintSetFrameColumns(atom.transformA.getRotation(), hkpConstraintNormalized(axisA),
                                 hkpConstraintNormalized(axisAPerp));
    hkpConstraintSetFrameColumns(atom.transformB.getRotation(), hkpConstraintNormalized(axisB),
                                 hkpConstraintNormalized(axisBPerp));
}

void hkpSetTransformsInWorldSpace(hkpSetLocalTransformsConstraintAtom& atom, const hkTransform& bodyATransform,
                                  const hkTransform& bodyBTransform, const hkVector4& pivot,
                                  const hkRotation& worldFrame) {
    // A rotation's transpose is its inverse, so at the body transforms passed in, both stored
    // frames map back to the same world frame and pivot, and the joint starts without error.
    atom.transformA.getRotation().setTransposeMul(bodyATransform.getRotation(), worldFrame);
    atom.transformB.getRotation().setTransposeMul(bodyBTransform.getRotation(), worldFrame);
    atom.transformA.getTranslation().setTransformedInversePos(bodyATransform, pivot);
    atom.transformB.getTranslation().setTransformedInversePos(bodyBTransform, pivot);
}
