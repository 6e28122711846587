/*
 * Collides the spheres that stand for a convex shape with a height field, both for the simulation
 * step and for one-off queries. The step and the penetration and closest-point queries share one
 * path: body A's spheres are moved into the height field's space, the field answers with a normal
 * and a distance for each, and the answers are tested or turned into world-space contacts. The
 * step alone keeps state, a contact id for each sphere, while the queries work from the bodies and
 * a local scratch. The linear cast instead sweeps the spheres one at a time and passes hits on
 * through a forwarding collector.
 */
#include "agents/HeightField/hkpHeightFieldAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Collide/Shape/HeightField/hkpHeightFieldShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Agent/hkpPairAgentFuncs.h"
#include "agents/Agent/hkpPrimitiveAgentPoint.h"
#include "agents/Agent/hkpSymmetricAgent.h"

namespace {

// The cast is unchecked, so the body handed in first must be the one with the convex shape; the
// queries call this afresh because they have no id array to take the count from.
int heightFieldSphereCount(const hkpCdBody& body) {
    return static_cast<const hkpConvexShape*>(body.shape)->getNumCollisionSpheres();
}

// A's n spheres in the height field's space, in the scratch; null when it has no room.
hkVector4* heightFieldMapSpheres(const hkpCdBody& bodyA, const hkpCdBody& bodyB, int n, hkpAgentScratch& scratch) {
    hkVector4* spheres = scratch.take<hkVector4>(static_cast<int>((n + 1) * sizeof(hkVector4)));
    if (!spheres)
        return nullptr;
    // The shape may fill the buffer or return a pointer to other storage, so the loop reads from
    // `got` and writes to `spheres`, which works in both cases.
    const hkVector4* got = static_cast<const hkpConvexShape*>(bodyA.shape)->getCollisionSpheres(spheres);
    hkTransform bTa;
    // Inverse of B's transform times A's: takes a point from A's local space straight to B's.
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    for (int i = 0; i < n; i++) {
        // The radius travels in w and is saved first, because `got[i]` and `spheres[i]` can be the
        // same element and the write of the centre would lose it.
        const hkReal radius = got[i](3);
        hkVector4 centre;
        centre.setTransformedPos(bTa, got[i]);
        spheres[i] = centre;
        spheres[i](3) = radius;
    }
    return spheres;
}

// The height field's answer for each mapped sphere (surface normal in x, y, z and distance in w), in the scratch;
// null when it has no room.
hkVector4* heightFieldDistances(const hkpCdBody& bodyB, const hkVector4* spheres, int n, hkpAgentScratch& scratch) {
    hkVector4* results = scratch.take<hkVector4>(static_cast<int>((n + 1) * sizeof(hkVector4)));
    if (!results)
        return nullptr;
    const hkpHeightFieldShape::CollideSpheresInput in{spheres, n};
    static_cast<const hkpHeightFieldShape*>(bodyB.shape)->collideSpheres(in, results);
    return results;
}

// Position is the sphere's centre pushed down by `depth` against the normal, in world space.
hkContactPoint heightFieldContact(const hkpCdBody& bodyB, const hkVector4& sphere, const hkVector4& result,
                                  hkReal depth) {
    // Callers pass radius plus distance as `depth`, which is the centre's height above the
    // surface. With radius 0.5 and distance -0.1 the depth is 0.4, so the centre moves down 0.4
    // and lands on the surface, although the sphere reaches 0.1 below it. The signed distance
    // itself goes into the normal's w.
    hkVector4 local = sphere;
    local.addMul4(-depth, result);
    hkContactPoint point;
    point.position.setTransformedPos(bodyB.getTransform(), local);
    point.separatingNormal.setRotatedDir(bodyB.getTransform().getRotation(), result);
    point.separatingNormal(3) = result(3);
    return point;
}

} // namespace

hkpHeightFieldAgent::hkpHeightFieldAgent(const hkpCdBody& bodyA, const hkpCdBody&, hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr) {
    if (!mgr)
        return;
    // The array is sized once, and an id is matched to its sphere by index alone, so the shape has
    // to keep the same number and order of spheres for as long as the agent lives.
    const int n = heightFieldSphereCount(bodyA);
    contactPointIds.setSize(n);
    for (int i = 0; i < n; i++)
        contactPointIds[i] = HK_INVALID_CONTACT_POINT;
}

