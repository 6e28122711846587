/*
 * Runs the collision step of a convex pair on state that lies as raw bytes in a track entry, a
 * closest-feature cache directly followed by the contact manifold. create has to run before
 * anything else reads that data. Each process call compares the predicted distance with limits
 * built from the last separating distance, and from that runs a time of impact check, a full
 * manifold update, a refresh of the stored points, or none of these. The w it leaves in the
 * separating normal is the distance the next step starts from. cleanup returns the points to the
 * contact manager.
 */
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Agent/hkpGskBaseAgent.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"
#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include <algorithm>

// The largest data (four points, sixteen ids) must fit the island track's TIM data area.
static_assert(hkPredGskfAgent3::MANIFOLD_OFFSET == sizeof(hkpGskCache));
// With the cache at 12 bytes the worst case is 12 + 4 + 8 x 4 + 2 x 16 = 80, already a multiple of
// 16. Raising either manifold limit breaks this sum, and the room in the entry then has to be
// checked again.
static_assert(((sizeof(hkpGskCache) + 4 + 8 * hkpGskManifold::MAX_POINTS + 2 * hkpGskManifold::MAX_VERTICES + 15) &
               ~size_t(15)) == 80);
static_assert(80 <= sizeof(hkpAgentNnEntry::timData));

namespace {
const hkpConvexShape* predGskf3Shape(const hkpCdBody* body) {
    return static_cast<const hkpConvexShape*>(body->shape);
}
// The size depends on what the manifold holds now and counts from the start of the data, cache
// included. Ask for it only after the last change to the manifold.
hkpAgentData* predGskf3DataEnd(hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) +
                                           hkPredGskfAgent3::getManifold(data).getStreamAgentDataSize());
}
} // namespace

hkpGskCache& hkPredGskfAgent3::getCache(hkpAgentData* data) {
    return *reinterpret_cast<hkpGskCache*>(data);
}

hkpGskManifold& hkPredGskfAgent3::getManifold(hkpAgentData* data) {
    return *reinterpret_cast<hkpGskManifold*>(reinterpret_cast<char*>(data) + MANIFOLD_OFFSET);
}

hkpAgentData* hkPredGskfAgent3::create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data) {
    hkpGskCache& cache = getCache(data);
    hkpGskAgentInitCache(*input.bodyA, *input.bodyB, input.aTb, cache);
    // A new pair carries no request for a full update, so its first step is decided by the
    // distances alone.
    cache.flags &= ~HK_GSK_MANIFOLD_FLAG_FULL_UPDATE;
    // The data is plain track memory until now; the manifold must be initialised before its size
    // is read for the return value.
    getManifold(data).init();
    entry->numContactPoints = 0;
    return predGskf3DataEnd(data);
}

void hkPredGskfAgent3::cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                               hkpConstraintOwner& constraintOwner) {
    hkpGskManifoldRemoveAllPoints(getManifold(data), contactMgr, constraintOwner);
    entry->numContactPoints = 0;
}

void hkPredGskfAgent3::destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                               hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher*) {
    // The agent's state lies inside the entry, so giving the points back is the whole teardown.
    cleanup(entry, data, contactMgr, constraintOwner);
}

void hkPredGskfAgent3::removePoint(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    hkpGskManifoldRemovePointWithId(getManifold(data), id);
}

void hkPredGskfAgent3::commitPotential(hkpAgentEntry*, hkpAgentData* data, hkContactPointId newId) {
    hkpGskManifoldCommitPotential(getManifold(data), newId);
}

void hkPredGskfAgent3::createZombie(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    hkpGskManifoldCreateZombie(getManifold(data), id);
}

void hkPredGskfAgent3::sepNormal(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData* data,
                                 hkVector4& separatingNormalOut) {
    const hkpConvexShape* shapeA = predGskf3Shape(input.bodyA);
    const hkpConvexShape* shapeB = predGskf3Shape(input.bodyB);
    hkpGskCache& cache = getCache(data);
    hkpGskSimplex simplex;
    hkpGskAgentLoadSimplex(cache, shapeA, shapeB, 0, simplex);
    hkVector4 normalAndDistance;
    simplex.findClosestFeatures(shapeA, shapeB, input.aTb, normalAndDistance);
    // A changed simplex is written back so that the next search starts from the features found
    // here.
    if (simplex.cacheChanged)
        simplex.storeInCache(cache);
    separatingNormalOut.setRotatedDir(input.bodyA->getTransform().getRotation(), normalAndDistance);
    // The search measures between the unrounded cores. With a core distance of 0.10 and radii of
    // 0.02 and 0.03 the surface distance is 0.05; a negative result means the surfaces overlap.
    separatingNormalOut(3) = normalAndDistance(3) - shapeA->radius - shapeB->radius;
}

