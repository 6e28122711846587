#pragma once
// The object agent of a single body A against a bounding-volume tree B: it keeps one child agent per child of the
// tree near A in a sub-agent track, and asks the tree again only when A's box leaves the box of the last query,
// which is grown ahead of the pair's motion.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Object/hkClassAllocator.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCollisionDispatcher;

class hkpBvTreeStreamAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    // Keys a query holds on the stack before it moves to the heap.
    static constexpr int INLINE_KEYS = 128;

    hkpBvTreeStreamAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpContactMgr* contactMgr);
    ~hkpBvTreeStreamAgent() override = default;

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The tree is body A: the agent is made on (B, A) and turns every call round.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);

    // A convex list against a tree: the input's convex-list filter decides between this agent (the list as one
    // convex body) and the shape-collection agent (one child agent per piece); an unknown answer gives no agent.
    // Without a contact manager, always this agent.
    static hkpCollisionAgent* createConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The tree is body A and the convex list body B.
    static hkpCollisionAgent* createSymmetricConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                             const hkpCollisionInput& input, hkpContactMgr* contactMgr);

    // (MOPP tree, convex) and (convex, MOPP tree), casting through the tree's code.
    static void registerForMoppShapes(hkpCollisionDispatcher* dispatcher);
    // (tree, convex) and (convex, tree).
    static void registerForBvTreeConvex(hkpCollisionDispatcher* dispatcher);
    // (tree, multi-ray) and (multi-ray, tree).
    static void registerForBvTreeMultiRay(hkpCollisionDispatcher* dispatcher);
    // (tree, convex list) and (convex list, tree).
    static void registerForConvexListBvTree(hkpCollisionDispatcher* dispatcher);

    // The box of A in B's space that this step's query must cover (tolerance, and with continuous quality the
    // step's sweep), its size before the sweep was added, and B's relative motion in B's space (path).
    static void calcQueryAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                              const hkVector4& timInfo, hkAabb& box, hkVector4& size, hkVector4& path);
    // The box kept for later steps: half a tolerance more all round, and up to twice the motion (at most 0.4 of
    // the size) on the side the body is heading to.
    static void widenQueryAabb(const hkAabb& box, const hkVector4& size, const hkVector4& path, hkReal tolerance,
                               hkAabb& widened);

    // The bytes the sub-agent track may need for a new key list: a quarter of a sector per key beyond the sectors
    // it holds, never negative.
    static int estimateTrackMemory(int numKeys, int numSectors);

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    // The next step queries the tree again.
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    void invalidateTim(const hkpCollisionInput& input) override;
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override;
    // The sub-agent track: its sector pointers, its sectors and its child agents' reports.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    hkpCollisionDispatcher* dispatcher;
    // Box of the last query in B's space; all zero until the first.
    hkAabb cachedAabb;
    hkpAgent1nTrack agentTrack;
};
