// Where the hull lies against a direction, a plane, a point or a segment, and the transformed-hull queries that its
// growth uses.
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <bit>
#include <cmath>

namespace {

// Serves two purposes below: the least distance that counts as a violation in the growth query,
// and the band around a plane in which a segment's end is taken to lie exactly on it.
constexpr hkReal kSpatialEpsilon = 1.1920929e-7f;

// M (p.x, p.y, p.z, 1), all four rows.
hkVector4 spatialTransform(const hkMatrix4& m, const hkVector4& p) {
    hkVector4 q = m.getColumn(3);
    q.addMul4(p(0), m.getColumn(0));
    q.addMul4(p(1), m.getColumn(1));
    q.addMul4(p(2), m.getColumn(2));
    return q;
}

} // namespace

// The packed copy is made on the first query and reused while it is non-empty, so code that
// changes the vertices must also empty packedVertices or later queries answer for the old
// positions.
void hkgpConvexHullImpl::getSupportingVertex(const hkVector4& direction, hkVector4& out) {
    if (packedVertices.getSize() == 0 && mesh.getNumVertices()) {
        hkArray<hkVector4> positions;
        for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            positions.pushBack(v->position);
        hkgpPackPoints(positions.begin(), positions.getSize(), packedVertices);
    }
    hkgpPackedSupport(packedVertices, direction, out);
}

// Both ends are measured along the given direction, so its length scales the result: with
// direction (2,0,0) and a hull from x = -1 to x = 3, min is -2, max is 6 and 8 is returned.
hkReal hkgpConvexHullImpl::getExtent(const hkVector4& direction, hkReal& min, hkReal& max) {
    hkVector4 s, back;
    getSupportingVertex(direction, s);
    max = direction.dot3(s);
    back.setNeg4(direction);
    getSupportingVertex(back, s);
    min = direction.dot3(s);
    return max - min;
}

// Builds p + k (n.p + d) n with k = factor - 1, which for a unit normal multiplies the distance to
// the plane by factor and leaves points on the plane fixed. With plane (0,0,1,-2) and factor 3, k
// is 2, the z column becomes (0,0,3) and the translation (0,0,-4), so z = 5 goes to 11: distance 3
// becomes 9.
void hkgpConvexHullImpl::makePlanarScale(const hkVector4& plane, hkReal factor, hkMatrix4& matrix) {
    const hkReal k = factor - 1.0f;
    for (int c = 0; c < 3; ++c) {
        hkVector4 column;
        column.setMul4(k * plane(c), plane);
        column(c) += 1.0f;
        // The multiplication also filled w with k * plane(c) * plane(3); it must be zero for the
        // matrix to stay affine.
        column(3) = 0.0f;
        matrix.getColumn(c) = column;
    }
    hkVector4 translation;
    translation.setMul4(k * plane(3), plane);
    translation(3) = 1.0f;
    matrix.getColumn(3) = translation;
}

// Transforms each vertex as it goes, since the packed copy holds untransformed positions. Ties
// keep the earlier vertex in the list, and a hull without vertices gives zero.
void hkgpConvexHullImpl::getTransformedSupport(const hkMatrix4& matrix, const hkVector4& direction,
                                               hkVector4& out) const {
    out.setZero4();
    bool first = true;
    hkReal best = 0.0f;
    for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next) {
        const hkVector4 q = spatialTransform(matrix, v->position);
        const hkReal d = direction.dot3(q);
        // The flag lets the first vertex in even when its projection is negative, as happens when
        // the whole hull lies behind the origin.
        if (first || d > best) {
            best = d;
            out = q;
            first = false;
        }
    }
}

// planeOut is written only when some point lies further out than the epsilon; otherwise the
// epsilon itself is returned and planeOut keeps its old content, so callers must compare the
// result before using the plane.
hkReal hkgpConvexHullImpl::getLargestViolation(const hkArray<hkVector4>& points, const hkMatrix4& matrix,
                                               hkVector4& planeOut) {
    // The stored positions are not exactly convex (the grid decides the hull), so a plane through a triangle's own
    // corners can have other vertices in front of it. Each plane is pushed out to the transformed vertex furthest
    // along its normal, found with the same dot products the points are measured with.
    hkArray<hkVector4> transformed;
    for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next)
        transformed.pushBack(spatialTransform(matrix, v->position));
    hkArray<hkgpPackedBlock> packed;
    hkgpPackPoints(transformed.begin(), transformed.getSize(), packed);
    hkArray<hkVector4> trianglePlanes;
    for (const Triangle* t = mesh.getFirstTriangle(); t; t = t->next) {
        const hkVector4 t0 = spatialTransform(matrix, t->vertices[0]->position);
        hkVector4 e1, e2, n;
        e1.setSub4(spatialTransform(matrix, t->vertices[1]->position), t0);
        e2.setSub4(spatialTransform(matrix, t->vertices[2]->position), t0);
        n.setCross(e1, e2);
        // A triangle the matrix has flattened to no area gets a zero normal, hence a zero plane:
        // each finite point is at distance 0 from it, which can't exceed the starting epsilon.
        if (n.lengthSquared3() != 0.0f)
            n.normalize3();
        else
            n.setZero4();
        hkVector4 furthest;
        hkgpPackedSupport(packed, n, furthest);
        n(3) = -n.dot3(furthest);
        trianglePlanes.pushBack(n);
    }
    hkReal best = kSpatialEpsilon;
    for (const hkVector4& p : points) {
        for (const hkVector4& plane : trianglePlanes) {
            const hkReal d = plane.dot3(p) + plane(3);
            if (d > best) {
                best = d;
                planeOut = plane;
            }
        }
    }
    return best;
}

