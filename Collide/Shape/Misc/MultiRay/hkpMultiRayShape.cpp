/*
 * Prepares the rays once, in the constructor, so that the bounding box and readers of the array
 * see the extended end points without further work.
 */
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"

#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include <cmath>

hkpMultiRayShape::hkpMultiRayShape(const Ray* givenRays, int numRays, hkReal penetrationDistance)
    : hkpShape(HK_SHAPE_MULTI_RAY), rayPenetrationDistance(penetrationDistance) {
    // Without rays, or when the reservation fails, the shape stays valid but empty.
    if (numRays < 1 || !givenRays || rays.reserve(numRays) != HK_SUCCESS)
        return;
    for (int i = 0; i < numRays; i++) {
        Ray ray = givenRays[i];
        hkVector4 d;
        d.setSub4(ray.end, ray.start);
        const hkReal lengthSquared = d.lengthSquared3();
        const hkReal length = std::sqrt(lengthSquared);
        // The length is stored before the end point moves. A ray from the origin to (3, 4, 0) with
        // penetration distance 1 keeps length 5, and its end becomes (3.6, 4.8, 0).
        ray.start(3) = length;
        // A ray of length 0 has no direction to extend along.
        const hkReal inverseLength = lengthSquared == 0.0f ? 0.0f : 1.0f / length;
        d.mul4(inverseLength);
        d.mul4(rayPenetrationDistance);
        ray.end.add4(d);
        rays.pushBack(ray);
    }
}

void hkpMultiRayShape::getAabb(const hkTransform& localToWorld, hkReal, hkAabb& out) const {
    // A running box instead of a temporary array of end points: the query allocates nothing.
    out.setEmpty();
    // Both ends of a segment bound all of it, so no other points are needed. With no rays the box
    // stays as setEmpty left it.
    for (const Ray& ray : rays) {
        hkVector4 p;
        p.setTransformedPos(localToWorld, ray.start);
        out.includePoint(p);
        p.setTransformedPos(localToWorld, ray.end);
        out.includePoint(p);
    }
}

void hkpMultiRayShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    const int rayBytes = static_cast<int>(sizeof(Ray));
    // Used and reserved bytes are reported separately: 3 rays in an array with room for 4 give 96
    // and 128.
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "Rays", rays.begin(), rays.getSize() * rayBytes,
                        rays.getCapacity() * rayBytes);
    hkReferencedObject::calcContentStatistics(collector, &hkpShapeClass);
}
