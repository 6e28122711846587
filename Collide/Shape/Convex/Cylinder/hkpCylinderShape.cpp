/*
 * Answers support, ray, box and sphere queries for a flat-capped cylinder given by two axis end
 * points, a cylinder radius and a convex radius. Two unit vectors across the axis form a frame in
 * which support points and sphere rings are placed, so the frame must be recomputed when the end
 * points move. A support search reduces the direction to a one-byte id and rebuilds the point from
 * that id, so both steps depend on the same segment scale. That scale and the rounding threshold
 * are static, shared by all cylinders.
 */
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
constexpr int CYLINDER_SIZE_ON_SPU = 96;
// Below this (squared) the direction has no component across the axis.
constexpr hkReal CYLINDER_DIRECTION_EPSILON = 1.4210855e-14f;
// An axis this short (squared, m^2) has no direction to cast along.
constexpr hkReal CYLINDER_DEGENERATE_AXIS_SQUARED = 1.1920929e-07f;
constexpr hkReal CYLINDER_SIN45 = 0.70710677f;
// The segment index is four bits of the vertex id.
constexpr int CYLINDER_MAX_SEGMENTS_PER_OCTANT = 16;

// These four flags and the segment mask fill one byte exactly. Id 113 = 64 + 32 + 16 + 1 is rim B,
// both components positive, the first one larger, segment 1.
constexpr int CYLINDER_ID_RIM_A = 128;
constexpr int CYLINDER_ID_PERP2_POSITIVE = 64;
constexpr int CYLINDER_ID_PERP1_POSITIVE = 32;
constexpr int CYLINDER_ID_PERP1_LARGER = 16;
constexpr int CYLINDER_ID_SEGMENT_MASK = 15;

// The smaller component of a unit direction is at most about 0.707, so the scaled value runs from
// 0 to perOctant - 0.1. The 0.1 held back keeps a direction at 45 degrees from rounding into a
// segment past the last. Two segments give (2 - 0.1) / 0.707 = 2.687.
hkReal cylinderScaleForSegmentsPerOctant(int perOctant) {
    return (hkReal(perOctant) - 0.1f) / 0.707f;
}

// Distance between two infinite lines and the fraction along the first where they come closest; a first line
// parallel to the second gives fraction 0.
hkReal cylinderLineDistanceSquared(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                                   const hkVector4& dirB, hkReal& fractionA) {
    hkVector4 w;
    w.setSub4(startB, startA);
    const hkReal aa = dirA.dot3(dirA);
    const hkReal bb = dirB.dot3(dirB);
    const hkReal ab = dirA.dot3(dirB);
    const hkReal aw = dirA.dot3(w);
    const hkReal bw = dirB.dot3(w);
    const hkReal det = aa * bb - ab * ab;
    // The tolerance is relative to the products being subtracted, so the test does not depend on
    // how long the direction vectors are.
    const bool parallel = std::fabs(det) <= (ab * ab + std::fabs(aa * bb)) * 9.5367431640625e-07f;
    // A line from (-2, 1, 0) along (4, 0, 0) against the z axis has aa = 16, bb = 1, ab = 0 and aw
    // = 8, so the fraction is 8 / 16 = 0.5, at the point (0, 1, 0), and the squared distance is 1.
    fractionA = parallel ? 0.0f : (bb * aw - ab * bw) / det;
    const hkReal fractionB = bb > 0.0f ? (ab * fractionA - bw) / bb : 0.0f;
    hkVector4 diff = startA;
    diff.addMul4(fractionA, dirA);
    diff.sub4(startB);
    diff.addMul4(-fractionB, dirB);
    return diff.lengthSquared3();
}
} // namespace

// The starting pair stands for two segments per octant, 16 around the rim. The two values are
// reciprocals, one used to make ids and the other to read them, so they must change together.
hkReal hkpCylinderShape::sideSegmentScale = 2.6874115f;
hkReal hkpCylinderShape::sideSegmentScaleInverse = 0.37210527f;
// Negative means not measured yet; ensureRoundingThreshold replaces it before the first support
// search.
hkReal hkpCylinderShape::roundingThreshold = -1.0f;

hkpCylinderShape::hkpCylinderShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal cylRadius,
                                   hkReal convexRadius)
    : hkpConvexShape(HK_SHAPE_CYLINDER, convexRadius) {
    // The order below matters: setCylinderRadius overwrites the w lanes of the end points, so it
    // follows their assignment, and computePerpendiculars needs those lanes equal, so it comes
    // last.
    ensureRoundingThreshold();
    vertices[0] = vertexA;
    vertices[1] = vertexB;
    setCylinderRadius(cylRadius);
    computePerpendiculars();
    ringRadiusFactor = 0.8f;
}

