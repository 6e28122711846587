// Growing a hull by a distance: every dimension becomes a point set around the old vertices, rebuilt with the
// hull's own configuration.
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <cmath>

namespace {

constexpr int kHullExpandDimensionId = 0x17DCD;
constexpr int kHullExpandDimensionLine = 2430;

// A zero vector has no direction and stays zero, whatever the length.
void expandScaleTo(hkVector4& v, hkReal length) {
    if (v.lengthSquared3() != 0.0f)
        v.normalize3();
    v.mul4(length);
}

} // namespace

// Each case fills points from positions and planes of the old hull and only then rebuilds, because
// the rebuild replaces the mesh being read. Returns false with the hull untouched for a dimension
// outside 0..3, and false when a rebuild does not give the expected dimension.
bool hkgpConvexHull::expandByDistance(hkReal distance) {
    const int dimension = getDimension();
    if (dimension < 0 || dimension > 3) {
        hkgpConvexHullImpl::report(kHullExpandDimensionId, kHullExpandDimensionLine,
                                   "Invalid dimemsions for that operation");
        return false;
    }
    const hkgpConvexHullBuildConfig config = getConfiguration();
    const bool hadIndex = m_impl->hasIndices;
    const bool hadMass = m_impl->hasMassProperties;
    // A point or a segment grows by half the distance to each side; polygons and solids move their
    // vertices by the full distance.
    const hkReal h = distance * 0.5f;
    hkArray<hkVector4> positions, points;
    getVertices(STORED_POSITIONS, positions);
    auto rebuild = [&]() {
        hkgpStridedVertices strided;
        strided.m_vertices = points.getSize() ? &points[0](0) : nullptr;
        strided.m_numVertices = points.getSize();
        strided.m_striding = int(sizeof(hkVector4));
        return buildFromStridedVertices(strided, config);
    };

    if (dimension == 0) {
        const hkVector4 p = positions[0];
        for (int axis = 0; axis < 3; ++axis) {
            for (hkReal sign : {h, -h}) {
                hkVector4 q = p;
                q(axis) += sign;
                points.pushBack(q);
            }
        }
    } else if (dimension == 1) {
        const hkVector4 p0 = positions[0], p1 = positions[1];
        hkVector4 e;
        e.setSub4(p1, p0);
        const hkReal ax = std::fabs(e(0)), ay = std::fabs(e(1)), az = std::fabs(e(2));
        // j is the larger of x and y, k the larger of the two axes left. Swapping those components
        // with one sign changed gives r at right angles to e: e = (3, 1, 2) has j = 0, k = 2 and r
        // = (2, 0, -3), and 3 * 2 - 2 * 3 = 0. Picking large components keeps r from vanishing for
        // a non-zero e.
        const int j = ax > ay ? 0 : 1;
        const int i = 1 - j;
        const int k = std::fabs(e(i)) > az ? i : 2;
        hkVector4 r, m;
        r.setZero4();
        r(j) = e(k);
        r(k) = -e(j);
        m.setCross(e, r);
        expandScaleTo(r, h);
        expandScaleTo(m, h);
        points.pushBack(p0);
        points.pushBack(p1);
        for (const hkVector4& p : {p0, p1}) {
            for (const hkVector4* offset : {&r, &m}) {
                hkVector4 q;
                q.setAdd4(p, *offset);
                points.pushBack(q);
                q.setSub4(p, *offset);
                points.pushBack(q);
            }
        }
    } else if (dimension == 2) {
        const hkVector4 plane = getProjectionPlane();
        const hkVector4 average = getVertexAverage();
        for (const hkVector4& v : positions)
            points.pushBack(v);
        for (const hkVector4& v : positions) {
            hkVector4 q = v;
            q.addMul4(distance, plane);
            points.pushBack(q);
            q = v;
            q.addMul4(-distance, plane);
            points.pushBack(q);
        }
        if (rebuild() != 3) {
            // Too thin to become solid: start again from the middle of the polygon.
            points.clear();
            points.pushBack(average);
            if (rebuild() != 0)
                return false;
            // The hull is a single point now, so this call takes the first branch and the
            // recursion ends there.
            return expandByDistance(distance);
        }
    } else {
        for (const hkVector4& v : positions)
            points.pushBack(v);
        for (const Triangle* t = getFirstTriangle(); t; t = t->next) {
            const hkVector4 plane = getTrianglePlane(t);
            // Without a unit normal there is no direction to move along; the triangle's own
            // vertices are in points already.
            if (!plane.isNormalized3(0.0001f))
                continue;
            for (const Vertex* v : t->vertices) {
                hkVector4 q = v->position;
                q.addMul4(distance, plane);
                points.pushBack(q);
            }
        }
    }
    if (dimension != 2 && rebuild() != 3)
        return false;
    // Both flags were read before the rebuild, as they describe the old hull.
    if (hadIndex)
        buildIndex(0.9999f, false);
    if (hadMass)
        computeMassProperties();
    return true;
}
