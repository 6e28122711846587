#pragma once
// Points packed four to a block, transposed, so that a support query takes four dot products per step.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Vector/hkVector4.h"

// Lane i of x, y and z is point 4 * block + i; w is dropped.
struct hkgpPackedBlock {
    hkVector4 x;
    hkVector4 y;
    hkVector4 z;
};
static_assert(sizeof(hkgpPackedBlock) == 48 && alignof(hkgpPackedBlock) == 16, "a packed block is 48 bytes");

// Appends ceil(count / 4) blocks; a partial last block is filled up with copies of its own first point, so that no
// padding lane can win a support query with a value no point has.
void hkgpPackPoints(const hkVector4* points, int count, hkArray<hkgpPackedBlock>& packedOut);

// The packed point with the largest dot product with direction: x, y, z of the point and w the bit pattern
// (packing index | 0x3F000000). Ties go to the later lane, so a padded point reports its last copy. Without blocks
// the result is the zero vector with that pattern for index 0: nothing is read.
void hkgpPackedSupport(const hkArray<hkgpPackedBlock>& packed, const hkVector4& direction, hkVector4& supportOut);
