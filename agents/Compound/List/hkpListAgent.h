#pragma once
// A list shape (body B) against any shape: one child agent per enabled child, kept in a sub-agent track that is
// merged with the list's enabled children every step. Its queries are the shape-collection queries.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCollisionDispatcher;

class hkpListAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    hkpListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                 hkpContactMgr* contactMgr);
    hkpListAgent(const hkpListAgent&) = delete;
    hkpListAgent& operator=(const hkpListAgent&) = delete;

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The list as body A: the same object with the bodies exchanged.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (list, any) flipped, then (any, list); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    // Destroys every child agent (their points go through the shared manager), then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;
    // The sub-agent track: its sector pointers, its sectors and its child agents' reports.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    // Needed to destroy the child agents.
    hkpCollisionDispatcher* dispatcher;
    hkpAgent1nTrack agentTrack;
};
