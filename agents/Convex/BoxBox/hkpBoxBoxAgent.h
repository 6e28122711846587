#pragma once
// Two boxes with the dedicated box detector instead of GSK: one persistent manifold of up to eight feature-pair
// points per pair, refreshed every step. A box thin against the collision tolerance goes to the GSK agent instead,
// since the detector's vertex tests then admit the far face.
#include "agents/Agent/hkpIterativeLinearCastAgent.h"
#include "agents/Convex/BoxBox/hkpBoxBoxManifold.h"

class hkpCollisionDispatcher;

class hkpBoxBoxAgent : public hkpIterativeLinearCastAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    explicit hkpBoxBoxAgent(hkpContactMgr* contactMgr);

    // A GSK agent when 1.999 x either box's smallest half extent is within the tolerance, else a box agent.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (box, box), neither flipped nor predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // The nearest point within the tolerance: position on B, normal from B towards A, w the distance (m).
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    // Reports the pair when no axis separates the boxes by more than the tolerance: boxes up to the tolerance
    // apart count as penetrating.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);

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
    // Removes every point of the manifold, then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    hkpBoxBoxManifold manifold;
};
