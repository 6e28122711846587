/*
 * Converts between vertex sets, hulls and bounding planes by building a temporary hull and reading
 * the wanted form from it. The way from planes to geometry goes through corners: the planes give a
 * hull, its vertices are collected, and a second hull over them supplies the triangles. A build
 * result of -1 is the failure signal.
 */
#include "geometry/Utils/hkgpConvexGeometry.h"

namespace {

// Flat vertex sets still give geometry: a polygon instead of a failed build.
int convexGeometryBuild(hkgpConvexHull& hull, const hkgpStridedVertices& vertices) {
    hkgpConvexHullBuildConfig config;
    config.allowPlanarFallback = true;
    return hull.buildFromStridedVertices(vertices, config);
}

} // namespace

void hkgpConvexHullGeometry(const hkgpStridedVertices& vertices, hkgpHullGeometry& geometryOut) {
    hkgpConvexHull hull;
    if (convexGeometryBuild(hull, vertices) != -1)
        hull.generateGeometry(hkgpConvexHull::STORED_POSITIONS, geometryOut);
}

void hkgpConvexHullGeometryAndPlanes(const hkgpStridedVertices& vertices, hkgpHullGeometry& geometryOut,
                                     hkArray<hkVector4>& planesOut) {
    hkgpConvexHull hull;
    if (convexGeometryBuild(hull, vertices) == -1)
        return;
    hull.generateGeometry(hkgpConvexHull::STORED_POSITIONS, geometryOut);
    // The index is built before the planes are read; its first argument is the cosine that decides
    // which triangles share a plane.
    hull.buildIndex(0.9999f, false);
    hull.getPlanes(planesOut);
}

hkResult hkgpVerticesFromPlanes(const hkArray<hkVector4>& planes, hkArray<hkVector4>& verticesOut) {
    // Three or fewer half-spaces cannot enclose a bounded region.
    if (planes.getSize() < 4)
        return HK_FAILURE;
    hkgpConvexHull hull;
    if (hull.buildFromPlanes(planes.begin(), planes.getSize()) == -1)
        return HK_FAILURE;
    hull.getVertices(hkgpConvexHull::GRID_POSITIONS, verticesOut);
    return HK_SUCCESS;
}

void hkgpGeometryFromPlanes(const hkArray<hkVector4>& planes, hkgpHullGeometry& geometryOut) {
    hkArray<hkVector4> corners;
    hkgpVerticesFromPlanes(planes, corners);
    // The result above needs no check, because a failure leaves corners empty; &corners[0] below
    // needs at least one element.
    if (corners.getSize() == 0) {
        geometryOut.m_vertices.setSize(0);
        geometryOut.m_triangles.setSize(0);
        return;
    }
    hkgpConvexHullGeometry({&corners[0](0), corners.getSize(), int(sizeof(hkVector4))}, geometryOut);
}

void hkgpShiftPlanes(hkArray<hkVector4>& planes, hkReal distance) {
    // Inside means n . p + w <= 0, so lowering w moves the plane out: x <= 1 has w = -1, and a
    // distance of 0.5 makes it -1.5, that is x <= 1.5.
    for (hkVector4& plane : planes)
        plane(3) -= distance;
}
