#pragma once
// The object agent of a convex pair for queries only: closest points, penetrations and linear casts through GSK,
// with the pair's cache and a separating normal stamped with the time at which it held (for the TIM test of the
// agents built on it).
#include "agents/Agent/hkpIterativeLinearCastAgent.h"
#include "agents/Convex/Gsk/hkpGskCache.h"

class hkpGskSimplex;

class hkpGskBaseAgent : public hkpIterativeLinearCastAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    hkpGskBaseAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* contactMgr);

    // Static forms of the registration records: each starts from a fresh cache and keeps nothing.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);

    // Rewrites the agent's cache and separating normal, not its time.
    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    // Produces no contacts.
    void processCollision(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {}
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;

    // The separating normal of the bodies as placed, from the agent's cache (stored back when it changed); the
    // float is not used.
    void calcSeparatingNormal(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal unused,
                              hkVector4& separatingNormalOut);
    // The closest point from the agent's cache; true when it lies within the input's tolerance.
    bool getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkContactPoint& pointOut);

    hkpGskCache cache;
    // (s) time at which separatingNormal held; -1 when it is not valid.
    hkReal separatingNormalTime;
    // (m) the smaller of the two roots' allowed penetration depths.
    hkReal allowedPenetrationDepth;
    // xyz: world unit normal from B towards A; w: surface distance (m), negative when penetrating.
    hkVector4 separatingNormal;
};

// Starts a cache for the pair: the triangle start when B is a triangle.
void hkpGskAgentInitCache(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkTransform& aTb, hkpGskCache& cache);
