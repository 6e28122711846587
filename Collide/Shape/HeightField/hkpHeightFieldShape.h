#pragma once
// Height fields: shapes that collide with spheres by distance and sphere casts rather than as convex shapes.
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"

struct hkpSphereCastInput : hkpShapeRayInput {
    hkReal radius = 0.0f; // (m)
    // A cast that comes closer to the surface by less than this over its length is not reported (m).
    hkReal maxExtraPenetration = 0.0f;
};

class hkpHeightFieldShape : public hkpShape {
public:
    struct CollideSpheresInput {
        const hkVector4* spheres; // centre in x, y, z, radius in w
        int numSpheres;
    };

    using hkpShape::hkpShape;

    // Writes one result per sphere: the surface normal in x, y, z and the distance of the sphere's surface in w;
    // returns the pointer past the last result.
    virtual hkVector4* collideSpheres(const CollideSpheresInput& input, hkVector4* outputs) const = 0;
    // Casts a sphere along the input's ray and hands a hit to the collector with the body.
    virtual void castSphere(const hkpSphereCastInput& input, const hkpCdBody& cdBody,
                            hkpRayHitCollector& collector) const = 0;
};
