#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"

#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include <cmath>

namespace {
constexpr hkReal capsuleEpsilon = 1.1920929e-07f;
constexpr hkReal capsuleTouchEpsilon = 1.4210855e-14f; // 2^-46

// A unit direction perpendicular to the first axis that has one, then the second's, then x. A capsule whose
// vertices coincide has no axis: its perpendicular is zero and would leave the contact without a direction.
hkVector4 capsuleFallbackNormal(const hkVector4& axis, const hkVector4& otherAxis) {
    hkVector4 n = hkComputePerpendicular(axis);
    if (!(n.lengthSquared3() > 0.0f))
        n = hkComputePerpendicular(otherAxis);
    if (!(n.lengthSquared3() > 0.0f))
        return hkVector4(1.0f, 0.0f, 0.0f, 0.0f);
    n.normalize3();
    return n;
}

void capsuleWritePoint(hkContactPoint& out, const hkVector4& position, const hkVector4& normal, hkReal distance) {
    out.position = position;
    out.position(3) = 0.0f;
    out.separatingNormal = normal;
    out.separatingNormal(3) = distance;
}

// The point for a pair of axis points (qA on A, qB on B), the normal unit from qB to qA.
void capsulePairPoint(hkContactPoint& out, const hkVector4& qA, const hkVector4& normal, hkReal radiusB, hkReal d,
                      hkReal r) {
    hkVector4 position = qA;
    position.addMul4(radiusB - d, normal);
    capsuleWritePoint(out, position, normal, d - r);
}

// Pairs the ends a and b of two nearly parallel segments; dA and dB point from them into their segments. False when
// the ends have no partner within the other segment.
bool capsuleEndPair(const hkVector4& a, const hkVector4& dA, hkReal aa, const hkVector4& b, const hkVector4& dB,
                    hkReal bb, hkVector4& qA, hkVector4& qB) {
    hkVector4 ab, ba;
    ab.setSub4(b, a);
    ba.setSub4(a, b);
    const hkReal pa = dA.dot3(ab);
    const hkReal pb = dB.dot3(ba);
    qA = a;
    qB = b;
    if (pb <= 0.0f) {
        if (pa > 0.0f) {
            if (pa > aa)
                return false;
            qA.addMul4(pa / aa, dA);
        }
        return true;
    }
    if (pb > bb)
        return false;
    if (pa <= 0.0f) {
        qB.addMul4(pb / bb, dB);
        return true;
    }
    if (pa > aa)
        return false;
    if (pa * pa / aa < pb * pb / bb)
        qA.addMul4(pa / aa, dA);
    else
        qB.addMul4(pb / bb, dB);
    return true;
}

void capsuleEndSlot(const hkVector4& qA, const hkVector4& qB, hkReal radiusB, hkReal r, const hkVector4& slot0Normal,
                    hkContactPoint& slot) {
    hkVector4 diff;
    diff.setSub4(qA, qB);
    const hkReal d2 = diff.lengthSquared3();
    const hkReal reach = slot.getDistance() + r;
    if (!(d2 < reach * reach))
        return;
    hkVector4 n = slot0Normal;
    if (d2 > capsuleEpsilon) {
        n = diff;
        n.normalize3();
    }
    capsulePairPoint(slot, qA, n, radiusB, std::sqrt(d2), r);
}

// The triangle's unit normal, its outward edge normals, and the four plane values of a point: the signed distances
// outside edges 0, 1, 2 and the height above the plane.
struct CapsuleTrianglePlanes {
    hkVector4 normal;
    hkVector4 edgeNormals[3];
    hkVector4 origin;
    hkReal edgeOffset0;

