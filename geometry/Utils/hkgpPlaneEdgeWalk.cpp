/*
 * Finds the corners of a region bounded by planes by following the lines in which two planes meet.
 * A starting edge comes from clipping the lines of plane pairs until one runs through the region.
 * The walk then goes depth first: from a vertex it slides along an edge to the nearest plane
 * ahead, records the vertex there and recurses into the two edges that plane opens. The record
 * array and the list of walked pairs are shared by the whole recursion. Corners reached by several
 * edges appear repeatedly, and the duplicate removal needs them sorted by x first.
 */
#include "geometry/Utils/hkgpPlaneEdgeWalk.h"

#include <bit>
#include <cmath>

namespace {

constexpr hkReal kPlaneEdgeEpsilon = 1.1920929e-7f;
// Where an end that no plane bounds is placed, from the first vertex on the line.
constexpr hkReal kPlaneEdgeFar = 100000.0f;

// The smaller index goes into the high half, so pairs (5, 2) and (2, 5) both give
// 0x0000000200000005 and an edge is recognised from either end.
hkUint64 planeEdgeKey(int i, int j) {
    const hkUint32 lo = hkUint32(i < j ? i : j), hi = hkUint32(i < j ? j : i);
    return (hkUint64(lo) << 32) | hi;
}

} // namespace

void hkgpPlaneEdgeDirection(const hkArray<hkVector4>& planes, int i, int j, int k, hkVector4& directionOut) {
    directionOut.setCross(planes[i], planes[j]);
    directionOut(3) = 0.0f;
    // The dot product is the rate at which the distance to plane k grows along the direction; a
    // positive rate would leave the region. The length stays the sine of the angle between the two
    // normals, not 1.
    if (directionOut.dot3(planes[k]) > 0.0f)
        directionOut.setNeg4(directionOut);
}

hkResult hkgpIntersectThreePlanes(const hkArray<hkVector4>& planes, int a, int b, int c, hkgpPlaneVertex& vertexOut) {
    const hkVector4 &na = planes[a], &nb = planes[b], &nc = planes[c];
    hkVector4 bc, ca, ab;
    bc.setCross(nb, nc);
    ca.setCross(nc, na);
    ab.setCross(na, nb);
    const hkReal det = na.dot3(bc);
    // The determinant is the divisor in Cramer's rule below, so nearly dependent normals must stop
    // here. Planes x = 1, y = 2 and z = 3 have offsets -1, -2, -3 and determinant 1; the weighted
    // sum (-1, -2, -3) times -1 gives the point (1, 2, 3).
    if (std::fabs(det) < kPlaneEdgeEpsilon)
        return HK_FAILURE;
    hkVector4 p;
    p.setMul4(na(3), bc);
    p.addMul4(nb(3), ca);
    p.addMul4(nc(3), ab);
    p.mul4(-1.0f / det);
    p(3) = 0.0f;
    vertexOut.point = p;
    vertexOut.planes[0] = a < b ? a : b;
    vertexOut.planes[1] = a < b ? b : a;
    // The third plane is not sorted in with the others: the walk relies on slot 2 being the plane
    // it ran into and slots 0 and 1 being the edge it came along.
    vertexOut.planes[2] = c;
    vertexOut.padding = 0;
    return HK_SUCCESS;
}

