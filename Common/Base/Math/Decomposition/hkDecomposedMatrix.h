#pragma once

#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Matrix/hkMatrix4.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

// A matrix split into translation, rotation, scale and skew.
struct hkDecomposedMatrix {
    hkVector4 translation;  // the fourth column's x, y, z; w = 1
    hkQuaternion rotation;  // normalized
    hkVector4 scale;        // diagonal of scaleAndSkew; w = 0
    hkBool hasScale;        // a scale component differs from 1 by more than 0.001
    hkBool hasSkew;         // skew differs from the identity by more than 0.001 in some element
    hkBool hasFlip;         // the rotation part had a negative determinant; its first column was negated
    hkMatrix3 scaleAndSkew; // transpose(R) times the 3x3 part
    hkMatrix3 skew;         // diag(1 / scale) times scaleAndSkew
    hkMatrix3 basis;        // the polar factor as the iteration left it, before its columns were normalized
};

// Decomposes a matrix by an iterative polar decomposition; its fourth row takes no part. Fails, leaving
// the result unchanged, for a matrix that cannot be inverted (singular or not finite) or that has a zero
// scale component.
hkResult hkDecomposeMatrix4(const hkMatrix4& matrix, hkDecomposedMatrix& result);
// The same for a matrix without translation.
hkResult hkDecomposeMatrix3(const hkMatrix3& matrix, hkDecomposedMatrix& result);
