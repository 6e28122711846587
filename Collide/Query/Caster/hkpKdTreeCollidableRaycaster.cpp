/*
 * Casts world rays at collidables by moving each ray into the shape's local space and turning the
 * resulting normal back to world space. castRay stores the ray and output pointers, then hands
 * this object to the tree walk, which reports primitives to addPrimitive and reads the current
 * bound from getEarlyOutHitFraction. Filters and collector must therefore be set before castRay.
 * castBundleAtCollidable stands apart: it works on its arguments and uses only the shape
 * collection filter from the object.
 */
#include "Collide/Query/Caster/hkpKdTreeCollidableRaycaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Filter/hkpRayCollidableFilter.h"
#include "Collide/KdTree/hkKdTreeCast.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

// hitOut turns true only when the shape reports a hit into output; on the collector path it stays
// false whatever the collector receives. Without a collector, output must be set.
void hkpKdTreeCollidableRaycaster::addPrimitive(hkBool& hitOut, hkUint32 primitiveId) {
    hitOut = false;
    const hkpCollidable* collidable = lookup ? hkpCollidableMediator::lookUpPrimitive(*lookup, primitiveId) : nullptr;
    if (!collidable || !collidable->shape)
        return;
    if (filter && !filter->isCollisionEnabled(*input, *collidable))
        return;
    const hkTransform& transform = collidable->getTransform();
    hkpShapeRayInput shapeInput;
    shapeInput.from.setTransformedInversePos(transform, input->from);
    shapeInput.to.setTransformedInversePos(transform, input->to);
    shapeInput.from(3) = 0.0f;
    shapeInput.to(3) = 0.0f;
    shapeInput.filterInfo = input->collisionFilterInfo;
    shapeInput.rayShapeCollectionFilter = shapeCollectionFilter;
    if (collector) {
        collidable->shape->castRayWithCollector(shapeInput, *collidable, *collector);
        return;
    }
    if (collidable->shape->castRay(shapeInput, *output)) {
        output->rootCollidable = collidable;
        // The local normal is copied first because the rotated one is written over it.
        const hkVector4 normal = output->normal;
        output->normal.setRotatedDir(transform.getRotation(), normal);
        output->normal(3) = 0.0f;
        hitOut = true;
    }
}

void hkpKdTreeCollidableRaycaster::hasHit(hkBool& hitOut) const {
    // The root collidable doubles as the hit flag, so an output that still holds one from an
    // earlier cast would count as a hit.
    hitOut = output && output->rootCollidable != nullptr;
}

hkReal hkpKdTreeCollidableRaycaster::getEarlyOutHitFraction() const {
    return output ? output->hitFraction : 1.0f;
}

void hkpKdTreeCollidableRaycaster::castRay(hkBool& resultOut, const hkKdTree& tree, const hkpWorldRayInput& rayInput,
                                           hkpWorldRayHit& rayOutput) {
    HK_TIMER_BEGIN("KdTreeCastRayIter");
    input = &rayInput;
    output = &rayOutput;
    hkKdTreeCastRayIterative(resultOut, tree, rayInput.from, rayInput.to, *this);
    HK_TIMER_END();
}

void hkpKdTreeCollidableRaycaster::castBundleAtCollidable(const hkpWorldRayInput* inputs, hkpWorldRayHit* outputs,
                                                          const hkpCollidable& collidable, int rayMask) const {
    if (!collidable.shape)
        return;
    const hkTransform& transform = collidable.getTransform();
    hkpRayBundleInput bundle;
    for (int r = 0; r < 4; ++r) {
        hkVector4 from, to;
        from.setTransformedInversePos(transform, inputs[r].from);
        to.setTransformedInversePos(transform, inputs[r].to);
        for (int a = 0; a < 3; ++a) {
            // The rays are stored by axis, with one ray per lane: the y of ray 2 goes to lane 2 of
            // from[1].
            bundle.from[a](r) = from(a);
            bundle.to[a](r) = to(a);
        }
    }
    bundle.filterInfo = inputs[0].collisionFilterInfo;
    bundle.rayShapeCollectionFilter = shapeCollectionFilter;
    hkpRayHit hits[4];
    for (hkpRayHit& h : hits) {
        // A ray the shape leaves untouched keeps fraction 1 and is rejected by the comparison
        // after the cast.
        h.hitFraction = 1.0f;
        h.extraInfo = -1;
        h.shapeKeys[0] = HK_INVALID_SHAPE_KEY;
        h.shapeKeyIndex = 0;
    }
    collidable.shape->castRayBundle(bundle, hits, rayMask);
    for (int r = 0; r < 4; ++r) {
        // With 0.4 already in the output, a hit at 0.3 replaces it, while one at 0.6 or exactly
        // 0.4 is dropped.
        if (!(hits[r].hitFraction < 1.0f && hits[r].hitFraction < outputs[r].hitFraction))
            continue;
        // Only the hkpRayHit part is copied, so the root collidable is set separately and the
        // local normal is then replaced by the rotated one.
        static_cast<hkpRayHit&>(outputs[r]) = hits[r];
        outputs[r].rootCollidable = &collidable;
        outputs[r].normal.setRotatedDir(transform.getRotation(), hits[r].normal);
        outputs[r].normal(3) = 0.0f;
    }
}

void hkpKdTreeCollidableRaycaster::getBundleHitFractions(const hkpWorldRayHit* outputs, hkVector4& fractionsOut) {
    fractionsOut.set(outputs[0].hitFraction, outputs[1].hitFraction, outputs[2].hitFraction, outputs[3].hitFraction);
}
