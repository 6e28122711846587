#pragma once
// The hull of a vertex set as geometry (and bounding planes), and the convex region bounded by a set of planes as
// vertices or geometry. Planes are a unit normal and an offset in w, inside when n . p + w <= 0.
#include "geometry/ConvexHull/hkgpConvexHull.h"

// Appends the hull's vertices (their stored positions) and triangles; a flat set gives a polygon with both sides.
// A set whose hull fails (no points) leaves geometryOut untouched.
void hkgpConvexHullGeometry(const hkgpStridedVertices& vertices, hkgpHullGeometry& geometryOut);

// As hkgpConvexHullGeometry, and appends the hull's bounding planes (coplanar triangles within a cosine of 0.9999
// share one).
void hkgpConvexHullGeometryAndPlanes(const hkgpStridedVertices& vertices, hkgpHullGeometry& geometryOut,
                                     hkArray<hkVector4>& planesOut);

// Appends the corners of the region inside every plane. Fails, appending nothing, for fewer than four planes or
// planes that bound no solid.
hkResult hkgpVerticesFromPlanes(const hkArray<hkVector4>& planes, hkArray<hkVector4>& verticesOut);

// The hull geometry of that region, appended; both arrays of geometryOut are emptied when it has no corner.
void hkgpGeometryFromPlanes(const hkArray<hkVector4>& planes, hkgpHullGeometry& geometryOut);

// Moves every unit-normal plane outward by distance.
void hkgpShiftPlanes(hkArray<hkVector4>& planes, hkReal distance);
