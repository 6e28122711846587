#include "Collide/Query/Caster/hkpKdTreeCollidableRaycaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Filter/hkpRayCollidableFilter.h"
#include "Collide/KdTree/hkKdTreeCast.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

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
        const hkVector4 normal = output->normal;
        output->normal.setRotatedDir(transform.getRotation(), normal);
        output->normal(3) = 0.0f;
        hitOut = true;
    }
}

void hkpKdTreeCollidableRaycaster::hasHit(hkBool& hitOut) const {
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