    void values(const hkVector4& p, hkReal* v) const {
        hkVector4 rel;
        rel.setSub4(p, origin);
        for (int k = 0; k < 3; k++)
            v[k] = edgeNormals[k].dot3(rel);
        v[0] += edgeOffset0;
        v[3] = normal.dot3(rel);
    }
};

// Edge k runs from vertex k+1 to vertex k+2.
void capsuleTriangleEdge(const hkVector4* vertices, int k, hkVector4& start, hkVector4& end) {
    start = vertices[(k + 1) % 3];
    end = vertices[(k + 2) % 3];
}

bool capsuleTriangleNearestIsOnEdge(const hkVector4& axisPoint, const hkVector4& edgeStart, const hkVector4& edgeEnd,
                                    int flags, const CapsuleTrianglePlanes& planes, int k, const hkVector4* vertices) {
    hkVector4 edge;
    edge.setSub4(edgeEnd, edgeStart);
    const hkReal slack = 1e-5f * (1.0f + edge.lengthSquared3());
    if (flags & (CLAMPED_B_START | CLAMPED_B_END)) {
        // At a corner: the axis point must lie in the corner's region, behind both edges leaving it.
        const hkVector4& corner = (flags & CLAMPED_B_START) ? edgeStart : edgeEnd;
        hkVector4 rel;
        rel.setSub4(axisPoint, corner);
        for (int i = 0; i < 3; i++) {
            hkVector4 away;
            away.setSub4(vertices[i], corner);
            if (rel.dot3(away) > slack)
                return false;
        }
        return true;
    }
    hkReal values[4];
    planes.values(axisPoint, values);
    return values[k] >= -slack;
}

// The capsule against one triangle edge, kept in `slot` when nearer than what the slot holds. Returns the segment
// flags, or -1 when the edge was not taken.
int capsuleTriangleEdgePoint(const hkVector4* capsule, const hkVector4* vertices, const CapsuleTrianglePlanes& planes,
                             int k, hkReal triangleRadius, hkReal r, int skipFlags, hkContactPoint& slot) {
    hkVector4 edgeStart, edgeEnd, axis, edge;
    capsuleTriangleEdge(vertices, k, edgeStart, edgeEnd);
    axis.setSub4(capsule[1], capsule[0]);
    edge.setSub4(edgeEnd, edgeStart);
    hkVector4 out[3];
    const int flags = hkClosestPointsBetweenSegments(capsule[0], axis, edgeStart, edge, out);
    if (flags & skipFlags)
        return -1;
    // The pair is a contact only when the edge point is the triangle's nearest point to the axis point; otherwise
    // the face or another edge lies nearer and the point would sit inside the triangle's slab. The axis's nearest
    // approach is still found, through the feature that is nearest there.
    if (!capsuleTriangleNearestIsOnEdge(out[0], edgeStart, edgeEnd, flags, planes, k, vertices))
        return -1;
    const hkReal d2 = out[2](0);
    const hkReal reach = r + slot.getDistance();
    if (!(d2 < reach * reach))
        return -1;

    const bool touching = !(d2 > capsuleTouchEpsilon);
    hkVector4 n;
    if (flags == 0 || touching) {
        n.setCross(axis, edge);
        if (touching && !(n.lengthSquared3() > capsuleTouchEpsilon))
            n = planes.edgeNormals[k];
    } else {
        n = out[1];
    }
    n(3) = 0.0f;
    n.normalize3();
    const hkVector4& reference = touching ? planes.edgeNormals[k] : out[1];
    if (n.dot3(reference) < 0.0f)
        n.setNeg4(n);
    // An axis lying in the triangle's plane across the edge gives a cross product along the plane normal, which the
    // edge normal cannot orient; take the normal's side, so that every such point pushes the capsule the same way.
    if (touching && std::fabs(n.dot3(planes.edgeNormals[k])) < 1e-3f && n.dot3(planes.normal) < 0.0f)
        n.setNeg4(n);
    // A cross product that vanished (or a triangle without area) leaves no direction: use the axis gap, or any
    // perpendicular of the edge.
    if (!(n.lengthSquared3() > 0.0f)) {
        n = d2 > 0.0f ? out[1] : capsuleFallbackNormal(edge, axis);
        n(3) = 0.0f;
        n.normalize3();
    }
    // Off the edge's corners the axis point lies outside the edge, so the normal leans outward from it; an axis that
    // crosses the edge line leaves a gap too small to tell the side by.
    if (d2 < 1e-8f && !(flags & (CLAMPED_B_START | CLAMPED_B_END)) && n.dot3(planes.edgeNormals[k]) < -1e-3f)
        n.setNeg4(n);
    const hkReal delta = n.dot3(out[1]);
    hkVector4 position = out[0];
    position.addMul4(triangleRadius - delta, n);
    capsuleWritePoint(slot, position, n, delta - r);
    return flags;
}

void capsuleTriangleFacePoint(const hkVector4& p, hkReal d, const hkVector4& normal, hkReal triangleRadius, hkReal r,
                              hkContactPoint& slot) {
    hkVector4 position = p;
    hkVector4 n = normal;
    if (d >= 0.0f) {
        position.addMul4(triangleRadius - d, normal);
        capsuleWritePoint(slot, position, n, d - r);
    } else {
        position.addMul4(-triangleRadius - d, normal);
        n.setNeg4(normal);
        capsuleWritePoint(slot, position, n, -d - r);
    }
}
} // namespace

