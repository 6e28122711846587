/*
 * Sweeps a collidable's box through the broad phase and runs the matching agent's linear cast on
 * each object that passes the checks. linearCast stores the query, lets hkpSetUpLinearCast derive
 * the agent input and the box, and passes the caster to the broad phase. addBroadPhaseHandle reads
 * that state for each object and returns the hit collector's early-out distance, so a hit that
 * lowers it also shortens the sweep.
 */
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollidableCollidableFilter.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/hkpShape.h"

void hkpSetUpLinearCast(hkpLinearCastAgentInput& agentInput, const hkpCollidable& collidable,
                        const hkpWorldLinearCastInput& castInput, const hkpCollisionInput& collisionInput,
                        const hkpCollisionAgentConfig* config, hkVector4& centreOut, hkVector4& halfExtentsOut) {
    // Only the base part is assigned, and it comes first so that it cannot overwrite the values
    // set below.
    static_cast<hkpCollisionInput&>(agentInput) = collisionInput;
    agentInput.agentConfig = config;

    const hkTransform& transform = collidable.getTransform();
    // The path runs from the collidable's current origin: with the origin at x = 2 and the target
    // at x = 5 it is 3 long.
    agentInput.path.setSub4(castInput.to, transform.getTranslation());
    agentInput.pathLength = agentInput.path.length3();
    agentInput.tolerance = castInput.startTolerance;

    hkAabb box;
    collidable.shape->getAabb(transform, castInput.startTolerance, box);
    // Centre and half extents are half the sum and half the difference of the corners: 1 and 5
    // give centre 3 and half extent 2.
    centreOut.setAdd4(box.min, box.max);
    centreOut.mul4(0.5f);
    halfExtentsOut.setSub4(box.max, box.min);
    halfExtentsOut.mul4(0.5f);
    agentInput.extraPenetrationLimit = castInput.extraPenetrationLimit;
}

void hkpWorldLinearCaster::linearCast(const hkpBroadPhase& broadPhase, const hkpCollidable* collidable,
                                      const hkpWorldLinearCastInput& castInput,
                                      const hkpCollidableCollidableFilter* collidableFilter,
                                      const hkpCollisionInput& collisionInput, const hkpCollisionAgentConfig* config,
                                      const hkpBroadPhaseAxisCache* cache, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startPointCollector) {
    input = &castInput;
    filter = collidableFilter;
    hitCollector = &castCollector;
    startCollector = startPointCollector;
    movingCollidable = collidable;
    movingShapeType = collidable->shape->getType();

    hkpBroadPhase::hkpCastAabbInput request;
    hkpSetUpLinearCast(agentInput, *collidable, castInput, collisionInput, config, request.from, request.halfExtents);
    // The end is the centre plus the path, not castInput.to, which is where the origin ends: a
    // centre at 3 with a path of 3 ends at 6 although the origin stops at 5.
    request.to.setAdd4(request.from, agentInput.path);
    request.cache = cache;
    broadPhase.castAabb(request, *this);
}

hkReal hkpWorldLinearCaster::addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) {
    const hkpCollidable* collidable = hkpGetHandleCollidable(handle);
    if (!collidable->shape || collidable == movingCollidable ||
        (filter && !filter->isCollisionEnabled(*movingCollidable, *collidable)))
        return hitCollector->earlyOutDistance;
    const hkpCollisionDispatcher& dispatcher = *agentInput.dispatcher;
    // The moving shape's type picks the row and is passed first below, so table and call agree on
    // the order of the pair.
    const int agentType = dispatcher.agentTypes[movingShapeType][collidable->shape->getType()];
    dispatcher.agentFuncs[agentType].linearCastFunc(*movingCollidable, *collidable, agentInput, *hitCollector,
                                                    startCollector);
    return hitCollector->earlyOutDistance;
}
