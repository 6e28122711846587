#include "agents/Collections/hkpBvTreeAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpSymmetricAgentFlipCollector.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"

namespace {
// Inline room of the key array; more keys move it to the heap for the query.
constexpr int BV_TREE_AGENT_INLINE_KEYS = 128;

const hkpCollisionAgentFuncs& bvTreeAgentFuncs(const hkpCollisionInput& input, const hkpShape* a, const hkpShape* b) {
    const hkpCollisionDispatcher& d = *input.dispatcher;
    return d.agentFuncs[d.agentTypes[a->getType()][b->getType()]];
}

// Runs query(childBody, funcs) for each child of B near the box that the filter lets through; stops when it
// returns false.
template <typename Query>
void bvTreeAgentForEachChild(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                             const hkAabb& box, Query query) {
    HK_TIMER_BEGIN_LIST("BvTree", "QueryTree");
    hkpShapeKey inlineKeys[BV_TREE_AGENT_INLINE_KEYS];
    hkArray<hkpShapeKey> keys(inlineKeys, 0, BV_TREE_AGENT_INLINE_KEYS);
    static_cast<const hkpBvTreeShape*>(bodyB.shape)->collectKeysInAabb(box, keys);
    HK_TIMER_SPLIT_LIST("NarrowPhase");
    const hkpShapeContainer* container = bodyB.shape->getContainer();
    for (hkpShapeKey key : keys) {
        if (input.filter && !input.filter->isCollisionEnabled(input, bodyA, bodyB, *container, key))
            continue;
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(key, buffer);
        if (!child)
            continue;
        const hkpCdBody childBody(child, bodyB.motion, &bodyB, key);
        if (!query(childBody, bvTreeAgentFuncs(input, bodyA.shape, child)))
            break;
    }
    HK_TIMER_END_LIST();
}

void bvTreeAgentBoxOfA(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input, hkAabb& box) {
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    bodyA.shape->getAabb(bTa, input.tolerance, box);
}
} // namespace

void hkpBvTreeAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                         hkpCdBodyPairCollector& collector) {
    hkAabb box;
    bvTreeAgentBoxOfA(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.getPenetrationsFunc)
            f.getPenetrationsFunc(bodyA, child, input, collector);
        return !collector.earlyOut;
    });
}

void hkpBvTreeAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkAabb box;
    bvTreeAgentBoxOfA(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.getClosestPointsFunc)
            f.getClosestPointsFunc(bodyA, child, input, collector);
        return true;
    });
}

void hkpBvTreeAgent::calcCastAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                  hkAabb& boxOut) {
    bvTreeAgentBoxOfA(bodyA, bodyB, input, boxOut);
    hkVector4 path;
    path.setRotatedByTranspose(bodyB.getTransform().getRotation(), input.path);
    for (int i = 0; i < 3; i++) {
        if (path(i) < 0.0f)
            boxOut.min(i) += path(i);
        else
            boxOut.max(i) += path(i);
    }
}

void hkpBvTreeAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                    const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                    hkpCdPointCollector* startCollector) {
    hkAabb box;
    calcCastAabb(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.linearCastFunc)
            f.linearCastFunc(bodyA, child, input, castCollector, startCollector);
        return true;
    });
}

void hkpBvTreeAgent::getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    hkpSymmetricAgentFlipBodyCollector flipped(collector);
    getPenetrationsFunc(bodyB, bodyA, input, flipped);
}

void hkpBvTreeAgent::getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkpSymmetricAgentFlipCollector flipped(collector);
    getClosestPointsFunc(bodyB, bodyA, input, flipped);
}

void hkpBvTreeAgent::linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                           hkpCdPointCollector* startCollector) {
    // The stream agent's static cast is this agent's.
    hkpSymmetricAgentLinearCast<hkpBvTreeStreamAgent>::linearCastFlippedFunc(bodyA, bodyB, input, castCollector,
                                                                             startCollector);
}
