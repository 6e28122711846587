#pragma once
// A sphere (body A) against a sphere, a capsule, a triangle or a box: one contact point per pair, in closed form
// from the sphere's centre and the other shape's core. Points lie on B's surface with the normal from B towards A
// and the distance in the normal's w; a pair arriving with the sphere as B goes through the symmetric wrapper.
#include "agents/Agent/hkpPrimitiveAgent.h"
#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

class hkpSphereSphereAgent : public hkpPrimitiveAgent<hkpSphereSphereAgent, 1> {
public:
    hkpSphereSphereAgent(const hkpCdBody&, const hkpCdBody&, hkpContactMgr* mgr) : hkpPrimitiveAgent(mgr) {}

    // (sphere, sphere), plain record only.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
    // The same record, leaving the stream tables as they are.
    static void registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher);

    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
};

class hkpSphereCapsuleAgent : public hkpPrimitiveAgent<hkpSphereCapsuleAgent, 1> {
public:
    hkpSphereCapsuleAgent(const hkpCdBody&, const hkpCdBody&, hkpContactMgr* mgr) : hkpPrimitiveAgent(mgr) {}

    // (capsule, sphere) flipped, then (sphere, capsule).
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // 1 and the point when it is within the input's tolerance, else 0.
    static int getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                               hkContactPoint& point);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
};

class hkpSphereTriangleAgent : public hkpPrimitiveAgent<hkpSphereTriangleAgent, 1> {
public:
    // The triangle's cache is made here, once, in the triangle's own space.
    hkpSphereTriangleAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr);

    // (triangle, sphere) flipped, then (sphere, triangle), leaving the stream tables to the stream agents.
    static void registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher);
    // The same records through the full registration.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // 0 when no point is within tolerance; else the point, and 1 when the nearest feature is the face, 2 for an edge
    // or a corner.
    static int getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                               const hkPointTriangleCache& cache, hkContactPoint& point);
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;

    hkPointTriangleCache triangleCache;
};

class hkpSphereBoxAgent : public hkpPrimitiveAgent<hkpSphereBoxAgent, 1> {
public:
    hkpSphereBoxAgent(const hkpCdBody&, const hkpCdBody&, hkpContactMgr* mgr) : hkpPrimitiveAgent(mgr) {}

    // (box, sphere) flipped, then (sphere, box).
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
};
