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
