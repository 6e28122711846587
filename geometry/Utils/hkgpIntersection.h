#pragma once
// Plane and segment intersections, point-to-segment, point-to-triangle and segment-to-segment distances, and a
// point-in-triangle test. Planes are a normal in x, y, z and an offset d in w (n . p + d = 0 on the plane).
// Degenerate input is reported through the result, never as an error.
#include "Common/Base/Math/Vector/hkVector4.h"

// The point where the three planes meet; false when their normals are (nearly) dependent.
bool hkgpIntersectThreePlanesByInverse(const hkVector4& plane0, const hkVector4& plane1, const hkVector4& plane2,
                                       hkVector4& pointOut);

// Parameter along from -> to (not clamped) where the segment's line crosses the plane; false when (nearly)
// parallel.
bool hkgpIntersectSegmentPlane(const hkVector4& from, const hkVector4& to, const hkVector4& plane, hkReal& tOut);

// Squared distance from point to segment ab, and the parameter of the nearest segment point in [0, 1]. A
// zero-length segment gives t = 0 and the distance to a.
hkReal hkgpPointSegmentDistanceSquared(const hkVector4& point, const hkVector4& a, const hkVector4& b, hkReal& tOut);

// As above, with the vector from the nearest segment point to point (w interpolated the same way) and the
// parameter when tOut is given.
hkReal hkgpPointSegmentSeparation(const hkVector4& point, const hkVector4& a, const hkVector4& b, hkVector4& vectorOut,
                                  hkReal* tOut);

// Squared distance from point to triangle abc. Over the interior: separationOut is the face plane turned towards
// the point and the weights are (1/3, 1/3, 1/3, 0). Otherwise: separationOut is the vector from the nearest edge
// point and the weights are that point's barycentric coordinates.
hkReal hkgpPointTriangleDistanceSquared(const hkVector4& point, const hkVector4& a, const hkVector4& b,
                                        const hkVector4& c, hkVector4& separationOut, hkVector4* weightsOut);

// Distance between segments a0a1 and b0b1 with the parameters of the nearest points; (nearly) parallel or
// zero-length segments give 3.40282e38 with both parameters 0.
hkReal hkgpSegmentSegmentDistance(const hkVector4& a0, const hkVector4& a1, const hkVector4& b0, const hkVector4& b1,
                                  hkReal& sOut, hkReal& tOut);

// The point is on the inner side of all three edges of abc by at least tolerance (in units of area squared).
bool hkgpIsPointInTriangle(const hkVector4& point, const hkVector4& a, const hkVector4& b, const hkVector4& c,
                           hkReal tolerance);
