/*
 * Implements a capsule as two core vertices that carry the radius in w. Bounds, support and centre
 * queries follow directly from the vertices. A ray cast first rejects a start inside, then finds
 * where the ray enters the infinite cylinder around the axis, and the height of that entry decides
 * between the body and one of the two cap spheres. An axis too short to have a direction skips all
 * this and is cast as one sphere.
 */
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int CAPSULE_SIZE_ON_SPU = 64;
// An axis this short (squared, m^2) has no direction.
constexpr hkReal CAPSULE_DEGENERATE_AXIS_SQUARED = 1.1920929e-07f;

// The ray relative to a cap's centre, cast against that cap's sphere.
hkBool castCapsuleCap(const hkpShapeRayInput& input, const hkVector4& centre, hkReal radius, hkpRayHit& hit) {
    hkpShapeRayInput local = input;
    // Moving both ends by the same offset changes neither fractions nor directions, so the
    // sphere's hit needs no conversion back.
    local.from.setSub4(input.from, centre);
    local.to.setSub4(input.to, centre);
    return hkpCastRayAgainstSphere(radius, local, hit);
}
} // namespace

hkpCapsuleShape::hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal capsuleRadius)
    : hkpConvexShape(HK_SHAPE_CAPSULE, capsuleRadius) {
    vertices[0] = vertexA;
    // With the radius in w, getCollisionSpheres can hand out the vertices as they are.
    vertices[0](3) = capsuleRadius;
    vertices[1] = vertexB;
    vertices[1](3) = capsuleRadius;
}

void hkpCapsuleShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}

int hkpCapsuleShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return CAPSULE_SIZE_ON_SPU;
}

void hkpCapsuleShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkVector4 a, b;
    a.setTransformedPos(localToWorld, vertices[0]);
    b.setTransformedPos(localToWorld, vertices[1]);
    hkVector4 extent;
    extent.setAll(radius + tolerance);
    // The box around both vertices, widened by the radius, is the exact box of the capsule at any
    // rotation; tolerance only adds to it.
    out.min.m_quad = _mm_sub_ps(_mm_min_ps(a.m_quad, b.m_quad), extent.m_quad);
    out.max.m_quad = _mm_add_ps(_mm_max_ps(a.m_quad, b.m_quad), extent.m_quad);
}

const hkVector4* hkpCapsuleShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    sphereBuffer[0] = vertices[0];
    sphereBuffer[1] = vertices[1];
    return sphereBuffer;
}

void hkpCapsuleShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    hkVector4 axis;
    axis.setSub4(vertices[1], vertices[0]);
    // A direction square to the axis, or coinciding vertices, gives a dot product of 0 and so
    // picks B.
    const bool towardB = direction.dot3(axis) >= 0.0f;
    supportingVertex = vertices[towardB ? 1 : 0];
    hkpSetVertexId(supportingVertex, towardB ? VERTEX_ID_B : VERTEX_ID_A);
}

void hkpCapsuleShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertexOut) const {
    for (int i = 0; i < numIds; i++) {
        // Only the two offsets exist; any other id reads as A rather than beyond the array.
        const int id = ids[i] == VERTEX_ID_B ? VERTEX_ID_B : VERTEX_ID_A;
        vertexOut[i] = vertices[id / 16];
        hkpSetVertexId(vertexOut[i], id);
    }
}

void hkpCapsuleShape::getCentre(hkVector4& centre) const {
    centre.setAdd4(vertices[0], vertices[1]);
    centre.mul4(0.5f);
}

