/*
 * Answers box, support and ray queries for one triangle that may be swept along an extrusion
 * vector into a prism. The box, the collision spheres and the support functions take the extrusion
 * into account, while the ray casts and the centre use the bare triangle. Support queries hand out
 * vertex ids that convertVertexIdsToVertices later turns back into the same points, so both must
 * keep the same numbering. The two ray casts share one method: intersect the plane, then test the
 * crossing point against the three edges using the unnormalised normal.
 */
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <limits>

namespace {
constexpr int TRIANGLE_SIZE_ON_SPU = 96;
// A crossing counts as inside when each edge test is at least this many times |N|^2, so that rays through an
// edge shared by two triangles hit one of them.
constexpr hkReal EDGE_TOLERANCE = -0.0001f;
constexpr hkReal ONE_THIRD = 1.0f / 3.0f;
} // namespace

// The extrusion and welding members keep their in-class defaults, so a new triangle is flat and
// unwelded.
hkpTriangleShape::hkpTriangleShape(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2, hkReal convexRadius)
    : hkpConvexShape(HK_SHAPE_TRIANGLE, convexRadius), vertices{v0, v1, v2} {}

// Keeps the flag in step with the vector, which matters because the sphere count depends on the
// flag while the box and support functions read the vector. A zero offset makes the triangle flat
// again.
void hkpTriangleShape::setExtrusion(const hkVector4& offset) {
    extrusion = offset;
    isExtruded = offset.lengthSquared3() > 0.0f;
}

int hkpTriangleShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return TRIANGLE_SIZE_ON_SPU;
}

void hkpTriangleShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    calcAabb(vertices, extrusion, radius, localToWorld, tolerance, out);
}

// Boxes the three vertices, then merges in the same box shifted by the extrusion, which equals the
// box of the moved vertices and saves transforming three more points. With x from 0 to 2 and an
// offset of -3, the shifted box spans -3 to -1 and the merged one -3 to 2.
void hkpTriangleShape::calcAabb(const hkVector4* vertices, const hkVector4& extrusion, hkReal radius,
                                const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) {
    out.setEmpty();
    for (int i = 0; i < 3; i++) {
        hkVector4 p;
        p.setTransformedPos(localToWorld, vertices[i]);
        out.includePoint(p);
    }
    hkVector4 offset;
    // The extrusion is a direction, so it is rotated but not translated. A zero extrusion leaves
    // the shifted box equal to the first, so no flag is needed.
    offset.setRotatedDir(localToWorld.getRotation(), extrusion);
    hkVector4 movedMin, movedMax;
    movedMin.setAdd4(out.min, offset);
    movedMax.setAdd4(out.max, offset);
    out.min.m_quad = _mm_min_ps(out.min.m_quad, movedMin.m_quad);
    out.max.m_quad = _mm_max_ps(out.max.m_quad, movedMax.m_quad);
    hkVector4 margin;
    margin.setAll(radius + tolerance);
    out.min.sub4(margin);
    out.max.add4(margin);
}

// The length is twice the triangle's area. If it is exactly zero, as for coinciding vertices, both
// plane distances are zero and the ray casts miss.
hkVector4 hkpTriangleShape::planeNormal() const {
    hkVector4 e1, e2, n;
    e1.setSub4(vertices[1], vertices[0]);
    e2.setSub4(vertices[2], vertices[0]);
    n.setCross(e1, e2);
    return n;
}

namespace {
// N . ((a - q) x (b - q))
hkReal edgeTest(const hkVector4& n, const hkVector4& a, const hkVector4& b, const hkVector4& q) {
    hkVector4 aq, bq, c;
    aq.setSub4(a, q);
    bq.setSub4(b, q);
    c.setCross(aq, bq);
    return n.dot3(c);
}
} // namespace