hkpCylinderShape::hkpCylinderShape(hkFinishLoadedObjectFlag flag) : hkpConvexShape(flag) {
    type = HK_SHAPE_CYLINDER;
    if (flag.m_finishing)
        ensureRoundingThreshold();
}

// Measures once how lrintf rounds, so that getSupportingVertex picks the same segments in whatever
// mode is active. Rounding to nearest stops the search just past 0.5 and gives a threshold near
// 0.5; truncation stops near 1 and gives one near 0. A later change of rounding mode is not
// noticed.
void hkpCylinderShape::ensureRoundingThreshold() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (roundingThreshold >= 0.0f)
            return;
        // The first a that the current rounding mode turns into a non-zero integer.
        hkReal a = 0.0f;
        while (lrintf(a) == 0) {
            a += 0.01f;
            if (!(a < 1.1f)) {
                a = 1.0f;
                break;
            }
        }
        roundingThreshold = 1.0f - a;
    });
}

hkBool hkpCylinderShape::setSideSegmentCount(int n) {
    // Rounds down to whole octants: a request for 20 gives 20 / 8 = 2 per octant, so 16 segments.
    const int perOctant = n / 8;
    if (perOctant < 1 || perOctant > CYLINDER_MAX_SEGMENTS_PER_OCTANT) {
        HK_WARN(HK_CYLINDER_SEGMENT_COUNT_REFUSED_ID,
                "Cylinder side segment count must lie from 8 to 135 so that segment ids fit; the count is unchanged");
        return false;
    }
    sideSegmentScale = cylinderScaleForSegmentsPerOctant(perOctant);
    sideSegmentScaleInverse = 1.0f / sideSegmentScale;
    return true;
}

// The w lanes hold the sum of both radii, so they go stale if the convex radius changes without
// another call.
void hkpCylinderShape::setCylinderRadius(hkReal r) {
    cylinderRadius = r;
    vertices[0](3) = r + radius;
    vertices[1](3) = r + radius;
}

// Vertex ids are relative to this frame, so an id cached before a recomputation may name another
// point afterwards.
void hkpCylinderShape::computePerpendiculars() {
    hkVector4 d;
    d.setSub4(vertices[1], vertices[0]);
    d.normalize3();
    // The normalisation of all four lanes carries the radius lanes' difference (0) along.
    perpendicular1.setUnitPerpendicular(d);
    perpendicular2.setCross(d, perpendicular1);
    perpendicular2(3) = 0.0f;
}

void hkpCylinderShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}

int hkpCylinderShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return CYLINDER_SIZE_ON_SPU;
}

// Finds the rim segment in the direction's octant, packs it with the octant and the rim into an
// id, and lets convertVertexIdsToVertices produce the point. A point rebuilt later from a stored
// id therefore matches this one while the scale and the frame are unchanged. Only the cylinder
// radius counts; the convex radius is left out.
void hkpCylinderShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    const hkReal y = direction.dot3(perpendicular1);
    const hkReal x = direction.dot3(perpendicular2);
    const hkReal lengthSquared = y * y + x * x;
    hkReal c = 1.0f;
    hkReal s = 0.0f;
    // A direction along the axis has no preferred rim point; it keeps c = 1 and s = 0, which
    // avoids dividing by almost zero.
    if (lengthSquared >= CYLINDER_DIRECTION_EPSILON) {
        const hkReal inverseLength = 1.0f / std::sqrt(lengthSquared);
        c = y * inverseLength;
        s = x * inverseLength;
    }
    // Subtracting the threshold makes lrintf act nearly like rounding down, and 0.05 moves each
    // step slightly below the whole number. At 45 degrees with 16 segments, 2.687 * 0.707 = 1.9
    // gives k = 1, the last segment of the octant.
    const int k = int(lrintf(sideSegmentScale * std::min(std::fabs(c), std::fabs(s)) - roundingThreshold + 0.05f));
    hkVector4 axis;
    axis.setSub4(vertices[1], vertices[0]);
    int id = k;
    id += direction.dot3(axis) <= 0.0f ? CYLINDER_ID_RIM_A : 0;
    id += s >= 0.0f ? CYLINDER_ID_PERP2_POSITIVE : 0;
    id += c >= 0.0f ? CYLINDER_ID_PERP1_POSITIVE : 0;
    id += std::fabs(c) >= std::fabs(s) ? CYLINDER_ID_PERP1_LARGER : 0;
    const hkpVertexId vertexId = hkpVertexId(id);
    convertVertexIdsToVertices(&vertexId, 1, &supportingVertex);
}

void hkpCylinderShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertexOut) const {
    for (int i = 0; i < numIds; i++) {
        const int id = ids[i] & 0xFF;
        // Takes the middle of the segment. For segment 1 at the starting scale s = 1.5 * 0.3721 =
        // 0.558 and l = 0.830, so id 113 lies at 0.830 along the first perpendicular and 0.558
        // along the second, times the radius.
        const hkReal s = (hkReal(id & CYLINDER_ID_SEGMENT_MASK) + 0.5f) * sideSegmentScaleInverse;
        // An id cached under a coarser tessellation can name a segment past the octant; it stays on the rim.
        const hkReal l = std::sqrt(std::max(0.0f, 1.0f - s * s));
        const bool perp1Larger = (id & CYLINDER_ID_PERP1_LARGER) != 0;
        hkReal c1 = perp1Larger ? l : s;
        hkReal c2 = perp1Larger ? s : l;
        if (!(id & CYLINDER_ID_PERP1_POSITIVE))
            c1 = -c1;
        if (!(id & CYLINDER_ID_PERP2_POSITIVE))
            c2 = -c2;
        hkVector4 v = vertices[(id & CYLINDER_ID_RIM_A) ? 0 : 1];
        v.addMul4(cylinderRadius * c1, perpendicular1);
        v.addMul4(cylinderRadius * c2, perpendicular2);
        vertexOut[i] = v;
        hkpSetVertexId(vertexOut[i], id);
    }
}

void hkpCylinderShape::getCentre(hkVector4& centre) const {
    centre.setAdd4(vertices[0], vertices[1]);
    centre.mul4(0.5f);
}

// Writes 18 spheres, so the buffer needs that much room: eight around each rim, then one for each
// end. Once the length is at least twice the radius, the end spheres grow by the cylinder radius
// and move inwards by as much, touching the caps from within, and the rings shrink. With radius 1,
// length 4 and factor 0.8, the rings have radius 0.8 and the end spheres sit at 1 and 3 along the
// axis.
const hkVector4* hkpCylinderShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    hkVector4 axis;
    axis.setSub4(vertices[1], vertices[0]);
    const hkReal axisLengthSquared = axis.lengthSquared3();
    const bool longCylinder = 4.0f * cylinderRadius * cylinderRadius <= axisLengthSquared;
    const hkReal ring = longCylinder ? cylinderRadius * ringRadiusFactor : cylinderRadius;
    const hkReal offset = longCylinder ? cylinderRadius : 0.0f;
    const hkReal diagonal = ring * CYLINDER_SIN45;
    const hkReal ringCos[8] = {ring, diagonal, 0.0f, -diagonal, -ring, -diagonal, 0.0f, diagonal};
    const hkReal ringSin[8] = {0.0f, diagonal, ring, diagonal, 0.0f, -diagonal, -ring, -diagonal};
    hkVector4* out = sphereBuffer;
    for (int end = 0; end < 2; end++) {
        for (int i = 0; i < 8; i++) {
            hkVector4 centre = vertices[end];
            centre.addMul4(ringCos[i], perpendicular1);
            centre.addMul4(ringSin[i], perpendicular2);
            centre(3) = radius;
            *out++ = centre;
        }
    }
    hkVector4 d = axis;
    d.normalize3();
    out[0] = vertices[0];
    out[0].addMul4(offset, d);
    out[0](3) = radius + offset;
    out[1] = vertices[1];
    out[1].addMul4(-offset, d);
    out[1](3) = radius + offset;
    return sphereBuffer;
}

void hkpCylinderShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkVector4 a, b;
    a.setTransformedPos(localToWorld, vertices[0]);
    b.setTransformedPos(localToWorld, vertices[1]);
    hkVector4 n;
    n.setSub4(b, a);
    n.normalize3();
    const hkReal base = radius + tolerance;
    // A disc with unit normal n reaches r * sqrt(1 - n_i * n_i) along axis i. For a cylinder along
    // x this adds 0.1 r in x and about 1.005 r in y and z.
    hkVector4 growth;
    // 1.01 rather than 1 keeps some thickness across an axis-aligned cylinder's own axis.
    for (int i = 0; i < 3; i++)
        growth(i) = base + cylinderRadius * std::sqrt(1.01f - n(i) * n(i));
    growth(3) = base;
    out.min.m_quad = _mm_sub_ps(_mm_min_ps(a.m_quad, b.m_quad), growth.m_quad);
    out.max.m_quad = _mm_add_ps(_mm_max_ps(a.m_quad, b.m_quad), growth.m_quad);
}

