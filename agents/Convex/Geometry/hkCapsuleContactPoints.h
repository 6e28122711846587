#pragma once
// Contact points of a capsule against a capsule or a triangle, from both shapes' geometry in one space. A capsule is
// its two vertices and its radius; a triangle its three vertices, its convex radius (a slab of that half-thickness)
// and its cache. Every point lies on the second shape's surface, its normal points from the second shape towards the
// first, and the normal's w holds the distance between the surfaces (negative when they overlap). Stateless.
#include "Collide/Agent/hkContactPoint.h"
#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

#include <bit>

// The distance an unfilled slot carries: the float of bit pattern 0x7F7FFFEE (about 3.40282e38).
inline constexpr hkReal HK_CAPSULE_NO_DISTANCE = std::bit_cast<hkReal>(0x7F7FFFEEu);

// A vector perpendicular to the direction, not normalised; zero only for a zero direction.
hkVector4 hkComputePerpendicular(const hkVector4& direction);

// 0 when the closest point was written; 1 when the axes are farther apart than both radii and the tolerance (m).
int hkCapsuleCapsuleClosestPoint(const hkVector4* verticesA, hkReal radiusA, const hkVector4* verticesB, hkReal radiusB,
                                 hkReal tolerance, hkContactPoint& out);

// Up to three points. On entry each slot's distance is the largest distance of interest; a slot is filled when its
// distance ends below that. Slot 0 always gets a normal and a distance; slots 1 and 2 (the end pairs) only for
// nearly parallel capsules.
void hkCapsuleCapsuleManifold(const hkVector4* verticesA, hkReal radiusA, const hkVector4* verticesB, hkReal radiusB,
                              hkContactPoint* out);

enum hkCapsuleTriangleManifoldMode {
    // One point across the nearest edge when the capsule lies beside the triangle (queries).
    HK_CAPSULE_TRIANGLE_CLOSEST_EDGE = 0,
    // A capsule-capsule manifold per edge the capsule lies beside (processing).
    HK_CAPSULE_TRIANGLE_EDGE_MANIFOLDS = 1,
};

// Up to three points; unfilled slots keep 3.40282e38 (or the tolerance in edge-manifold mode) as distance.
void hkCapsuleTriangleManifold(const hkVector4* capsuleVertices, hkReal capsuleRadius,
                               const hkVector4* triangleVertices, hkReal triangleRadius,
                               const hkCapsuleTriangleCache& cache, hkReal tolerance, int manifoldMode,
                               hkContactPoint* out);
