/*
 * Answers small geometric queries in closed form, keeping no state between calls. Segment
 * distances rest on a projection clamped to the segment's ends, and triangle queries on the sign
 * of three edge products taken against the triangle's normal. The triangle distance uses the face
 * when the projected point is strictly inside and otherwise the nearest of the three edges.
 */
#include "geometry/Utils/hkgpIntersection.h"

#include "Common/Base/Math/Matrix/hkMatrix3.h"

#include <bit>

namespace {

constexpr hkReal kIntersectionEpsilon = 1.1920929e-7f;

hkReal intersectionClamp01(hkReal t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Parameter of the point of segment ab nearest to point, in [0, 1]; 0 on a zero-length segment, whose only point
// is a.
hkReal intersectionSegmentParameter(const hkVector4& point, const hkVector4& a, const hkVector4& b) {
    hkVector4 ab, pa;
    ab.setSub4(b, a);
    pa.setSub4(a, point);
    const hkReal lengthSquared = ab.lengthSquared3();
    // The negated comparison also sends a NaN length here, ahead of the division.
    if (!(lengthSquared > 0.0f))
        return 0.0f;
    // For a = (0, 0, 0), b = (4, 0, 0) and point (1, 2, 0), pa . ab is -4 and the squared length
    // 16, giving 0.25.
    return intersectionClamp01(-pa.dot3(ab) / lengthSquared);
}

// n . ((p - q) x (r - q)) for the edge from p to r seen from q.
hkReal intersectionEdgeSide(const hkVector4& n, const hkVector4& p, const hkVector4& r, const hkVector4& q) {
    hkVector4 pq, rq, c;
    pq.setSub4(p, q);
    rq.setSub4(r, q);
    // Positive when q is on the inner side of an edge that runs round the triangle in the sense of
    // n. With n = (0, 0, 1), p = (0, 0, 0), r = (1, 0, 0) and q = (0.25, 0.25, 0) it is 0.25,
    // twice the area of p, r, q.
    c.setCross(pq, rq);
    return n.dot3(c);
}

} // namespace

bool hkgpIntersectThreePlanesByInverse(const hkVector4& plane0, const hkVector4& plane1, const hkVector4& plane2,
                                       hkVector4& pointOut) {
    hkMatrix3 m(plane0, plane1, plane2);
    // The normals go in as columns; transposed they are rows, so the system reads n . p = -d for
    // each plane and the inverse applied to the negated offsets solves it.
    m.transpose();
    if (m.invert(kIntersectionEpsilon) != HK_SUCCESS)
        return false;
    pointOut.setRotatedDir(m, hkVector4(-plane0(3), -plane1(3), -plane2(3), 0.0f));
    return true;
}

bool hkgpIntersectSegmentPlane(const hkVector4& from, const hkVector4& to, const hkVector4& plane, hkReal& tOut) {
    hkVector4 d;
    d.setSub4(to, from);
    const hkReal s = plane.dot3(d);
    // s is the change in plane distance over the whole segment, so the limit is absolute: changes
    // up to about 0.000345 either way count as parallel, and tOut is then not written.
    if (s * s <= kIntersectionEpsilon)
        return false;
    tOut = -(plane.dot3(from) + plane(3)) / s;
    return true;
}

hkReal hkgpPointSegmentDistanceSquared(const hkVector4& point, const hkVector4& a, const hkVector4& b, hkReal& tOut) {
    const hkReal t = intersectionSegmentParameter(point, a, b);
    tOut = t;
    hkVector4 d, ab;
    d.setSub4(a, point);
    ab.setSub4(b, a);
    d.addMul4(t, ab);
    return d.lengthSquared3();
}

hkReal hkgpPointSegmentSeparation(const hkVector4& point, const hkVector4& a, const hkVector4& b, hkVector4& vectorOut,
                                  hkReal* tOut) {
    const hkReal t = intersectionSegmentParameter(point, a, b);
    hkVector4 ab, nearest;
    ab.setSub4(b, a);
    nearest = a;
    nearest.addMul4(t, ab);
    vectorOut.setSub4(point, nearest);
    if (tOut)
        *tOut = t;
    return vectorOut.lengthSquared3();
}

hkReal hkgpPointTriangleDistanceSquared(const hkVector4& point, const hkVector4& a, const hkVector4& b,
                                        const hkVector4& c, hkVector4& separationOut, hkVector4* weightsOut) {
    hkVector4 ab, ac, n;
    ab.setSub4(b, a);
    ac.setSub4(c, a);
    n.setCross(ab, ac);
    n(3) = 0.0f;
    n.normalize3();
    const hkReal w = -n.dot3(a);
    const hkReal dist = n.dot3(point) + w;
    hkVector4 q = point;
    q.addMul4(-dist, n);
    // The tests are strict, so a point over an edge or corner goes to the edge code, as does a
    // triangle whose cross product is zero.
    if (intersectionEdgeSide(n, a, b, q) > 0.0f && intersectionEdgeSide(n, b, c, q) > 0.0f &&
        intersectionEdgeSide(n, c, a, q) > 0.0f) {
        separationOut.set(n(0), n(1), n(2), w);
        // Negating all four components keeps the same plane but turns its normal to the point's
        // side.
        if (dist < 0.0f)
            separationOut.setNeg4(separationOut);
        if (weightsOut)
            weightsOut->set(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f);
        return dist * dist;
    }
    hkVector4 v[3];
    hkReal t[3];
    const hkReal d0 = hkgpPointSegmentSeparation(point, a, b, v[0], &t[0]);
    const hkReal d1 = hkgpPointSegmentSeparation(point, b, c, v[1], &t[1]);
    const hkReal d2 = hkgpPointSegmentSeparation(point, c, a, v[2], &t[2]);
    // Equal distances go to the later edge.
    int edge = 0;
    hkReal best = d0;
    if (d1 <= best) {
        edge = 1;
        best = d1;
    }
    if (d2 <= best) {
        edge = 2;
        best = d2;
    }
    separationOut = v[edge];
    if (weightsOut) {
        // The third edge runs from c to a, so its parameter is the weight of a: t = 0.25 there
        // gives a 0.25 and c 0.75.
        if (edge == 0)
            weightsOut->set(1.0f - t[0], t[0], 0.0f, 0.0f);
        else if (edge == 1)
            weightsOut->set(0.0f, 1.0f - t[1], t[1], 0.0f);
        else
            weightsOut->set(t[2], 0.0f, 1.0f - t[2], 0.0f);
    }
    return best;
}

hkReal hkgpSegmentSegmentDistance(const hkVector4& a0, const hkVector4& a1, const hkVector4& b0, const hkVector4& b1,
                                  hkReal& sOut, hkReal& tOut) {
    hkVector4 dA, dB, r;
    dA.setSub4(a1, a0);
    dB.setSub4(b1, b0);
    r.setSub4(b0, a0);
    const hkReal A = dA.dot3(dA), B = dA.dot3(dB), E = dB.dot3(dB);
    const hkReal D = A * E - B * B;
    // D is A E sin^2 of the angle between the segments: judged against A E, so that short segments crossing at a
    // right angle are not taken for parallel ones.
    if (std::fabs(D) <= kIntersectionEpsilon * A * E) {
        // Zero-length segments end here as well: A E and D are then both 0, so nothing below
        // divides by zero.
        sOut = tOut = 0.0f;
        return std::bit_cast<hkReal>(0x7F7FFFEEu);
    }
    // Nearest point of b to the line of a, clamped to b. For a from (0, 0, 0) to (2, 0, 0) and b
    // from (1, -1, 3) to (1, 1, 3), A = E = 4, B = 0 and D = 16 give t = 0.5, then s = 0.5 and
    // distance 3.
    hkReal t = intersectionClamp01(-(A * dB.dot3(r) - B * dA.dot3(r)) / D);
    hkVector4 q = b0;
    q.addMul4(t, dB);
    hkVector4 aq;
    aq.setSub4(a0, q);
    const hkReal sLine = -dA.dot3(aq) / A;
    const hkReal s = intersectionClamp01(sLine);
    // Once s is clamped to an end of a, the nearest point of b to that end is no longer q: without moving t again
    // the distance would come out too large.
    if (s != sLine) {
        hkVector4 ab;
        ab.setSub4(a0, b0);
        ab.addMul4(s, dA);
        t = intersectionClamp01(ab.dot3(dB) / E);
        q = b0;
        q.addMul4(t, dB);
    }
    hkVector4 p = a0;
    p.addMul4(s, dA);
    p.sub4(q);
    sOut = s;
    tOut = t;
    return p.length3();
}

bool hkgpIsPointInTriangle(const hkVector4& point, const hkVector4& a, const hkVector4& b, const hkVector4& c,
                           hkReal tolerance) {
    hkVector4 ab, ac, n;
    ab.setSub4(b, a);
    ac.setSub4(c, a);
    // The normal is left unnormalised, so the edge values grow with the fourth power of size: a
    // triangle and point scaled by 2 give values 16 times as large, and tolerance must be chosen
    // to match. A tolerance of 0 accepts points on the edges.
    n.setCross(ab, ac);
    return intersectionEdgeSide(n, a, b, point) >= tolerance && intersectionEdgeSide(n, b, c, point) >= tolerance &&
           intersectionEdgeSide(n, c, a, point) >= tolerance;
}