hkBool hkpTriangleShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcTriangle");
    hkBool result = false;
    const hkVector4 n = planeNormal();
    const hkReal dV0 = n.dot3(vertices[0]);
    // Both distances from the plane are scaled by |N|; the factor cancels in the fraction below.
    const hkReal dFrom = n.dot3(input.from) - dV0;
    const hkReal dTo = n.dot3(input.to) - dV0;
    // A ray that starts on the plane and leaves it counts, but one that ends on it does not, so of
    // two rays joined at a point on the plane only the second crosses. A ray lying in the plane is
    // excluded too, which keeps the division below from being 0 / 0.
    const bool crosses = dFrom * dTo < 0.0f || (dFrom == 0.0f && dTo != 0.0f);
    if (input.isFinite() && crosses) {
        // With dFrom = 3 and dTo = -1 the crossing is at 3 / 4 of the ray.
        const hkReal f = dFrom / (dFrom - dTo);
        if (f < hit.hitFraction) {
            hkVector4 q;
            q.setInterpolate4(input.from, input.to, f);
            // Scaling by |N|^2 turns the tolerance into a limit on the barycentric weights, so it
            // does not depend on the triangle's size.
            const hkReal tolerance = EDGE_TOLERANCE * n.lengthSquared3();
            if (edgeTest(n, vertices[0], vertices[1], q) >= tolerance &&
                edgeTest(n, vertices[1], vertices[2], q) >= tolerance &&
                edgeTest(n, vertices[2], vertices[0], q) >= tolerance) {
                hit.hitFraction = f;
                hit.normal.m_quad = hkVector4::maskW(n.m_quad);
                // A start exactly on the plane is treated as lying behind it and gets -N.
                if (!(dFrom > 0.0f))
                    hit.normal.setNeg4(hit.normal);
                hit.normal.normalize3();
                hit.setShapeKey(HK_INVALID_SHAPE_KEY);
                result = true;
            }
        }
    }
    HK_TIMER_END();
    return result;
}

namespace {
// Three coordinates of four rays, one ray per lane.
struct Lanes3 {
    __m128 x, y, z;
};

__m128 dotLanes(const hkVector4& n, const Lanes3& v) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(n(0)), v.x), _mm_mul_ps(_mm_set1_ps(n(1)), v.y));
    return _mm_add_ps(xy, _mm_mul_ps(_mm_set1_ps(n(2)), v.z));
}

// The same edge test for four points at once, with the cross product written out by component
// because each register holds one coordinate of four rays.
__m128 edgeTestLanes(const hkVector4& n, const hkVector4& a, const hkVector4& b, const Lanes3& q) {
    const Lanes3 aq = {_mm_sub_ps(_mm_set1_ps(a(0)), q.x), _mm_sub_ps(_mm_set1_ps(a(1)), q.y),
                       _mm_sub_ps(_mm_set1_ps(a(2)), q.z)};
    const Lanes3 bq = {_mm_sub_ps(_mm_set1_ps(b(0)), q.x), _mm_sub_ps(_mm_set1_ps(b(1)), q.y),
                       _mm_sub_ps(_mm_set1_ps(b(2)), q.z)};
    const Lanes3 c = {_mm_sub_ps(_mm_mul_ps(aq.y, bq.z), _mm_mul_ps(aq.z, bq.y)),
                      _mm_sub_ps(_mm_mul_ps(aq.z, bq.x), _mm_mul_ps(aq.x, bq.z)),
                      _mm_sub_ps(_mm_mul_ps(aq.x, bq.y), _mm_mul_ps(aq.y, bq.x))};
    return dotLanes(n, c);
}

// Lanes whose three coordinates are all finite.
__m128 finiteLanes(const Lanes3& v) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<hkReal>::infinity());
    __m128 finite = _mm_cmplt_ps(_mm_and_ps(v.x, absMask), infinity);
    finite = _mm_and_ps(finite, _mm_cmplt_ps(_mm_and_ps(v.y, absMask), infinity));
    return _mm_and_ps(finite, _mm_cmplt_ps(_mm_and_ps(v.z, absMask), infinity));
}
} // namespace

