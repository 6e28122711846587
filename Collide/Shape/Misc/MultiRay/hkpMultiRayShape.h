#pragma once
// A set of line segments carried by a body, which the narrow phase collides with convex shapes (the car's wheels
// feel the ground this way). The shape itself cannot be hit by rays.
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpMultiRayShape : public hkpShape {
public:
    // Reports what the shape owns, then its members as a shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    struct Ray {
        // Start point; w holds the ray's length as given, before the extension (m).
        hkVector4 start;
        // End point, moved outward along the ray by the penetration distance.
        hkVector4 end;
    };
    static_assert(sizeof(Ray) == 32);

    // Copies the rays (start and end in x, y, z) and extends each by rayPenetrationDistance (m).
    hkpMultiRayShape(const Ray* rays, int numRays, hkReal rayPenetrationDistance);

    // The box of all extended rays; the tolerance is not applied.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}

    const hkArray<Ray>& getRays() const { return rays; }

    hkArray<Ray> rays;
    // How far each ray reaches beyond its given end point (m).
    hkReal rayPenetrationDistance;
};