hkpAgentData* hkPredGskfAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                        hkVector4* separatingNormalInOut, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("PredGskf3");
    const hkpProcessCollisionInput& processInput = *input.input;
    const hkpCollisionQualityRecord& quality = *processInput.collisionQualityInfo;
    hkpGskCache& cache = getCache(data);
    hkpGskManifold& manifold = getManifold(data);
    // Entries without TIM data hand no normal in: the step then has no prediction.
    hkVector4 unpredicted(0.0f, 0.0f, 0.0f, -HK_AABB_EMPTY_BOUND);
    // Later writes reach the caller's normal when one was given, and otherwise end in the local
    // one.
    hkVector4& separatingNormal = separatingNormalInOut ? *separatingNormalInOut : unpredicted;
    const hkReal predicted = input.predictedDistance;
    // Read before w is overwritten below: this is still the distance the previous step left.
    const hkReal d = separatingNormal(3);

    bool fullUpdate = true;
    if (quality.continuousEnabled) {
        const hkReal p = hkpGskAgentAllowedPenetration(*input.bodyA, *input.bodyB);
        // The stricter of a fixed limit and one relative to the last distance wins. For example, p
        // = 0.1, limits 0.5 and 0.2 and d = 0.01 give min(0.05, 0.03) = 0.03, so a pair already
        // close triggers later than the fixed limit says.
        const hkReal trigger = std::min(quality.limits[0] * p, d + quality.limits[1] * p);
        if (predicted < trigger) {
            const hkReal target = std::min(quality.limits[4] * p, d + quality.limits[5] * p);
            hkpGskCheckTimeOfImpact(input, p, trigger, target, cache, separatingNormal, output);
        } else {
            fullUpdate = false;
        }
    } else {
        fullUpdate = false;
    }
    // The cheap path needs both a predicted distance strictly above distances[3] and no pending
    // request in the flags. A pair exactly at the threshold still gets the full update.
    if (!fullUpdate && !(predicted > quality.distances[3] && !(cache.flags & HK_GSK_MANIFOLD_FLAG_FULL_UPDATE)))
        fullUpdate = true;

    if (fullUpdate) {
        hkpGskManifoldProcess(input, entry, data, cache.flags, cache, manifold, separatingNormal, output);
    } else {
        // No search ran, so the direction stays that of an earlier step and only the distance
        // moves to the predicted value.
        separatingNormal(3) = predicted;
        if (manifold.numContactPoints) {
            // The refresh can change the number of points, hence the second test of it. Counting
            // back from the first free output point finds this child's first one: after three
            // points it is firstFreeContactPoint - 3.
            hkpGskAgentRefreshManifold(*input.bodyA, *input.bodyB, processInput, separatingNormal, manifold, output,
                                       input.contactMgr);
            // The container's conflict resolution looks at one point of this child.
            if (manifold.numContactPoints && output.potentialContacts)
                output.potentialContacts->addRepresentativeContact(output.firstFreeContactPoint -
                                                                   manifold.numContactPoints);
        }
    }
    entry->numContactPoints = manifold.numContactPoints;
    HK_TIMER_END();
    return predGskf3DataEnd(data);
}

void hkPredGskfAgent3::registerForTypes(hkpCollisionDispatcher* dispatcher, hkpShapeType typeA, hkpShapeType typeB) {
    hkpAgent3Funcs funcs;
    funcs.createFunc = create;
    funcs.destroyFunc = destroy;
    funcs.cleanupFunc = cleanup;
    funcs.removePointFunc = removePoint;
    funcs.commitPotentialFunc = commitPotential;
    funcs.createZombieFunc = createZombie;
    funcs.sepNormalFunc = sepNormal;
    funcs.processFunc = process;
    funcs.isPredictive = 1;
    funcs.noSymmetricTwin = 0;
    dispatcher->registerAgent3(&funcs, typeA, typeB);
}
