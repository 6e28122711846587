/*
 * Default queries that a shape gets from its own getAabb and castRay: the projection is taken from
 * the box, and a ray bundle is split into single casts. The collector helper is for concrete
 * classes to call from castRayWithCollector.
 */
#include "Collide/Shape/hkpShape.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

hkReal hkpShape::getMaximumProjection(const hkVector4& direction) const {
    hkAabb box;
    getAabb(hkTransform::getIdentity(), 0.0f, box);
    hkVector4 centre;
    centre.setAdd4(box.max, box.min);
    centre.mul4(0.5f);
    hkVector4 halfExtents;
    halfExtents.setSub4(box.max, box.min);
    halfExtents.mul4(0.5f);
    // The corner along the direction: each half extent takes the sign bit of its direction component, so -0.0
    // picks the negative side.
    const __m128 signBits = _mm_and_ps(direction.m_quad, _mm_set1_ps(-0.0f));
    // For x from -1 to 3, centre 1 and half extent 2, a direction of -1 picks the corner 1 - 2 =
    // -1, a projection of 1. For a shape that does not fill its box, the result can exceed the
    // true projection.
    halfExtents.m_quad = _mm_xor_ps(halfExtents.m_quad, signBits);
    hkVector4 corner;
    corner.setAdd4(centre, halfExtents);
    return direction.dot3(corner);
}

int hkpShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    // A shape counts as not fitting unless its class overrides this.
    return -1;
}

int hkpShape::castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const {
    int result = 0;
    for (int i = 0; i < 4; i++) {
        const int bit = hkpRayBundleInput::rayBit(i);
        // The hit record of an inactive ray is left untouched.
        if (!(activeMask & bit))
            continue;
        hkpShapeRayInput ray;
        ray.from.set(input.from[0](i), input.from[1](i), input.from[2](i), 0.0f);
        ray.to.set(input.to[0](i), input.to[1](i), input.to[2](i), 0.0f);
        ray.filterInfo = input.filterInfo;
        ray.rayShapeCollectionFilter = input.rayShapeCollectionFilter;
        // Each record's hitFraction bounds its own ray, so the caller must set it beforehand. Mask
        // 10 casts rays 0 and 2; if just ray 2 hits, the result is 2.
        if (castRay(ray, hits[i]))
            result |= bit;
    }
    return result;
}

void hkpShape::castRayIntoCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                    hkpRayHitCollector& collector) const {
    hkpRayHit hit;
    // This must precede the cast, which would otherwise accept hits up to the default fraction of
    // 1.
    hit.hitFraction = collector.earlyOutHitFraction;
    if (castRay(input, hit)) {
        hit.normal.setRotatedDir(cdBody.getTransform().getRotation(), hit.normal);
        collector.addRayHit(cdBody, hit);
    }
}
