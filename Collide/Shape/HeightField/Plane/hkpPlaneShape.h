#pragma once
// An infinite plane restricted to a local box: everything below the plane inside the box is solid.
#include "Collide/Shape/HeightField/hkpHeightFieldShape.h"

class hkpPlaneShape : public hkpHeightFieldShape {
public:
    // Reports what the shape owns, then its members as a height field.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // The plane through centre with the given unit normal, bounded by the box (centre, halfExtents).
    hkpPlaneShape(const hkVector4& normal, const hkVector4& centre, const hkVector4& halfExtents);
    // The plane (normal, offset) bounded by the box.
    hkpPlaneShape(const hkVector4& plane, const hkAabb& box);

    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // Hits a ray that crosses from above (or from the plane itself) to below inside the box, nearer than
    // hit.hitFraction; the normal is the plane, its w the offset.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;

    hkVector4* collideSpheres(const CollideSpheresInput& input, hkVector4* outputs) const override;
    void castSphere(const hkpSphereCastInput& input, const hkpCdBody& cdBody,
                    hkpRayHitCollector& collector) const override;

    // Unit normal in x, y, z and offset in w: p is above the plane when normal . p + w >= 0.
    hkVector4 plane;
    hkVector4 aabbCentre;
    hkVector4 aabbHalfExtents;

private:
    // The signed distance of p (x, y, z) above the plane.
    hkReal distance(const hkVector4& p) const { return plane.dot3(p) + plane(3); }
    // castRay without its timer.
    hkBool castRayDownward(const hkpShapeRayInput& input, hkpRayHit& hit) const;
    // Where the segment crosses at fraction f, when that point lies inside the box on x, y and z.
    hkBool crossesInsideBox(const hkVector4& from, const hkVector4& to, hkReal f) const;
};
