#pragma once
// An agent as an object: one per pair of collidables whose boxes overlap, keeping the pair's contact points up to
// date and answering queries about the pair.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCdBody;
class hkpCdBodyPairCollector;
class hkpCdPointCollector;
class hkpConstraintOwner;
struct hkpCollisionInput;
struct hkpLinearCastAgentInput;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;

class hkpCollisionAgent : public hkReferencedObject {
public:
    explicit hkpCollisionAgent(hkpContactMgr* contactMgr) : contactMgr(contactMgr) {}

    // Reports the pair (or its overlapping child pairs) when the bodies overlap.
    virtual void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                 hkpCdBodyPairCollector& collector) = 0;
    // Reports closest points nearer than the input's tolerance.
    virtual void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                  hkpCdPointCollector& collector) = 0;
    // Sweeps A along the input's path against B; startCollector may be null.
    virtual void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                            hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) = 0;
    virtual void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                                  hkpProcessCollisionOutput& output) = 0;
    // Removes every point it holds through its contact manager and deletes itself.
    virtual void cleanup(hkpConstraintOwner& constraintOwner) = 0;
    virtual void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpConstraintOwner& constraintOwner) = 0;
    // Agents without time-of-impact estimates or without points keep these empty.
    virtual void invalidateTim(const hkpCollisionInput& input) { (void)input; }
    virtual void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
        (void)oldTime, (void)newTime, (void)input;
    }
    virtual void removePoint(hkContactPointId id) { (void)id; }
    virtual void commitPotential(hkContactPointId newId) { (void)newId; }
    virtual void createZombie(hkContactPointId id) { (void)id; }

    // Null for agents made only for queries.
    hkpContactMgr* contactMgr;
};