// Casts against a flat-capped cylinder grown by the convex radius, both sideways and past each
// cap. The side is tried first, then the one cap the ray could enter. hit.hitFraction must be set
// on entry: only a nearer hit is accepted, and a miss leaves hit untouched. The lambda lets early
// returns still reach the end of the timer.
hkBool hkpCylinderShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcCylinder");
    const hkBool result = [&]() -> hkBool {
        if (!input.isFinite())
            return false;
        const hkReal r = cylinderRadius + radius;
        const hkReal r2 = r * r;
        hkVector4 d;
        d.setSub4(vertices[1], vertices[0]);
        d.normalize3();
        hkVector4 a = vertices[0];
        a.addMul4(-radius, d);
        hkVector4 b = vertices[1];
        b.addMul4(radius, d);
        a(3) = 0.0f;
        b(3) = 0.0f;
        hkVector4 axis;
        axis.setSub4(b, a);
        const hkReal axisLengthSquared = axis.lengthSquared3();

        // A start inside the cylinder never hits.
        hkVector4 fromA, fromB;
        fromA.setSub4(input.from, a);
        fromB.setSub4(input.from, b);
        const hkReal fromAlongA = fromA.dot3(axis);
        hkVector4 nearest = a;
        if (axisLengthSquared > 0.0f)
            nearest.addMul4(std::clamp(fromAlongA / axisLengthSquared, 0.0f, 1.0f), axis);
        hkVector4 toNearest;
        toNearest.setSub4(input.from, nearest);
        // The comparisons are strict, so a start exactly on the surface does not count as inside.
        if (toNearest.lengthSquared3() < r2 && fromAlongA > 0.0f && fromB.dot3(axis) < 0.0f)
            return false;

        hkVector4 dir;
        dir.setSub4(input.to, input.from);
        hkReal f;
        const hkReal lineDistanceSquared = cylinderLineDistanceSquared(input.from, dir, a, axis, f);
        // Written as a negated test so that a NaN distance is also a miss.
        if (!(lineDistanceSquared <= r2 && axisLengthSquared > CYLINDER_DEGENERATE_AXIS_SQUARED))
            return false;
        const hkReal length = std::sqrt(axisLengthSquared);
        hkVector4 u;
        u.setMul4(1.0f / length, axis);
        hkVector4 dirPerp = dir;
        dirPerp.addMul4(-dir.dot3(u), u);
        const hkReal dirPerpSquared = dirPerp.lengthSquared3();
        // Steps back from the closest approach by half the chord, measured across the axis. With r
        // = 1, a ray from x = -3 to 3 through the axis has f = 0.5 and t = 0.5 - 1 / 6 = 0.333,
        // which is x = -1. A ray along the axis gets -1, which skips the side test and leaves the
        // caps.
        const hkReal t =
            dirPerpSquared == 0.0f ? -1.0f : f - std::sqrt(r2 - lineDistanceSquared) / std::sqrt(dirPerpSquared);
        if (!(t < hit.hitFraction))
            return false;

        hkVector4 p;
        p.setInterpolate4(input.from, input.to, t);
        const hkReal h0 = a.dot3(u);
        const hkReal h = p.dot3(u) - h0;
        if (t >= 0.0f && h > 0.0f && h < length) {
            // The axis point level with p, so that the side normal has no component along the
            // axis.
            hkVector4 q = a;
            q.addMul4(h / length, axis);
            hkVector4 normal;
            normal.setSub4(p, q);
            normal.normalize3();
            hit.normal = normal;
            hit.hitFraction = t;
            hit.setShapeKey(HK_INVALID_SHAPE_KEY);
            return true;
        }

        // The ray enters the infinite cylinder beyond a cap plane (or runs along the axis): only that cap can be
        // met.
        const hkReal hf = input.from.dot3(u);
        if (hf >= h0 && hf <= h0 + length)
            return false;
        const bool capB = hf > h0 + length;
        const hkReal sigma = capB ? 1.0f : -1.0f;
        const hkVector4& capCentre = capB ? b : a;
        hkVector4 fromCap;
        fromCap.setSub4(input.from, capCentre);
        // e is the height of the start above the cap plane, and speed the height lost over the
        // whole ray.
        const hkReal e = sigma * fromCap.dot3(u);
        const hkReal speed = -sigma * dir.dot3(u);
        // Compares e / speed with the limit without dividing. Passing also means speed is not
        // zero, so the division below is defined. A start 2 above the cap with speed 8 meets it at
        // 2 / 8 = 0.25.
        if (!(e >= 0.0f && e < speed * hit.hitFraction))
            return false;
        const hkReal tc = e / speed;
        hkVector4 pc;
        pc.setInterpolate4(input.from, input.to, tc);
        hkVector4 onCap;
        onCap.setSub4(pc, capCentre);
        // The plane was met, but only a point within the grown radius lies on the cap.
        if (!(onCap.lengthSquared3() <= r2))
            return false;
        hit.normal.setMul4(sigma, u);
        hit.normal(3) = 0.0f;
        hit.hitFraction = tc;
        hit.setShapeKey(HK_INVALID_SHAPE_KEY);
        return true;
    }();
    HK_TIMER_END();
    return result;
}
