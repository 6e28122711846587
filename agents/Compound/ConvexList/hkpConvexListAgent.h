#pragma once
// A convex body A against a convex-list body B. In hull mode the list is one convex shape for a predictive GSK agent
// whose points reach the contact manager on the child that produced them. A point that cannot be tied to one child,
// or a deep first-step penetration of the hull, switches the pair to stream mode: one child agent per child in a
// sub-agent track, with the hull checked every 27th step and hull mode taken back once the hull is clear.
#include "agents/Convex/Agent/hkpGskfAgent.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCollisionDispatcher;
struct hkpProcessCollisionOutputBackup;

class hkpConvexListAgent : public hkpPredGskfAgent {
public:
    // Steps between hull checks in stream mode, less two: the check runs when the countdown has gone negative.
    static constexpr hkInt16 HULL_CHECK_COUNTDOWN = 25;

    hkpConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                       hkpContactMgr* contactMgr);
    hkpConvexListAgent(const hkpConvexListAgent&) = delete;
    hkpConvexListAgent& operator=(const hkpConvexListAgent&) = delete;

    // The input's convex-list filter picks this agent, the shape-collection agent or a plain convex agent; an
    // answer outside those gives the shared null agent. Without a contact manager always the collection agent.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The list is A.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // Both bodies are lists.
    static hkpCollisionAgent* createListPairAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (list, convex) flipped, (convex, list), (list, list); all predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // The hull first; the children only when the hull penetrates (or, for closest points, comes within the
    // list's hullQueryDistance; for a cast, is hit).
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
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
                         hkpCdBodyPairCollector& collector) override {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    // The object's cast stays the iterative cast over getClosestPoints (hull, then children near it): the
    // symmetric wrapper relies on the cast asking this object's closest points.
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
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    hkpCollisionDispatcher* dispatcher;
    // 1: hull mode; 0: stream mode.
    hkUint8 inGskMode;
    // 1 once a step has finished.
    hkUint8 processedOnce;
    hkInt16 hullCheckCountdown;
    // Stream mode's child agents; holds no sectors in hull mode.
    hkpAgent1nTrack agentTrack;

private:
    void switchToStreamMode(hkpConstraintOwner& constraintOwner);
    // True when the hull step finished the step; false when the pair moved to stream mode.
    bool processHull(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                     hkpProcessCollisionOutput& output, const hkVector4& timInfo,
                     const hkpProcessCollisionOutputBackup& backup);
};
