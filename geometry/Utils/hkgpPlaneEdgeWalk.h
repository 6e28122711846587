#pragma once
// The corners of a convex region given by planes (unit normal, offset in w, inside when n . p + w <= 0), found by
// walking its edges from vertex to vertex. A vertex is reached once per edge that arrives at it; sorting the found
// points by x and removing duplicates leaves each corner once.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Vector/hkVector4.h"

// A point where three planes meet; the first two plane indices in ascending order, -1 where unknown.
struct hkgpPlaneVertex {
    hkVector4 point;
    hkInt32 planes[3];
    hkInt32 padding;
};
static_assert(sizeof(hkgpPlaneVertex) == 32, "a plane vertex record is 32 bytes");

// An edge on the line of two planes, leaving a vertex record in a direction. The vertex is an index into the
// walk's record array instead of an address, so the record stays 32 bytes on 64-bit and survives the array growing.
struct hkgpPlaneEdge {
    hkInt32 planes[2];
    hkInt32 vertex;
    hkInt32 padding;
    hkVector4 direction;
};
static_assert(sizeof(hkgpPlaneEdge) == 32, "a plane edge record is 32 bytes");

// n_i x n_j (w 0), turned to point away from the outside of plane k.
void hkgpPlaneEdgeDirection(const hkArray<hkVector4>& planes, int i, int j, int k, hkVector4& directionOut);

// The point of planes a, b and c with the record's plane indices (min(a, b), max(a, b), c); fails when the normals
// are (nearly) dependent.
hkResult hkgpIntersectThreePlanes(const hkArray<hkVector4>& planes, int a, int b, int c, hkgpPlaneVertex& vertexOut);

// Clips the line of planes i and j (running along direction) by every other plane: endA is the last vertex where the
// line enters the region, endB the first where it leaves. An end no plane bounds lies 100000 units from the first
// vertex found and takes the other end's plane indices. Fails when no plane bounds either end.
hkResult hkgpClipPlaneLine(const hkVector4& direction, hkgpPlaneVertex& endA, const hkArray<hkVector4>& planes, int i,
                           int j, hkgpPlaneVertex& endB);

// The vertices nearest to point along the edge of planes i and j (several when planes meet there); false when
// the edge leaves no plane.
bool hkgpNextVerticesAlongEdge(const hkVector4& point, const hkArray<hkVector4>& planes, int i, int j,
                               const hkVector4& direction, hkArray<hkgpPlaneVertex>& found);

// Walks the edge (unless its plane pair was walked already) and, from the vertex it reaches, the edges leaving it;
// each reached vertex's point is appended to verticesOut. edge.vertex indexes vertexRecords, which gets the reached
// vertices. visitedEdges holds the walked plane pairs.
void hkgpWalkPlaneEdges(const hkgpPlaneEdge& edge, const hkArray<hkVector4>& planes,
                        hkArray<hkgpPlaneVertex>& vertexRecords, hkArray<hkUint64>& visitedEdges,
                        hkArray<hkVector4>& verticesOut);

// An edge of the region: the clipped ends of the first plane pair (nearly parallel pairs last) whose line crosses
// the region. Fails when no pair does or a line is bounded by no plane.
hkResult hkgpFindFirstPlaneEdge(const hkArray<hkVector4>& planes, hkgpPlaneVertex& endA, hkgpPlaneVertex& endB);

// Compacts points sorted by ascending x: a point within squaredTolerance (squared distance) of a point already kept
// is dropped. Only kept points with x at least this point's x - 0.01 are compared.
void hkgpRemoveDuplicatePoints(hkArray<hkVector4>& points, hkReal squaredTolerance, int& countOut);
