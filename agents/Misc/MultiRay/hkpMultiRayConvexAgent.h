#pragma once
// A multi-ray shape (body A) against any convex shape (body B): every ray that meets the convex shape gives one
// contact point per step, at the hit. The car's wheels stand on the track this way.
#include "Common/Base/Container/Array/hkArray.h"
#include "agents/Agent/hkpIterativeLinearCastAgent.h"

class hkpCollisionDispatcher;

class hkpMultiRayConvexAgent : public hkpIterativeLinearCastAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    // bodyA carries the multi-ray shape.
    hkpMultiRayConvexAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* contactMgr);

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The agent for (convex, multi-ray): the same object built with the bodies exchanged.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (convex, multi-ray) flipped, then (multi-ray, convex); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // Every ray hit as a point: position on B, normal from B towards A, w the distance (m).
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    // Reports the pair for a ray hit nearer than every earlier ray's, while the collector wants more.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    // The names the symmetric wrappers call.
    static void staticGetClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpCdPointCollector& collector) {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    static void staticGetPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdBodyPairCollector& collector) {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
        linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
    }

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    // Removes every point still held, then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    static constexpr int INLINE_RAYS = 4;
    // One per ray, in ray order; HK_INVALID_CONTACT_POINT where the ray holds no point.
    hkArray<hkContactPointId> contactPointIds;

private:
    hkContactPointId inlineIds[INLINE_RAYS];
};
