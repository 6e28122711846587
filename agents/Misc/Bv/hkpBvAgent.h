#pragma once
// A bounding-volume shape (body A) against any shape: an agent for the bounding shape answers whether the pair is
// near at all; only while it touches B does an agent for the child shape exist and run. The agent never reports
// points of its own.
#include "Collide/Agent/hkpCollisionAgent.h"

class hkpCollisionDispatcher;

class hkpBvAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    hkpBvAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
               hkpContactMgr* contactMgr);
    hkpBvAgent(const hkpBvAgent&) = delete;
    hkpBvAgent& operator=(const hkpBvAgent&) = delete;

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (any, bounding volume) flipped, then (bounding volume, any); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // The bounding shape's static test through the discrete table, then the child's static query on a hit.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    static void staticGetPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdBodyPairCollector& collector) {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    static void staticGetClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpCdPointCollector& collector) {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
        linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
    }

    // The queries make the child agent when the bounding shape touches B; only a step drops it again.
    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    // Nothing while the bounding shape is apart, even within the tolerance.
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;
    void removePoint(hkContactPointId id) override;
    void commitPotential(hkContactPointId newId) override;
    void createZombie(hkContactPointId id) override;

    // Whether A's bounding shape overlaps B now, through the bounding agent.
    bool boundingTouches(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input);
    void ensureChildAgent(const hkpCdBody& child, const hkpCdBody& bodyB, const hkpCollisionInput& input);

    hkpCollisionAgent* boundingVolumeAgent;
    // Null while the bounding shape is apart from B.
    hkpCollisionAgent* childAgent;
};
