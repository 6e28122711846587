#pragma once
// A shape that describes itself as spheres (every convex shape) against a height field (the ground plane among
// them): each sphere within the collision tolerance keeps one contact point. The points of the process step lie
// on the sphere, that is on body A; the queries put them on the height field.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

class hkpCollisionDispatcher;

class hkpHeightFieldAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    // bodyA is the sphere body. Without a contact manager the agent has no ids and serves queries only.
    hkpHeightFieldAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* contactMgr);

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (height field, sphere rep) flipped, then (sphere rep, height field); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // Reports the pair once, at the first sphere strictly inside the surface.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    // A point on the height field's surface for every sphere within the tolerance.
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    // Sweeps every sphere along the path; a hit's w carries its fraction of the path.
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

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override {
        linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
    }
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    // One per collision sphere of A's shape; HK_INVALID_CONTACT_POINT where the sphere holds no point.
    hkArray<hkContactPointId> contactPointIds;
};

// Hands the height field's sphere-cast hits to a point collector as the sphere's touching points.
class hkHeightFieldRayForwardingCollector : public hkpRayHitCollector {
public:
    hkHeightFieldRayForwardingCollector(const hkVector4& path, const hkpCdBody& bodyA,
                                        hkpCdPointCollector& castCollector)
        : path(path), bodyA(bodyA), castCollector(castCollector) {}

    void addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) override;

    // The sphere being swept: its centre at the start of the cast (world space) and radius (m).
    hkVector4 start;
    hkReal radius = 0.0f;
    // The cast path, world space (m).
    hkVector4 path;
    const hkpCdBody& bodyA;
    hkpCdPointCollector& castCollector;
};