hkpCollisionAgent* hkpHeightFieldAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput&, hkpContactMgr* contactMgr) {
    return new hkpHeightFieldAgent(bodyA, bodyB, contactMgr);
}

// Here bodyA is the height field, so the bodies are exchanged on the way in: the agent reads its
// sphere count from the first body it gets.
hkpCollisionAgent* hkpHeightFieldAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                             const hkpCollisionInput&, hkpContactMgr* contactMgr) {
    return new hkpSymmetricAgent<hkpHeightFieldAgent>(bodyB, bodyA, contactMgr);
}

void hkpHeightFieldAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpHeightFieldAgent>(true, true);
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_HEIGHT_FIELD, HK_SHAPE_SPHERE_REP);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpHeightFieldAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_SPHERE_REP, HK_SHAPE_HEIGHT_FIELD);
}

void hkpHeightFieldAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("HeightField");
    // The count comes from the ids and not from the shape. An agent built without a contact
    // manager therefore has n = 0 and never reaches the code that dereferences the manager.
    const int n = contactPointIds.getSize();
    hkpAgentScratch scratch;
    hkVector4* spheres = n > 0 ? heightFieldMapSpheres(bodyA, bodyB, n, scratch) : nullptr;
    // Both arrays lie in the local scratch and are valid only while it is. A null at either stage
    // falls through to a null `results`.
    hkVector4* results = spheres ? heightFieldDistances(bodyB, spheres, n, scratch) : nullptr;
    // Without scratch memory the held points stay as they are until a step that has it.
    if (results) {
        for (int i = 0; i < n; i++) {
            const hkReal d = results[i](3);
            // A distance that is not a number counts as out of reach.
            if (!(d <= input.tolerance)) {
                hkpPrimitiveAgentDropPoint(contactPointIds[i], *contactMgr, *output.constraintOwner);
                continue;
            }
            // On the height field's surface (body B), where every other agent puts its points, so that the
            // symmetric variant's flip lands it on the sphere body in the other order.
            const hkContactPoint point = heightFieldContact(bodyB, spheres[i], results[i], spheres[i](3) + d);
            hkpPrimitiveAgentKeepPoint(contactPointIds[i], point, *contactMgr, bodyA, bodyB, input, output);
        }
    }
    HK_TIMER_END();
}

// Gives back the points still held and then destroys the agent, so the caller must not touch it
// afterwards. Without a contact manager there are no ids to give back.
void hkpHeightFieldAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    if (contactMgr) {
        for (int i = 0; i < contactPointIds.getSize(); i++)
            hkpPrimitiveAgentDropPoint(contactPointIds[i], *contactMgr, constraintOwner);
    }
    delete this;
}

void hkpHeightFieldAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                              hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN_LIST("HeightField", "GetSpheres");
    const int n = heightFieldSphereCount(bodyA);
    hkpAgentScratch scratch;
    // If the scratch has no room, the query reports nothing, just as it does for a pair that is
    // apart.
    if (hkVector4* spheres = n > 0 ? heightFieldMapSpheres(bodyA, bodyB, n, scratch) : nullptr) {
        HK_TIMER_SPLIT_LIST("Collide");
        if (const hkVector4* results = heightFieldDistances(bodyB, spheres, n, scratch)) {
            HK_TIMER_SPLIT_LIST("Examine");
            for (int i = 0; i < n; i++) {
                // Touching is not penetrating.
                if (results[i](3) < 0.0f) {
                    // One report covers the pair, so the remaining spheres need no look.
                    collector.addCdBodyPair(bodyA, bodyB);
                    break;
                }
            }
        }
    }
    HK_TIMER_END_LIST();
}

void hkpHeightFieldAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN_LIST("HeightField", "bTA");
    const int n = heightFieldSphereCount(bodyA);
    hkpAgentScratch scratch;
    if (n > 0) {
        HK_TIMER_SPLIT_LIST("getSpheres");
        hkVector4* spheres = heightFieldMapSpheres(bodyA, bodyB, n, scratch);
        HK_TIMER_SPLIT_LIST("collide");
        const hkVector4* results = spheres ? heightFieldDistances(bodyB, spheres, n, scratch) : nullptr;
        HK_TIMER_SPLIT_LIST("examine");
        for (int i = 0; results && i < n; i++) {
            const hkReal d = results[i](3);
            // Written as a negated test so that a distance that is not a number is skipped too, as
            // in the process step.
            if (!(d <= input.tolerance))
                continue;
            const hkpCdPoint point{heightFieldContact(bodyB, spheres[i], results[i], spheres[i](3) + d), &bodyA,
                                   &bodyB};
            collector.addCdPoint(point);
        }
    }
    HK_TIMER_END_LIST();
}

void hkpHeightFieldAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                         hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN_LIST("HeightField", "ClosestPoints");
    // The start points are optional and are gathered at the bodies' present positions, before any
    // sweep.
    if (startCollector)
        getClosestPointsFunc(bodyA, bodyB, input, *startCollector);
    HK_TIMER_SPLIT_LIST("GetSpheres");
    const int n = heightFieldSphereCount(bodyA);
    hkpAgentScratch scratch;
    if (hkVector4* local = n > 0 ? scratch.take<hkVector4>(static_cast<int>((n + 1) * sizeof(hkVector4))) : nullptr) {
        // The spheres stay in A's space here, because each centre is needed twice below: in the
        // height field's space for the cast and in world space for the forwarder.
        const hkVector4* spheres = static_cast<const hkpConvexShape*>(bodyA.shape)->getCollisionSpheres(local);
        hkTransform bTa;
        bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
        // The path in the height field's space: B's rotation transposed.
        const hkRotation& rB = bodyB.getTransform().getRotation();
        hkVector4 localPath(rB.getColumn(0).dot3(input.path), rB.getColumn(1).dot3(input.path),
                            rB.getColumn(2).dot3(input.path), 0.0f);
        HK_TIMER_SPLIT_LIST("CastSpheres");
        hkHeightFieldRayForwardingCollector forward(input.path, bodyA, castCollector);
        // Set once for the whole cast and not reset per sphere, so a bound lowered by one sphere's
        // hit still holds for those after it.
        forward.earlyOutHitFraction = 1.0f;
        const hkpHeightFieldShape& heightField = *static_cast<const hkpHeightFieldShape*>(bodyB.shape);
        for (int i = 0; i < n; i++) {
            hkpSphereCastInput cast;
            // The cast runs in B's space. The radius goes in its own field, and w is cleared in
            // both end points.
            cast.from.setTransformedPos(bTa, spheres[i]);
            cast.from(3) = 0.0f;
            cast.to.setAdd4(cast.from, localPath);
            cast.to(3) = 0.0f;
            cast.filterInfo = 0;
            cast.rayShapeCollectionFilter = nullptr;
            cast.radius = spheres[i](3);
            cast.maxExtraPenetration = input.extraPenetrationLimit;
            // The forwarder builds its contacts in world space from these two values, so they have
            // to be set for this sphere before castSphere can report a hit.
            forward.start.setTransformedPos(bodyA.getTransform(), spheres[i]);
            forward.radius = spheres[i](3);
            heightField.castSphere(cast, bodyB, forward);
        }
    }
    HK_TIMER_END_LIST();
}

// Rebuilds the touching point in world space: the centre is moved along the path by the hit
// fraction, then down the normal by the radius. With a centre at height 2, a path of 4 straight
// down, radius 0.5 and flat ground at 0, the hit fraction is 0.375; the centre stops at 0.5 and
// the contact lies at 0.
void hkHeightFieldRayForwardingCollector::addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) {
    hkVector4 normal;
    normal.setRotatedDir(cdBody.getTransform().getRotation(), hit.normal);
    hkContactPoint contact;
    contact.position = start;
    contact.position.addMul4(hit.hitFraction, path);
    contact.position.addMul4(-radius, normal);
    contact.separatingNormal = normal;
    // In a cast, w holds the fraction of the path and not a distance in metres, which is what
    // makes the collector's early-out distance below comparable with a hit fraction.
    contact.separatingNormal(3) = hit.hitFraction;
    const hkpCdPoint point{contact, &bodyA, &cdBody};
    castCollector.addCdPoint(point);
    // Read after the point is handed over, since the collector may lower its limit in that call.
    // Taking the smaller value means the bound can only shrink: from 1, a collector limit of 0.375
    // brings it to 0.375, and a later, larger limit leaves it there.
    earlyOutHitFraction =
        earlyOutHitFraction < castCollector.earlyOutDistance ? earlyOutHitFraction : castCollector.earlyOutDistance;
}
