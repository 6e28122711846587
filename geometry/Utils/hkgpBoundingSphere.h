#pragma once
// The smallest sphere enclosing a point set (Welzl's move-to-front recursion), with an additive tolerance on every
// radius so that points that far outside the exact sphere count as inside. A sphere is centre in x, y, z and
// radius in w.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

// The sphere of points[0 .. count - 1] with the supportCount points just before points on its boundary (up to four,
// points[-1] the latest). Reorders the points: each point that forced a new sphere moves to the front of the
// sub-array it was found in. No points and no supports give radius -1.
hkVector4& hkgpMinimumEnclosingSphere(hkVector4& sphereOut, hkVector4* points, int count, int supportCount,
                                      hkReal tolerance);

// The same over a strided vertex array, copied into a scratch array first.
hkVector4& hkgpBoundingSphereOfVertices(hkVector4& sphereOut, const hkgpStridedVertices& vertices, hkReal tolerance);

// Spheres through their supports. Collinear triples and coplanar quadruples have no such sphere: they give the
// smallest sphere enclosing their points instead, so the result is always finite.
hkVector4 hkgpSphereFromTwoPoints(const hkVector4& a, const hkVector4& b, hkReal tolerance);
hkVector4 hkgpSphereFromThreePoints(const hkVector4& a, const hkVector4& b, const hkVector4& c, hkReal tolerance);
hkVector4 hkgpSphereFromFourPoints(const hkVector4& a, const hkVector4& b, const hkVector4& c, const hkVector4& d,
                                   hkReal tolerance);
