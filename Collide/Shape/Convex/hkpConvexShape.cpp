/*
 * Default answers of a convex shape, built on the concrete class's support vertex and on the ray
 * cast helper of the base shape.
 */
#include "Collide/Shape/Convex/hkpConvexShape.h"

hkReal hkpConvexShape::getMaximumProjection(const hkVector4& direction) const {
    hkVector4 support;
    getSupportingVertex(direction, support);
    // The radius is added unscaled, so direction has to be of unit length.
    return direction.dot3(support) + radius;
}

void hkpConvexShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                          hkpRayHitCollector& collector) const {
    castRayIntoCollector(input, cdBody, collector);
}

int hkpConvexShape::weldContactPoint(hkpVertexId*, hkUint8&, hkVector4&, const hkTransform*, const hkpConvexShape*,
                                     const hkTransform*, hkVector4&) const {
    return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
}