hkVector4 hkComputePerpendicular(const hkVector4& direction) {
    const int i = std::fabs(direction(1)) < std::fabs(direction(0)) ? 1 : 0;
    const int j = 1 - i;
    hkReal r[3];
    if (std::fabs(direction(2)) < std::fabs(direction(i))) {
        r[2] = 0.0f;
        r[j] = direction(i);
        r[i] = -direction(j);
    } else {
        r[i] = 0.0f;
        r[j] = direction(2);
        r[2] = -direction(j);
    }
    return hkVector4(r[0], r[1], r[2], 0.0f);
}

int hkCapsuleCapsuleClosestPoint(const hkVector4* verticesA, hkReal radiusA, const hkVector4* verticesB, hkReal radiusB,
                                 hkReal tolerance, hkContactPoint& out) {
    hkVector4 dirA, dirB;
    dirA.setSub4(verticesA[1], verticesA[0]);
    dirB.setSub4(verticesB[1], verticesB[0]);
    hkVector4 res[3];
    const int flags = hkClosestPointsBetweenSegments(verticesA[0], dirA, verticesB[0], dirB, res);
    const hkReal r = radiusA + radiusB;
    const hkReal d2 = res[2](0);
    // Written so that a non-finite pose counts as out of reach rather than as a point without a position.
    if (!(d2 <= (r + tolerance) * (r + tolerance)))
        return 1;
    const hkReal dist = std::sqrt(d2);
    hkVector4 n;
    bool haveNormal = false;
    if (flags == 0) {
        n.setCross(dirA, dirB);
        n(3) = 0.0f;
        if (n.lengthSquared3() > capsuleEpsilon) {
            if (n.dot3(res[1]) < 0.0f)
                n.setNeg4(n);
            haveNormal = true;
        }
    }
    // Short axes give a cross product below the threshold even when crossed; their gap is the direction then.
    if (!haveNormal && d2 > 0.0f) {
        n = res[1];
        n(3) = 0.0f;
        haveNormal = true;
    }
    if (haveNormal)
        n.normalize3();
    if (!haveNormal || !(n.lengthSquared3() > 0.0f))
        n = capsuleFallbackNormal(dirA, dirB);
    capsulePairPoint(out, res[0], n, radiusB, dist, r);
    return 0;
}

