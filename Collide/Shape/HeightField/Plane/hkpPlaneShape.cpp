/*
 * Answers ray, sphere and box queries against a plane that counts only inside a local box. Both
 * constructors reduce their input to a plane equation plus the box's centre and half extents,
 * which the queries then read without changing. Ray and sphere casts share one scheme: signed
 * distances at the two ends give the crossing fraction, and the point at that fraction must lie in
 * the box.
 */
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Util/hkpAabbUtil.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

hkpPlaneShape::hkpPlaneShape(const hkVector4& normal, const hkVector4& centre, const hkVector4& halfExtents)
    : hkpHeightFieldShape(HK_SHAPE_PLANE), aabbCentre(centre), aabbHalfExtents(halfExtents) {
    // The offset puts centre on the plane: normal (0, 1, 0) and centre (0, 2, 0) give w = -2, so a
    // point at y = 5 has distance 3.
    plane.set(normal(0), normal(1), normal(2), -normal.dot3(centre));
}

hkpPlaneShape::hkpPlaneShape(const hkVector4& planeEquation, const hkAabb& box)
    : hkpHeightFieldShape(HK_SHAPE_PLANE), plane(planeEquation) {
    // Here the plane need not pass through the box's centre. A side from 1 to 5 becomes centre 3
    // and half extent 2.
    aabbCentre.setAdd4(box.min, box.max);
    aabbCentre.mul4(0.5f);
    aabbHalfExtents.setSub4(box.max, box.min);
    aabbHalfExtents.mul4(0.5f);
}

void hkpPlaneShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    // The bounds come from the box alone; where the plane cuts it does not shrink them.
    hkpTransformAabb(localToWorld, aabbHalfExtents, aabbCentre, tolerance, out);
}

hkBool hkpPlaneShape::crossesInsideBox(const hkVector4& from, const hkVector4& to, hkReal f) const {
    hkVector4 p;
    p.setInterpolate4(from, to, f);
    hkVector4 offset;
    offset.setSub4(p, aabbCentre);
    const __m128 absOffset = _mm_andnot_ps(_mm_set1_ps(-0.0f), offset.m_quad);
    // Mask 7 keeps the x, y and z lanes, so whatever the w lanes hold has no effect. A point
    // exactly on a face counts as inside.
    return (_mm_movemask_ps(_mm_cmple_ps(absOffset, aabbHalfExtents.m_quad)) & 7) == 7;
}

hkBool hkpPlaneShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcPlane");
    // The cast has several early returns; keeping them in a separate method lets the timer end on
    // each path.
    const hkBool result = castRayDownward(input, hit);
    HK_TIMER_END();
    return result;
}

hkBool hkpPlaneShape::castRayDownward(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    if (!input.isFinite())
        return false;
    const hkReal dFrom = distance(input.from);
    const hkReal dTo = distance(input.to);
    if (!(dFrom >= 0.0f && dTo < 0.0f))
        return false;
    // The test above makes the divisor positive: distances 3 and -1 give 3 / 4 = 0.75, and a start
    // on the plane gives 0.
    const hkReal f = dFrom / (dFrom - dTo);
    // Hit fractions only ever decrease: a farther crossing must not replace a nearer hit.
    if (!(f < hit.hitFraction))
        return false;
    if (!crossesInsideBox(input.from, input.to, f))
        return false;
    hit.normal = plane;
    hit.hitFraction = f;
    hit.setShapeKey(HK_INVALID_SHAPE_KEY);
    return true;
}

void hkpPlaneShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                         hkpRayHitCollector& collector) const {
    castRayIntoCollector(input, cdBody, collector);
}

hkVector4* hkpPlaneShape::collideSpheres(const CollideSpheresInput& input, hkVector4* outputs) const {
    for (int i = 0; i < input.numSpheres; i++) {
        const hkVector4& sphere = input.spheres[i];
        // The distance is measured from the sphere's surface: a centre 3 above the plane with
        // radius 1 gives 2, and a negative value means penetration. The box is not consulted.
        outputs[i].set(plane(0), plane(1), plane(2), plane.dot3(sphere) + plane(3) - sphere(3));
    }
    // A negative count writes nothing, so the returned pointer must not move back before outputs.
    return outputs + (input.numSpheres > 0 ? input.numSpheres : 0);
}

void hkpPlaneShape::castSphere(const hkpSphereCastInput& input, const hkpCdBody& cdBody,
                               hkpRayHitCollector& collector) const {
    const hkReal dFrom = distance(input.from) - input.radius;
    const hkReal dTo = distance(input.to) - input.radius;
    if (!(dTo < 0.0f && dFrom - dTo >= input.maxExtraPenetration))
        return;
    // For a radius of 2 and centre heights 5 and 1, the distances are 3 and -1 and f is 0.75,
    // where the centre is at height 2. A sphere already touching at the start hits at 0.
    const hkReal f = dFrom > 0.0f ? dFrom / (dFrom - dTo) : 0.0f;
    // As for rays: the collector takes only hits nearer than its early-out fraction.
    if (!(f < collector.earlyOutHitFraction) || !crossesInsideBox(input.from, input.to, f))
        return;
    hkpRayHit hit;
    hit.normal = plane;
    hit.hitFraction = f;
    collector.addRayHit(cdBody, hit);
}

void hkpPlaneShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpHeightFieldShapeClass);
}
