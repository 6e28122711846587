#pragma once
// A body A against a bounding-volume tree B: the tree is asked for the children near a box around A, one child
// agent is kept per child key (sorted by key, the shared null agent for a child the filter rejects), and those
// child agents run every step. The tree is asked again only when A's box leaves the box of the last query, which is
// grown ahead of the pair's motion. The static queries walk the children without keeping agents.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

class hkpCollisionDispatcher;

class hkpBvTreeAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    struct KeyAgentPair {
        hkpShapeKey key;
        hkpCollisionAgent* agent;
    };

    // Keys a query holds on the stack before it moves to the heap.
    static constexpr int INLINE_KEYS = 128;

    explicit hkpBvTreeAgent(hkpContactMgr* contactMgr);
    ~hkpBvTreeAgent() override = default;
    hkpBvTreeAgent(const hkpBvTreeAgent&) = delete;
    hkpBvTreeAgent& operator=(const hkpBvTreeAgent&) = delete;

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The tree is body A.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // Two trees: the one with the larger object radius is queried; a tie queries A.
    static hkpCollisionAgent* createTreePairAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (tree, any) flipped, (any, tree), (tree, tree); all predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // While caching is off every step queries the tree with the box not widened.
    static void isQueryCachingEnabled(hkBool& enabledOut);
    static void enableQueryCaching(hkBool enabled);

    // Stops at the first child after which the collector asks for an early out.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    // A's box in B's space grown along the cast path.
    static void calcCastAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                             hkAabb& boxOut);
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);

    // The same with the tree as A: the bodies exchanged and the results turned back.
    static void getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdBodyPairCollector& collector);
    static void getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpCdPointCollector& collector);
    static void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startCollector);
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
    // A child the filter now allows gets its agent at once; one it now rejects loses it for the null agent.
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;
    // The entry array when it owns its storage ("AgentPtrs"), then every child agent ("Agent").
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    // The child set for A's box now, without running the children. Sets the memory state to out of memory, and
    // changes nothing, when the main memory cannot take the child agents the new keys need.
    void updateChildAgents(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                           hkpConstraintOwner& constraintOwner);

    // Sorted ascending by key.
    hkArray<KeyAgentPair> entries;
    // Box of the last query in B's space; starts empty-inverted so that the first step queries.
    hkAabb cachedAabb;

protected:
    // Merges the sorted keys with the entries: kept keys keep their agents, dropped ones are cleaned up, new ones
    // get an agent (or the null agent when the filter rejects them).
    void mergeChildren(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                       const hkpShapeKey* keys, int numKeys, hkpConstraintOwner& constraintOwner);
    hkpCollisionAgent* createChildAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                        hkpShapeKey key);
};
