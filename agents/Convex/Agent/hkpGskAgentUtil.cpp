/*
 * Gives the convex agents their common steps on a pair's cache and contact manifold. A search
 * starts from features copied out of the cache into a simplex, while a step's motion is reduced to
 * one vector that bounds how far the pair can close. Stored points are re-evaluated from their
 * features or changed by id, with a scan in array order. No state is kept here between calls;
 * cache and manifold belong to the caller.
 */
#include "agents/Convex/Agent/hkpGskAgentUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"

#include <algorithm>

void hkpGskAgentLoadSimplex(const hkpGskCache& cache, const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                            int stopOnPenetration, hkpGskSimplex& simplex) {
    simplex.dimA = cache.dimA;
    simplex.dimB = cache.dimB;
    // Both limits share one field, A in the low four bits and B above them: 0x31 gives 1 for A and
    // 3 for B.
    simplex.maxDimA = cache.maxDims & 0xF;
    simplex.maxDimB = cache.maxDims >> 4;
    simplex.stopOnPenetration = stopOnPenetration;
    simplex.cacheChanged = 0;
    simplex.previousDimB = cache.dimB;
    shapeA->convertVertexIdsToVertices(cache.vertexIds, cache.dimA, simplex.verticesA);
    shapeB->convertVertexIdsToVertices(cache.vertexIds + cache.dimA, cache.dimB, simplex.verticesB);
}

hkReal hkpGskAgentAllowedPenetration(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
    return std::min(bodyA.getRootCollidable()->allowedPenetrationDepth,
                    bodyB.getRootCollidable()->allowedPenetrationDepth);
}

void hkpGskAgentCalcTimInfo(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal deltaTime, hkVector4& timInfo) {
    const hkMotionState& a = *bodyA.getMotionState();
    const hkMotionState& b = *bodyB.getMotionState();
    // Scales each body's motion from its own interval to this step: an inverse interval of 60 and
    // a step of 1/120 s give 0.5.
    const hkReal fA = deltaTime * a.sweptTransform.getInvDeltaTime();
    const hkReal fB = deltaTime * b.sweptTransform.getInvDeltaTime();
    hkVector4 moveA;
    // A's move is taken from end to start, so the sum below is B's motion seen from A. If A moves
    // 1 m along +x and B rests, xyz becomes (-1, 0, 0).
    moveA.setSub4(a.sweptTransform.centerOfMass0, a.sweptTransform.centerOfMass1);
    hkVector4 moveB;
    moveB.setSub4(b.sweptTransform.centerOfMass1, b.sweptTransform.centerOfMass0);
    timInfo.setMul4(fA, moveA);
    timInfo.addMul4(fB, moveB);
    // Written last, as the four-component operations above also fill w.
    timInfo(3) = fA * a.deltaAngle(3) * a.objectRadius + fB * b.deltaAngle(3) * b.objectRadius;
}

void hkpGskAgentRefreshManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                                const hkVector4& separatingNormal, hkpGskManifold& manifold,
                                hkpProcessCollisionOutput& output, hkpContactMgr* contactMgr) {
    const hkpGskManifoldRefreshInput refresh =
        hkpGskManifoldBuildRefreshInput(manifold, bodyA, bodyB, separatingNormal, input.tolerance);
    hkpGskManifoldRefresh(manifold, refresh, 0, output, contactMgr);
}

void hkpGskManifoldRemovePointWithId(hkpGskManifold& manifold, hkContactPointId id) {
    for (int i = 0; i < manifold.numContactPoints; i++) {
        if (manifold.contactPoints[i].contactPointId == id) {
            hkpGskManifoldRemovePoint(manifold, i);
            return;
        }
    }
}

void hkpGskManifoldCommitPotential(hkpGskManifold& manifold, hkContactPointId newId) {
    for (int i = 0; i < manifold.numContactPoints; i++) {
        // With potential points at indices 1 and 3, the first call fills 1 and the next fills 3,
        // so ids must arrive in array order.
        if (manifold.contactPoints[i].contactPointId == HK_INVALID_CONTACT_POINT) {
            manifold.contactPoints[i].contactPointId = newId;
            return;
        }
    }
}

void hkpGskManifoldCreateZombie(hkpGskManifold& manifold, hkContactPointId id) {
    for (int i = 0; i < manifold.numContactPoints; i++) {
        if (manifold.contactPoints[i].contactPointId == id) {
            // The id is left alone so that a later removal by id still finds the point.
            manifold.contactPoints[i].dimA = 0;
            manifold.contactPoints[i].dimB = 0;
            return;
        }
    }
}
