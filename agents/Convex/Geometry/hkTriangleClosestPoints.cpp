#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include <cmath>

namespace {
// num / den, or 0 where that is not a finite number (a degenerate triangle).
hkReal triangleFiniteRatio(hkReal num, hkReal den) {
    const hkReal r = num / den;
    return std::isfinite(r) ? r : 0.0f;
}

// Barycentric slack: points this far outside an edge still count as over the face.
constexpr hkReal triangleFaceTolerance = 0.001f;

struct TriangleEdgeCandidate {
    hkVector4 point;
    hkReal distanceSquared;
};

TriangleEdgeCandidate triangleClosestOnEdge(const hkVector4& point, const hkVector4& start, const hkVector4& end) {
    TriangleEdgeCandidate c;
    hkClosestPointOnSegment(point, start, end, c.point);
    hkVector4 d;
    d.setSub4(point, c.point);
    c.distanceSquared = d.lengthSquared3();
    return c;
}

TriangleEdgeCandidate triangleClosestOnBoundary(const hkVector4& point, const hkVector4* v) {
    TriangleEdgeCandidate closest = triangleClosestOnEdge(point, v[0], v[1]);
    const TriangleEdgeCandidate c1 = triangleClosestOnEdge(point, v[1], v[2]);
    const TriangleEdgeCandidate c2 = triangleClosestOnEdge(point, v[2], v[0]);
    if (c1.distanceSquared < closest.distanceSquared)
        closest = c1;
    if (c2.distanceSquared < closest.distanceSquared)
        closest = c2;
    return closest;
}

// Above this |e0|^2 |e1|^2 / det (1 / sin^2 of the angle at v1) the cached reciprocals have lost too many digits to
// cancellation for the barycentric weights to pick the region: the rounding of det grows the weights' error with
// its square, and here it would pass the face tolerance.
constexpr hkReal triangleMaxBarycentricCondition = 64.0f;

// The feature of a needle found without the cancelling det: the normal from the two shortest edges (the
// best-conditioned cross product) and the point's side of each edge plane. Inside all three it is the face (result
// written), otherwise the nearest point of the boundary (`closest` written). In double: a single-precision cross
// product of two nearly parallel edges tilts the normal by about 1e-7 length / width, and the face distance then
// picks up that tilt times the point's offset along the needle.
enum class TriangleNeedleFeature { face, boundary, noNormal };

struct TriangleNeedleVector {
    double x, y, z;
    static TriangleNeedleVector of(const hkVector4& v) { return {double(v(0)), double(v(1)), double(v(2))}; }
    TriangleNeedleVector operator-(const TriangleNeedleVector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    double dot(const TriangleNeedleVector& o) const { return x * o.x + y * o.y + z * o.z; }
    TriangleNeedleVector cross(const TriangleNeedleVector& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
};

TriangleNeedleFeature triangleNeedleClosest(const hkVector4& point, const hkVector4* v,
                                            hkClosestPointTriangleResult& result, TriangleEdgeCandidate& closest) {
    using V = TriangleNeedleVector;
    const V corners[3] = {V::of(v[0]), V::of(v[1]), V::of(v[2])};
    const V p = V::of(point);
    V edges[3]; // edge k runs from v[k] to v[k + 1]
    for (int k = 0; k < 3; k++)
        edges[k] = corners[(k + 1) % 3] - corners[k];
    int longest = 0;
    for (int k = 1; k < 3; k++) {
        if (edges[k].dot(edges[k]) > edges[longest].dot(edges[longest]))
            longest = k;
    }
    // Any two consecutive edges give the same normal: edges[k] x edges[k + 1].
    V normal = edges[(longest + 1) % 3].cross(edges[(longest + 2) % 3]);
    const double normalLength = std::sqrt(normal.dot(normal));
    if (!(normalLength > 0.0))
        return TriangleNeedleFeature::noNormal;
    normal = {normal.x / normalLength, normal.y / normalLength, normal.z / normalLength};

    for (int k = 0; k < 3; k++) {
        if (edges[k].cross(normal).dot(p - corners[k]) > 0.0) {
            closest = triangleClosestOnBoundary(point, v);
            return TriangleNeedleFeature::boundary;
        }
    }
    const double s = normal.dot(p - corners[1]);
    const double sign = s < 0.0 ? -1.0 : 1.0;
    result.hitDirection.set(hkReal(sign * normal.x), hkReal(sign * normal.y), hkReal(sign * normal.z), 0.0f);
    result.distance = hkReal(std::fabs(s));
    return TriangleNeedleFeature::face;
}
} // namespace

void hkSetupPointTriangleCache(const hkVector4* vertices, hkPointTriangleCache& cache) {
    hkVector4 e0, e1;
    e0.setSub4(vertices[0], vertices[1]);
    e1.setSub4(vertices[2], vertices[1]);
    const hkReal l0 = e0.lengthSquared3();
    const hkReal l1 = e1.lengthSquared3();
    const hkReal m = e0.dot3(e1);
    const hkReal det = l0 * l1 - m * m;
    // A sliver's det can round to zero or below; its sign then means nothing, so it counts as having no area.
    const bool hasArea = det > 0.0f;
    cache.e0e0OverDet = hasArea ? triangleFiniteRatio(l0, det) : 0.0f;
    cache.e1e1OverDet = hasArea ? triangleFiniteRatio(l1, det) : 0.0f;
    cache.e0e1OverDet = hasArea ? triangleFiniteRatio(m, det) : 0.0f;
    hkVector4 n;
    n.setCross(e0, e1);
    cache.invNormalLength = triangleFiniteRatio(1.0f, n.length3());
}

int hkClosestPointTriangle(const hkVector4& point, const hkVector4* vertices, const hkPointTriangleCache& cache,
                           hkClosestPointTriangleResult& result) {
    const hkVector4& v0 = vertices[0];
    const hkVector4& v1 = vertices[1];
    const hkVector4& v2 = vertices[2];
    hkVector4 e0, e1, q;
    e0.setSub4(v0, v1);
    e1.setSub4(v2, v1);
    q.setSub4(v1, point);

    hkVector4 faceNormal;
    faceNormal.setCross(e0, e1);
    faceNormal.mul4(cache.invNormalLength);
    faceNormal(3) = 0.0f;

    TriangleEdgeCandidate closest;
    // A cache of zeros (from a triangle without area) has no face to offer.
    bool degenerate = cache.invNormalLength == 0.0f || (cache.e0e0OverDet == 0.0f && cache.e1e1OverDet == 0.0f);
    TriangleNeedleFeature needle = TriangleNeedleFeature::noNormal;
    if (!degenerate && cache.e0e0OverDet * e1.lengthSquared3() > triangleMaxBarycentricCondition) {
        needle = triangleNeedleClosest(point, vertices, result, closest);
        if (needle == TriangleNeedleFeature::face)
            return 0;
        degenerate = needle == TriangleNeedleFeature::noNormal;
    }
    if (degenerate) {
        // No area, so no face: the nearest of the three edges.
        closest = triangleClosestOnBoundary(point, vertices);
    } else if (needle != TriangleNeedleFeature::boundary) {
        const hkReal d0 = e0.dot3(q);
        const hkReal d1 = e1.dot3(q);
        const hkReal u = cache.e0e1OverDet * d1 - cache.e1e1OverDet * d0; // weight of v0
        const hkReal v = cache.e0e1OverDet * d0 - cache.e0e0OverDet * d1; // weight of v2
        const int code = (u + triangleFaceTolerance > 0.0f ? 8 : 0) |
                         ((1.0f + triangleFaceTolerance) - u - v > 0.0f ? 4 : 0) |
                         (v + triangleFaceTolerance > 0.0f ? 2 : 0);
        if (code == 14) {
            const hkReal s = faceNormal.dot3(q);
            if (s > 0.0f) {
                result.hitDirection.setNeg4(faceNormal);
                result.distance = s;
            } else {
                result.hitDirection = faceNormal;
                result.distance = -s;
            }
            return 0;
        }
        // Around a vertex both edges through it are tried; on equal distances the edge ending at the vertex wins.
        auto vertexRegion = [&](const hkVector4& prev, const hkVector4& vertex, const hkVector4& next) {
            const TriangleEdgeCandidate c1 = triangleClosestOnEdge(point, vertex, next);
            const TriangleEdgeCandidate c2 = triangleClosestOnEdge(point, prev, vertex);
            return c2.distanceSquared <= c1.distanceSquared ? c2 : c1;
        };
        switch (code) {
        case 12:
            closest = triangleClosestOnEdge(point, v0, v1);
            break;
        case 10:
            closest = triangleClosestOnEdge(point, v2, v0);
            break;
        case 6:
            closest = triangleClosestOnEdge(point, v1, v2);
            break;
        case 8:
            closest = vertexRegion(v2, v0, v1);
            break;
        case 4:
            closest = vertexRegion(v0, v1, v2);
            break;
        case 2:
            closest = vertexRegion(v1, v2, v0);
            break;
        default:
            closest = triangleClosestOnEdge(point, v0, v0);
            break;
        }
    }

    hkVector4 d;
    d.setSub4(point, closest.point);
    const hkReal distance = d.length3();
    if (distance > 0.0f) {
        result.hitDirection.setMul4(1.0f / distance, d);
    } else if (!degenerate) {
        result.hitDirection = faceNormal;
    } else {
        result.hitDirection.set(0.0f, 0.0f, 1.0f, 0.0f);
    }
    result.distance = distance;
    return 1;
}

void hkSetupCapsuleTriangleCache(const hkVector4* vertices, hkCapsuleTriangleCache& cache) {
    hkVector4 edge0, edge1, edge2;
    edge0.setSub4(vertices[2], vertices[1]);
    edge1.setSub4(vertices[0], vertices[2]);
    edge2.setSub4(vertices[1], vertices[0]);
    cache.invEdgeLength0 = triangleFiniteRatio(1.0f, edge0.length3());
    cache.invEdgeLength1 = triangleFiniteRatio(1.0f, edge1.length3());
    cache.invEdgeLength2 = triangleFiniteRatio(1.0f, edge2.length3());
    hkVector4 n;
    n.setCross(edge0, edge1);
    const hkReal normalLength = n.length3();
    cache.invNormalLength = triangleFiniteRatio(1.0f, normalLength);
    cache.normalLength = normalLength;
}

void hkCalcTriangleEdgePlanes(const hkVector4* vertices, const hkCapsuleTriangleCache& cache,
                              hkTriangleEdgePlanes& planes, hkVector4& normal) {
    hkVector4 edges[3];
    edges[0].setSub4(vertices[2], vertices[1]);
    edges[1].setSub4(vertices[0], vertices[2]);
    edges[2].setSub4(vertices[1], vertices[0]);
    normal.setCross(edges[0], edges[1]);
    normal.mul4(cache.invNormalLength);
    normal(3) = 0.0f;

    const hkReal invEdgeLengths[3] = {cache.invEdgeLength0, cache.invEdgeLength1, cache.invEdgeLength2};
    hkVector4 edgeNormals[3];
    for (int k = 0; k < 3; k++) {
        hkVector4 unitEdge;
        unitEdge.setMul4(invEdgeLengths[k], edges[k]);
        edgeNormals[k].setCross(unitEdge, normal);
    }
    for (int row = 0; row < 3; row++)
        planes.rows[row].set(edgeNormals[0](row), edgeNormals[1](row), edgeNormals[2](row), normal(row));
    planes.rows[3].set(-cache.normalLength * cache.invEdgeLength0, 0.0f, 0.0f, 0.0f);
}

void hkCalcBarycentricCoordinates(const hkVector4& point, const hkVector4& a, const hkVector4& b, const hkVector4& c,
                                  hkReal* weightsOut) {
    hkVector4 ab, cb;
    ab.setSub4(a, b);
    cb.setSub4(c, b);
    const hkReal lab = ab.lengthSquared3();
    const hkReal lcb = cb.lengthSquared3();
    const hkReal abcb = ab.dot3(cb);
    const hkReal G = lab * lcb - abcb * abcb;
    if (G > 0.0f) {
        hkVector4 bp;
        bp.setSub4(b, point);
        const hkReal m = ab.dot3(bp);
        const hkReal e = cb.dot3(bp);
        const hkReal wa = (abcb * e - lcb * m) / G;
        const hkReal wc = (abcb * m - lab * e) / G;
        weightsOut[0] = wa;
        weightsOut[1] = 1.0f - wa - wc;
        weightsOut[2] = wc;
        return;
    }
    // No area: the longest edge stands for the triangle.
    hkVector4 ac;
    ac.setSub4(a, c);
    const hkReal lac = ac.lengthSquared3();
    const bool edgeCA = lcb <= lab ? lab <= lac : lcb <= lac;
    if (edgeCA) {
        if (lac > 0.0f) {
            hkVector4 cp;
            cp.setSub4(point, c);
            const hkReal wa = cp.dot3(ac) / lac;
            weightsOut[0] = wa;
            weightsOut[1] = 0.0f;
            weightsOut[2] = 1.0f - wa;
        } else {
            weightsOut[0] = weightsOut[1] = weightsOut[2] = 0.0f;
        }
    } else if (lcb <= lab) {
        hkVector4 bp;
        bp.setSub4(point, b);
        const hkReal wa = bp.dot3(ab) / lab;
        weightsOut[0] = wa;
        weightsOut[1] = 1.0f - wa;
        weightsOut[2] = 0.0f;
    } else {
        hkVector4 bp;
        bp.setSub4(point, b);
        const hkReal wc = bp.dot3(cb) / lcb;
        weightsOut[0] = 0.0f;
        weightsOut[1] = 1.0f - wc;
        weightsOut[2] = wc;
    }
}
