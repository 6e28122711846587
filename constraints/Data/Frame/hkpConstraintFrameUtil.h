#pragma once
// The frame rules every joint kind builds its constraint frames with, so frames of different kinds built from the
// same axes agree.
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Math/Vector/hkVector4.h"

// Length over x, y and z; all four components scaled, so a zero vector stays zero.
hkVector4 hkpConstraintNormalized(const hkVector4& v);

// A unit perpendicular of n from its two largest components: i is the larger of |x| and |y| (y on a tie), j the
// smaller of the two when |z| is strictly smaller than it, else z; p[i] = n[j], p[j] = -n[i], the rest 0.
hkVector4 hkpConstraintPerpendicular(const hkVector4& n);

// Columns 0 and 1 as given, column 2 their cross product (w 0).
void hkpConstraintSetFrameColumns(hkRotation& frame, const hkVector4& column0, const hkVector4& column1);

struct hkpSetLocalTransformsConstraintAtom;

// Each frame: the normalised axis, the normalised perpendicular (not made orthogonal to the axis) and their cross
// product; the translations are the pivots.
void hkpSetAxisFramesInBodySpace(hkpSetLocalTransformsConstraintAtom& atom, const hkVector4& pivotA,
                                 const hkVector4& pivotB, const hkVector4& axisA, const hkVector4& axisB,
                                 const hkVector4& axisAPerp, const hkVector4& axisBPerp);
// A world frame and a world pivot taken into each body's space.
void hkpSetTransformsInWorldSpace(hkpSetLocalTransformsConstraintAtom& atom, const hkTransform& bodyATransform,
                                  const hkTransform& bodyBTransform, const hkVector4& pivot,
                                  const hkRotation& worldFrame);
