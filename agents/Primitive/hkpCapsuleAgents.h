#pragma once
// Pair agents that keep several points: a capsule (body A) against a capsule or a triangle (up to three points, one
// per manifold slot), and a multi-sphere shape against a triangle (one point per sphere, up to eight). Points lie
// on B's surface with the normal from B towards A and the distance in the normal's w.
#include "agents/Agent/hkpPrimitiveAgent.h"
#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

class hkpCapsuleCapsuleAgent : public hkpPrimitiveAgent<hkpCapsuleCapsuleAgent, 3> {
public:
    hkpCapsuleCapsuleAgent(const hkpCdBody&, const hkpCdBody&, hkpContactMgr* mgr) : hkpPrimitiveAgent(mgr) {}

    // (capsule, capsule), plain record only.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // The three manifold slots with distances preset to the input's tolerance.
    static void getContactManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                   hkContactPoint* points);
    // 0 when the point was written, 1 when the capsules are beyond the tolerance.
    static int getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                               hkContactPoint& point);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
};

class hkpCapsuleTriangleAgent : public hkpPrimitiveAgent<hkpCapsuleTriangleAgent, 3> {
public:
    // The triangle's cache is made here, once, in the triangle's own space.
    hkpCapsuleTriangleAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr);

    // (triangle, capsule) flipped, then (capsule, triangle).
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
    // The same records, leaving the stream tables as they are.
    static void registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher);

    static void getContactManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                   const hkCapsuleTriangleCache& cache, int manifoldMode, hkContactPoint* points);
    // 1 and the nearer of the first two slots when it is within tolerance, else 0.
    static int getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                               const hkCapsuleTriangleCache& cache, hkContactPoint& point);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;

    hkCapsuleTriangleCache triangleCache;
};

class hkpMultiSphereTriangleAgent : public hkpPrimitiveAgent<hkpMultiSphereTriangleAgent, 8> {
public:
    static constexpr int MAX_SPHERES = 8;

    // Makes the triangle's cache; a shape of more than MAX_SPHERES spheres is warned about here, and only its first
    // MAX_SPHERES spheres collide.
    hkpMultiSphereTriangleAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr);

    // (triangle, multi-sphere) flipped, then (multi-sphere, triangle).
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;

    hkPointTriangleCache triangleCache;
};

// Reported when a multi-sphere shape has more spheres than the agent has slots.
constexpr int HK_MULTI_SPHERE_TOO_MANY_SPHERES_ID = 0x5E4345E9;
