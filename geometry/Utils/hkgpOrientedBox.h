#pragma once
// A tight oriented bounding box of a vertex set: the exact box of a set that already is one, otherwise the smaller
// of the axis-aligned box and the box on the principal axes of the hull's surface, optionally improved by descent.
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

// Warned when the hull's corners find no memory; the box outputs are then left as they were.
inline constexpr int HK_GP_ORIENTED_BOX_NO_MEMORY_ID = 0x6B0C57A1;

// The box as half extents (w unused) and a transform whose axes are the box axes and whose translation is its
// centre. level 2 adds the descent of both candidate frames; any other level skips it. A set without a hull gives
// half extents of -1.3611281e38.
void hkgpComputeOrientedBox(const hkgpStridedVertices& vertices, hkVector4& halfExtentsOut, hkTransform& transformOut,
                            int level);

// True when the vertices are the corners of a box (eight of them on its bounding sphere within tolerance, every
// other vertex inside), with its exact frame; a box aligned with the world axes gets the identity rotation.
bool hkgpDetectBox(const hkArray<hkVector4>& vertices, hkVector4& halfExtentsOut, hkTransform& transformOut,
                   hkReal tolerance);

// Area-weighted second moment about the mean of the triangles' surfaces (count / 3 triangles of strided corners),
// and the mean. Triangles without area add nothing. jitter perturbs each triangle's area by a random amount. No
// area at all gives the identity and a zero mean.
void hkgpTriangleCovariance(hkMatrix3& matrixOut, const hkReal* corners, int count, int stride, hkVector4& meanOut,
                            bool jitter);

// |a.x - b.x| < tolerance
bool hkgpApproxEqual(const hkVector4& a, const hkVector4& b, hkReal tolerance);
// The largest of |x|, |y|, |z| is within tolerance of 1.
bool hkgpIsUnitAxis(const hkVector4& axis, hkReal tolerance);