void hkCapsuleCapsuleManifold(const hkVector4* verticesA, hkReal radiusA, const hkVector4* verticesB, hkReal radiusB,
                              hkContactPoint* out) {
    hkVector4 dA, dB;
    dA.setSub4(verticesA[1], verticesA[0]);
    dB.setSub4(verticesB[1], verticesB[0]);
    // Both directions agree, so that start pairs with start and end with end.
    hkVector4 a0 = verticesA[0];
    hkVector4 a1 = verticesA[1];
    if (dA.dot3(dB) < 0.0f) {
        a0 = verticesA[1];
        a1 = verticesA[0];
        dA.setNeg4(dA);
    }
    hkVector4 res[3];
    const int flags = hkClosestPointsBetweenSegments(a0, dA, verticesB[0], dB, res);

    hkReal maxDist = out[0].getDistance();
    if (maxDist < capsuleEpsilon)
        maxDist = capsuleEpsilon;
    const hkReal r = radiusA + radiusB;
    hkReal dist = std::sqrt(res[2](0));
    const hkReal separation = dist - r;

    hkVector4 n = res[1];
    n(3) = 0.0f;
    if (maxDist <= separation) {
        n.mul4(1.0f / dist);
        out[0].separatingNormal = n;
        out[0].separatingNormal(3) = separation;
        return;
    }
    if (dist >= capsuleEpsilon) {
        n.mul4(1.0f / dist);
    } else {
        n = capsuleFallbackNormal(dA, dB);
        dist = 0.0f;
    }
    hkVector4 position = res[0];
    position.addMul4(radiusB - dist, n);
    capsuleWritePoint(out[0], position, n, separation);

    const hkReal aa = dA.lengthSquared3();
    const hkReal bb = dB.lengthSquared3();
    const hkReal ab = dA.dot3(dB);
    // The squared sine of the angle between the axes above 0.2: crossed, one point.
    if (std::fabs(aa * bb - ab * ab) > 0.2f * aa * bb)
        return;

    hkVector4 qA, qB;
    if (!(flags & (CLAMPED_B_START | CLAMPED_A_START)) && capsuleEndPair(a0, dA, aa, verticesB[0], dB, bb, qA, qB))
        capsuleEndSlot(qA, qB, radiusB, r, out[0].separatingNormal, out[1]);
    if (!(flags & (CLAMPED_B_END | CLAMPED_A_END))) {
        hkVector4 backA, backB;
        backA.setNeg4(dA);
        backB.setNeg4(dB);
        if (capsuleEndPair(a1, backA, aa, verticesB[1], backB, bb, qA, qB))
            capsuleEndSlot(qA, qB, radiusB, r, out[0].separatingNormal, out[2]);
    }
}