hkBool hkpCapsuleShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcCapsule");
    // The lambda lets each early return still pass through HK_TIMER_END.
    const hkBool result = [&]() -> hkBool {
        if (!input.isFinite())
            return false;
        const hkVector4& a = vertices[0];
        const hkVector4& b = vertices[1];
        const hkReal r2 = radius * radius;
        hkVector4 axis;
        axis.setSub4(b, a);
        const hkReal axisLengthSquared = axis.lengthSquared3();
        // This test must come before the division by axisLength below.
        if (axisLengthSquared <= CAPSULE_DEGENERATE_AXIS_SQUARED) {
            if (!castCapsuleCap(input, a, radius, hit))
                return false;
            hit.extraInfo = HIT_CAP_A;
            return true;
        }
        const hkReal axisLength = std::sqrt(axisLengthSquared);
        hkVector4 u;
        u.setMul4(1.0f / axisLength, axis);

        // Closest point of the core segment to the start: a start inside the capsule never hits.
        hkVector4 fromA;
        fromA.setSub4(input.from, a);
        const hkReal startHeight = fromA.dot3(u);
        hkVector4 nearest = a;
        // Clamping makes the distance count from the nearer vertex when the start lies past an
        // end. A start exactly on the surface is not rejected here.
        nearest.addMul4(std::clamp(startHeight, 0.0f, axisLength), u);
        hkVector4 toNearest;
        toNearest.setSub4(input.from, nearest);
        if (toNearest.lengthSquared3() < r2)
            return false;

        // The ray and the start taken perpendicular to the axis give the lines' distance and where the ray enters
        // the infinite cylinder.
        hkVector4 dir;
        dir.setSub4(input.to, input.from);
        hkVector4 dirPerp = dir;
        dirPerp.addMul4(-dir.dot3(u), u);
        hkVector4 fromPerp = fromA;
        fromPerp.addMul4(-startHeight, u);
        const hkReal dirPerpSquared = dirPerp.lengthSquared3();
        hkReal lineFraction = 0.0f;
        if (dirPerpSquared > 0.0f)
            lineFraction = -fromPerp.dot3(dirPerp) / dirPerpSquared;
        hkVector4 closest = fromPerp;
        closest.addMul4(lineFraction, dirPerp);
        const hkReal lineDistanceSquared = closest.lengthSquared3();
        if (lineDistanceSquared > r2)
            return false;
        // The entry lies half a chord before the closest approach. With A = (0, 0, 0), B = (0, 0,
        // 4), radius 1 and a ray from (3, 0, 2) to (-3, 0, 2), lineFraction is 0.5 and t is 0.5 -
        // sqrt(1 / 36) = 1/3. A ray along the axis has no such entry and gets -1, which leads to
        // the cap test below.
        const hkReal t =
            dirPerpSquared > 0.0f ? lineFraction - std::sqrt((r2 - lineDistanceSquared) / dirPerpSquared) : -1.0f;
        // Both cap spheres lie inside the cylinder, so no part of the capsule can be met before t
        // and this early exit holds for the caps too. Written with a negation, it also turns away
        // a NaN.
        if (!(t < hit.hitFraction))
            return false;

        hkVector4 p;
        p.setInterpolate4(input.from, input.to, t);
        // Height of the entry point above A along the axis. In the example p is (1, 0, 2) and h is
        // 2, between 0 and 4, so the body is hit with normal (1, 0, 0).
        const hkReal h = p.dot3(u) - a.dot3(u);
        if (t >= 0.0f && h > 0.0f && h < axisLength) {
            hkVector4 q = a;
            q.addMul4(h / axisLength, axis);
            hkVector4 normal;
            normal.setSub4(p, q);
            const hkReal length = normal.length3();
            // With a radius of zero the point can lie on the axis itself; the normal then becomes
            // zero instead of a division by zero.
            normal.mul4(length > 0.0f ? 1.0f / length : 0.0f);
            hit.normal = normal;
            hit.normal(3) = 0.0f;
            hit.hitFraction = t;
            hit.extraInfo = HIT_BODY;
            hit.setShapeKey(HK_INVALID_SHAPE_KEY);
            return true;
        }
        // The ray meets the infinite cylinder beyond an end (or runs along the axis): only that end's sphere can be
        // met first.
        if (t >= 0.0f || fromPerp.lengthSquared3() <= r2) {
            // A negative t with the start outside the cylinder means the entry is behind the ray,
            // so no cap is tried. Otherwise h is at or below 0 for A, and positive for B; for a
            // ray along the axis h is taken one ray length before the start, on the side it comes
            // from.
            const bool capB = h > 0.0f;
            if (castCapsuleCap(input, capB ? b : a, radius, hit)) {
                hit.extraInfo = capB ? HIT_CAP_B : HIT_CAP_A;
                return true;
            }
        }
        return false;
    }();
    HK_TIMER_END();
    return result;
}
