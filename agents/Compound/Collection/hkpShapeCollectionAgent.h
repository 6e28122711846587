#pragma once
// A shape collection (body A) against any shape: one child agent per child the filter allows, made when the pair
// is made. Its static queries walk the children without keeping agents and also answer for lists, convex lists
// and trees.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpCollisionDispatcher;

class hkpShapeCollectionAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    struct KeyAgentPair {
        hkpShapeKey key;
        hkpCollisionAgent* agent;
    };

    hkpShapeCollectionAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                            hkpContactMgr* contactMgr);
    hkpShapeCollectionAgent(const hkpShapeCollectionAgent&) = delete;
    hkpShapeCollectionAgent& operator=(const hkpShapeCollectionAgent&) = delete;

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (any, collection) flipped, then (collection, any); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // Each allowed child of A against B through the pair's discrete record; stops once the collector says so.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    // The same with the collection as body B.
    static void getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdBodyPairCollector& collector);
    static void getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpCdPointCollector& collector);
    static void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startCollector);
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

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    // Asks the filter again: a newly allowed child gets an agent at the end, a refused one loses its agent (the
    // last record takes its place).
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;

    static constexpr int INLINE_AGENTS = 4;
    hkArray<KeyAgentPair> agents;

private:
    KeyAgentPair inlineAgents[INLINE_AGENTS];
};