// The normal and tolerance are computed once for all four rays. Each condition of the single cast
// becomes a lane mask, and the hitFraction of all four hits is read whether or not the ray is
// active.
int hkpTriangleShape::castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const {
    HK_TIMER_BEGIN("rayBundleTriangle");
    const hkVector4 n = planeNormal();
    const Lanes3 from = {input.from[0].m_quad, input.from[1].m_quad, input.from[2].m_quad};
    const Lanes3 to = {input.to[0].m_quad, input.to[1].m_quad, input.to[2].m_quad};
    const __m128 zero = _mm_setzero_ps();
    const __m128 dV0 = _mm_set1_ps(n.dot3(vertices[0]));
    const __m128 dFrom = _mm_sub_ps(dotLanes(n, from), dV0);
    const __m128 dTo = _mm_sub_ps(dotLanes(n, to), dV0);
    const __m128 opposite = _mm_cmplt_ps(_mm_mul_ps(dFrom, dTo), zero);
    const __m128 leavesPlane = _mm_and_ps(_mm_cmpeq_ps(dFrom, zero), _mm_cmpneq_ps(dTo, zero));
    // A ray parallel to the plane divides by zero here; its lane is already excluded by the
    // crossing masks, so the value is not used.
    const __m128 f = _mm_div_ps(dFrom, _mm_sub_ps(dFrom, dTo));
    const __m128 hitFractions =
        _mm_setr_ps(hits[0].hitFraction, hits[1].hitFraction, hits[2].hitFraction, hits[3].hitFraction);
    const __m128 oneMinusF = _mm_sub_ps(_mm_set1_ps(1.0f), f);
    const Lanes3 q = {_mm_add_ps(_mm_mul_ps(oneMinusF, from.x), _mm_mul_ps(f, to.x)),
                      _mm_add_ps(_mm_mul_ps(oneMinusF, from.y), _mm_mul_ps(f, to.y)),
                      _mm_add_ps(_mm_mul_ps(oneMinusF, from.z), _mm_mul_ps(f, to.z))};
    const __m128 tolerance = _mm_set1_ps(EDGE_TOLERANCE * n.lengthSquared3());

    __m128 hitLanes = _mm_or_ps(opposite, leavesPlane);
    hitLanes = _mm_and_ps(hitLanes, _mm_and_ps(finiteLanes(from), finiteLanes(to)));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmplt_ps(f, hitFractions));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmpge_ps(edgeTestLanes(n, vertices[0], vertices[1], q), tolerance));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmpge_ps(edgeTestLanes(n, vertices[1], vertices[2], q), tolerance));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmpge_ps(edgeTestLanes(n, vertices[2], vertices[0], q), tolerance));
    const int laneMask = _mm_movemask_ps(hitLanes);

    hkVector4 unitNormal;
    unitNormal.m_quad = hkVector4::maskW(n.m_quad);
    // Normalised once here; each hit below only chooses the sign.
    unitNormal.normalize3();
    int result = 0;
    for (int i = 0; i < 4; i++) {
        const int bit = hkpRayBundleInput::rayBit(i);
        // activeMask uses the bundle's ray bits, laneMask the lane numbers, so each is tested with
        // its own bit.
        if (!(activeMask & bit) || !(laneMask & (1 << i)))
            continue;
        hkpRayHit& hit = hits[i];
        hit.hitFraction = f[i];
        // The sign bit of dFrom decides, so a start exactly on the plane (+0) keeps N.
        hit.normal.m_quad = _mm_xor_ps(unitNormal.m_quad, _mm_and_ps(_mm_set1_ps(dFrom[i]), _mm_set1_ps(-0.0f)));
        // The sign flip acts on w as well and could leave -0 there.
        hit.normal(3) = 0.0f;
        hit.setShapeKey(HK_INVALID_SHAPE_KEY);
        result |= bit;
    }
    HK_TIMER_END();
    return result;
}

// The buffer needs room for getNumCollisionSpheres() entries, 3 or 6. Entry i + 3 is vertex i
// moved by the extrusion, matching the vertex ids.
const hkVector4* hkpTriangleShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    for (int i = 0; i < 3; i++) {
        sphereBuffer[i] = vertices[i];
        sphereBuffer[i](3) = radius;
        if (isExtruded) {
            sphereBuffer[i + 3].setAdd4(vertices[i], extrusion);
            // Set after the addition, which also writes w.
            sphereBuffer[i + 3](3) = radius;
        }
    }
    return sphereBuffer;
}

// Moving a vertex by the extrusion adds the same amount to its dot product whichever vertex it is.
// The best corner of the prism is therefore the best triangle vertex, moved only if the extrusion
// points along the direction.
void hkpTriangleShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    const hkReal d0 = direction.dot3(vertices[0]);
    const hkReal d1 = direction.dot3(vertices[1]);
    const hkReal d2 = direction.dot3(vertices[2]);
    int id = d1 >= d2 ? 1 : 2;
    if (d0 > (id == 1 ? d1 : d2))
        id = 0;
    supportingVertex = vertices[id];
    if (direction.dot3(extrusion) > 0.0f) {
        supportingVertex.add4(extrusion);
        id += 3;
    }
    // The id is attached last, because the copy and the addition above write the whole vector.
    hkpSetVertexId(supportingVertex, id);
}

// Reverses the numbering of getSupportingVertex: id 4 gives 4 % 3 = 1, so vertex 1, and being at
// least 3 it is moved by the extrusion.
void hkpTriangleShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* out) const {
    for (int i = 0; i < numIds; i++) {
        out[i] = vertices[ids[i] % 3];
        if (ids[i] >= 3)
            out[i].add4(extrusion);
        hkpSetVertexId(out[i], ids[i]);
    }
}

void hkpTriangleShape::getCentre(hkVector4& centre) const {
    centre.setAdd4(vertices[0], vertices[1]);
    centre.add4(vertices[2]);
    centre.mul4(ONE_THIRD);
}

void hkpTriangleShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}
