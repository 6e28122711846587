#pragma once
// Closest features of a triangle to a point, the triangle's edge planes and barycentric coordinates. Agents build a
// small cache per triangle once, from the triangle's three vertices in its own space, and keep it for their life.
// A degenerate (zero-area) triangle gives finite caches: 0 wherever a reciprocal would be infinite.
#include "Common/Base/Math/hkMath.h"

// With e0 = v0 - v1, e1 = v2 - v1, det = |e0|^2 |e1|^2 - (e0.e1)^2.
struct hkPointTriangleCache {
    hkReal e0e0OverDet;
    hkReal e1e1OverDet;
    hkReal e0e1OverDet;
    hkReal invNormalLength; // 1 / |e0 x e1|
};

// Edge 0 runs from v1 to v2 (opposite v0), edge 1 from v2 to v0, edge 2 from v0 to v1.
struct hkCapsuleTriangleCache {
    hkReal invEdgeLength0;
    hkReal invEdgeLength1;
    hkReal invEdgeLength2;
    hkReal invNormalLength;
    hkReal normalLength; // |(v2 - v1) x (v0 - v2)|, twice the area (m^2)
};

struct hkClosestPointTriangleResult {
    hkVector4 hitDirection; // unit, from the triangle's closest feature towards the point
    hkReal distance;        // (m), never negative
};

// The three outward edge planes and the face plane, stored transposed: rows x, y, z hold the components of
// (edge normal 0, edge normal 1, edge normal 2, unit normal); row w holds (-height of v0 over edge 0, 0, 0, 0). For a
// point p, column k of the rows dotted with (p - v0, 1) is its signed distance outside edge k (k < 3), or its height
// above the plane (k = 3).
struct hkTriangleEdgePlanes {
    hkVector4 rows[4];
};

void hkSetupPointTriangleCache(const hkVector4* vertices, hkPointTriangleCache& cache);

// Returns 0 when the closest feature is the face, 1 for an edge or a vertex. Points within 0.001 (in barycentric
// terms) outside an edge still count as over the face. A degenerate triangle is matched against its three edges;
// a point lying on the closest feature gets distance 0 and, as direction, the triangle's unit normal, or +z when the
// triangle has none.
int hkClosestPointTriangle(const hkVector4& point, const hkVector4* vertices, const hkPointTriangleCache& cache,
                           hkClosestPointTriangleResult& result);

void hkSetupCapsuleTriangleCache(const hkVector4* vertices, hkCapsuleTriangleCache& cache);

void hkCalcTriangleEdgePlanes(const hkVector4* vertices, const hkCapsuleTriangleCache& cache,
                              hkTriangleEdgePlanes& planes, hkVector4& normal);

// Weights of a, b and c (unclamped) for the point projected onto the triangle's plane. A triangle without area is
// taken as its longest edge; three coincident corners give (0, 0, 0).
void hkCalcBarycentricCoordinates(const hkVector4& point, const hkVector4& a, const hkVector4& b, const hkVector4& c,
                                  hkReal* weightsOut);
