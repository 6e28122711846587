/*
 * Sweeps a moving collidable's box through a kd-tree and casts its shape against the primitives
 * the sweep reaches. linearCast stores the query in the members and passes the caster itself to
 * the tree cast, so addPrimitive relies on those members being filled first. Contact points go
 * straight to the caller's collectors, while hasHit and getEarlyOutHitFraction tell the tree cast
 * how far the query has got by reading the hit collector's early-out distance.
 */
#include "Collide/Query/Caster/hkpKdTreeWorldLinearCaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollidableCollidableFilter.h"
#include "Collide/KdTree/hkKdTreeCast.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/hkpShape.h"

void hkpKdTreeWorldLinearCaster::linearCast(const hkKdTree& tree, const hkpCollidable* collidable,
                                            const hkpWorldLinearCastInput& castInput,
                                            const hkpCollidableCollidableFilter* collidableFilter,
                                            const hkpCollisionInput& collisionInput,
                                            const hkpCollisionAgentConfig* config, hkpCdPointCollector& castCollector,
                                            hkpCdPointCollector* startPointCollector) {
    input = &castInput;
    filter = collidableFilter;
    hitCollector = &castCollector;
    startCollector = startPointCollector;
    movingCollidable = collidable;
    movingShapeType = collidable->shape->getType();
    hkKdTreeAabbCastInput sweep;
    hkpSetUpLinearCast(agentInput, *collidable, castInput, collisionInput, config, sweep.from, sweep.halfExtents);
    // The path is added to the box centre, which need not coincide with the collidable's origin.
    sweep.to.setAdd4(sweep.from, agentInput.path);
    // Boxes are widened by the linear-cast early-out distance, the distance at which the agents stop refining.
    const hkReal tolerance = config ? config->linearCastEarlyOutDistance : 0.0f;
    hkBool result;
    hkKdTreeCastAabb(result, tree, sweep, *this, tolerance);
}

void hkpKdTreeWorldLinearCaster::addPrimitive(hkBool& hitOut, hkUint32 primitiveId) {
    // Cleared first so that each early return below leaves it false.
    hitOut = false;
    const hkpCollidable* collidable = lookup ? hkpCollidableMediator::lookUpPrimitive(*lookup, primitiveId) : nullptr;
    // A null lookup skips every primitive, and the moving collidable is never cast against itself.
    if (!collidable || !collidable->shape || collidable == movingCollidable)
        return;
    // Without a filter every pair is cast, as for the ray caster.
    if (filter && !filter->isCollisionEnabled(*movingCollidable, *collidable))
        return;
    const hkpCollisionDispatcher& dispatcher = *agentInput.dispatcher;
    const int agentType = dispatcher.agentTypes[movingShapeType][collidable->shape->getType()];
    dispatcher.agentFuncs[agentType].linearCastFunc(*movingCollidable, *collidable, agentInput, *hitCollector,
                                                    startCollector);
    hitOut = true;
}

void hkpKdTreeWorldLinearCaster::hasHit(hkBool& hitOut) const {
    // A fraction of 1 is the end of the path, so 0.4 counts as a hit while exactly 1 does not.
    hitOut = hitCollector->earlyOutDistance < 1.0f;
}

hkReal hkpKdTreeWorldLinearCaster::getEarlyOutHitFraction() const {
    return hitCollector->earlyOutDistance;
}