// On a non-finite point grid is left unwritten.
bool hkgpConvexHullImpl::toGrid(const hkVector4& point, hkInt32 grid[3]) const {
    if (!point.isOk3())
        return false;
    for (int axis = 0; axis < 3; ++axis)
        grid[axis] = gridCoordinate(point(axis), gridOffset(axis), gridInvScale(axis));
    return true;
}

void hkgpConvexHull::getSupportingVertex(const hkVector4& direction, hkVector4& out) const {
    m_impl->getSupportingVertex(direction, out);
}

hkReal hkgpConvexHull::getMaximumDistanceToPlane(const hkVector4& plane) const {
    hkVector4 s;
    getSupportingVertex(plane, s);
    return plane.dot3(s) + plane(3);
}

// The support is sought against the normal but measured with the original plane, so the sign keeps
// its meaning: a negative result is how deep the hull reaches behind the plane.
hkReal hkgpConvexHull::getMinimumDistanceToPlane(const hkVector4& plane) const {
    hkVector4 s, back;
    back.setNeg4(plane);
    getSupportingVertex(back, s);
    return plane.dot3(s) + plane(3);
}

hkReal hkgpConvexHull::getWidth(const hkVector4& direction) const {
    hkVector4 plane = direction;
    plane(3) = 0.0f;
    return getMaximumDistanceToPlane(plane) - getMinimumDistanceToPlane(plane);
}

// Negative when the point is behind all the planes, positive when it is in front of at least one.
// Outside near an edge or corner it is less than the true distance: for the unit cube and (2, 2,
// 0.5) it gives 1, while the nearest edge is about 1.41 away.
hkReal hkgpConvexHull::getMaximumPlaneDistance(const hkVector4& point) const {
    hkReal best = -hkgpConvexHullImpl::s_maxReal;
    const int n = getNumPlanes();
    for (int i = 0; i < n; ++i) {
        const hkVector4 plane = getPlane(i);
        const hkReal d = plane.dot3(point) + plane(3);
        best = d > best ? d : best;
    }
    return best;
}

// Compares grid coordinates, not positions, so a point that only falls on the same grid
// coordinates as a vertex also matches.
bool hkgpConvexHull::isVertex(const hkVector4& point) const {
    hkInt32 grid[3];
    if (!m_impl->toGrid(point, grid))
        return false;
    for (const Vertex* v = getFirstVertex(); v; v = v->next)
        if (v->gridX == grid[0] && v->gridY == grid[1] && v->gridZ == grid[2])
            return true;
    return false;
}

// Narrows [tFrom, tTo] plane by plane. For x from -1 to 3 against the slab 0 <= x <= 1 with no
// tolerance, the plane at x = 0 gives distances 1 and -3, so tFrom = 0.25; the one at x = 1 gives
// -2 and 2, so tTo = 0.5. When false is returned, the two parameters are not a usable range.
bool hkgpConvexHull::clipLine(const hkVector4& from, const hkVector4& to, hkReal& tFrom, hkReal& tTo,
                              hkReal tolerance) const {
    checkIndex();
    tFrom = 0.0f;
    tTo = 1.0f;
    // An end that is not finite has no parameter to give; its distances would skip every plane and claim the
    // whole segment inside.
    if (!from.isOk3() || !to.isOk3())
        return false;
    // Both distances are taken at the segment's own ends, so every crossing is a parameter of the whole segment;
    // inside means at most the tolerance in front of a plane.
    auto distance = [tolerance](const hkVector4& plane, const hkVector4& p) {
        const hkReal d = plane.dot3(p) + plane(3) - tolerance;
        return std::fabs(d) < kSpatialEpsilon ? 0.0f : d;
    };
    for (const hkVector4& plane : m_impl->planes) {
        const hkReal dA = distance(plane, from);
        const hkReal dB = distance(plane, to);
        // Written as a negation so that NaN distances are rejected too.
        if (!(dA <= 0.0f || dB <= 0.0f))
            return false;
        // Exactly one end is in front here, so the divisor cannot be zero and the crossing lies
        // between 0 and 1.
        if (dA > 0.0f || dB > 0.0f) {
            const hkReal t = dA / (dA - dB);
            if (dA > 0.0f)
                tFrom = t > tFrom ? t : tFrom;
            else
                tTo = t < tTo ? t : tTo;
            if (tFrom > tTo)
                return false;
        }
    }
    return true;
}

int hkgpConvexHull::classify(const hkVector4& plane, hkReal tolerance, hkReal* minMax) const {
    return m_impl->classify(plane, tolerance, minMax);
}

// The result combines 1 for vertices in front and 2 for vertices behind, so 3 means the plane cuts
// the hull and 0 that no vertex leaves the tolerance band. Each vertex's scratch keeps its signed
// distance, zeroed inside the band, until something overwrites it; minMax receives the distances
// before that zeroing.
int hkgpConvexHullImpl::classify(const hkVector4& plane, hkReal tolerance, hkReal* minMax) {
    bool front = false, back = false;
    hkReal lo = 0.0f, hi = 0.0f;
    for (Vertex* v = mesh.getFirstVertex(); v; v = v->next) {
        const hkReal t = plane.dot3(v->position) + plane(3);
        if (v == mesh.getFirstVertex()) {
            lo = hi = t;
        } else {
            lo = t < lo ? t : lo;
            hi = t > hi ? t : hi;
        }
        // The comparison is strict, so with a zero tolerance a vertex exactly on the plane counts
        // as behind.
        if (std::fabs(t) < tolerance) {
            v->scratch = 0.0f;
        } else {
            v->scratch = t;
            (t > 0.0f ? front : back) = true;
        }
    }
    if (minMax) {
        minMax[0] = lo;
        minMax[1] = hi;
    }
    return front && back ? 3 : back ? 2 : front ? 1 : 0;
}