hkResult hkgpClipPlaneLine(const hkVector4& direction, hkgpPlaneVertex& endA, const hkArray<hkVector4>& planes, int i,
                           int j, hkgpPlaneVertex& endB) {
    endA = {};
    endB = {};
    for (int k = 0; k < 3; ++k)
        endA.planes[k] = endB.planes[k] = -1;
    bool boundedA = false, boundedB = false, any = false;
    for (int k = 0; k < planes.getSize(); ++k) {
        if (k == i || k == j)
            continue;
        hkgpPlaneVertex v;
        // A plane parallel to the line yields no vertex and bounds neither end.
        if (hkgpIntersectThreePlanes(planes, i, j, k, v) != HK_SUCCESS)
            continue;
        if (!any) {
            any = true;
            endA.point = v.point;
            endA.point.addMul4(-kPlaneEdgeFar, direction);
            endB.point = v.point;
            endB.point.addMul4(kPlaneEdgeFar, direction);
        }
        // An end no plane has bounded yet lies at infinity: it is outside plane k exactly when the line runs out of
        // plane k towards it. A point at a fixed distance would be inside planes whose vertices lie further away.
        const hkReal along = planes[k].dot3(direction);
        hkVector4 d;
        d.setSub4(endA.point, v.point);
        // Once bounded, the end moves only if it lies outside plane k or on it. For a line along
        // +x, x >= 1 puts endA at 1; x >= 3 then gives (1 - 3) * -1 = 2 and moves it to 3, while x
        // <= 5 gives -2 and leaves it.
        if (boundedA ? d.dot3(planes[k]) > -kPlaneEdgeEpsilon : along < 0.0f) {
            endA = v;
            boundedA = true;
        }
        d.setSub4(endB.point, v.point);
        if (boundedB ? d.dot3(planes[k]) > -kPlaneEdgeEpsilon : along > 0.0f) {
            endB = v;
            boundedB = true;
        }
    }
    if (!boundedA && !boundedB)
        return HK_FAILURE;
    for (int k = 0; k < 3; ++k) {
        if (!boundedA)
            endA.planes[k] = endB.planes[k];
        if (!boundedB)
            endB.planes[k] = endA.planes[k];
    }
    return HK_SUCCESS;
}

bool hkgpNextVerticesAlongEdge(const hkVector4& point, const hkArray<hkVector4>& planes, int i, int j,
                               const hkVector4& direction, hkArray<hkgpPlaneVertex>& found) {
    hkVector4 p = point;
    // With w at 1, dot4 adds the plane offset and gives the signed distance of the point.
    p(3) = 1.0f;
    hkReal smallest = std::bit_cast<hkReal>(0x7F7FFFEEu);
    bool any = false;
    for (int k = 0; k < planes.getSize(); ++k) {
        if (k == i || k == j)
            continue;
        const hkReal along = planes[k].dot3(direction);
        // Only planes the direction runs out of can end the edge. This also skips the plane the
        // direction was turned away from, which passes through the starting vertex.
        if (!(along > 1e-8f))
            continue;
        // From the origin along +x, the plane x <= 2 has distance -2 and rate 1, so t is 2. The
        // parameter counts in lengths of direction, which need not be a unit vector.
        const hkReal t = -planes[k].dot4(p) / std::fabs(along);
        hkgpPlaneVertex v;
        if (!(t < smallest + 0.0001f) || hkgpIntersectThreePlanes(planes, i, j, k, v) != HK_SUCCESS)
            continue;
        // Several planes through the same vertex are all kept.
        if (t > smallest - 0.0001f) {
            found.pushBack(v);
        } else {
            // A clearly nearer vertex discards the group collected so far. With smallest at 2, a t
            // of 1.99995 joins the group without changing smallest, while 1.9998 starts a new one.
            found.setSize(0);
            found.pushBack(v);
            smallest = t;
        }
        any = true;
    }
    return any;
}