void hkCapsuleTriangleManifold(const hkVector4* capsuleVertices, hkReal capsuleRadius,
                               const hkVector4* triangleVertices, hkReal triangleRadius,
                               const hkCapsuleTriangleCache& cache, hkReal tolerance, int manifoldMode,
                               hkContactPoint* out) {
    const hkReal r = capsuleRadius + triangleRadius;
    const hkReal maxD = r + tolerance;

    CapsuleTrianglePlanes planes;
    {
        hkTriangleEdgePlanes rows;
        hkCalcTriangleEdgePlanes(triangleVertices, cache, rows, planes.normal);
        for (int k = 0; k < 3; k++)
            planes.edgeNormals[k].set(rows.rows[0](k), rows.rows[1](k), rows.rows[2](k), 0.0f);
        planes.edgeOffset0 = rows.rows[3](0);
        planes.origin = triangleVertices[0];
    }
    hkReal v[2][4];
    planes.values(capsuleVertices[0], v[0]);
    planes.values(capsuleVertices[1], v[1]);

    for (int s = 0; s < 3; s++)
        out[s].separatingNormal(3) = HK_CAPSULE_NO_DISTANCE;

    int farCode[2] = {0, 0};
    int insideCode[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 4; k++) {
            const int bit = 8 >> k;
            if (v[i][k] > maxD)
                farCode[i] |= bit;
            if (v[i][k] < 0.0f)
                insideCode[i] |= bit;
        }
    }
    if (farCode[0] & farCode[1])
        return;
    if (v[0][3] < -maxD && v[1][3] < -maxD)
        return;

    const hkVector4& p0 = capsuleVertices[0];
    const hkVector4& p1 = capsuleVertices[1];
    const bool inPrism[2] = {(insideCode[0] & 14) == 14, (insideCode[1] & 14) == 14};

    // The axis crosses the plane: is the crossing inside the triangle?
    if (((insideCode[0] ^ insideCode[1]) & 1) != 0) {
        const hkReal t = v[0][3] / (v[0][3] - v[1][3]);
        bool pierces = true;
        for (int k = 0; k < 3; k++)
            pierces = pierces && v[0][k] + t * (v[1][k] - v[0][k]) < 0.0f;
        if (pierces) {
            // The shallowest way out: back through the face from a vertex inside the prism, or across an edge.
            hkContactPoint& slot = out[1];
            slot.separatingNormal(3) = -HK_CAPSULE_NO_DISTANCE;
            for (int i = 0; i < 2; i++) {
                if (!inPrism[i])
                    continue;
                const hkReal d = v[i][3];
                const hkReal distance = -std::fabs(d) - r;
                if (!(distance > slot.getDistance()))
                    continue;
                hkVector4 position = capsuleVertices[i];
                hkVector4 n = planes.normal;
                if (d >= 0.0f) {
                    position.addMul4(-triangleRadius - d, planes.normal);
                    n.setNeg4(planes.normal);
                } else {
                    position.addMul4(triangleRadius - d, planes.normal);
                }
                capsuleWritePoint(slot, position, n, distance);
            }
            for (int k = 0; k < 3; k++) {
                const hkReal a = v[1][k] - v[0][k];
                const hkReal e = v[1][3] - v[0][3];
                const hkReal c = v[0][3] * a - v[0][k] * e;
                const hkReal len2 = a * a + e * e;
                const hkReal delta2 = c * c / len2;
                const hkReal reach = slot.getDistance() + r;
                const hkReal u = -(a * v[0][k] + e * v[0][3]) / len2;
                if (!(delta2 < reach * reach) || !(u > -0.0001f && u < 1.0001f))
                    continue;
                const hkReal delta = std::sqrt(delta2);
                const hkReal sign = e < 0.0f ? -1.0f : 1.0f;
                hkVector4 n;
                n.setMul4(std::fabs(e), planes.edgeNormals[k]);
                n.addMul4(-a * sign, planes.normal);
                n.normalize3();
                hkVector4 position;
                position.setInterpolate4(p0, p1, u);
                position.addMul4(triangleRadius + delta, n);
                capsuleWritePoint(slot, position, n, -delta - r);
            }
            return;
        }
    }

    if (((insideCode[0] | insideCode[1]) & 14) == 14) {
        // Each vertex over the face, or beside it across the edges it lies outside of, without reaching past the
        // other vertex.
        for (int i = 0; i < 2; i++) {
            if (inPrism[i]) {
                capsuleTriangleFacePoint(capsuleVertices[i], v[i][3], planes.normal, triangleRadius, r, out[i]);
                continue;
            }
            const int skip = i == 0 ? CLAMPED_A_END : CLAMPED_A_START;
            for (int k = 0; k < 3; k++) {
                if (!(insideCode[i] & (8 >> k)))
                    capsuleTriangleEdgePoint(capsuleVertices, triangleVertices, planes, k, triangleRadius, r, skip,
                                             out[i]);
            }
        }
        return;
    }

    // Every edge either vertex lies outside of: the axis can pass nearest to an edge that only one end is beside.
    const int outsideEither = ~(insideCode[0] & insideCode[1]) & 14;
    if (manifoldMode == HK_CAPSULE_TRIANGLE_EDGE_MANIFOLDS) {
        for (int s = 0; s < 3; s++)
            out[s].separatingNormal(3) = tolerance;
        hkContactPoint best;
        best.separatingNormal(3) = HK_CAPSULE_NO_DISTANCE;
        for (int k = 0; k < 3; k++) {
            if (!(outsideEither & (8 >> k)))
                continue;
            hkVector4 edge[2];
            capsuleTriangleEdge(triangleVertices, k, edge[0], edge[1]);
            hkCapsuleCapsuleManifold(capsuleVertices, capsuleRadius, edge, triangleRadius, out);
            if (out[0].getDistance() > best.getDistance())
                out[0] = best;
            else
                best = out[0];
        }
        return;
    }
    for (int k = 0; k < 3; k++) {
        if (outsideEither & (8 >> k))
            capsuleTriangleEdgePoint(capsuleVertices, triangleVertices, planes, k, triangleRadius, r, 0, out[0]);
    }
}