void hkgpWalkPlaneEdges(const hkgpPlaneEdge& edge, const hkArray<hkVector4>& planes,
                        hkArray<hkgpPlaneVertex>& vertexRecords, hkArray<hkUint64>& visitedEdges,
                        hkArray<hkVector4>& verticesOut) {
    const hkUint64 key = planeEdgeKey(edge.planes[0], edge.planes[1]);
    for (hkUint64 visited : visitedEdges)
        if (visited == key)
            return;
    // Marked before the recursion, so a path that comes back to this edge stops; each plane pair
    // is walked at most once, which bounds the depth.
    visitedEdges.pushBack(key);
    hkArray<hkgpPlaneVertex> found;
    const hkVector4 from = vertexRecords[edge.vertex].point;
    if (!hkgpNextVerticesAlongEdge(from, planes, edge.planes[0], edge.planes[1], edge.direction, found))
        return;
    // The vertices found together coincide within the tolerance, so one point stands for them, but
    // each still needs its own record because its third plane opens different edges.
    verticesOut.pushBack(found[0].point);
    for (const hkgpPlaneVertex& v : found) {
        vertexRecords.pushBack(v);
        const int index = vertexRecords.getSize() - 1;
        const int a = v.planes[0], b = v.planes[1], c = v.planes[2];
        hkgpPlaneEdge next;
        next.vertex = index;
        next.padding = 0;
        next.planes[0] = a;
        next.planes[1] = c;
        // Arriving along x = 1, y = 1 at the top z = 1 of a cube, the walk continues along x = 1,
        // z = 1 towards smaller y, then along y = 1, z = 1 towards smaller x.
        hkgpPlaneEdgeDirection(planes, a, c, b, next.direction);
        hkgpWalkPlaneEdges(next, planes, vertexRecords, visitedEdges, verticesOut);
        next.planes[0] = b;
        next.planes[1] = c;
        hkgpPlaneEdgeDirection(planes, b, c, a, next.direction);
        hkgpWalkPlaneEdges(next, planes, vertexRecords, visitedEdges, verticesOut);
    }
}

hkResult hkgpFindFirstPlaneEdge(const hkArray<hkVector4>& planes, hkgpPlaneVertex& endA, hkgpPlaneVertex& endB) {
    hkUint64 room[32];
    hkArray<hkUint64> tried(room, 0, 32);
    const int n = planes.getSize();
    for (;;) {
        int bestI = -1, bestJ = -1;
        hkReal bestDot = 0.0f;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const hkReal dot = planes[i].dot3(planes[j]);
                // Normals within about 26 degrees of each other (dot 0.9 or more) are not
                // candidates. Among the rest the largest dot wins, and the first pair in index
                // order on a tie.
                if (!(dot < 0.9f) || (bestI >= 0 && !(dot > bestDot)))
                    continue;
                bool done = false;
                for (hkUint64 t : tried)
                    done = done || t == planeEdgeKey(i, j);
                if (done)
                    continue;
                bestI = i;
                bestJ = j;
                bestDot = dot;
            }
        if (bestI < 0)
            return HK_FAILURE;
        hkVector4 direction;
        direction.setCross(planes[bestI], planes[bestJ]);
        direction(3) = 0.0f;
        if (hkgpClipPlaneLine(direction, endA, planes, bestI, bestJ, endB) != HK_SUCCESS)
            return HK_FAILURE;
        // A line that crosses the region leaves it after it enters.
        hkVector4 span;
        span.setSub4(endB.point, endA.point);
        // Entering at 3 and leaving at 1 gives a negative span: the line misses the region. A line
        // that only touches a corner has no span and is rejected too. The pair is then marked as
        // tried, so the search ends once the candidates run out.
        if (span.dot3(direction) > kPlaneEdgeEpsilon)
            return HK_SUCCESS;
        tried.pushBack(planeEdgeKey(bestI, bestJ));
    }
}

void hkgpRemoveDuplicatePoints(hkArray<hkVector4>& points, hkReal squaredTolerance, int& countOut) {
    int kept = 0;
    for (int i = 0; i < points.getSize(); ++i) {
        const hkVector4 p = points[i];
        bool duplicate = false;
        // The sort by x lets the scan stop at the first kept point beyond the window. The window
        // suits a squaredTolerance up to 0.0001 (0.01 squared); with a larger one, duplicates
        // further apart in x would be missed.
        for (int k = kept - 1; k >= 0 && points[k](0) >= p(0) - 0.01f; --k) {
            hkVector4 d;
            d.setSub4(points[k], p);
            if (d.lengthSquared3() < squaredTolerance) {
                duplicate = true;
                break;
            }
        }
        // The write position never passes the read position, so compacting in place loses no
        // unread point.
        if (!duplicate)
            points[kept++] = p;
    }
    points.setSize(kept);
    countOut = kept;
}
